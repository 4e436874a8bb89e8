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

#include "shell/Brand.h"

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
/// The secondary foreground style: the primary colour at half strength.
QColor secondary(const QPalette& palette);

/// The font of a text style at a weight.
QFont font(Brand::TextStyle style, QFont::Weight weight = QFont::Normal);
/// The monospaced design of a text style.
QFont mono(Brand::TextStyle style, QFont::Weight weight = QFont::Normal);
/// The system font at a size in points.
QFont sized(double points, QFont::Weight weight = QFont::Normal);

/// A rounded box: filled, then stroked 1 wide inside its edge (no stroke when `border` is
/// transparent). A radius of half the height or more draws a capsule.
void paintBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill,
              const QColor& border = Qt::transparent);

}  // namespace quindle::ui::Look
