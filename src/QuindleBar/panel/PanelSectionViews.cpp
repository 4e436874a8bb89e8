/*
 * Turns a section's kind into a new widget of the matching class, so that its caller can work with
 * PanelSectionView alone.
 */
#include "panel/PanelSectionViews.h"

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

// The view comes without a parent: the caller must give it one or delete it. PanelView does so
// when it places the view in its column.
PanelSectionView* makePanelSection(PanelSection section, PanelServices& services) {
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
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn about a section added without a case.
    return nullptr;
}

}  // namespace quindle
