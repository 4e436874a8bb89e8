#pragma once
// The screenshot tool's makers of the wizard's screens: each image is the real frame on a model
// brought to its screen by the model's own operations, answered at once from the fixed samples.

namespace quindle {

/// Registers the wizard's makers with the screenshot tool, where a key has none yet.
void addOnboardingShots();

}  // namespace quindle
