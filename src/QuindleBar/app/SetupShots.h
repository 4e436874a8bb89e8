#pragma once
// The screenshot tool's makers of the set-up window's sidebar (an installed Mac part-way through
// its set-up, locked and unlocked), its stop-protecting card and its in-person password card.

#include "app/Shots.h"
#include "setup/SetupLayout.h"

namespace quindle {

/// The sample sidebar: the overview, selected, and the nine steps after it, the first three done;
/// locked (the button) or unlocked.
SetupLayout::Sidebar sampleSetupSidebar(bool unlocked);

/// Adds the set-up window's makers to the screenshot tool's table, where a key has none yet.
void addSetupShots(Shots::Makers& makers);

}  // namespace quindle
