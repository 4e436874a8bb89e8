#pragma once
// The onboarding wizard's backend for a rehearsal: every question gets a canned answer after a
// short pause, so the screens show their busy states, while nothing on the Mac or the web service
// changes. It is made with nothing that could reach them: no daemon or worker client, no set-up
// model, no HTTP client. Words in the address steer the answers: "back" is a returning member,
// "guardian" signs in with a password, anything else is new; any six digits are the code.

#include <array>
#include <string>
#include <string_view>

#include "ground/SteadyClock.h"
#include "models/Onboarding.h"

namespace quindle {

class RehearsalOnboarding final : public OnboardingBackend {
public:
    /// The one session token of every rehearsal; it is never sent anywhere.
    static constexpr const char* sessionToken = "rehearsal";
    /// The Zorivode of a returning member: a made-up person at a domain kept for examples.
    static constexpr const char* sampleGuardian = "jordan@example.org";
    /// New Zorivode passwords are six of these words; the sample password's six are among them.
    static constexpr std::array<std::string_view, 12> passwordWords = {
        "copper", "meadow", "bridge", "falcon", "fig", "quill", "amber", "harbor", "lantern", "maple", "river", "thistle"};

    static constexpr const char* codeMismatch = "That code didn't match.";
    static constexpr const char* passwordMismatch = "That email and password didn't match.";
    static constexpr const char* notThePassword = "That isn't the password. Check each word and try again.";

    /// The pauses, in seconds, before each kind of answer.
    static constexpr double signInPause = 0.7;
    static constexpr double accountPause = 0.4;
    static constexpr double installPause = 2;
    static constexpr double stepPause = 1;
    static constexpr double actPause = 1.5;
    static constexpr double passwordPause = 0.7;

    /// The sample Zorivode password, shown in the in-person mode.
    static const std::string& samplePassword();

    /// Pauses on `steadyClock`; none: a real one of its own.
    explicit RehearsalOnboarding(SteadyClock* steadyClock = nullptr) : steady_(steadyClock) {}

    bool rehearsal() const override { return true; }
    Task<SignInWay> lookup(std::string email) override;
    Task<> sendCode(std::string email, bool signup) override;
    Task<AccountSession> verify(std::string email, std::string code) override;
    Task<SignInResult> signIn(std::string email, std::string password) override;
    Task<AccountSession> signInCode(std::string half, std::string code, std::string email) override;
    Task<AccountInfo> account(AccountSession session) override;
    Task<ProtectState> protect(ProtectStep step, OnboardingModel& model) override;
    Task<ProtectState> act(ProtectStep step, OnboardingModel& model) override;
    Task<ProtectState> confirmHere(std::string typed, OnboardingModel& model) override;
    Task<std::optional<std::string>> newPassword(OnboardingModel& model) override;

    /// Whether the code is six numeric characters, of any script.
    static bool codeLooksRight(std::string_view code);

private:
    GivenSteadyClock steady_;
};

}  // namespace quindle
