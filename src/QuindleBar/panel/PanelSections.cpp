#include "engine/Engine.h"

#include "panel/PanelSections.h"

#include "panel/AdminView.h"
#include "panel/BreaksView.h"
#include "panel/DepthRow.h"
#include "panel/HeaderView.h"
#include "panel/PendingView.h"
#include "panel/SetsView.h"
#include "panel/SetupCard.h"
#include "panel/TilesView.h"
#include "panel/WaitingView.h"

namespace quindle {

PanelContent panelContent(const std::optional<Snapshot>& snapshot, const std::optional<std::string>& error,
                          const std::optional<Updater::Release>& available) {
    PanelContent c;
    if (!snapshot) {
        c.notice = error ? *error : std::string(connectingText);
        return c;
    }
    if (available) c.update = "Quindle " + available->version + " is available";
    if (snapshot->signedOut()) {
        c.notSetUp = true;
        return c;
    }
    c.sections = panelSections(*snapshot);
    return c;
}

std::vector<PanelSection> panelSections(const Snapshot& s) {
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
           line == Engine::inPersonPasswordLine;
}

bool showsWaiting(const std::vector<std::string>& waiting) {
    for (const auto& line : waiting)
        if (!belongsToSetupCard(line)) return true;
    return false;
}

PanelSectionView* makePanelSection(PanelSection section, PanelServices& services) {
    // Each section's view joins here as it is built.
    switch (section) {
    case PanelSection::headline: return new HeaderView(services.m);
    case PanelSection::tiles: return new TilesView;
    case PanelSection::depth: return new DepthRow;
    case PanelSection::waiting: return new WaitingView;
    case PanelSection::breaks: return new BreaksView;
    case PanelSection::pending: return new PendingView(services.m);
    case PanelSection::setupCard: return new SetupCard(services);
    case PanelSection::sets: return new SetsView(services.m);
    case PanelSection::admin: return new AdminView(services.m);
    }
    return nullptr;
}

}  // namespace quindle
