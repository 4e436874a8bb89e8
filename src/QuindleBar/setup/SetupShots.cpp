#include "setup/SetupShots.h"

#include <algorithm>

#include "setup/SetupSidebar.h"
#include "shell/Shots.h"

namespace quindle {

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
        if (Shots::maker(key)) continue;
        Shots::add(key, [unlocked](const Shots::Context&) -> QWidget* {
            auto* sidebar = new SetupSidebar({});
            sidebar->setState(sampleSetupSidebar(unlocked));
            return sidebar;
        });
    }
}

}  // namespace quindle
