// The screenshot tool's tables gathered: the menu bar's own and each feature's. The features'
// tables register into the registry (Shots.h), so the registry itself names none of them.

#include "onboarding/OnboardingShots.h"
#include "setup/SetupShots.h"
#include "shell/Shots.h"

namespace quindle::Shots {

void addBuilt() {
    addAppShots();
    addOnboardingShots();
    addSetupShots();
}

}  // namespace quindle::Shots
