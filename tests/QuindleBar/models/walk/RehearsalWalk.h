#pragma once
// A walk through the onboarding wizard on the rehearsal backend, as a person would go: it fills
// in each screen, starts its operation, waits for it and prints every screen change and step
// state as it happens. `rehearsal-walk` runs it on the real clock; the tests run it on a clock
// they move.
//
//   RehearsalOnboarding backend;
//   OnboardingModel model(backend);
//   Task<bool> walk = walkRehearsal(&model, WalkAs::newMember, std::cout);

#include <cstdio>
#include <map>
#include <ostream>
#include <string>

#include "base/Text.h"
#include "ground/Task.h"
#include "models/OnboardingModel.h"
#include "models/SetupWizard.h"

namespace quindle {

enum class WalkAs {
    newMember,  ///< signs up with an e-mailed code, names a person as Zorivode, takes the default starters
    returning,  ///< an address with "back": the account has its Zorivode and sets already
};

inline std::string screenName(OnboardingModel::Screen screen) { return SetupWizard::screenName(screen); }

inline std::string describe(const ProtectState& state) {
    switch (state.kind) {
        case ProtectState::Kind::done: return "done: " + state.text;
        case ProtectState::Kind::needsYou: return "needs you: " + state.text + " [" + state.action + "]";
        case ProtectState::Kind::failed: return "failed: " + state.text;
        case ProtectState::Kind::waiting: return "waiting";
        case ProtectState::Kind::working: return "working";
    }
    return "?";
}

/// Prints what the model shows as it changes, each line stamped with the seconds since it began.
class WalkPrinter {
public:
    WalkPrinter(OnboardingModel& model, std::ostream& out) : model_(model), out_(out) {
        start_ = model.steadyClock().now();
        QObject::connect(&model, &OnboardingModel::screenChanged, &model,
                         [this] { line(std::string("screen: ") + screenName(model_.screen())); });
        QObject::connect(&model, &OnboardingModel::problemChanged, &context_, [this] {
            if (!model_.problem().empty()) line("problem: " + model_.problem());
        });
        QObject::connect(&model, &OnboardingModel::statesChanged, &context_, [this] {
            for (const auto& [step, state] : model_.states()) {
                auto seen = shown_.find(step);
                if (seen != shown_.end() && seen->second == state) continue;
                shown_[step] = state;
                line("  " + std::string(rawValue(step)) + ": " + describe(state));
            }
        });
    }

    /// One line of the walk, stamped.
    void line(const std::string& text) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "[%6.1f s] ", model_.steadyClock().now() - start_);
        out_ << stamp << text << std::endl;
    }

private:
    QObject context_;  ///< ends the printing when the printer goes
    OnboardingModel& model_;
    std::ostream& out_;
    double start_ = 0;
    std::map<ProtectStep, ProtectState> shown_;
};

/// Walks the wizard from its first screen to its last; true when it got there with every step
/// the wizard needs done. Each task is started in one statement and awaited in the next.
inline Task<bool> walkRehearsal(OnboardingModel* model, WalkAs as, std::ostream& out) {
    WalkPrinter print(*model, out);
    const bool returning = as == WalkAs::returning;
    print.line(returning ? "walk: a returning member" : "walk: a new member");

    model->setScreen(OnboardingModel::Screen::email);
    const std::string address = returning ? "sam.back@example.com" : "alex@example.com";
    print.line("types the address " + address);
    model->setEmail(address);
    Task<> submitting = model->submitEmail();
    co_await submitting;
    if (model->screen() != OnboardingModel::Screen::code) co_return false;

    print.line("types the code 123456");
    model->setCode("123456");
    Task<> confirming = model->submitCode();
    co_await confirming;

    if (!returning) {
        if (model->screen() != OnboardingModel::Screen::guardian) co_return false;
        print.line("names a person as Zorivode: robin@example.org");
        model->setGuardianChoice(OnboardingModel::GuardianChoice::person);
        model->setGuardianEmail("robin@example.org");
        model->submitGuardian();
        if (model->screen() != OnboardingModel::Screen::limit) co_return false;
        print.line("keeps the default starters: " + text::join(model->choice().sets, ", "));
        model->setScreen(OnboardingModel::Screen::rules);
        print.line("rules: " + model->choice().sentence());
    } else if (model->screen() != OnboardingModel::Screen::back) {
        co_return false;
    }

    print.line("protects this Mac (" + std::to_string(model->protectSteps().size()) + " steps)");
    Task<> protecting = model->startProtect();
    co_await protecting;

    // What waits on someone is done by them: the Zorivode comes to the Mac, the settings are
    // approved, the key and the extension set up.
    for (ProtectStep step : model->protectSteps()) {
        const ProtectState state = model->stateOf(step);
        if (state.kind != ProtectState::Kind::needsYou) continue;
        print.line("presses \"" + state.action + "\" for " + std::string(rawValue(step)));
        Task<> acting = model->act(step);
        co_await acting;
    }

    print.line(std::to_string(model->doneCount()) + " of " + std::to_string(model->protectSteps().size()) +
               " steps done; " + (model->canFinish() ? "the wizard can finish" : "the wizard cannot finish"));
    if (!model->canFinish()) co_return false;
    model->setScreen(OnboardingModel::Screen::done);
    co_return true;
}

}  // namespace quindle
