/*
 * Paints an antialiased ellipse that fills a widget of fixed square size, and asks for a repaint
 * only when a different colour is set.
 */
#include "ui/Dot.h"

#include <QPainter>

namespace quindle::ui {

Dot::Dot(int side, QColor colour, QWidget* parent) : QWidget(parent), colour_(colour) { setFixedSize(side, side); }

void Dot::setColour(QColor colour) {
    if (colour == colour_) return;
    colour_ = colour;
    update();
}

void Dot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour_);
    p.drawEllipse(QRectF(rect()));
}

}  // namespace quindle::ui
