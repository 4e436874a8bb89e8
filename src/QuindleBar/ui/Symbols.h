#pragma once
// The symbol images the components name ("xmark", "globe", "checkmark.circle.fill", ...): the
// project's own simple drawings, one registry, drawn in any colour at any size.
//
//   Symbols::paint(painter, "info.circle", QRectF(0, 0, 14, 14), Look::secondary(palette()));
//   button->setIcon(Symbols::icon("xmark", 8, colour));
//
// A name the registry does not hold draws nothing; a test keeps every name the views use drawn.

#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QRectF>

namespace quindle::ui::Symbols {

/// Whether the registry holds a drawing of that name.
bool has(const std::string& name);
/// Every name the registry holds.
std::vector<std::string> names();

/// Draws the symbol fitted and centred in the rectangle, in one colour.
void paint(QPainter& painter, const std::string& name, const QRectF& rect, const QColor& colour);
/// The symbol as an image `side` logical pixels square at the device pixel ratio given.
QImage image(const std::string& name, double side, const QColor& colour, double ratio = 2.0);
/// The symbol as an icon for buttons and labels.
QIcon icon(const std::string& name, double side, const QColor& colour);

}  // namespace quindle::ui::Symbols
