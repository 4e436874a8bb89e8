#include "app/OnboardingShots.h"

#include <functional>
#include <map>
#include <string>

#include "app/Shots.h"
#include "models/OnboardingModel.h"
#include "onboarding/InPersonPassword.h"
#include "onboarding/OnboardingView.h"

namespace quindle {

namespace {

/// Answers every question at once from the samples, as the Setup window's wizard would look
/// (no rehearsal banner). Nothing here reaches the Mac or the service.
class SampleBackend final : public OnboardingBackend {
public:
    SampleBackend(const RenderSamples& samples, SignInWay way, bool rehearsal = false)
        : samples_(samples), way_(way), rehearsal_(rehearsal) {}
    bool rehearsal() const override { return rehearsal_; }
    Task<SignInWay> lookup(std::string) override { co_return way_; }
    Task<> sendCode(std::string, bool) override { co_return; }
    Task<AccountSession> verify(std::string email, std::string) override {
        co_return AccountSession{samples_.sessionToken, email, way_ == SignInWay::signup};
    }
    Task<SignInResult> signIn(std::string email, std::string) override {
        if (asksSecondCode) co_return SignInResult{std::nullopt, "sample-half"};
        co_return SignInResult{AccountSession{samples_.sessionToken, email, false}, ""};
    }
    Task<AccountSession> signInCode(std::string, std::string, std::string email) override {
        co_return AccountSession{samples_.sessionToken, email, false};
    }
    Task<AccountInfo> account(AccountSession) override {
        if (way_ == SignInWay::signup) co_return AccountInfo{};
        co_return AccountInfo{samples_.guardianEmail, samples_.accountSets};
    }
    Task<ProtectState> protect(ProtectStep, OnboardingModel&) override { co_return ProtectState::waiting(); }
    Task<ProtectState> act(ProtectStep, OnboardingModel&) override { co_return ProtectState::waiting(); }
    Task<ProtectState> confirmHere(std::string, OnboardingModel&) override { co_return ProtectState::waiting(); }
    Task<std::optional<std::string>> newPassword(OnboardingModel&) override { co_return std::nullopt; }

    /// The account's password is not enough: the service asks for the authenticator's code.
    bool asksSecondCode = false;

private:
    const RenderSamples& samples_;
    SignInWay way_;
    bool rehearsal_;
};

/// The backend and the model of one image, kept by its view; the model draws as the context asks.
class Sample : public QObject {
public:
    Sample(const Shots::Context& c, SignInWay way, bool rehearsal = false)
        : backend(c.samples, way, rehearsal), model(backend) {
        model.setRenderModes(c.modes);
    }
    SampleBackend backend;
    OnboardingModel model;
};

/// A new member signed in with the sample code: the wizard stands at the Zorivode choice.
void signUp(const Shots::Context& c, OnboardingModel& m) {
    m.setEmail(c.samples.memberEmail);
    (void)m.submitEmail();
    m.setCode("000000");
    (void)m.submitCode();
}

/// The sample protect states, as the run left them.
std::map<ProtectStep, ProtectState> sampleStates(const Shots::Context& c) {
    std::map<ProtectStep, ProtectState> states;
    for (const auto& sample : c.samples.protectStates) {
        if (auto step = protectStepNamed(sample.step))
            states[*step] = sample.done ? ProtectState::done(sample.text) : ProtectState::needsYou(sample.text, sample.action);
    }
    return states;
}

QWidget* wizard(Sample* sample, const std::function<void(OnboardingModel&)>& walk) {
    walk(sample->model);
    auto* view = new OnboardingView(sample->model);
    // A still takes the screen as it stands, never half faded into the next.
    view->setTransitionSeconds(0);
    sample->setParent(view);
    return view;
}

QWidget* wizard(const Shots::Context& c, SignInWay way, const std::function<void(OnboardingModel&)>& walk,
                 bool rehearsal = false) {
    return wizard(new Sample(c, way, rehearsal), walk);
}

}  // namespace

void addOnboardingShots(Shots::Makers& makers) {
    auto keep = [&makers](const std::string& key, Shots::Maker maker) { makers.try_emplace(key, std::move(maker)); };
    keep("onboarding-1-welcome", [](const Shots::Context& c) { return wizard(c, SignInWay::signup, [](auto&) {}); });
    keep("onboarding-2-email", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            m.setScreen(OnboardingModel::Screen::email);
            m.setEmail(c.samples.memberEmail);
        });
    });
    keep("onboarding-3-code", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            m.setEmail(c.samples.memberEmail);
            (void)m.submitEmail();
            m.setCode(c.samples.emailCode);
        });
    });
    keep("onboarding-4-back", [](const Shots::Context& c) {
        return wizard(c, SignInWay::code, [&](OnboardingModel& m) {
            m.setEmail(c.samples.returningEmail);
            (void)m.submitEmail();
            m.setCode("000000");
            (void)m.submitCode();
        });
    });
    // Signed in, as the run's account step says ("This Mac is on ..."), so the screen shows with
    // whom, as its twin after it does.
    keep("onboarding-9-protect", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            signUp(c, m);
            m.setGuardianEmail(c.samples.guardianEmail);
            m.setStates(sampleStates(c));
            m.setScreen(OnboardingModel::Screen::protect);
        });
    });
    // The protect run where a step failed: the Mac's keyboard grant could not be asked for.
    keep("onboarding-9-protect-failed", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            signUp(c, m);
            m.setGuardianEmail(c.samples.guardianEmail);
            auto states = sampleStates(c);
            states[ProtectStep::keyboard] = ProtectState::failed("Quindle couldn't ask for the keyboard. Try again.");
            states.erase(ProtectStep::guardianAccount);
            states.erase(ProtectStep::guardianConfirms);
            states.erase(ProtectStep::management);
            m.setStates(std::move(states));
            m.setScreen(OnboardingModel::Screen::protect);
        });
    });
    // A returning member whose account has a password: the wizard asks for it.
    keep("onboarding-5-password", [](const Shots::Context& c) {
        return wizard(c, SignInWay::password, [&](OnboardingModel& m) {
            m.setEmail(c.samples.returningEmail);
            (void)m.submitEmail();
        });
    });
    // The wizard rehearsed: its banner says nothing is changed.
    keep("onboarding-1-welcome-rehearsal",
         [](const Shots::Context& c) { return wizard(c, SignInWay::signup, [](auto&) {}, true); });
    keep("onboarding-6-guardian", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            signUp(c, m);
            m.setGuardianEmail(c.samples.guardianEmail);
        });
    });
    keep("onboarding-7-limit", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            signUp(c, m);
            m.setGuardianEmail(c.samples.guardianEmail);
            m.submitGuardian();
        });
    });
    keep("onboarding-8-rules", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            signUp(c, m);
            m.setGuardianEmail(c.samples.guardianEmail);
            m.submitGuardian();
            m.setScreen(OnboardingModel::Screen::rules);
        });
    });
    keep("onboarding-10-done", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            signUp(c, m);
            m.setGuardianEmail(c.samples.guardianEmail);
            m.submitGuardian();
            m.setStates(sampleStates(c));
            m.setScreen(OnboardingModel::Screen::done);
        });
    });
    keep("onboarding-9c-password-sheet", [](const Shots::Context& c) -> QWidget* {
        auto* sample = new Sample(c, SignInWay::signup);
        sample->model.setGuardianSecret(c.samples.guardianPassword);
        auto* sheet = new InPersonPassword(sample->model);
        sample->setParent(sheet);
        return sheet;
    });
    // The same sheet as it opens, before the Zorivode asks to see the password.
    keep("onboarding-9c-password-sheet-hidden", [](const Shots::Context& c) -> QWidget* {
        Shots::Context hidden = c;
        hidden.modes.expandAll = false;
        auto* sample = new Sample(hidden, SignInWay::signup);
        sample->model.setGuardianSecret(c.samples.guardianPassword);
        auto* sheet = new InPersonPassword(sample->model);
        sample->setParent(sheet);
        return sheet;
    });
    // A password sign-in whose account also wants the code of an authenticator app.
    keep("onboarding-3-code-second", [](const Shots::Context& c) {
        auto* sample = new Sample(c, SignInWay::password);
        sample->backend.asksSecondCode = true;
        return wizard(sample, [&](OnboardingModel& m) {
            m.setEmail(c.samples.returningEmail);
            (void)m.submitEmail();
            m.setPassword("sample password");
            (void)m.submitPassword();
        });
    });
    // The Zorivode's screen when the Mac is protected in person: the one card, no invitation.
    keep("onboarding-6-guardian-in-person", [](const Shots::Context& c) {
        return wizard(c, SignInWay::signup, [&](OnboardingModel& m) {
            m.setStandalone(true);
            m.setScreen(OnboardingModel::Screen::guardian);
        });
    });
}

}  // namespace quindle
