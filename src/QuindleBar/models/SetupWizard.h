#pragma once
// The onboarding wizard as the set-up window holds it: the wizard's model on a backend, seen by
// the set-up model through SetupOnboarding. The window shows `model()` in the wizard's view.
//
//   options.makeOnboarding = SetupWizard::live;   // the live backend on the service's address

#include <functional>
#include <memory>
#include <string>

#include "models/Onboarding.h"
#include "models/OnboardingModel.h"
#include "models/SetupOnboarding.h"

namespace quindle {

class SetupWizard : public SetupOnboarding {
public:
    /// The wizard's model waits on `steadyClock`; none: a real one of its own.
    explicit SetupWizard(std::unique_ptr<OnboardingBackend> backend, SteadyClock* steadyClock = nullptr);
    ~SetupWizard() override;

    /// The wizard on the live backend whose account client talks to `apiBase`, reaching the Mac
    /// through `model`.
    static std::unique_ptr<SetupOnboarding> live(const std::string& apiBase, SetupModel& model);
    /// The screen's raw value ("welcome", "protect", ...).
    static std::string screenName(OnboardingModel::Screen screen);

    OnboardingModel& model() { return *model_; }

    std::string screen() const override;
    void forgetSecret() override;
    void setOnFinish(std::function<void()> finish) override;
    /// Kept for the wizard's steps that send the member to the set-up window.
    void setOnOpenSetup(std::function<void(SetupStep)> open) override;
    const std::function<void(SetupStep)>& onOpenSetup() const { return openSetup_; }

private:
    std::unique_ptr<OnboardingBackend> backend_;
    std::unique_ptr<OnboardingModel> model_;
    std::function<void(SetupStep)> openSetup_;
};

}  // namespace quindle
