#include "ui/Look.h"

#include <QFontDatabase>
#include <QPainterPath>

namespace quindle::ui::Look {

QColor fromRGB(uint32_t rgb) {
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                           static_cast<int>(rgb & 0xFF));
}

QColor withOpacity(QColor colour, double opacity) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QColor primary(const QPalette& palette, double opacity) {
    QColor colour = palette.color(QPalette::WindowText);
    if (opacity >= 1.0) return colour;
    colour.setAlphaF(static_cast<float>(opacity));  // fills are the full colour at that opacity
    return colour;
}

QColor secondary(const QPalette& palette) { return primary(palette, 0.5); }

QFont font(Brand::TextStyle style, QFont::Weight weight) {
    QFont f = Brand::font(style);
    f.setWeight(weight);
    return f;
}

QFont mono(Brand::TextStyle style, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(Brand::font(style).pixelSize());
    f.setStyleHint(QFont::Monospace);
    f.setWeight(weight);
    return f;
}

QFont sized(double points, QFont::Weight weight) {
    QFont f = Brand::font(Brand::TextStyle::body);
    f.setPixelSize(std::max(1, static_cast<int>(points + 0.5)));  // points are logical pixels
    f.setWeight(weight);
    return f;
}

void paintBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(rect, r, r);
    painter.fillPath(shape, fill);
    if (border.alpha() > 0) {
        // Inside the edge: the half-point inset keeps the whole line within the shape.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        const double ri = std::max(0.0, r - 0.5);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, ri, ri);
    }
    painter.restore();
}

}  // namespace quindle::ui::Look
