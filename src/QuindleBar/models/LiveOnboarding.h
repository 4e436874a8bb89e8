#pragma once
// The onboarding wizard's live backend: sign-in against the web service's account paths, and the
// protect steps through the set-up model (its privileged session with the root set-up worker,
// its installers and probes). It keeps no session between calls; the session lives in the
// wizard's model, and what a step leaves behind lives on the Mac, in the set-up model and in the
// wizard's model.
//
//   LiveOnboarding live(AccountAPI{base}, {.setup = &setup});  // the set-up model that made it

#include <functional>

#include "models/AccountAPI.h"
#include "models/Onboarding.h"

namespace quindle {

class SetupModel;
class SteadyClock;

class LiveOnboarding : public OnboardingBackend {
public:
    static constexpr const char* noSession = "The service gave no session.";
    /// System Settings at Privacy & Security's Input Monitoring.
    static constexpr const char* inputMonitoringPane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";
    /// Polls of the keyboard action, 2 s apart; of the confirmation watch, 10 s apart; of the
    /// device-management watch, 2 s apart.
    static constexpr int keyboardPolls = 60;
    static constexpr double keyboardPause = 2;
    static constexpr int confirmationPolls = 360;
    static constexpr double confirmationPause = 10;
    static constexpr int managementPolls = 90;
    static constexpr double managementPause = 2;

    /// Where the protect steps reach the Mac. Each empty member but `setup` takes the
    /// application's own.
    struct Mac {
        /// The set-up model that made the wizard (required); it outlives the backend.
        SetupModel* setup = nullptr;
        /// Whether this app may listen to keyboard events; none: the set-up model's checks.
        std::function<bool()> keyboardGranted;
        /// Opens a System Settings address; none: the workspace.
        std::function<void(const std::string&)> openURL;
        /// Asks macOS for keyboard access and watches for the grant; none: nothing is asked (the
        /// step still waits on the person).
        std::function<void()> requestKeyboard;
    };

    /// Without a Mac: the account steps only (tests); the protect steps need the set-up model.
    explicit LiveOnboarding(AccountAPI api);
    LiveOnboarding(AccountAPI api, Mac mac);

    const AccountAPI& api() const { return api_; }
    /// The steady clock of the set-up model it reaches the Mac through; none without one.
    SteadyClock* steadyClock() const;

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
    /// `mac_` with every empty member filled in.
    Mac resolved() const;

    AccountAPI api_;
    Mac mac_;
};

}  // namespace quindle
