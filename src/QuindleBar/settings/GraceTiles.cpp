/*
 * Shows a list of step lengths as a row of tiles and turns clicks into a new list. A tile click
 * goes through open to a popup of lengths, whose rows lead to choose or removeEditing; the Add
 * tile leads to add. These three work on a copy of the steps and hand it to publish, which stores
 * it, rebuilds the row and then calls back. The menu code relies on editing_ and popover_ being
 * set and cleared together, so closePopover runs before a new position is stored or an edited list
 * is published. Replaced widgets are hidden at once but deleted later, because their own click may
 * still be running.
 */
#include "settings/GraceTiles.h"

#include <algorithm>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/SectionKit.h"
#pragma push_macro("slots")
#undef slots
#include "rules/Week.h"
#pragma pop_macro("slots")
#include "ground/Brand.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle {

// Positions count from 0 but the fallback counts from 1: with three names, position 3 becomes
// "Step 4".
std::string GraceTiles::name(const std::vector<std::string>& names, size_t position) {
    if (position < names.size()) return names[position];
    return "Step " + std::to_string(position + 1);
}

// A negative length is written as zero rather than passed on to durationText.
std::string GraceTiles::text(int64_t seconds) { return durationText(std::max<int64_t>(seconds, 0)); }

std::string GraceTiles::accessibleName(const std::string& name, int64_t seconds) {
    return name + ": " + text(seconds);
}

// The current length goes in even when the choices lack it, so the menu can always tick one row.
// Sorting must come before unique, which drops only neighbouring duplicates: {30, 60, 90} with 60
// stays three rows, and with 45 becomes {30, 45, 60, 90}.
GraceTiles::Steps GraceTiles::options(const Steps& choices, int64_t current) {
    Steps out = choices;
    out.push_back(current);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

bool GraceTiles::offersAdd(const Steps& steps) { return steps.size() < most; }

int64_t GraceTiles::added(const Steps& steps) {
    // An empty list has no last step to halve, and back() on it would be undefined.
    if (steps.empty()) return 60;
    // A last step from outside the editor's range still gives a step inside it.
    const int64_t half = steps.back() / 60 * 30;
    // The integer division drops the part minute before the multiplication: 180 s gives 3 * 30 =
    // 90, and 90 s gives 1 * 30 = 30. A last step of 45 s gives 0 and is raised to 30; one of 900
    // s gives 450 and is lowered to 300.
    return std::clamp(half, shortest, longest);
}

namespace {

/// The system red of destructive actions.
const QColor systemRed = QColor::fromRgb(255, 59, 48);

// Shared by the fill, the outline and the focus ring of both kinds of tile, so that their corners
// coincide.
constexpr double tileRadius = 9;

QPainterPath tileShape(const QRectF& rect) {
    QPainterPath path;
    path.addRoundedRect(rect, tileRadius, tileRadius);
    return path;
}

/// One step: its name over its length, in a softly filled rounded tile; the whole tile clicks.
class StepTile : public QAbstractButton {
public:
    StepTile(const std::string& name, int64_t seconds, QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(GraceTiles::tileWidth, GraceTiles::tileHeight);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(GraceTiles::accessibleName(name, seconds)));
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(4, 0, 4, 0);
        column->setSpacing(2);
        column->addStretch(1);
        auto* top = ui::sectionLabel(name, Brand::TextStyle::caption, QFont::Normal, ui::Look::secondary(palette()), this);
        top->setAlignment(Qt::AlignHCenter);
        top->setWordWrap(false);
        auto* value = new QLabel(QString::fromStdString(GraceTiles::text(seconds)), this);
        value->setTextFormat(Qt::PlainText);
        value->setFont(ui::Look::sized(15, QFont::Bold));
        value->setAlignment(Qt::AlignHCenter);
        for (QLabel* label : {top, value}) {
            // The labels cover most of the tile; letting the mouse through them leaves the press,
            // the release and the hand cursor to the button below.
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
            column->addWidget(label);
        }
        column->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Half the 1-wide pen lies outside the path it follows, so the box is drawn in by 0.5 to
        // keep the outline from being clipped at the widget's edge.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        p.fillPath(tileShape(box), ui::Look::primary(palette(), isDown() ? 0.12 : 0.07));
        p.setPen(QPen(ui::Look::primary(palette(), 0.1), 1));
        p.drawPath(tileShape(box));
        if (hasFocus()) ui::Look::paintFocusRingWithin(p, QRectF(rect()), tileRadius, palette());
    }
};

/// The dashed cobalt tile that appends a step.
class AddTile : public QAbstractButton {
public:
    explicit AddTile(QWidget* parent) : QAbstractButton(parent) {
        setFixedSize(GraceTiles::tileWidth, GraceTiles::tileHeight);
        setCursor(Qt::PointingHandCursor);
        setToolTip("Add a shorter step after the last");
        setAccessibleName("Add");
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = ui::Look::readable(Brand::cobalt, ui::Look::surface(palette()));
        // The inset is half the 1.2 pen, for the same reason as in StepTile.
        const QRectF box = QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6);
        if (isDown()) p.fillPath(tileShape(box), ui::Look::withOpacity(Brand::cobalt, 0.1));
        QPen dashed(ui::Look::withOpacity(Brand::cobalt, 0.6), 1.2);
        // Dashes of 4 on and 3 off, in points (the pattern counts in pen widths).
        dashed.setDashPattern({4 / 1.2, 3 / 1.2});
        p.setPen(dashed);
        p.drawPath(tileShape(box));

        const QFont caption = ui::Look::font(Brand::TextStyle::caption);
        const QFontMetricsF metrics(caption);
        const double symbol = 14, gap = 2;
        // Centres the symbol, the gap and the caption as one block, so the pair stays in the
        // middle when the caption font's height changes.
        const double top = (height() - (symbol + gap + metrics.height())) / 2;
        ui::Symbols::paint(p, "plus", QRectF((width() - symbol) / 2, top, symbol, symbol), ink);
        p.setFont(caption);
        p.setPen(ink);
        p.drawText(QRectF(0, top + symbol + gap, width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop, "Add");
        if (hasFocus()) ui::Look::paintFocusRingWithin(p, QRectF(rect()), tileRadius, palette());
    }
};

/// A row of the step menu: its text, and a check mark at the trailing end when it is the step's
/// length; highlighted under the pointer.
class MenuRow : public QAbstractButton {
public:
    MenuRow(const std::string& text, bool ticked, QColor ink, QWidget* parent)
        : QAbstractButton(parent), ticked_(ticked), ink_(ink) {
        setText(QString::fromStdString(text));
        setFont(ui::Look::font(Brand::TextStyle::body));
        setCursor(Qt::PointingHandCursor);
        // Makes Qt repaint the row when the pointer enters or leaves; the highlight in paintEvent
        // reads underMouse and would otherwise go stale.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setAccessibleName(this->text());
        if (ticked) setAccessibleDescription("Chosen");
    }
    bool ticked() const { return ticked_; }
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // The extra 8 is the 4 above and 4 below that paintEvent takes off the text's rectangle;
        // change them together.
        return {GraceTiles::popoverWidth, metrics.height() + 8};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF inner = QRectF(rect()).adjusted(4, 0, -4, 0);
        if (underMouse() || isDown()) {
            p.setPen(Qt::NoPen);
            p.setBrush(ui::Look::primary(palette(), 0.08));
            p.drawRoundedRect(inner, 5, 5);
        }
        p.setPen(ink_);
        p.setFont(font());
        const QRectF text = QRectF(rect()).adjusted(10, 4, -10, -4);
        p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, this->text());
        if (ticked_) {
            const double side = 12;
            ui::Symbols::paint(p, "checkmark", QRectF(text.right() - side, text.center().y() - side / 2, side, side),
                               ink_);
        }
        if (hasFocus()) ui::Look::paintFocusRingWithin(p, inner, 5, palette());
    }

private:
    bool ticked_;
    QColor ink_;
};

/// The menu's frame: the window colour inside a hairline rounded border.
class MenuFrame : public QFrame {
public:
    // Qt::Popup makes this a top-level window in spite of its parent, and has Qt close it on a
    // click outside.
    explicit MenuFrame(QWidget* parent) : QFrame(parent, Qt::Popup) { setObjectName("graceStepMenu"); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), palette().color(QPalette::Window));
        p.setPen(QPen(ui::Look::primary(palette(), 0.18), 1));
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
};

/// A hairline across the menu.
class MenuDivider : public QWidget {
public:
    // Nine high with the line at y 4 leaves 4 of space on either side of it.
    explicit MenuDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(9); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRectF(0, 4, width(), 1), ui::Look::primary(palette(), ui::Look::hairline));
    }
};

/// Deletes a widget once the event it may be inside of is over.
void retire(QWidget* widget) {
    // Null is expected here: the stretch at the end of the tile row is a layout item without a
    // widget.
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
}

}  // namespace

GraceTiles::GraceTiles(Steps steps, Steps choices, std::vector<std::string> names, std::function<void(Steps)> changed,
                       QWidget* parent)
    : QWidget(parent),
      steps_(std::move(steps)),
      choices_(std::move(choices)),
      names_(std::move(names)),
      changed_(std::move(changed)) {
    setObjectName("graceTiles");
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(10);
    rebuild();
}

GraceTiles::~GraceTiles() {
    // The menu is a window of its own: it must not outlive the tiles it edits.
    if (popover_) {
        // The filter goes first so that a Hide event raised by the deletion can't re-enter
        // closePopover, which would retire a menu already being destroyed.
        popover_->removeEventFilter(this);
        delete popover_;
    }
}

void GraceTiles::setSteps(Steps steps) {
    // An equal list changes nothing and leaves an open menu open. This also makes it harmless for
    // the owner to hand back the list it has just received from the callback.
    if (steps == steps_) return;
    steps_ = std::move(steps);
    closePopover();
    rebuild();
}

void GraceTiles::rebuild() {
    // The old widgets may be the ones whose click brought us here: they go once it is over.
    while (QLayoutItem* item = row_->takeAt(0)) {
        // takeAt passes ownership of the layout item to the caller but leaves the widget alone, so
        // the two are disposed of separately.
        retire(item->widget());
        delete item;
    }
    // The old tiles still exist until the event loop deletes them, but no member may point at them
    // from here on.
    tiles_.clear();
    add_ = nullptr;
    none_ = nullptr;

    if (steps_.empty()) {
        none_ = ui::sectionLabel("None. Your screen locks again right away.", Brand::TextStyle::callout, QFont::Normal,
                             ui::Look::secondary(palette()), this);
        none_->setWordWrap(false);
        row_->addWidget(none_, 0, Qt::AlignVCenter);
    }
    for (size_t i = 0; i < steps_.size(); ++i) {
        auto* tile = new StepTile(name(names_, i), steps_[i], this);
        // The tile remembers its position, not its length. That holds because steps_ isn't changed
        // after construction without a rebuild, which gives the remaining tiles fresh positions.
        connect(tile, &QAbstractButton::clicked, this, [this, i] { open(i); });
        row_->addWidget(tile, 0, Qt::AlignVCenter);
        tiles_.push_back(tile);
    }
    if (offersAdd(steps_)) {
        add_ = new AddTile(this);
        connect(add_, &QAbstractButton::clicked, this, [this] { add(); });
        row_->addWidget(add_, 0, Qt::AlignVCenter);
    }
    row_->addStretch(1);
}

void GraceTiles::open(size_t position) {
    if (position >= steps_.size()) return;
    // The tile's own click never closes its menu; another tile's moves it there.
    if (editing_ == position && popover_) return;
    // Must precede the assignment below, since closing the menu also resets editing_.
    closePopover();
    editing_ = position;
    showPopover();
}

void GraceTiles::showPopover() {
    // Requires editing_ to hold a valid position; open checks the range and sets it just before
    // the call.
    const size_t at = *editing_;
    auto* pop = new MenuFrame(this);
    auto* column = new QVBoxLayout(pop);
    column->setContentsMargins(0, 8, 0, 8);
    column->setSpacing(2);
    const QColor text = palette().color(QPalette::WindowText);
    optionRows_.clear();
    for (int64_t option : options(choices_, steps_[at])) {
        auto* row = new MenuRow(GraceTiles::text(option), option == steps_[at], text, pop);
        // The row carries its length by value, so choose doesn't depend on the row's place in the
        // menu.
        connect(row, &QAbstractButton::clicked, this, [this, option] { choose(option); });
        column->addWidget(row);
        optionRows_.push_back(row);
    }
    column->addWidget(new MenuDivider(pop));
    const QColor red = ui::Look::readable(systemRed, palette().color(QPalette::Window));
    removeRow_ = new MenuRow("Remove this step", false, red, pop);
    connect(removeRow_, &QAbstractButton::clicked, this, [this] { removeEditing(); });
    column->addWidget(removeRow_);
    pop->setFixedWidth(popoverWidth);
    pop->adjustSize();
    pop->installEventFilter(this);
    popover_ = pop;

    // Under the tile, centred on it.
    QWidget* tile = tiles_[at];
    // The anchor is the middle of the tile's bottom edge in screen coordinates, as the menu is a
    // window of its own. With a 92-wide tile and a 180-wide menu, the menu starts 90 left of the
    // anchor and so reaches 44 past the tile on both sides.
    const QPoint anchor = tile->mapToGlobal(QPoint(tile->width() / 2, tile->height()));
    pop->move(anchor.x() - pop->width() / 2, anchor.y() + 4);
    pop->show();
}

// Safe to call with no menu open. The member is cleared and the filter removed before the menu is
// hidden, so the Hide event that retire causes doesn't lead back here.
void GraceTiles::closePopover() {
    editing_.reset();
    optionRows_.clear();
    removeRow_ = nullptr;
    if (!popover_) return;
    QFrame* pop = popover_;
    popover_ = nullptr;
    pop->removeEventFilter(this);
    retire(pop);
}

// Reached with a Hide event only when something other than closePopover hid the menu. The event is
// still passed on, so the menu itself handles it as usual.
bool GraceTiles::eventFilter(QObject* watched, QEvent* event) {
    // The system closed the menu (a click outside it, Escape): nothing is being edited any more.
    if (watched == popover_ && event->type() == QEvent::Hide) closePopover();
    return QWidget::eventFilter(watched, event);
}

void GraceTiles::choose(int64_t seconds) {
    if (!editing_ || *editing_ >= steps_.size()) return;
    // The position is copied because closePopover clears editing_. Picking the length the step
    // already has closes the menu without a callback.
    const size_t at = *editing_;
    closePopover();
    if (steps_[at] == seconds) return;
    Steps next = steps_;
    next[at] = seconds;
    publish(std::move(next));
}

void GraceTiles::removeEditing() {
    if (!editing_ || *editing_ >= steps_.size()) return;
    const size_t at = *editing_;
    closePopover();
    Steps next = steps_;
    // Removing the only step leaves an empty list, which rebuild shows as the "None" sentence
    // beside the Add tile.
    next.erase(next.begin() + static_cast<std::ptrdiff_t>(at));
    publish(std::move(next));
}

void GraceTiles::add() {
    // Repeats the rule that shows the tile, so a direct call can't take the list past three steps
    // either.
    if (!offersAdd(steps_)) return;
    Steps next = steps_;
    next.push_back(added(steps_));
    publish(std::move(next));
}

void GraceTiles::publish(Steps steps) {
    steps_ = std::move(steps);
    // The row is brought up to date before the callback, so a callback that reads steps() or
    // tiles() sees the new state.
    rebuild();
    if (changed_) changed_(steps_);
}

}  // namespace quindle
