#pragma once
// What signing in produces, the protect steps and their outcomes, and the interface of the
// onboarding wizard's backend: the live one talks to the web service and the Mac, the rehearsal
// one answers the same questions with canned values.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ground/Task.h"

namespace quindle {

class OnboardingModel;

/// A signed-in session.
struct AccountSession {
    std::string token;  ///< the bearer token for later requests
    std::string email;  ///< the address that signed in
    bool isNew = false; ///< the service has just made the account
    bool operator==(const AccountSession&) const = default;
};

/// What the wizard learns about the account after sign-in; both empty: a new account with
/// nothing on it yet.
struct AccountInfo {
    std::string guardianEmail;
    std::vector<std::string> sets;  ///< set names of the account's rules document, in its order
    bool operator==(const AccountInfo&) const = default;
};

/// How an e-mail address signs in.
enum class SignInWay { code, password, signup };

/// The protect steps, in the order they run.
enum class ProtectStep {
    install, account, rules, guardian, keyboard, guardianAccount, guardianConfirms, management, fileVault, browsers
};

/// Every protect step, in order.
inline constexpr std::array<ProtectStep, 10> allProtectSteps = {
    ProtectStep::install,          ProtectStep::account,    ProtectStep::rules,    ProtectStep::guardian,
    ProtectStep::keyboard,         ProtectStep::guardianAccount, ProtectStep::guardianConfirms,
    ProtectStep::management,       ProtectStep::fileVault,  ProtectStep::browsers};

/// The step's name, which is also its identity: "install", "guardianAccount", ...
std::string_view rawValue(ProtectStep step);
/// The step whose name is exactly the text, else none.
std::optional<ProtectStep> protectStepNamed(std::string_view name);

/// The outcome of a protect step.
struct ProtectState {
    enum class Kind { done, needsYou, failed, waiting, working };
    Kind kind = Kind::waiting;
    std::string text;    ///< what was done, what someone has to do, or why it failed
    std::string action;  ///< the button's label for `needsYou`

    static ProtectState done(std::string text) { return {Kind::done, std::move(text), {}}; }
    static ProtectState needsYou(std::string text, std::string action) {
        return {Kind::needsYou, std::move(text), std::move(action)};
    }
    static ProtectState failed(std::string text) { return {Kind::failed, std::move(text), {}}; }
    static ProtectState waiting() { return {}; }
    static ProtectState working() { return {Kind::working, {}, {}}; }
    bool operator==(const ProtectState&) const = default;
};

/// The session and the half of a password sign-in: a session, or none and the half of a sign-in
/// that wants a second code.
using SignInResult = std::pair<std::optional<AccountSession>, std::string>;

/// The wizard's work, called by its model on the main thread. Each operation is a task; the
/// account operations fail by throwing (an `AccountAPI::Failure`, or the transport's error),
/// the protect operations never fail.
class OnboardingBackend {
public:
    virtual ~OnboardingBackend() = default;

    /// True for the backend that changes nothing.
    virtual bool rehearsal() const = 0;
    virtual Task<SignInWay> lookup(std::string email) = 0;
    virtual Task<> sendCode(std::string email, bool signup) = 0;
    virtual Task<AccountSession> verify(std::string email, std::string code) = 0;
    virtual Task<SignInResult> signIn(std::string email, std::string password) = 0;
    virtual Task<AccountSession> signInCode(std::string half, std::string code, std::string email) = 0;
    virtual Task<AccountInfo> account(AccountSession session) = 0;
    virtual Task<ProtectState> protect(ProtectStep step, OnboardingModel& model) = 0;
    virtual Task<ProtectState> act(ProtectStep step, OnboardingModel& model) = 0;
    virtual Task<ProtectState> confirmHere(std::string typed, OnboardingModel& model) = 0;
    virtual Task<std::optional<std::string>> newPassword(OnboardingModel& model) = 0;
};

}  // namespace quindle
