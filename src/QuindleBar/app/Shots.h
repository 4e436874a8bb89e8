#pragma once
// The screenshot tool's entries: every image and window it makes, in the order it makes them,
// with file names, widths and window frames fixed here. The views come from makers, kept by the
// entry's key in a table the renderer is handed; an entry without a maker is passed over with
// "not built yet: <file>" on standard error.
//
//   makers.try_emplace("settings-codes", [](const Shots::Context& c) { return new CodesPane(*c.model); });
//
// Add the maker of a view that is built to its feature's table (`addSetupShots`, ...), or to
// `addAppShots` (Shots.cpp) beside the panel's; `built` gathers the tables.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QPoint>

#include "base/Time.h"
#include "ground/Brand.h"
#include "ground/RenderModes.h"
#include "models/RenderSamples.h"

class QWidget;

namespace quindle {

class SetupModel;
class Updater;

class Model;
class SetupSeams;

namespace Shots {

enum class Mode {
    stills,      ///< drawn on their own at a width ("--render")
    windows,     ///< real windows from the snapshot ("--render-windows")
    onboarding,  ///< real windows from sample data ("--render-onboarding")
    live,        ///< windows left open on a live model ("--windows")
};

/// What a maker builds its view from. The application palette is the appearance's already.
struct Context {
    Model* model = nullptr;       ///< stills, windows and live; none for onboarding
    SetupSeams* setup = nullptr;  ///< the set-up window's seams
    SetupModel* setupModel = nullptr;  ///< the set-up model the set-up cards follow
    Updater* updater = nullptr;        ///< the updater whose release the panel offers
    Brand::Appearance appearance = Brand::Appearance::dark;
    /// How the views draw: stills, or expanded ("--open" of the window renders, and the
    /// onboarding renders from the password sheet on).
    RenderModes modes;
    const RenderSamples& samples = RenderSamples::fixed();
    /// What the views tell the time by; the machine's wall clock when none.
    const Clock* wall = nullptr;
    /// What the views of the sample Mac tell the time by, and the moment its samples stand at;
    /// `wall` when none.
    const Clock* sampleWall = nullptr;
};
/// Builds the entry's view, without a parent; nullptr when it cannot.
using Maker = std::function<QWidget*(const Context&)>;

struct Entry {
    Mode mode;
    std::string key;
    /// The file name up to the appearance word ("settings-codes-"). Live windows have none.
    std::string piece;
    int width = 0;   ///< stills: the drawn width; windows: the content's width
    int height = 0;  ///< windows: the content's height
    QPoint origin;   ///< windows: where the content stands (far off every screen for renders)
    std::string title;
    bool openVariant = false;  ///< "-open" comes before the appearance word when expanded
    bool fit = false;          ///< the window takes its content's fitting size once made
    int padding = 0;           ///< around the view, on every side
    /// The dark image is named without its appearance word ("installer-progress.png"); its light
    /// twin keeps the word, so the two never share a name.
    bool darkUnworded = false;
};

/// The entries of a mode, in the order they are drawn.
const std::vector<Entry>& entries(Mode mode);
/// The file name of an entry in an appearance: "panel-dark.png", "window-sets-open-light.png",
/// "installer-progress.png" (dark) and "installer-progress-light.png".
std::string fileName(const Entry& entry, Brand::Appearance appearance, bool expand);

/// The makers of the entries' views, by key.
using Makers = std::map<std::string, Maker>;
/// The maker of an entry; nullptr when it has none, or was given none on purpose (tests pass
/// entries over that way).
const Maker* maker(const Makers& makers, const std::string& key);
/// The makers of the views built so far: the menu bar's own (`addAppShots`) and each feature's
/// table (BuiltShots.cpp gathers them).
Makers built();
/// Adds the panel's, the settings window's, the kit's and the alerts' makers, where the key has
/// none yet.
void addAppShots(Makers& makers);

}  // namespace Shots
}  // namespace quindle
