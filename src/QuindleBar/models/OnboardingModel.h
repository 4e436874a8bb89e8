#pragma once
// The one model behind every screen of the onboarding wizard. The screens read its fields, edit
// its text fields, and start its operations, each a task of its own on the main thread; the
// model asks its backend for every piece of work and shows failures only through `problem`.
// Every field announces its change through its own signal.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QObject>

#include "ground/RenderModes.h"
#include "models/Onboarding.h"
#include "models/SetupStep.h"
// The starter sets bring the week, whose slots() Qt's "slots" keyword would take.
#pragma push_macro("slots")
#undef slots
#include "rules/StarterSets.h"
#pragma pop_macro("slots")

namespace quindle {

class OnboardingModel final : public QObject {
    Q_OBJECT

public:
    enum class Screen { welcome, email, code, password, back, guardian, limit, rules, protect, done };
    enum class GuardianChoice { person, quindle };

    static constexpr const char* notAnAddress = "That doesn't look like an email address.";
    static constexpr const char* notSomeoneElse = "Your Zorivode has to be someone else.";
    /// How long the in-person Zorivode password may be shown, from its first showing.
    static constexpr double secretSeconds = 600;

    /// Waits on `steadyClock`; none: a real one of its own.
    explicit OnboardingModel(OnboardingBackend& backend, SteadyClock* steadyClock = nullptr, QObject* parent = nullptr);
    ~OnboardingModel() override;

    OnboardingBackend& backend() const { return backend_; }
    /// The clock the wizard's waits go by, the backend's steps' among them.
    SteadyClock& steadyClock() const { return *steady_; }
    /// How a render asks the views of this model to draw; the application keeps the start values,
    /// a render sets them before it builds a view.
    const RenderModes& renderModes() const { return renderModes_; }
    void setRenderModes(RenderModes modes) { renderModes_ = modes; }

    Screen screen() const { return screen_; }
    const std::string& email() const { return email_; }
    const std::string& code() const { return code_; }
    const std::string& password() const { return password_; }
    const std::string& half() const { return half_; }
    bool busy() const { return busy_; }
    const std::string& problem() const { return problem_; }
    const std::optional<AccountSession>& session() const { return session_; }
    const AccountInfo& info() const { return info_; }
    bool signup() const { return signup_; }
    GuardianChoice guardianChoice() const { return guardianChoice_; }
    const std::string& guardianEmail() const { return guardianEmail_; }
    const StarterSets::Choice& choice() const { return choice_; }
    /// The user has made the starter rules their own rather than take a preset.
    bool custom() const { return custom_; }
    const std::map<ProtectStep, ProtectState>& states() const { return states_; }
    bool protecting() const { return protecting_; }
    const std::optional<std::string>& guardianSecret() const { return guardianSecret_; }
    bool showingSecret() const { return showingSecret_; }
    const std::string& typedBack() const { return typedBack_; }

    /// The signed-in account already has rules or a Zorivode: this Mac joins it.
    bool returning() const { return !info_.sets.empty() || !info_.guardianEmail.empty(); }
    /// The Mac is protected in person, without joining the account; never while `returning`.
    bool standalone() const { return standalone_ && !returning(); }

    // What the screens (and the later steps of the wizard) edit directly.
    void setScreen(Screen value);
    void setEmail(std::string value);
    void setCode(std::string value);
    void setPassword(std::string value);
    void setGuardianChoice(GuardianChoice value);
    void setGuardianEmail(std::string value);
    void setChoice(StarterSets::Choice value);
    void setCustom(bool value);
    void setStates(std::map<ProtectStep, ProtectState> value);
    /// One step's state, as the run, an action or a watcher of the backend stores it.
    void setState(ProtectStep step, ProtectState value);
    void setProtecting(bool value);
    void setGuardianSecret(std::optional<std::string> value);
    void setShowingSecret(bool value);
    void setTypedBack(std::string value);
    /// The in-person mode; no screen of sign-in turns it on.
    void setStandalone(bool value);
    /// The frame's Back clears the problem of the screen it leaves.
    void clearProblem() { setProblem(""); }
    // The live backend writes these two: the account's Zorivode that joining this Mac brings,
    // and why a new Zorivode password could not be made.
    void setInfo(AccountInfo value);
    void setProblem(std::string value);

    /// Set by the creator; the wizard's done screen calls it.
    std::function<void()> onFinish = [] {};
    /// Set by the creator; a step's action calls it to send the member to one set-up step.
    std::function<void(SetupStep)> onOpenSetup = [](SetupStep) {};

    // Sign-in.
    Task<> submitEmail();
    Task<> resendCode();
    Task<> submitCode();
    Task<> submitPassword();
    void useDifferentEmail();

    // The Zorivode, the starter rules and protection.
    /// Checks the Zorivode the user chose and moves on to the starter sets.
    void submitGuardian();
    /// Picks a starter set, or drops it when picked already.
    void toggle(const std::string& set);
    /// The steps this Mac goes through, in order.
    std::vector<ProtectStep> protectSteps() const;
    /// Shows the protect screen and runs every step that is not done, in order, until one fails;
    /// while a run goes on it only shows the screen.
    Task<> startProtect();
    /// The action button of a step that waits on someone.
    Task<> act(ProtectStep step);
    /// The Zorivode has typed the shown password back.
    Task<> confirmHere();
    /// Drops the shown Zorivode password and what was typed back.
    void forgetSecret();
    /// The state of a step; a step without one has not started.
    ProtectState stateOf(ProtectStep step) const;
    /// The listed steps that are not done, in order: those a run started now sets to work one
    /// after another, the first in the very turn it starts, for as far as the run goes.
    std::vector<ProtectStep> notDone() const;
    bool canFinish() const;
    int doneCount() const;
    /// The name this Mac's member goes by: the user's full name, else the address before its "@".
    std::string personName() const;
    /// The starter choice as compact JSON, without its sets for an account that brings its own.
    std::string choiceJSON(bool returningAccount) const;

signals:
    void screenChanged();
    void emailChanged();
    void codeChanged();
    void passwordChanged();
    void busyChanged();
    void problemChanged();
    void sessionChanged();
    void infoChanged();
    void guardianChoiceChanged();
    void guardianEmailChanged();
    void choiceChanged();
    void customChanged();
    void statesChanged();
    void protectingChanged();
    void guardianSecretChanged();
    void showingSecretChanged();
    void typedBackChanged();
    void standaloneChanged();

private:
    template <class T>
    void change(T& field, T value, void (OnboardingModel::*changed)());

    void setHalf(std::string value);
    void setBusy(bool value);
    void setSession(std::optional<AccountSession> value);
    void setSignup(bool value);

    /// Takes the session, reads the account, and moves on to the screen that fits it.
    Task<> finishSignIn(AccountSession session);
    /// Hides the shown password once its time from the first showing is up.
    void expireSecretLater();

    OnboardingBackend& backend_;
    GivenSteadyClock steady_;
    RenderModes renderModes_;
    Screen screen_ = Screen::welcome;
    std::string email_;
    std::string code_;
    std::string password_;
    std::string half_;
    bool busy_ = false;
    std::string problem_;
    std::optional<AccountSession> session_;
    AccountInfo info_;
    bool signup_ = false;
    GuardianChoice guardianChoice_ = GuardianChoice::person;
    std::string guardianEmail_;
    StarterSets::Choice choice_;
    bool custom_ = false;
    std::map<ProtectStep, ProtectState> states_;
    bool protecting_ = false;
    std::optional<std::string> guardianSecret_;
    bool showingSecret_ = false;
    std::string typedBack_;
    bool standalone_ = false;
    std::optional<double> secretShownAt_;  ///< the steady clock's continuous reading
    Task<> secretExpiry_;
};

}  // namespace quindle
