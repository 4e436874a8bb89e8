/*
 * Paints a rounded track over the whole widget and a rounded fill on top, its width worked out
 * anew from the stored fraction at each paint.
 */
#include "ui/FractionBar.h"

#include <algorithm>

#include <QPainter>

#include "ui/Look.h"

namespace quindle::ui {

double FractionBar::filled(double fraction, double width) {
    const double share = std::clamp(fraction, 0.0, 1.0);
    if (share <= 0 || width <= 0) return 0;
    // At width 200, a fraction of 0.01 gives 2, raised to the height of 6. The outer min wins on a
    // bar narrower than 6.
    return std::min(width, std::max<double>(height, width * share));
}

FractionBar::FractionBar(QColor tint, QWidget* parent) : QWidget(parent), tint_(std::move(tint)) {
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void FractionBar::setFraction(double fraction) {
    if (fraction == fraction_) return;
    // Stored unclamped; only `filled` limits it.
    fraction_ = fraction;
    update();
}

void FractionBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = height / 2.0;
    Look::paintBox(p, QRectF(rect()), radius, Look::primary(palette(), 0.1));
    if (const double width = filled(fraction_, this->width()); width > 0)
        Look::paintBox(p, QRectF(0, 0, width, height), radius, tint_);
}

}  // namespace quindle::ui
