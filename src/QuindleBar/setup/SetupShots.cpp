/*
 * Registers pictures of the set-up window's sidebar and of two cards with Shots, each under a key
 * and with a function that builds a fresh widget. The sidebar is drawn from sample state made
 * here, the two cards from the shared SetupModel.
 */
#include "setup/SetupShots.h"

#include <algorithm>

#include "setup/InPersonPasswordCard.h"
#include "setup/SetupModel.h"
#include "setup/SetupSidebar.h"
#include "setup/StopProtectingCard.h"
#include "shell/Shots.h"

namespace quindle {

// The first two steps of setupRun get no row, and maintenance stands ahead of the rest. The step
// `you` is both selected and done, so one row shows the two looks together.
SetupLayout::Sidebar sampleSetupSidebar(bool unlocked) {
    SetupLayout::Sidebar s;
    const SetupStep done[] = {SetupStep::keyboard, SetupStep::you, SetupStep::guardian};
    s.rows.push_back({SetupStep::maintenance, false, false});
    for (auto it = setupRun.begin() + 2; it != setupRun.end(); ++it)
        s.rows.push_back({*it, *it == SetupStep::you, std::find(std::begin(done), std::end(done), *it) != std::end(done)});
    s.rowsReact = true;
    s.lock = unlocked ? SetupLayout::Lock::unlocked : SetupLayout::Lock::button;
    s.lockEnabled = !unlocked;
    return s;
}

void addSetupShots() {
    for (bool unlocked : {false, true}) {
        const std::string key = unlocked ? "sidebar-setup-unlocked" : "sidebar-setup";
        Shots::keep(key, [unlocked](const Shots::Context&) -> QWidget* {
            auto* sidebar = new SetupSidebar({});
            sidebar->setState(sampleSetupSidebar(unlocked));
            return sidebar;
        });
    }
    // The stop card follows the Mac's own facts, which the renderer has the shared model gather.
    Shots::keep("stopcard", [](const Shots::Context&) -> QWidget* { return new StopProtectingCard(SetupModel::shared()); });
    Shots::keep("setup-079-card",
                [](const Shots::Context&) -> QWidget* { return new InPersonPasswordCard(SetupModel::shared()); });
}

}  // namespace quindle
