/*
 * Builds a settings row whose clickable header folds a week-hours editor open and shut beneath it.
 * The row's state_ feeds everything the header shows: the methods that change it do so first and
 * then call refresh, which rewrites the labels, strip and accessible text from it. The editor
 * exists only from an opening toggle to the next closing one, so editor_ is checked for null
 * before it is used. An edit runs from the editor through edited to the owner's callback, while
 * setWeek and setSaved carry outside values the other way.
 */
#include "ui/HoursRow.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Symbols.h"
#include "ui/WeekHoursEditor.h"
#include "ui/WeekStrip.h"

namespace quindle::ui {
namespace {

using Brand::TextStyle;

QLabel* text(const std::string& s, const QFont& font, QWidget* parent, const QColor& colour = QColor()) {
    auto* label = new QLabel(QString::fromStdString(s), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    // Clicks on the words have to fall through to the header underneath, or they would not toggle
    // the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Inside a button a child's text would take the button's text role and lose its colour.
    label->setForegroundRole(QPalette::WindowText);
    // A default-constructed QColor is invalid, so leaving the argument out keeps the inherited
    // palette.
    if (colour.isValid()) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colour);
        label->setPalette(p);
    }
    return label;
}

/// The header: a plain button whose whole rectangle takes the click, with a faint fill under the
/// pointer.
class Header : public QAbstractButton {
public:
    explicit Header(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        // Makes Qt repaint when the pointer enters or leaves, which paintEvent needs because it
        // asks underMouse().
        setAttribute(Qt::WA_Hover);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    // The words and the hint wrap: the header is as high as they need at its width.
    bool hasHeightForWidth() const override { return true; }
    // The layout's answer replaces the button's own; -1 is Qt's value for "height does not depend
    // on width".
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A press doubles the hover tint, 0.05 against 0.025. With neither, nothing is filled and
        // the card behind shows through.
        if (underMouse() || isDown()) Look::paintBox(p, rect(), 8, Look::primary(palette(), isDown() ? 0.05 : 0.025));
        if (hasFocus()) Look::paintFocusRingWithin(p, QRectF(rect()), 8, palette());
    }
};

/// The "Edit hours" or "Done" label on its faint rounded fill.
class Pill : public QLabel {
public:
    explicit Pill(QWidget* parent) : QLabel(parent) {
        setFont(Look::font(TextStyle::callout));
        setContentsMargins(10, 4, 10, 4);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setForegroundRole(QPalette::WindowText);
        // Fixed keeps the pill at its size hint, so it follows the length of its text and takes no
        // spare width from the line.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, rect(), 6, Look::primary(palette(), 0.09));
        // QLabel::paintEvent opens its own painter on this widget, and a widget can have only one
        // active at a time, so this one must end first. The box is painted before the text to lie
        // under it.
        p.end();
        QLabel::paintEvent(event);
    }
};

/// The chevron, turned by the row's angle about its centre.
class Chevron : public QWidget {
public:
    Chevron(const double& turn, QWidget* parent) : QWidget(parent), turn_(turn) {
        setFixedSize(12, 12);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // With the origin moved to the centre, (6, 6), the symbol's box from -5 to 5 turns in
        // place. Without the shift it would swing around the top left corner.
        p.translate(width() / 2.0, height() / 2.0);
        p.rotate(turn_);
        Symbols::paint(p, "chevron.down", QRectF(-5, -5, 10, 10), Look::secondary(palette()));
    }

private:
    // A reference to the row's turn_, not a copy: the row writes the angle and calls update() to
    // have it drawn. The chevron must therefore not outlive the row.
    const double& turn_;
};

}  // namespace

HoursRow::HoursRow(std::string title, std::optional<std::string> hint, Week week, Week saved,
                   std::function<void(const Week&)> changed, bool open, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      state_{std::move(week), std::move(saved), std::move(hint), open},
      changedCallback_(std::move(changed)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    header_ = new Header(this);
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    titleLine->addWidget(text(title_, Look::font(TextStyle::body), header_));
    changed_ = text("Changed", Look::font(TextStyle::caption2, QFont::DemiBold), header_,
                    Look::readable(Brand::cobalt, Look::cardSurface(palette())));
    titleLine->addWidget(changed_);
    titleLine->addStretch(1);
    texts->addLayout(titleLine);
    words_ = text("", Look::font(TextStyle::caption), header_);
    Look::follow(words_, Look::secondary);
    words_->setWordWrap(true);
    texts->addWidget(words_);
    // The label is made only here, so a row built without a hint keeps hint_ null for good, and
    // refresh has to check it.
    if (state_.hint) {
        hint_ = text(*state_.hint, Look::font(TextStyle::caption), header_);
        Look::follow(hint_, Look::secondary);
        hint_->setWordWrap(true);
        texts->addWidget(hint_);
    }
    // Stretch 1 gives spare width to the texts; the strip, pill and chevron have 0 and stay at the
    // right edge.
    line->addLayout(texts, 1);
    strip_ = new WeekStrip(state_.week, 9, 28, false, header_);
    strip_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(strip_, 0, Qt::AlignVCenter);
    button_ = new Pill(header_);
    line->addWidget(button_, 0, Qt::AlignVCenter);
    chevron_ = new Chevron(turn_, header_);
    line->addWidget(chevron_, 0, Qt::AlignVCenter);
    column->addWidget(header_);
    connect(header_, &QAbstractButton::clicked, this, &HoursRow::toggle);

    turning_ = new QVariantAnimation(this);
    turning_->setDuration(animationMs);
    turning_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(turning_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        turn_ = v.toDouble();
        chevron_->update();
    });

    // Toggle flips the flag, so it is set back to false first to end up open. The row is not
    // visible inside its own constructor, so toggle takes the path without animation: the chevron
    // goes straight to 180 and the editor stands at once. The header's labels must exist by now,
    // since toggle refreshes them.
    if (state_.open) {
        state_.open = false;
        toggle();
    }
    // Fills the header of a row that starts closed; toggle has already done so for an open one.
    refresh();
}

// Flips the state first, and all that follows reads the new value. The chevron and the editor part
// are animated separately, both over animationMs.
void HoursRow::toggle() {
    state_.open = !state_.open;
    // Stopping leaves turn_ where it stands, so a quick second click turns back from there:
    // closing at 120 degrees runs from 120 to 0, not from 180.
    turning_->stop();
    if (isVisible()) {
        turning_->setStartValue(turn_);
        turning_->setEndValue(state_.open ? 180.0 : 0.0);
        turning_->start();
    } else {
        turn_ = state_.open ? 180.0 : 0.0;
    }
    if (state_.open) {
        // A new editor each time: its view state lives only while it is shown.
        openPart_ = new QWidget(this);
        auto* part = new QVBoxLayout(openPart_);
        part->setContentsMargins(0, 0, 0, 0);
        part->setSpacing(0);
        part->addWidget(new RowDivider(openPart_));
        editor_ = new WeekHoursEditor(state_.week, state_.saved, title_, state_.hint, false,
                                      [this](const Week& w) { edited(w); }, openPart_);
        auto* padded = new QWidget(openPart_);
        auto* pad = new QVBoxLayout(padded);
        pad->setContentsMargins(14, 14, 14, 14);
        editor_->setParent(padded);
        pad->addWidget(editor_);
        part->addWidget(padded);
        layout()->addWidget(openPart_);
        // Made after the page, the editor would be reached last by Tab; it comes right after the header.
        tabInPlace(this, {header_, openPart_});
        // A row opened before it is on screen (a render's expanded view) shows the editor at once.
        if (!isVisible()) {
            // The early return skips the refresh at the end, so the header is brought up to date
            // here.
            refresh();
            return;
        }
        auto* fade = new QGraphicsOpacityEffect(openPart_);
        fade->setOpacity(0);
        openPart_->setGraphicsEffect(fade);
        // No start value is set, so the fade begins at the effect's current opacity, the 0 given
        // above.
        auto* in = new QPropertyAnimation(fade, "opacity", openPart_);
        in->setDuration(animationMs);
        in->setEasingCurve(QEasingCurve::InOutQuad);
        in->setEndValue(1.0);
        // The effect is dropped once the editor stands: an effect would draw it through a pixmap.
        connect(in, &QPropertyAnimation::finished, openPart_, [part = openPart_] { part->setGraphicsEffect(nullptr); });
        in->start(QAbstractAnimation::DeleteWhenStopped);
    } else if (openPart_) {
        // The members are cleared before the fade, not after it. While the old part fades out,
        // setWeek and setSaved then pass it by, and another click can build a new part without
        // touching it.
        QWidget* leaving = openPart_;
        openPart_ = nullptr;
        editor_ = nullptr;
        auto* fade = new QGraphicsOpacityEffect(leaving);
        // A widget owns one graphics effect and deletes the old one when another is set, so
        // closing during the fade-in replaces that effect and the fade-out starts from 1.0.
        leaving->setGraphicsEffect(fade);
        auto* out = new QPropertyAnimation(fade, "opacity", leaving);
        out->setDuration(animationMs);
        out->setEasingCurve(QEasingCurve::InOutQuad);
        out->setStartValue(1.0);
        out->setEndValue(0.0);
        // The signal comes from an animation that is a child of this widget, so the deletion waits
        // for the event loop instead of happening inside the signal. It takes the editor and the
        // effect along.
        connect(out, &QPropertyAnimation::finished, leaving, [leaving] { leaving->deleteLater(); });
        out->start(QAbstractAnimation::DeleteWhenStopped);
    }
    refresh();
}

// Does not call changedCallback_ itself, as the value comes from outside. While the row is closed
// only state_ and the header take it; the next opening builds its editor from state_.
void HoursRow::setWeek(const Week& week) {
    state_.week = week;
    if (editor_) editor_->setWeek(week);
    refresh();
}

// The saved week is kept even while the row is closed, because toggle passes it to the next
// editor.
void HoursRow::setSaved(const Week& saved) {
    state_.saved = saved;
    if (editor_) editor_->setSaved(saved);
    refresh();
}

// State and header are updated before the callback runs, so an owner that reads state() inside it
// already finds the new week.
void HoursRow::edited(const Week& week) {
    state_.week = week;
    refresh();
    if (changedCallback_) changedCallback_(week);
    // Hand the binding's value back as the editor's host does; its own write passes quietly.
    if (editor_) editor_->setWeek(state_.week);
}

// Derives the whole header from state_ and stores nothing, so it can run repeatedly; a change to
// state_ shows only after it.
void HoursRow::refresh() {
    changed_->setVisible(state_.changed());
    const std::string words = weekWords(state_.week);
    words_->setText(QString::fromStdString(words));
    if (hint_) hint_->setVisible(state_.hintShown());
    button_->setText(QString::fromStdString(state_.button()));
    strip_->setWeek(state_.week);
    header_->setAccessibleName(QString::fromStdString(state_.accessibleLabel(title_)));
    header_->setAccessibleDescription(QString::fromStdString(state_.accessibleHint()));
    header_->setToolTip({});
}

}  // namespace quindle::ui
