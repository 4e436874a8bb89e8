/*
 * Joins the onboarding model to the interface the set-up window uses, mostly by forwarding calls
 * to it. It owns both the model and the back end that the model refers to, so their order of
 * creation and destruction matters. The live variant builds its back end around the given set-up
 * model and takes the clock from that back end.
 */
#include "models/SetupWizard.h"

#include "models/LiveOnboarding.h"

namespace quindle {

SetupWizard::SetupWizard(std::unique_ptr<OnboardingBackend> backend, SteadyClock* steadyClock)
    : backend_(std::move(backend)), model_(std::make_unique<OnboardingModel>(*backend_, steadyClock)) {}

// The model goes before the backend it asks.
SetupWizard::~SetupWizard() { model_.reset(); }

std::unique_ptr<SetupOnboarding> SetupWizard::live(const std::string& apiBase, SetupModel& model) {
    LiveOnboarding::Mac mac;
    mac.setup = &model;
    auto backend = std::make_unique<LiveOnboarding>(AccountAPI{apiBase}, std::move(mac));
    // Fetched before the move, which leaves `backend` null. The object itself stays where it is.
    SteadyClock* clock = backend->steadyClock();
    return std::make_unique<SetupWizard>(std::move(backend), clock);
}

std::string SetupWizard::screenName(OnboardingModel::Screen screen) {
    using Screen = OnboardingModel::Screen;
    switch (screen) {
    case Screen::welcome: return "welcome";
    case Screen::email: return "email";
    case Screen::code: return "code";
    case Screen::password: return "password";
    case Screen::back: return "back";
    case Screen::guardian: return "guardian";
    case Screen::limit: return "limit";
    case Screen::rules: return "rules";
    case Screen::protect: return "protect";
    case Screen::done: return "done";
    }
    // Reached only by a value outside the cases above.
    return "welcome";
}

std::string SetupWizard::screen() const { return screenName(model_->screen()); }

void SetupWizard::forgetSecret() { model_->forgetSecret(); }

void SetupWizard::setOnFinish(std::function<void()> finish) {
    // An empty function would throw when called, so a no-op takes its place.
    model_->onFinish = finish ? std::move(finish) : [] {};
}

void SetupWizard::setOnOpenSetup(std::function<void(SetupStep)> open) {
    // Copied first, because the next line may move `open` away.
    openSetup_ = open;
    model_->onOpenSetup = open ? std::move(open) : [](SetupStep) {};
}

}  // namespace quindle
