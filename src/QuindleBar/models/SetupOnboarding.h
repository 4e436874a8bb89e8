#pragma once
// What the set-up model uses of the onboarding wizard's model: the screen it is on, forgetting
// the Zorivode password it shows in person, and its two hand-backs. The wizard's model is made
// by a factory the set-up model is given, on the service's API address, the first time the
// window needs it.
//
//   options.makeOnboarding = [](const std::string& apiBase, SetupModel& model) {
//       return std::make_unique<TheWizardsModel>(apiBase);   // implements SetupOnboarding
//   };

#include <functional>
#include <memory>
#include <string>

#include "models/SetupStep.h"

namespace quindle {

class SetupOnboarding {
public:
    virtual ~SetupOnboarding() = default;

    /// The name of the screen the wizard shows ("welcome", "protect", "done", ...).
    virtual std::string screen() const = 0;
    /// Drops the Zorivode password held for the in-person hand-over, and closes its sheet.
    virtual void forgetSecret() = 0;
    /// Called once per press of the closing screen's Done.
    virtual void setOnFinish(std::function<void()> finish) = 0;
    /// Called when the wizard sends the member to one step of the set-up window.
    virtual void setOnOpenSetup(std::function<void(SetupStep)> open) = 0;
};

/// Makes the wizard's model on the live back end whose account client talks to `apiBase`.
class SetupModel;
/// Makes the wizard of `model`, whose account client talks to `apiBase`.
using OnboardingFactory = std::function<std::unique_ptr<SetupOnboarding>(const std::string& apiBase, SetupModel& model)>;

}  // namespace quindle
