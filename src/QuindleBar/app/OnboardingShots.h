#pragma once
// The screenshot tool's makers of the wizard's screens: each image is the real frame on a model
// brought to its screen by the model's own operations, answered at once from the fixed samples.

#include "app/Shots.h"

namespace quindle {

/// Adds the wizard's makers to the screenshot tool's table, where a key has none yet.
void addOnboardingShots(Shots::Makers& makers);

}  // namespace quindle
