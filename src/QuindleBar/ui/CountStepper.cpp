/*
 * Lets the user change a whole number within a range by one at a time, with the mouse or the Up
 * and Down keys. Both ways end in `step`, which asks `stepped` for the next value, shows it
 * through `setValue` and then reports it. Setting or pulling a value from outside stops at
 * `setValue` and reports nothing, so an owner can refresh the control without hearing its own
 * change back. The arrows hold no value; they ask the stepper through a callback whether each
 * direction would still change it.
 */
#include "ui/CountStepper.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "ui/KitStyle.h"
#include "ui/Look.h"

namespace quindle::ui {
namespace {

/// The stepper's arrows: one small bezel, its upper half steps up and its lower half down. An
/// arrow that would leave the range is drawn faint.
class Arrows : public QWidget {
public:
    Arrows(CountStepper* owner, std::function<bool(int)> enabled)
        : QWidget(owner), owner_(owner), enabled_(std::move(enabled)) {
        setFixedSize(15, 22);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The widget is 22 high, so a press above 11 steps up and the rest steps down.
        pressed_ = event->position().y() < height() / 2.0 ? 1 : -1;
        update();
        if (pressed_ > 0)
            owner_->increment();
        else
            owner_->decrement();
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        pressed_ = 0;
        update();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        Look::paintBox(p, box, 4, KitStyle::bezelFill(palette(), false), Look::primary(palette(), 0.15));
        if (pressed_ != 0) {
            const QRectF half = pressed_ > 0 ? QRectF(box.left(), box.top(), box.width(), box.height() / 2)
                                             : QRectF(box.left(), box.center().y(), box.width(), box.height() / 2);
            p.save();
            // The whole rounded box is painted again under a clip, so the pressed half keeps the
            // bezel's rounded corners on its outer side and a straight edge in the middle.
            p.setClipRect(half);
            Look::paintBox(p, box, 4, Look::primary(palette(), 0.12));
            p.restore();
        }
        p.setPen(Qt::NoPen);
        const double cx = box.center().x();
        for (int step : {1, -1}) {
            // The box runs from 0.5 to 21.5, so the upper arrow has its tip at 5.5 and base at 9,
            // and the lower one mirrors it with 16.5 and 13.
            const double tip = step > 0 ? box.top() + 5 : box.bottom() - 5;
            const double base = step > 0 ? tip + 3.5 : tip - 3.5;
            QPainterPath arrow;
            arrow.moveTo(cx - 3.5, base);
            arrow.lineTo(cx, tip);
            arrow.lineTo(cx + 3.5, base);
            arrow.closeSubpath();
            p.setBrush(enabled_(step) ? Look::primary(palette(), 0.85) : Look::primary(palette(), 0.25));
            p.drawPath(arrow);
        }
        if (owner_->hasFocus()) Look::paintFocusRingWithin(p, QRectF(rect()), 4, palette());
    }

private:
    CountStepper* owner_;
    std::function<bool(int)> enabled_;
    int pressed_ = 0;
};

}  // namespace

// Only the sign of `step` counts. A value outside the range goes to the nearer end whichever way
// it is stepped: in 1 to 5, stepping 9 up gives 5. An empty range, with its upper end below the
// lower, leaves the value alone.
int64_t CountStepper::stepped(int64_t value, int step, CountRange range) {
    if (range.upper < range.lower) return value;
    if (value < range.lower) return range.lower;
    if (value > range.upper) return range.upper;
    // Steps from the ends of the 64-bit range must not overflow.
    if (step > 0) return value < range.upper ? value + 1 : value;
    if (step < 0) return value > range.lower ? value - 1 : value;
    return value;
}

CountStepper::CountStepper(int64_t value, CountRange range, std::function<void(int64_t)> changed, QWidget* parent)
    : QWidget(parent), value_(value), range_(range), changed_(std::move(changed)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    label_ = new QLabel(this);
    label_->setFont(Look::font(Brand::TextStyle::body, QFont::DemiBold));
    label_->setMinimumWidth(22);
    label_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Uses the same `stepped` as `step` does, so an arrow is faint exactly when pressing it would
    // do nothing.
    arrows_ = new Arrows(this, [this](int step) { return stepped(value_, step, range_) != value_; });
    row->addWidget(label_);
    row->addWidget(arrows_);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::TabFocus);
    // Comes last because it writes to `label_` and `arrows_`. The value is shown as given, even
    // outside the range; only a step brings it inside.
    setValue(value);
}

CountStepper::CountStepper(Binding<int64_t> value, CountRange range, QWidget* parent)
    : CountStepper(value.get(), range, value.set, parent) {
    // `get` may be moved only here, after the delegated constructor has called it for the first
    // value. A stepper made from a plain value leaves `read_` empty, and `pull` then does nothing.
    read_ = std::move(value.get);
}

void CountStepper::pull() {
    if (read_) setValue(read_());
}

void CountStepper::setValue(int64_t value) {
    value_ = value;
    label_->setText(QString::number(value_));
    setAccessibleName(label_->text());
    arrows_->update();
}

void CountStepper::step(int by) {
    const int64_t next = stepped(value_, by, range_);
    // At an end of the range nothing changed, so `changed_` is not called.
    if (next == value_) return;
    // The new value is stored and shown before the callback runs, so a callback that pulls or
    // reads the stepper finds it up to date.
    setValue(next);
    if (changed_) changed_(value_);
}

void CountStepper::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up) {
        increment();
    } else if (event->key() == Qt::Key_Down) {
        decrement();
    } else {
        // Other keys go to the base class, which ignores them so that they can reach the parent
        // widget.
        QWidget::keyPressEvent(event);
    }
}

// The ring is drawn around the arrows, which repaint apart from the stepper.
void CountStepper::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    arrows_->update();
}

void CountStepper::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    arrows_->update();
}

}  // namespace quindle::ui
