/*
 * Decides what the scrolling column shows, in plain functions that keep no state and touch no
 * widget. The cases without sections are settled first; for the rest, the waiting list gets a
 * place only if it has a line that the set-up card does not take.
 */
#include "panel/PanelSections.h"

#include "ground/DaemonWords.h"

namespace quindle {

PanelContent panelContent(const std::optional<Snapshot>& snapshot, const std::optional<std::string>& error,
                          const std::optional<Updater::Release>& available) {
    PanelContent c;
    // An error counts only here: once there is a snapshot it is not shown.
    if (!snapshot) {
        c.notice = error ? *error : std::string(connectingText);
        return c;
    }
    // Set before the signed-out check, so a Mac that is not set up is offered the update too.
    if (available) c.update = "Quindle " + available->version + " is available";
    if (snapshot->signedOut()) {
        c.notSetUp = true;
        return c;
    }
    c.sections = panelSections(*snapshot);
    return c;
}

std::vector<PanelSection> panelSections(const Snapshot& s) {
    // The order of this list is the order on screen, as PanelView places the views by it.
    std::vector<PanelSection> out{PanelSection::headline, PanelSection::tiles, PanelSection::depth,
                                  PanelSection::setupCard};
    if (showsWaiting(s.waiting)) out.push_back(PanelSection::waiting);
    out.insert(out.end(), {PanelSection::sets, PanelSection::admin, PanelSection::breaks});
    if (!s.pending.empty()) out.push_back(PanelSection::pending);
    return out;
}

bool belongsToSetupCard(const std::string& line) {
    return line.find("written down") != std::string::npos ||
           line.find("on its way to your Zorivode's page") != std::string::npos ||
           daemonWords::isInPersonPasswordLine(line);
}

// False for an empty list, and for one whose lines all go to the set-up card; a single other line
// makes it true.
bool showsWaiting(const std::vector<std::string>& waiting) {
    for (const auto& line : waiting)
        if (!belongsToSetupCard(line)) return true;
    return false;
}

}  // namespace quindle
