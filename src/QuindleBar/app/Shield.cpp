// Before any Qt header: the rules' week has a member named as one of Qt's keywords.
#include "app/Shield.h"
#include "rules/Week.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "ground/Model.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle {

// With a set named news, `perDay` 0 gives "Notes is blocked by news. news is set to stay closed.";
// without a set the text is "Notes is always blocked." The days and hours are used as the snapshot
// words them.
std::string shieldMessage(const std::string& name, const Snapshot::SetInfo* set) {
    if (!set) return name + " is always blocked.";
    const std::string blocked = name + " is blocked by " + set->name + ". ";
    if (set->perDay == 0) return blocked + set->name + " is set to stay closed.";
    return blocked + set->name + " opens " + set->days + " " + set->hours + ".";
}

std::optional<std::string> shieldOpenTitle(const Snapshot::SetInfo* set) {
    // `openable` alone is not enough: a set marked openable with `perDay` 0 still gets no title,
    // and so no button.
    if (!set || !set->openable || set->perDay < 1) return std::nullopt;
    return "Open " + set->name + " for " + durationText(set->access);
}

// --- the content -------------------------------------------------------------------------------------

ShieldView::ShieldView(std::string text, std::optional<Snapshot::SetInfo> set, std::function<void()> open,
                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), text_(std::move(text)), set_(std::move(set)) {
    setObjectName("ShieldView");
    // The panel's heads-up look: dark whatever the appearance.
    setPalette(Brand::palette(Brand::Appearance::dark));
    // Without this the dark palette would colour the texts but leave the background unpainted.
    setAutoFillBackground(true);
    // The 400 points less an inset of 14 on both sides leave 372 for the lock, the gap of 12 and
    // the text column.
    setFixedWidth(width);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(inset, inset, inset, inset);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    const QFont lockFont = Brand::font(Brand::TextStyle::title2);
    // Taken from QFontInfo because `QFont::pixelSize` answers -1 for a font sized in points.
    const double side = QFontInfo(lockFont).pixelSize();
    lock_ = new QLabel(this);
    lock_->setProperty("symbol", symbol);
    // Cobalt, lightened until the lock stands out from the dark panel (3 to 1).
    const QColor lockColour = ui::Look::readable(Brand::cobalt, ui::Look::surface(palette()), ui::Look::largeContrast);
    lock_->setPixmap(QPixmap::fromImage(ui::Symbols::image(symbol, side, lockColour)));
    lock_->setContentsMargins(0, 2, 0, 0);
    lock_->setAlignment(Qt::AlignTop);
    row->addWidget(lock_, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    message_ = new QLabel(QString::fromStdString(text_), this);
    message_->setObjectName("message");
    message_->setFont(Brand::font(Brand::TextStyle::callout));
    message_->setWordWrap(true);
    message_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    column->addWidget(message_);

    auto* buttons = new QHBoxLayout;
    // Reads the member, since the parameter `set` was moved from in the initializer list.
    const Snapshot::SetInfo* shown = set_ ? &*set_ : nullptr;
    if (auto title = shieldOpenTitle(shown)) {
        open_ = new QPushButton(QString::fromStdString(*title), this);
        open_->setObjectName("open");
        open_->setFocusPolicy(Qt::NoFocus);
        ui::Look::makeAccent(open_, Brand::emerald);
        open_->setFont(ui::Look::sized(11));  // the small control size
        // The check matters because calling an empty std::function throws.
        connect(open_, &QPushButton::clicked, this, [open] {
            if (open) open();
        });
        buttons->addWidget(open_);
    }
    // The stretch keeps the open button at the left edge and "OK" at the right; without an open
    // button "OK" stays at the right.
    buttons->addStretch(1);
    ok_ = new QPushButton("OK", this);
    ok_->setObjectName("ok");
    ok_->setFocusPolicy(Qt::NoFocus);
    ok_->setFont(ui::Look::sized(11));
    connect(ok_, &QPushButton::clicked, this, [dismiss] {
        if (dismiss) dismiss();
    });
    buttons->addWidget(ok_);
    column->addLayout(buttons);
    row->addLayout(column, 1);
}

// --- the panel ---------------------------------------------------------------------------------------

ShieldWindow::ShieldWindow(std::string message, std::optional<Snapshot::SetInfo> set, QPointer<Model> model,
                           std::chrono::milliseconds closeAfter)
    : window_(std::make_unique<platform::FloatingPanel>(title)) {
    // The button callbacks hold guarded pointers, so a click that comes after this object or the
    // model has gone does not touch freed memory.
    QPointer<ShieldWindow> self(this);
    // The name is copied here because `set` is moved into the view further down, while the
    // callback needs it later.
    const std::optional<std::string> setName = set ? std::optional<std::string>(set->name) : std::nullopt;
    auto open = [self, model, setName] {
        // A model that has gone only skips the request; the panel closes all the same. `self` is
        // tested after the send, in case handling it destroyed this object.
        if (setName && model) model->send({"open", *setName});
        if (self) self->close();
    };
    auto dismiss = [self] {
        if (self) self->close();
    };
    view_ = new ShieldView(std::move(message), std::move(set), open, dismiss);
    window_->setContent(view_);

    timer_.setSingleShot(true);
    // Qt's default coarse timer may be off by 5 percent, which is up to 300 ms on the usual 6000.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(static_cast<int>(closeAfter.count()));
    connect(&timer_, &QTimer::timeout, this, &ShieldWindow::close);
}

ShieldWindow::~ShieldWindow() = default;

void ShieldWindow::show() {
    window_->showCentred();
    // Shown at 0 s and again at 4 s, the panel closes at 10 s, not at 6 s.
    timer_.start();  // a running timer starts over
}

void ShieldWindow::close() {
    // The buttons and callers can get here before the timeout; stopping the timer keeps it from
    // firing later on a closed panel. Stopping an idle timer does nothing, so a second call is
    // fine here. The panel object stays, and `show` can bring it back.
    timer_.stop();
    window_->orderOut();
}

}  // namespace quindle
