/*
 * Provides the plain building blocks of a screen, each fixing its sizes and fonts when it is made.
 * The painted ones read the palette at every paint, while the lead of a title gets its colour
 * once, at construction. The spinner is driven by its own visibility: showing it starts a timer,
 * each tick turns the arc and asks for a repaint, and hiding it stops the timer.
 */
#include "ui/ScreenKit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "ui/Look.h"

namespace quindle::ui {

void tint(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    // Without a colour group, setColor writes the active, inactive and disabled groups alike, so a
    // disabled text keeps this tint.
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    widget->setPalette(p);
}

Hairline::Hairline(int inset, QWidget* parent) : QWidget(parent), inset_(inset) { setFixedHeight(1); }

void Hairline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(inset_, 0, width() - inset_, 1), Look::primary(palette(), Look::hairline));
}

ScreenTitle::ScreenTitle(const std::string& title, const std::string& lead, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 18);
    column->setSpacing(8);
    title_ = new QLabel(QString::fromStdString(title));
    title_->setFont(Look::sized(26, QFont::Bold));
    title_->setWordWrap(true);
    column->addWidget(title_);
    if (!lead.empty()) {
        lead_ = new QLabel(QString::fromStdString(lead));
        lead_->setFont(Look::sized(15));
        lead_->setWordWrap(true);
        tint(lead_, Look::secondary(palette()));
        column->addWidget(lead_);
    }
}

BigButton::BigButton(const std::string& title, bool prominent, bool disabled, std::function<void()> action,
                     QWidget* parent)
    : QPushButton(QString::fromStdString(title), parent) {
    setFont(Look::sized(15, QFont::DemiBold));
    setMinimumHeight(30);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    Look::makeAccent(this, prominent ? Brand::cobalt : Look::withOpacity(Look::secondary(palette()), 0.4));
    setEnabled(!disabled);
    // Each click calls the action directly, so it has to hold a callable.
    connect(this, &QPushButton::clicked, this, [action = std::move(action)] { action(); });
}

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

void BusySpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Look::secondary(palette()), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt counts arcs in sixteenths of a degree, anticlockwise, so the negated start makes the arc
    // turn clockwise as `angle_` grows. It spans three quarters of the circle.
    p.drawArc(QRectF(2, 2, 12, 12), -angle_ * 16, 270 * 16);
}

void BusySpinner::timerEvent(QTimerEvent* event) {
    if (event->timerId() != timer_) return QWidget::timerEvent(event);
    // Twelve steps of 30 make a turn, about 960 ms at one step every 80 ms; 330 wraps to 0.
    angle_ = (angle_ + 30) % 360;
    update();
}

void BusySpinner::showEvent(QShowEvent*) {
    // A `timer_` of 0 means none is running, which keeps a repeated show from starting a second
    // one.
    if (!timer_ && !still_) timer_ = startTimer(80);
}

void BusySpinner::standStill() {
    // Nothing sets this back, so a spinner stilled before it is shown never starts its timer.
    still_ = true;
    if (timer_) killTimer(timer_);
    timer_ = 0;
    angle_ = 0;
    update();
}

void BusySpinner::hideEvent(QHideEvent*) {
    // The angle is kept, so the arc goes on from the same place when shown again.
    if (timer_) killTimer(timer_);
    timer_ = 0;
}

QWidget* busyLine(QLabel* text, QWidget* parent) {
    auto* line = new QWidget(parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new BusySpinner(line), 0, Qt::AlignVCenter);
    row->addWidget(text, 1, Qt::AlignVCenter);
    return line;
}

}  // namespace quindle::ui
