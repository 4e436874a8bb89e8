#pragma once
// The look every window of the application shares: the two brand colours, the images that ship in
// the application bundle, the light and dark palettes and the type of the text styles.
//
//   painter.setPen(Brand::cobalt);
//   if (auto icon = Brand::image("quindle-icon-256.png")) label->setPixmap(QPixmap::fromImage(*icon));
//   widget->setFont(Brand::font(Brand::TextStyle::headline));
//
// Components read colours from here and from the palette's roles, never from literals of their
// own; their fills and borders (the primary text colour at a low opacity) are theirs to draw.

#include <memory>
#include <string>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPalette>

namespace quindle {
enum class BarState;
}

namespace quindle::Brand {

/// The accent of focus, freezes, open sets, unsaved changes and selection (sRGB).
inline const QColor cobalt = QColor::fromRgb(40, 105, 232);
/// Success, and the state in which nothing special is going on (sRGB).
inline const QColor emerald = QColor::fromRgb(20, 192, 138);

/// The image file of that name (extension included) in the main bundle's resources folder,
/// loaded once and kept for the life of the process. Every caller of one name gets the same image
/// object, so a change one caller makes to it is seen by the later ones. Nothing when the bundle
/// has no resources folder or the file is missing or unreadable; nothing is kept then, so a later
/// call tries the file again. Main thread only: the cache has no lock.
std::shared_ptr<QImage> image(const std::string& name);

/// The type family of every text: Inter, so that every machine draws the same letters.
inline constexpr const char* fontFamily = "Inter";

/// The system's text styles.
enum class TextStyle {
    largeTitle, title, title2, title3, headline, subheadline, body, callout, footnote, caption, caption2,
};
/// The font of a text style, sized in points (logical pixels).
QFont font(TextStyle style);

enum class Appearance { light, dark };
/// The window, text and selection colours of one appearance; selection and links are cobalt.
QPalette palette(Appearance appearance);

/// The side of the menu-bar item's image, in points.
inline constexpr int menuBarPoints = 18;
/// The bundle image the menu-bar item shows in that state, marked as a template (the menu bar
/// tints it) and sized 18 x 18 points; nothing for a state drawn with a symbol, or when its file
/// does not load (tried again on the next call). Main thread only.
std::shared_ptr<QImage> menuBarImage(BarState state);

}  // namespace quindle::Brand
