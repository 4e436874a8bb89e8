#pragma once
// Helpers of the components' tests: drawing a widget into an image.

#include <QImage>
#include <QWidget>

namespace quindle::ui::test {

/// The widget drawn at its own size, one pixel per point, on white.
inline QImage drawn(QWidget& widget) {
    if (widget.size().isEmpty() || widget.size() == QSize(640, 480)) widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    return image;
}

/// How many pixels inside the rectangle have exactly that colour.
inline int count(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++n;
    return n;
}

}  // namespace quindle::ui::test
