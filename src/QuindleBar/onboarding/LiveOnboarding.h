#pragma once
// The onboarding wizard's live backend: sign-in against the web service's account paths. It
// keeps no session between calls; the session lives in the wizard's model.

#include "onboarding/AccountAPI.h"
#include "onboarding/Onboarding.h"

namespace quindle {

class LiveOnboarding : public OnboardingBackend {
public:
    static constexpr const char* noSession = "The service gave no session.";
    /// The protect half is not in this build yet; a step answers this rather than pretend.
    static constexpr const char* protectMissing = "This version of quindle can't run this step yet.";

    explicit LiveOnboarding(AccountAPI api) : api_(std::move(api)) {}

    const AccountAPI& api() const { return api_; }

    bool rehearsal() const override { return false; }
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

    /// The Zorivode's address in a reply of app/v1/member: the first accepted guardian, else the
    /// first one; empty when there is none or its address is not text.
    static std::string guardianIn(const Json& member);
    /// The set names of the rules document held as text in a reply of app/v1/rules-doc; none
    /// when anything about it is not as expected.
    static std::vector<std::string> setsIn(const Json& rulesDoc);

private:
    AccountAPI api_;
};

}  // namespace quindle
