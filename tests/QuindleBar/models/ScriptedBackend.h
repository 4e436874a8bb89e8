#pragma once
// A backend of the wizard whose every answer waits one second on a clock the test moves, and
// records each call with its arguments, so what the model does before and after each wait can
// be seen. A protect step may be told to answer at once instead, as the live backend's keyboard
// step does.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/Onboarding.h"

namespace quindle {

class ScriptedBackend final : public OnboardingBackend {
public:
    explicit ScriptedBackend(ManualSteadyClock& clock) : clock_(clock) {}

    std::vector<std::string> calls;  ///< each call with its arguments, in order

    std::function<SignInWay()> onLookup = [] { return SignInWay::code; };
    std::function<void()> onSendCode = [] {};
    std::function<AccountSession(const std::string&)> onVerify = [](const std::string& email) {
        return AccountSession{"t", email, true};
    };
    std::function<SignInResult(const std::string&)> onSignIn = [](const std::string& email) {
        return SignInResult{AccountSession{"t", email, false}, ""};
    };
    std::function<AccountSession(const std::string&)> onSignInCode = [](const std::string& email) {
        return AccountSession{"t2", email, false};
    };
    std::function<AccountInfo()> onAccount = [] { return AccountInfo{}; };
    std::function<ProtectState(ProtectStep)> onProtect = [](ProtectStep step) {
        return ProtectState::done(std::string(rawValue(step)));
    };
    /// Which protect steps answer without a wait, in the turn they are asked.
    std::function<bool(ProtectStep)> protectsAtOnce = [](ProtectStep) { return false; };
    std::function<ProtectState(ProtectStep)> onAct = [](ProtectStep) { return ProtectState::done("Done."); };
    std::function<ProtectState(const std::string&)> onConfirm = [](const std::string&) {
        return ProtectState::done("Confirmed.");
    };
    std::function<std::optional<std::string>()> onNewPassword = [] { return std::string("new secret words"); };

    bool rehearsal() const override { return false; }
    Task<SignInWay> lookup(std::string email) override {
        calls.push_back("lookup " + email);
        co_await sleepFor(1, clock_);
        co_return onLookup();
    }
    Task<> sendCode(std::string email, bool signup) override {
        calls.push_back("sendCode " + email + (signup ? " signup" : " existing"));
        co_await sleepFor(1, clock_);
        onSendCode();
    }
    Task<AccountSession> verify(std::string email, std::string code) override {
        calls.push_back("verify " + email + " " + code);
        co_await sleepFor(1, clock_);
        co_return onVerify(email);
    }
    Task<SignInResult> signIn(std::string email, std::string password) override {
        calls.push_back("signIn " + email + " " + password);
        co_await sleepFor(1, clock_);
        co_return onSignIn(email);
    }
    Task<AccountSession> signInCode(std::string half, std::string code, std::string email) override {
        calls.push_back("signInCode " + half + " " + code + " " + email);
        co_await sleepFor(1, clock_);
        co_return onSignInCode(email);
    }
    Task<AccountInfo> account(AccountSession session) override {
        calls.push_back("account " + session.token);
        co_await sleepFor(1, clock_);
        co_return onAccount();
    }
    Task<ProtectState> protect(ProtectStep step, OnboardingModel&) override {
        calls.push_back("protect " + std::string(rawValue(step)));
        if (!protectsAtOnce(step)) co_await sleepFor(1, clock_);
        co_return onProtect(step);
    }
    Task<ProtectState> act(ProtectStep step, OnboardingModel&) override {
        calls.push_back("act " + std::string(rawValue(step)));
        co_await sleepFor(1, clock_);
        co_return onAct(step);
    }
    Task<ProtectState> confirmHere(std::string typed, OnboardingModel&) override {
        calls.push_back("confirmHere " + typed);
        co_await sleepFor(1, clock_);
        co_return onConfirm(typed);
    }
    Task<std::optional<std::string>> newPassword(OnboardingModel&) override {
        calls.push_back("newPassword");
        co_await sleepFor(1, clock_);
        co_return onNewPassword();
    }

private:
    ManualSteadyClock& clock_;
};

}  // namespace quindle
