#pragma once
// What the panel's scrolling column holds, decided from the model alone, and what a section's view
// is (each joins the panel in PanelSectionViews.h).
//
//   PanelContent c = panelContent(model.snap(), model.error(), updater.available());
//   // c.notice: "Connecting to Quindle..."; c.update: "Quindle 0.9.60 is available"; c.sections
//
// The sections stand in the table's order; each is a `PanelSection` widget that the frame keeps
// while it is shown (so what the user typed into it survives the ticks) and hands the snapshot and
// the time again on every tick and every snapshot. A maker that gives none for a section leaves it
// out of the column.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "models/Updater.h"

namespace quindle {

class Model;
class SetupSeams;

/// The sections under the headline, in the order the column shows them.
enum class PanelSection { headline, tiles, depth, setupCard, waiting, sets, admin, breaks, pending };

/// The card shown while there is no snapshot.
inline constexpr std::string_view connectingText = "Connecting to Quindle...";
inline constexpr std::string_view connectingSymbol = "bolt.slash";

/// What the column shows.
struct PanelContent {
    /// The orange card's text: the model's error, else "Connecting to Quindle..."; absent with a
    /// snapshot. With a notice nothing else shows.
    std::optional<std::string> notice;
    /// "Quindle 0.9.60 is available" when a snapshot is there and the updater knows a newer release.
    std::optional<std::string> update;
    /// The Mac is not set up with the service: the not-set-up view, and no sections.
    bool notSetUp = false;
    /// The sections that show, in order.
    std::vector<PanelSection> sections;
    bool operator==(const PanelContent&) const = default;
};

PanelContent panelContent(const std::optional<Snapshot>& snapshot, const std::optional<std::string>& error,
                          const std::optional<Updater::Release>& available);

/// The sections of a set-up Mac's snapshot: all but the waiting list (when `showsWaiting` says no)
/// and the pending changes (when there are none).
std::vector<PanelSection> panelSections(const Snapshot& snapshot);

/// Whether a waiting line is the set-up card's to show: it mentions "written down" or "on its way
/// to your Zorivode's page", or is the in-person password line. Exact and case-sensitive.
bool belongsToSetupCard(const std::string& line);
/// Whether any waiting line is left for the waiting list.
bool showsWaiting(const std::vector<std::string>& waiting);

/// What a section may use besides the snapshot: the model, the set-up window and the panel's
/// window actions.
struct PanelServices {
    Model& m;
    SetupSeams& setup;
    /// Hides the panel before another window takes the user's attention.
    std::function<void()> dismissPanel;
    /// Opens the settings window ("rules") and brings the application to the front.
    std::function<void()> openSettings;
    /// Ends the application.
    std::function<void()> quit;
    /// The updater whose newer release the panel offers; none: no release is offered.
    Updater* updater = nullptr;
};

/// One section of the column.
class PanelSectionView : public QWidget {
public:
    using QWidget::QWidget;
    /// Shows the snapshot as of `now`; called on every tick and every published change.
    virtual void refresh(const Snapshot& s, Date now) = 0;
};

/// Makes a section's view; nullptr while that view is not built.
using PanelSectionMaker = std::function<PanelSectionView*(PanelSection, PanelServices&)>;

}  // namespace quindle
