#pragma once
// The state the menu-bar item shows, decided from the model's snapshot, and how it is drawn.
//
//   BarState state = barState(model.snap());        // none while the daemon does not answer
//   BarIcon icon = barIcon(state);                   // a bundle image, else the state's symbol
//   item.showImage(barPicture(state).image, true);   // either one drawn, as the item shows it
//
// Never stored: recomputed every time the model publishes a snapshot.

#include <memory>
#include <optional>
#include <string>

#include <QImage>

#include "changes/Snapshot.h"

namespace quindle {

/// In order of precedence after `none`: the first that holds wins.
enum class BarState { none, onBreak, adminOn, open, pending, frozen, focus, locked };

/// The state of the item for the model's snapshot (absent: the daemon has not answered).
BarState barState(const std::optional<Snapshot>& snapshot);

/// The case name ("onBreak").
std::string name(BarState state);

/// The bundle image of a state ("menubar-locked.png"); absent for states drawn with a symbol.
std::optional<std::string> barImageName(BarState state);
/// The system symbol of a state ("lock.fill").
std::string barSymbol(BarState state);

/// What the item shows: the bundle image when it loads, else the state's symbol.
struct BarIcon {
    std::shared_ptr<QImage> image;  ///< a template image, 18 x 18 points
    std::string symbol;             ///< when there is no image
};
BarIcon barIcon(BarState state);

/// The opacity of the none state's picture: the daemon does not answer, and the item is shown
/// dimmed, as a stopped item's template image is.
inline constexpr double dimmedOpacity = 0.4;

/// The picture the item is handed: `barIcon`'s image, or its symbol drawn by the symbol registry,
/// 18 points square at ratio 2, as a template (only its shape counts); the none state's dimmed.
struct BarPicture {
    QImage image;
    std::string source;  ///< the bundle file ("menubar-locked.png") or the symbol ("hourglass")
    bool dimmed = false;
};
BarPicture barPicture(BarState state);

}  // namespace quindle
