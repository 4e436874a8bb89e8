#pragma once
// What the panel's sections share: the colours that carry meaning, and the one way they make a
// line of text.
//
//   auto* line = sectionLabel("Closes at 15:00.", TextStyle::caption, QFont::Normal, secondary, this);

#include <string>

#include <QColor>
#include <QFont>
#include <QPalette>

#include "ground/Brand.h"

class QLabel;
class QWidget;

namespace quindle::ui {

/// A colour by what it says: the text colours, the system orange (locked, waiting, enforced),
/// cobalt (actions, requests) and emerald (open, on).
enum class Tint { primary, secondary, orange, cobalt, emerald };

/// The tint in that palette, as drawn.
QColor tintColour(Tint tint, const QPalette& palette);
/// The tint made readable as text on `background` (4.5 to 1).
QColor tintInk(Tint tint, const QPalette& palette, const QColor& background);

/// A plain-text label in a text style and colour that wraps onto as many lines as it needs.
QLabel* sectionLabel(const std::string& text, Brand::TextStyle style, QFont::Weight weight, const QColor& colour,
                     QWidget* parent);

}  // namespace quindle::ui
