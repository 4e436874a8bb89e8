// The screenshot tool's tables gathered: the menu bar's own and each feature's, so that Shots.cpp
// itself names none of the features.

#include "app/OnboardingShots.h"
#include "app/SetupShots.h"
#include "app/Shots.h"

namespace quindle::Shots {

Makers built() {
    Makers makers;
    addAppShots(makers);
    addOnboardingShots(makers);
    addSetupShots(makers);
    return makers;
}

}  // namespace quindle::Shots
