// The screenshot tool's tables gathered: the menu bar's own and each feature's. The features'
// tables register into the registry (Shots.h), so the registry itself names none of them.

#include "app/OnboardingShots.h"
#include "app/SetupShots.h"
#include "app/Shots.h"

namespace quindle::Shots {

void addBuilt() {
    addAppShots();
    addOnboardingShots();
    addSetupShots();
}

}  // namespace quindle::Shots
