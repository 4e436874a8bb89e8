#pragma once
// The components' one look: neutral fills and borders (the primary text colour at a low
// opacity), corner radii, the state colours beside the brand's two, and fonts by text style.
//
//   Look::paintBox(painter, rect, Look::cardRadius, Look::primary(palette(), Look::cardFill),
//                  Look::primary(palette(), Look::cardBorder));
//   label->setFont(Look::font(Brand::TextStyle::caption2, QFont::DemiBold));
//
// Colours come from the widget's palette (dark or light, built by Brand) so that one component
// draws right in both appearances; only the brand and the system orange are fixed.

#include <cstdint>

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QRectF>

#include <string>

#include "ground/Brand.h"

class QAbstractButton;

class QLabel;
class QScrollBar;
class QWidget;

namespace quindle::ui::Look {

// Corner radii.
inline constexpr double cardRadius = 12;
inline constexpr double tileRadius = 10;
inline constexpr double groupRadius = 10;

// Opacities of the primary colour.
inline constexpr double cardFill = 0.045;
inline constexpr double cardBorder = 0.08;
inline constexpr double groupFill = 0.045;
inline constexpr double groupBorder = 0.07;
inline constexpr double chipFill = 0.07;
inline constexpr double chipBorder = 0.1;
inline constexpr double hairline = 0.08;

/// The system orange: warnings, breaks, sets about to open, cooldowns and problems.
inline const QColor orange = QColor::fromRgb(255, 149, 0);

/// A catalogue colour 0xRRGGBB in sRGB at full opacity.
QColor fromRGB(uint32_t rgb);
/// The colour at that opacity (0 to 1).
QColor withOpacity(QColor colour, double opacity);
/// The primary label colour of the palette (black in light, white in dark) at that opacity.
QColor primary(const QPalette& palette, double opacity = 1.0);
/// The secondary foreground style: the primary colour at 0.6, the least that keeps small text
/// readable on the window and on a card in both appearances.
QColor secondary(const QPalette& palette);
/// The tertiary foreground style (the footer's version): the primary colour at 0.55.
QColor tertiary(const QPalette& palette);

// Readable contrast, as the web's accessibility guidelines measure it.
/// Text of every size: 4.5 to 1.
inline constexpr double textContrast = 4.5;
/// Figures of 17 points and more, symbols and the edges of controls: 3 to 1.
inline constexpr double largeContrast = 3.0;
/// `top` laid over `bottom` by its opacity; opaque.
QColor over(const QColor& top, const QColor& bottom);
/// The contrast ratio (1 to 21) of `colour`, laid over `background`, on `background` (itself laid
/// over black when it is not opaque).
double contrast(const QColor& colour, const QColor& background);
/// The colour in the same hue, darkened on a light background or lightened on a dark one in
/// small steps until it reaches `ratio` there; itself when it already does.
QColor readable(const QColor& colour, const QColor& background, double ratio = textContrast);
/// What a view stands on in that palette: the window colour.
QColor surface(const QPalette& palette);
/// A card's or tile's face in that palette: its fill laid over the window.
QColor cardSurface(const QPalette& palette);
/// The fill of a filled (accent) button tinted `tint`: the tint, deepened until white text of any
/// size reads on it.
QColor accentFill(const QColor& tint);

/// Makes the kit the application's look: Inter at the body size as every widget's font (so none
/// falls back to another family) and the kit's style for buttons. The launch and the renderer
/// call it once, before any window is made.
void install();
/// Marks a push button as its view's filled accent button, in `tint` (the palette's accent,
/// cobalt, when none is given); the kit's style draws it.
void makeAccent(QAbstractButton* button, const QColor& tint = QColor());

/// The font of a text style at a weight.
QFont font(Brand::TextStyle style, QFont::Weight weight = QFont::Normal);
/// The monospaced design of a text style.
QFont mono(Brand::TextStyle style, QFont::Weight weight = QFont::Normal);
/// The system font at a size in points.
QFont sized(double points, QFont::Weight weight = QFont::Normal);

/// A label of plain text in that font and colour, wrapping over as many lines as it needs when
/// `wrap` is set.
QLabel* text(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap = false);

/// A colour taken from a palette: `secondary`, `tertiary`, `primary`.
using Tone = QColor (*)(const QPalette&);
/// Colours the widget's `role` (its text) by `tone` of the palette it stands in, now and every time
/// that palette changes (a new parent, the other appearance): a colour taken once would keep the
/// appearance the widget was made in. A later call replaces the earlier tone.
void follow(QWidget* widget, Tone tone, QPalette::ColorRole role = QPalette::WindowText);

/// A rounded box: filled, then stroked 1 wide inside its edge (no stroke when `border` is
/// transparent). A radius of half the height or more draws a capsule.
void paintBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
              const QColor& border = Qt::transparent);
/// The keyboard's focus ring around a shape of that corner radius: the palette's highlight at
/// half opacity, just outside the shape's edge, following its corners. Every part that takes
/// focus draws this one ring.
void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QPalette& palette);
/// How far that ring reaches out from its shape (its offset and half its stroke): what a view must
/// leave around a part for its ring to show whole.
constexpr double focusRingReach = 1.5 + 2.5 / 2;
/// The same ring for a part whose shape fills its whole widget (or cell), where a ring outside
/// would be cut off: drawn just inside `bounds`, following its corners.
void paintFocusRingWithin(QPainter& painter, const QRectF& bounds, double radius, const QPalette& palette);

}  // namespace quindle::ui::Look
