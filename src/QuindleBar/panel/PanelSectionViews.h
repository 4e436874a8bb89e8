#pragma once
// The one place where each section's view joins the panel.
//
//   PanelSectionView* view = makePanelSection(PanelSection::tiles, services);

#include "panel/PanelSections.h"

namespace quindle {

/// The sections' own views.
PanelSectionView* makePanelSection(PanelSection section, PanelServices& services);

}  // namespace quindle
