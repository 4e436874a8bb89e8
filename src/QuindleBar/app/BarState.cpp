/*
 * Reduces a snapshot to one state by testing its conditions in a fixed order, then turns that
 * state into the picture for the menu bar. barPicture goes through barIcon, which asks
 * Brand::menuBarImage for a bundle image and falls back to barSymbol, so a state without a file,
 * or whose file does not load, is still drawn. Either kind ends on the same square canvas, marked
 * as a template.
 */
#include "app/BarState.h"

#include "ground/Brand.h"

#include <QPainter>

#include "ui/Symbols.h"

namespace quindle {

BarState barState(const std::optional<Snapshot>& snapshot) {
    if (!snapshot) return BarState::none;
    const Snapshot& s = *snapshot;
    // The order of these tests is the precedence. With an open set while admin is "pending", the
    // result is open, because the openSet test comes first; during an enforced break even admin
    // "on" is not shown.
    if (s.breaks.enforcing) return BarState::onBreak;
    if (s.admin.state == "on") return BarState::adminOn;
    if (s.openSet) return BarState::open;
    if (s.pendingSet || s.admin.state == "pending") return BarState::pending;
    // Any date counts, a past one too: the daemon lifts a freeze itself and the next snapshot says so.
    if (s.frozenUntil) return BarState::frozen;
    if (s.focusUntil) return BarState::focus;
    return BarState::locked;
}

std::string name(BarState state) {
    switch (state) {
    case BarState::none: return "none";
    case BarState::onBreak: return "onBreak";
    case BarState::adminOn: return "adminOn";
    case BarState::open: return "open";
    case BarState::pending: return "pending";
    case BarState::frozen: return "frozen";
    case BarState::focus: return "focus";
    case BarState::locked: return "locked";
    }
    return "none";
}

std::optional<std::string> barImageName(BarState state) {
    switch (state) {
    case BarState::none:
    case BarState::frozen:
    case BarState::locked: return "menubar-locked.png";
    case BarState::open: return "menubar-open.png";
    default: return std::nullopt;
    }
}

std::string barSymbol(BarState state) {
    switch (state) {
    case BarState::none: return "lock.slash";
    case BarState::onBreak: return "cup.and.saucer.fill";
    case BarState::adminOn: return "key.fill";
    case BarState::open: return "lock.open.fill";
    case BarState::pending: return "hourglass";
    case BarState::frozen: return "snowflake";
    case BarState::focus: return "scope";
    case BarState::locked: return "lock.fill";
    }
    return "lock.slash";
}

BarIcon barIcon(BarState state) {
    // Null covers both a state that has no file and a file that could not be used, so the symbol
    // serves for either.
    if (auto image = Brand::menuBarImage(state)) return {image, {}};
    return {nullptr, barSymbol(state)};
}

BarPicture barPicture(BarState state) {
    const BarIcon icon = barIcon(state);
    const double ratio = 2.0;
    // The canvas is sized in pixels, 18 points * 2 = 36, while the painting below works in points,
    // because the device pixel ratio is set before the painter is opened.
    const int px = static_cast<int>(Brand::menuBarPoints * ratio);
    BarPicture picture;
    picture.image = QImage(px, px, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing.
    picture.image.fill(Qt::transparent);
    picture.image.setDevicePixelRatio(ratio);
    picture.dimmed = state == BarState::none;
    const QRectF place(0, 0, Brand::menuBarPoints, Brand::menuBarPoints);
    QPainter painter(&picture.image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (picture.dimmed) painter.setOpacity(dimmedOpacity);
    if (icon.image) {
        // The dereference relies on menuBarImage, which returns an image only when barImageName
        // has a file for the state.
        picture.source = *barImageName(state);
        painter.drawImage(place, *icon.image);
    } else {
        picture.source = icon.symbol;
        // A little inside the square, as the menu bar's symbols stand.
        ui::Symbols::paint(painter, icon.symbol, place.adjusted(1, 1, -1, -1), Qt::black);
    }
    // Painting must end before the image is altered and handed out.
    painter.end();
    picture.image.setText("template", "true");
    return picture;
}

namespace Brand {

std::shared_ptr<QImage> menuBarImage(BarState state) {
    const auto file = barImageName(state);
    if (!file) return nullptr;
    auto image = Brand::image(*file);
    if (!image || image->isNull() || image->width() <= 0) return nullptr;
    // The cached image itself is marked, as every later caller should see it the same way.
    image->setText("template", "true");
    // The ratio makes the file 18 points wide whatever its pixel width: 54 pixels give 54 / 18 =
    // 3. The width check above keeps it from becoming zero.
    image->setDevicePixelRatio(static_cast<qreal>(image->width()) / menuBarPoints);
    return image;
}

}  // namespace Brand

}  // namespace quindle
