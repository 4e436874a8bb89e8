#include "setup/SetupPageKit.h"

#include <algorithm>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "models/SetupReplies.h"
#include "rules/GuardianLink.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Symbols.h"

namespace quindle {

std::string SetupPageKit::serviceHost() {
    const std::string web(serviceWebAddress);
    return QUrl(QString::fromStdString(web)).host().toStdString();
}

// --- lenient reading ------------------------------------------------------------------------------

bool ReplyReading::any() const { return reply_.is_object() && !reply_.empty(); }

std::string ReplyReading::text(const char* key, const std::string& fallback) const {
    return replies::textAt(reply_, key).value_or(fallback);
}

std::optional<std::string> ReplyReading::textIf(const char* key) const { return replies::textAt(reply_, key); }

bool ReplyReading::flag(const char* key) const { return replies::flagAt(reply_, key); }

std::vector<std::string> ReplyReading::texts(const char* key) const { return replies::textsAt(reply_, key); }

bool ReplyReading::lists(const char* key, const std::string& item) const {
    const auto all = texts(key);
    return std::find(all.begin(), all.end(), item) != all.end();
}

// --- the keyed loop -------------------------------------------------------------------------------

namespace {

/// Waits until a callback-taking operation calls back.
struct CalledBack {
    setup_page_detail::Round start;

    bool await_ready() const { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        // Called back at most once: a second call would resume a finished coroutine.
        auto once = std::make_shared<bool>(false);
        start([handle, once] {
            if (std::exchange(*once, true)) return;
            task_detail::resume(handle);
        });
    }
    void await_resume() const {}
};

}  // namespace

Task<> setup_page_detail::repeat(QObject* owner, Task<> before, SteadyClock& clock, double every,
                                 std::function<bool()> skip, Round round) {
    (void)owner;  // holds the coroutine to the widget: it ends when the widget goes
    if (!before.done()) {
        try {
            co_await before;
        } catch (const std::exception&) {
            // The loop it replaced ended by failing; this one still runs.
        }
    }
    for (;;) {
        Sleep nap = sleepFor(every, clock);
        const bool slept = co_await nap;
        if (!slept) co_return;  // only a cancel cuts a sleep short
        if (skip && skip()) continue;
        CalledBack waiting{round};
        co_await waiting;
    }
}

setup_page_detail::Showing::Showing(QObject* owner, std::function<void()> changed)
    : QObject(owner), widget_(qobject_cast<QWidget*>(owner)), changed_(std::move(changed)) {
    if (widget_) widget_->installEventFilter(this);
}

bool setup_page_detail::Showing::shown() const { return !widget_ || widget_->isVisible(); }

bool setup_page_detail::Showing::eventFilter(QObject* watched, QEvent* event) {
    // A widget is told of its window's showing and hiding too, by the same events.
    if (watched == widget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) changed_();
    return QObject::eventFilter(watched, event);
}

QuietRefreshes::QuietRefreshes(QObject* owner, SetupModel& model)
    : KeyedRepeat<bool>(owner, model.steadyClock(), SetupPageKit::pollSeconds, [&model] { return model.busy(); },
                        [](const bool& on) { return on; },
                        [&model](std::function<void()> done) { model.refresh(true, std::move(done)); }) {}

// --- focus ----------------------------------------------------------------------------------------

namespace {

class FocusFollower : public QObject {
public:
    FocusFollower(QWidget* field, SetupModel& model) : QObject(field), model_(&model) { field->installEventFilter(this); }
    ~FocusFollower() override {
        if (model_) model_->setFieldFocused(false);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (model_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
            model_->setFieldFocused(event->type() == QEvent::FocusIn);
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<SetupModel> model_;
};

}  // namespace

void followFocus(QWidget* field, SetupModel& model) { new FocusFollower(field, model); }

// --- actions --------------------------------------------------------------------------------------

void callThenRefresh(SetupModel& model, const std::string& op, Json params, QWidget* page, std::function<void()> after) {
    QPointer<SetupModel> m(&model);
    QPointer<QWidget> shown(page);
    const bool hasPage = page != nullptr;
    model.call(op, std::move(params), false, [m, shown, hasPage, after = std::move(after)](const Json&) {
        if (after && (!hasPage || shown)) after();
        if (m) m->refresh(false);
    });
}

// --- the status line ------------------------------------------------------------------------------

QColor shadeColour(Shade shade, const QPalette& palette) {
    switch (shade) {
        case Shade::emerald: return Brand::emerald;
        case Shade::orange: return ui::Look::orange;
        case Shade::secondary: break;
    }
    return ui::Look::secondary(palette);
}

SymbolLine::SymbolLine(const std::string& symbol, const QColor& tint, const std::string& text, QWidget* parent,
                       Size size)
    : QWidget(parent), size_(size) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(size == Size::body ? 8 : 6);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignTop);
    row->addWidget(image_, 0, Qt::AlignTop);
    const auto style = size == Size::body ? Brand::TextStyle::body : Brand::TextStyle::callout;
    text_ = ui::wrappingLabel(text, ui::Look::font(style), ui::Look::primary(palette()), this);
    // As high as its lines at the width it gets, not as its preferred shape would be.
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Preferred);
    wraps.setHeightForWidth(true);
    text_->setSizePolicy(wraps);
    row->addWidget(text_, 1);
    set(symbol, tint, text);
}

SymbolLine::SymbolLine(const LineMark& mark, const std::string& text, QWidget* parent)
    : SymbolLine(mark.symbol, shadeColour(mark.shade, parent ? parent->palette() : QPalette()), text, parent,
                 Size::callout) {
    shade_ = mark.shade;
}

void SymbolLine::set(const std::string& symbol, const QColor& tint, const std::string& text) {
    symbol_ = symbol;
    shade_ = Shade::secondary;
    text_->setText(QString::fromStdString(text));
    image_->setProperty("symbol", QString::fromStdString(symbol));
    if (symbol.empty()) return image_->clear();
    // The symbol reads on the card it stands on, in both appearances.
    const QColor shown = ui::Look::readable(tint, ui::Look::cardSurface(palette()), ui::Look::largeContrast);
    // A callout line's symbol is as high as its first line of text.
    const int side = size_ == Size::body ? 18 : 15;
    image_->setPixmap(ui::Symbols::icon(symbol, side, shown).pixmap(side, side));
}

void SymbolLine::set(const LineMark& mark, const std::string& text) {
    set(mark.symbol, shadeColour(mark.shade, palette()), text);
    shade_ = mark.shade;
}

StatusCard::StatusCard(QWidget* parent) : QWidget(parent) {
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    line_ = new SymbolLine("", QColor(), "", this);
    note_ = ui::wrappingLabel("", ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(palette()), this);
    line_->hide();
    note_->hide();
}

void StatusCard::set(const QColor& tint, const std::string& symbol, const std::string& text, const std::string& note) {
    // A card's tint is fixed when it is made: another tint makes another card around the same lines.
    if (!card_ || tint != tint_) {
        auto* card = new ui::Card(tint, this);
        card->content()->setAlignment(Qt::AlignTop);
        card->content()->addWidget(line_);
        card->content()->addWidget(note_);
        if (button_) card->content()->addWidget(button_, 0, Qt::AlignLeft);
        line_->show();
        layout()->addWidget(card);
        // At once, not on the next turn of the event loop: what the card holds is asked about now.
        card->show();
        delete card_;
        card_ = card;
        tint_ = tint;
    }
    line_->set(symbol, tint, text);
    note_->setText(QString::fromStdString(note));
    note_->setVisible(!note.empty());
}

void StatusCard::setButton(QWidget* button) {
    button_ = button;
    // Kept out of sight until a card holds it.
    if (card_) static_cast<ui::Card*>(card_)->content()->addWidget(button_, 0, Qt::AlignLeft);
    else button_->setParent(this);
}

}  // namespace quindle
