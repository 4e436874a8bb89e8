#include "ui/Flow.h"

#include <algorithm>
#include <cmath>

#include <QWidget>

namespace quindle::ui {

FlowGeometry flowGeometry(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing) {
    const double W = width.value_or(flowOpenWidth);
    FlowGeometry out;
    out.origins.reserve(sizes.size());
    double x = 0, y = 0, lineHeight = 0;
    for (const QSizeF& child : sizes) {
        // Strictly greater: a child that ends exactly on the width stays; the spacing already in
        // x is the one after the earlier children, never after this one.
        if (x > 0 && x + child.width() > W) {
            y += lineHeight + spacing;
            x = 0;
            lineHeight = 0;
        }
        out.origins.emplace_back(x, y);
        x += child.width() + spacing;
        lineHeight = std::max(lineHeight, child.height());
    }
    out.size = QSizeF(W, y + lineHeight);
    return out;
}

Flow::Flow(double spacing, QWidget* parent) : QLayout(parent), spacing_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

Flow::~Flow() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void Flow::addItem(QLayoutItem* item) { items_.append(item); }
int Flow::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* Flow::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_.at(index) : nullptr; }
QLayoutItem* Flow::takeAt(int index) { return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr; }
Qt::Orientations Flow::expandingDirections() const { return {}; }
bool Flow::hasHeightForWidth() const { return true; }

std::vector<QSizeF> Flow::childSizes() const {
    // Every pass measures again: a child that changed is always taken into account.
    std::vector<QSizeF> sizes;
    sizes.reserve(static_cast<size_t>(items_.size()));
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) {
            sizes.emplace_back(0, 0);
            continue;
        }
        sizes.emplace_back(item->sizeHint());
    }
    return sizes;
}

int Flow::heightForWidth(int width) const {
    const QMargins m = contentsMargins();
    const double inner = width - m.left() - m.right();
    return static_cast<int>(std::ceil(flowGeometry(childSizes(), inner, spacing_).size.height())) + m.top() + m.bottom();
}

QSize Flow::sizeHint() const {
    const QMargins m = contentsMargins();
    const QSizeF s = flowGeometry(childSizes(), std::nullopt, spacing_).size;
    return QSize(static_cast<int>(std::ceil(s.width())) + m.left() + m.right(),
                 static_cast<int>(std::ceil(s.height())) + m.top() + m.bottom());
}

QSize Flow::minimumSize() const {
    // Narrow down to the widest child; the height follows from heightForWidth.
    QSize widest(0, 0);
    for (QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return widest + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void Flow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    const std::vector<QSizeF> sizes = childSizes();
    const FlowGeometry g = flowGeometry(sizes, inner.width(), spacing_);
    for (int i = 0; i < items_.size(); ++i) {
        const QPointF o = g.origins[static_cast<size_t>(i)];
        // Each child at its own ideal size: never squeezed, even when it overflows the line.
        items_[i]->setGeometry(QRect(QPoint(inner.left() + static_cast<int>(o.x()), inner.top() + static_cast<int>(o.y())),
                                     sizes[static_cast<size_t>(i)].toSize()));
    }
}

}  // namespace quindle::ui
