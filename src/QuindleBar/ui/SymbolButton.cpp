/*
 * Shows one tinted symbol as a flat tool button and, while it has the keyboard focus, paints a
 * ring over what the base class drew.
 */
#include "ui/SymbolButton.h"

#include <algorithm>

#include <QPainter>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {

SymbolButton::SymbolButton(const std::string& symbol, int side, const QColor& colour, double ringInset, QWidget* parent)
    : QToolButton(parent), ringInset_(ringInset) {
    setAutoRaise(true);
    setStyleSheet("QToolButton { border: none; padding: 0; }");
    setIcon(Symbols::icon(symbol, side, colour));
    setIconSize(QSize(side, side));
    // The icon holds pixels alone, so the name is kept as a property.
    setProperty("symbol", QString::fromStdString(symbol));
}

void SymbolButton::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!hasFocus()) return;
    QPainter p(this);
    const QRectF shape = QRectF(rect()).adjusted(ringInset_, ringInset_, -ringInset_, -ringInset_);
    // Half the shorter side makes a circle of a square button.
    Look::paintFocusRing(p, shape, std::min(shape.width(), shape.height()) / 2, palette());
}

}  // namespace quindle::ui
