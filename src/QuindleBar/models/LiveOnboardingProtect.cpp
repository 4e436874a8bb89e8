// The live backend's protect half: each step through the set-up model, the actions of the steps
// that wait on the person, the in-person confirmation, and the two watchers that finish a step
// once the Zorivode or System Settings has.
//
// Every coroutine here takes the wizard's model first, so a model that goes away while one waits
// ends it there (see ground/Task.h); none of them touches the backend itself after a wait.

#include "models/LiveOnboarding.h"

#include <algorithm>

#include "Workspace.h"
#include "models/OnboardingModel.h"
#include "models/SetupModel.h"
#include "models/SetupReplies.h"
#include "rules/GuardianLink.h"

namespace quindle {

namespace {

using Mac = LiveOnboarding::Mac;

// These texts go into the states the steps answer with. noPassword and notInstalled are fallbacks,
// used only when the set-up model's problem() is empty.
constexpr const char* installedText = "Quindle is installed.";
constexpr const char* noPassword = "macOS didn't give the password. Try again.";
constexpr const char* notInstalled = "Installing didn't finish. Try again.";
constexpr const char* signInFirst = "Sign in first.";
constexpr const char* accountRules = "Your account's rules come to this Mac within a minute.";
constexpr const char* keyboardOn = "On.";
constexpr const char* openSettings = "Open System Settings";
constexpr const char* openSetup = "Open Setup";
constexpr const char* setUp = "Set up";
constexpr const char* guardianHere = "My Zorivode is here";
constexpr const char* confirmed = "Confirmed. You're a standard user now.";
constexpr const char* managementOn = "On. Recovery Lock and Quindle's settings are kept in place.";
constexpr const char* finishInSetup = "Finish it in Setup.";

/// A state known without waiting, as the task the interface answers with.
Task<ProtectState> ready(ProtectState state) { co_return state; }

/// A worker call as the steps use it: its "ok", its "text" (else the set-up model's problem) and
/// the whole reply.
struct Worked {
    bool ok = false;
    std::string text;
    Json reply;
};

// Turns the callback of SetupModel::call into something a step can await. The lambda holds op and
// params by reference, which works because they are this coroutine's own parameters and live in
// its frame until it ends. The unnamed model parameter isn't read; it is there for the rule at the
// top of the file.
Task<Worked> worker(OnboardingModel&, SetupModel& setup, std::string op, Json params) {
    auto call = whenCalled<Json>([&setup, &op, &params](std::function<void(Json)> done) {
        setup.call(op, std::move(params), false, [done = std::move(done)](const Json& reply) { done(reply); });
    });
    Json reply = co_await call;
    Worked out;
    out.ok = replies::flagAt(reply, "ok");
    // The set-up model's problem is read after the reply is in, so it reflects this call. It
    // stands in only when the reply has no text, and a step then shows it as its failure.
    out.text = replies::textAt(reply, "text").value_or(setup.problem());
    // Moved last, because the two lines above still read from reply.
    out.reply = std::move(reply);
    co_return out;
}

Task<bool> connected(OnboardingModel&, SetupModel& setup) {
    auto wait = whenCalled<bool>([&setup](std::function<void(bool)> done) { setup.connect(std::move(done)); });
    co_return co_await wait;
}

Task<bool> installed(OnboardingModel&, SetupModel& setup) {
    auto wait = whenCalled<bool>([&setup](std::function<void(bool)> done) { setup.install(std::move(done)); });
    co_return co_await wait;
}

/// One of the set-up model's operations that only says it has finished.
Task<> finished(OnboardingModel&, SetupModel& setup, void (SetupModel::*operation)(std::function<void()>)) {
    // Taking a member pointer lets loadLocal and installManagement share this wrapper. The awaited
    // value is a fixed true and says nothing about success, so callers look at the set-up model's
    // state afterwards, such as local().management.
    auto wait = whenCalled<bool>([&setup, operation](std::function<void(bool)> done) {
        (setup.*operation)([done = std::move(done)] { done(true); });
    });
    co_await wait;
}

// Kept apart from finished() because refresh takes a flag before its callback and so doesn't fit
// that member pointer type.
Task<> refreshedQuietly(OnboardingModel&, SetupModel& setup) {
    auto wait = whenCalled<bool>([&setup](std::function<void(bool)> done) {
        setup.refresh(true, [done = std::move(done)] { done(true); });
    });
    co_await wait;
}

/// The worker's last "me" names the administrator password among what the Zorivode confirmed.
bool passwordConfirmedIn(const Json& me) {
    // A reply without the list counts as not confirmed: ["password"] gives true, while an empty
    // list or none at all gives false.
    auto kinds = replies::textListAt(me, "confirmed");
    return kinds && std::find(kinds->begin(), kinds->end(), "password") != kinds->end();
}

// The refresh has to finish before me() is read; otherwise the answer would come from an earlier
// reply, and a poll could miss a confirmation that has already been given.
Task<bool> passwordConfirmed(OnboardingModel& model, SetupModel& setup) {
    Task<> refreshing = refreshedQuietly(model, setup);
    co_await refreshing;
    co_return passwordConfirmedIn(setup.me());
}

/// The Zorivode has confirmed: the session need no longer be held, and ends for a person who is
/// an administrator no more.
void afterConfirmation(SetupModel& setup) {
    // Cleared even when the session stays open, as it does for a person who is still an
    // administrator. protectStep works the flag out afresh at the start of each step it runs.
    setup.hold().held = false;
    if (setup.hasSession() && !setup.personIsAdmin()) setup.endSession();
}

// Picks the first name that isn't empty: the address entered in the wizard, then the one in the
// account's info, then the words "your Zorivode".
std::string confirmWaiting(const OnboardingModel& model) {
    std::string name = model.guardianEmail();
    if (name.empty()) name = model.info().guardianEmail;
    if (name.empty()) name = "your Zorivode";
    return "Waiting for " + name +
           " to confirm the administrator password on their page. You can carry on: what you chose is blocked now, "
           "and you stay an administrator until they do.";
}

// Pauses before each question, since guardianConfirms has just asked once itself. 360 polls with
// 10 s pauses make about an hour, plus the time the refreshes take. When the polls run out it ends
// without changing the step's state, so the step goes on waiting on the person.
Task<> watchConfirmation(OnboardingModel& model, SetupModel& setup) {
    for (int poll = 1; poll <= LiveOnboarding::confirmationPolls; ++poll) {
        Sleep pause = sleepContinuous(LiveOnboarding::confirmationPause, model.steadyClock());
        co_await pause;  // cut short, it still counts
        // The step may have been finished another way during the pause. Looking here saves a
        // refresh and keeps this watcher from setting the state a second time.
        if (model.stateOf(ProtectStep::guardianConfirms).kind == ProtectState::Kind::done) co_return;
        Task<bool> asking = passwordConfirmed(model, setup);
        if (co_await asking) {
            afterConfirmation(setup);
            model.setState(ProtectStep::guardianConfirms, ProtectState::done(confirmed));
            co_return;
        }
    }
}

// 90 polls with 2 s pauses make about three minutes, plus the loading time. The local state is
// reloaded before each look, because management is read from what the last load left in the set-up
// model. Running out of polls leaves the step's state as it was.
Task<> watchManagement(OnboardingModel& model, SetupModel& setup) {
    for (int poll = 1; poll <= LiveOnboarding::managementPolls; ++poll) {
        Sleep pause = sleepContinuous(LiveOnboarding::managementPause, model.steadyClock());
        co_await pause;
        Task<> loading = finished(model, setup, &SetupModel::loadLocal);
        co_await loading;
        if (setup.local().management) {
            model.setState(ProtectStep::management, ProtectState::done(managementOn));
            co_return;
        }
    }
}

// Connects first and installs only once that has succeeded. Each failure shows the set-up model's
// own problem if it has one, and otherwise a fixed text for the stage that failed.
Task<ProtectState> install(OnboardingModel& model, SetupModel& setup) {
    // A Mac that already has it finishes here, without opening a connection to the worker.
    if (setup.installed()) co_return ProtectState::done(installedText);
    Task<bool> connecting = connected(model, setup);
    if (!co_await connecting)
        co_return ProtectState::failed(setup.problem().empty() ? noPassword : setup.problem());
    // The worker's own outcome decides: its files may be in place (so `installed` reads true)
    // while launchd holds no job and no daemon runs.
    Task<bool> installing = installed(model, setup);
    if (co_await installing) co_return ProtectState::done(installedText);
    co_return ProtectState::failed(setup.problem().empty() ? notInstalled : setup.problem());
}

Task<ProtectState> joinAccount(OnboardingModel& model, SetupModel& setup) {
    if (!model.session()) co_return ProtectState::failed(signInFirst);
    // A copy, because the model's session could change or be cleared while the worker is busy, and
    // the closing text still needs the address that was sent.
    const AccountSession session = *model.session();
    Json params{{"token", session.token}, {"email", session.email}, {"name", model.personName()}};
    Task<Worked> sent = worker(model, setup, "joinAccount", std::move(params));
    const Worked w = co_await sent;
    if (!w.ok) co_return ProtectState::failed(w.text);
    // A guardian the account already has is taken over into the wizard's info; an absent or empty
    // address leaves the info alone. protectStep later compares this address with the escrow one,
    // and confirmWaiting falls back on it.
    if (auto guardian = replies::textAt(w.reply, "guardianEmail"); guardian && !guardian->empty()) {
        // The whole info is copied and one field replaced, so that the set names loaded at sign-in
        // stay.
        AccountInfo info = model.info();
        info.guardianEmail = *guardian;
        model.setInfo(std::move(info));
    }
    co_return ProtectState::done("This Mac is on " + session.email + ".");
}

Task<ProtectState> applyRules(OnboardingModel& model, SetupModel& setup) {
    Task<Worked> sent = worker(model, setup, "applyStarter", Json{{"choice", model.choiceJSON(model.returning())}});
    const Worked w = co_await sent;
    if (!w.ok) co_return ProtectState::failed(w.text);
    // A returning person sees the fixed text about the account's rules; otherwise the worker's own
    // text is shown.
    co_return ProtectState::done(model.returning() ? accountRules : w.text);
}

Task<ProtectState> nameGuardian(OnboardingModel& model, SetupModel& setup) {
    // When the service is to hold the keys no address is involved: the worker gets "escrow" and
    // the step ends here.
    if (model.guardianChoice() == OnboardingModel::GuardianChoice::quindle) {
        Task<Worked> sent = worker(model, setup, "escrow", Json::object());
        const Worked w = co_await sent;
        co_return w.ok ? ProtectState::done("Quindle holds the keys.") : ProtectState::failed(w.text);
    }
    // Copied before the wait, so the closing text names the address that was sent even if the
    // wizard's field has changed since.
    const std::string address = model.guardianEmail();
    Task<Worked> sent = worker(model, setup, "nameGuardian", Json{{"email", address}});
    const Worked w = co_await sent;
    if (!w.ok) co_return ProtectState::failed(w.text);
    // A reply without a status compares unequal to "accepted", so it ends as an invitation sent.
    if (replies::textAt(w.reply, "guardianStatus") == "accepted")
        co_return ProtectState::done(address + " looks after this Mac.");
    co_return ProtectState::done("Invitation sent to " + address + ".");
}

// Loads the local state first, because leftGuardian() comes from the set-up model and an old
// account still on the Mac has to stop the step before a new one is asked for. After that, the
// standalone path collects the password for the wizard to show, while the other path only reports
// where it is kept.
Task<ProtectState> makeGuardianAccount(OnboardingModel& model, SetupModel& setup) {
    Task<> loading = finished(model, setup, &SetupModel::loadLocal);
    co_await loading;
    if (!setup.leftGuardian().empty())
        co_return ProtectState::needsYou("The old Zorivode account '" + setup.leftGuardian() +
                                             "' is still on this Mac. Remove it in Setup, then come back with Try "
                                             "again.",
                                         openSetup);
    if (model.standalone()) {
        Task<Worked> sent = worker(model, setup, "createGuardian", Json{{"inPerson", true}});
        const Worked w = co_await sent;
        // The call put the password on the set-up window's card; the wizard shows it itself.
        SetupSecrets secrets = setup.secrets();
        // Done before the outcome is looked at, so the card is emptied after a failed call as
        // well.
        secrets.clearCard();
        setup.setSecrets(std::move(secrets));
        if (!w.ok) co_return ProtectState::failed(w.text);
        // An ok reply without a password still fails the step, since the wizard would have nothing
        // to show for the in-person confirmation.
        auto password = replies::textAt(w.reply, "password");
        if (!password)
            co_return ProtectState::failed("macOS made the account but gave no password. Try again in Setup.");
        // The password travels through the model because a ProtectState carries only what the step
        // displays.
        model.setGuardianSecret(std::move(*password));
        co_return ProtectState::done("Made. Its password is ready to show your Zorivode.");
    }
    Task<Worked> sent = worker(model, setup, "createGuardian", Json::object());
    const Worked w = co_await sent;
    if (!w.ok) co_return ProtectState::failed(w.text);
    if (model.returning() || model.guardianChoice() == OnboardingModel::GuardianChoice::quindle)
        co_return ProtectState::done("Made. Its password is kept for your Zorivode.");
    co_return ProtectState::done("Made. Its password is ready for " + model.guardianEmail() + " on their page.");
}

// Escrow is done at once without asking the worker, and standalone waits for the password to be
// typed here. Only the remaining case depends on a confirmation from elsewhere, and so only that
// one polls.
Task<ProtectState> guardianConfirms(OnboardingModel& model, SetupModel& setup) {
    if (model.guardianChoice() == OnboardingModel::GuardianChoice::quindle)
        co_return ProtectState::done("Quindle holds the administrator password. You're a standard user now.");
    if (model.standalone())
        co_return ProtectState::needsYou("Your Zorivode writes down the administrator password, then types it back "
                                         "here. You stay an administrator until they do.",
                                         "Show it to my Zorivode");
    // Asked once right away, so a confirmation given earlier finishes the step without waiting out
    // the watcher's first 10 s pause.
    Task<bool> asking = passwordConfirmed(model, setup);
    if (co_await asking) {
        afterConfirmation(setup);
        co_return ProtectState::done(confirmed);
    }
    (void)watchConfirmation(model, setup);
    // Answers at once while the watcher goes on polling; the watcher changes the step to done
    // later through the model's setState.
    co_return ProtectState::needsYou(confirmWaiting(model), guardianHere);
}

// again is false when the step first runs and true when the person presses its button. The button
// skips the check for management already being on and goes straight to installing.
Task<ProtectState> management(OnboardingModel& model, SetupModel& setup, bool again) {
    if (!again) {
        Task<> loading = finished(model, setup, &SetupModel::loadLocal);
        co_await loading;
        if (setup.local().management) co_return ProtectState::done(managementOn);
    }
    // Finishing here only means the operation has ended. Whether management is on shows up later,
    // when the watcher reloads the local state.
    Task<> installing = finished(model, setup, &SetupModel::installManagement);
    co_await installing;
    (void)watchManagement(model, setup);
    if (again) co_return ProtectState::needsYou("Approve it in System Settings, under Device Management.", openSettings);
    co_return ProtectState::needsYou("Approve it in System Settings, under Device Management. It turns on Recovery "
                                     "Lock and keeps Quindle's settings in place.",
                                     openSettings);
}

// A plain function, not a coroutine: it sets the hold before any step starts and then hands back
// that step's task. mac.setup must not be null.
Task<ProtectState> protectStep(OnboardingModel& model, Mac mac, ProtectStep step) {
    SetupModel& setup = *mac.setup;
    // While the service itself is to be the Zorivode, the session stays open between steps.
    setup.hold().held = model.guardianChoice() == OnboardingModel::GuardianChoice::quindle ||
                        model.info().guardianEmail == escrowGuardianEmail;
    // Each case but keyboard returns its own task, so the code below the switch is the keyboard
    // step.
    switch (step) {
    case ProtectStep::install: return install(model, setup);
    case ProtectStep::account: return joinAccount(model, setup);
    case ProtectStep::rules: return applyRules(model, setup);
    case ProtectStep::guardian: return nameGuardian(model, setup);
    case ProtectStep::keyboard: break;
    case ProtectStep::guardianAccount: return makeGuardianAccount(model, setup);
    case ProtectStep::guardianConfirms: return guardianConfirms(model, setup);
    case ProtectStep::management: return management(model, setup, false);
    case ProtectStep::fileVault: return ready(ProtectState::needsYou(
        "Turn on FileVault or make a new recovery key, kept for your Zorivode.", setUp));
    case ProtectStep::browsers: return ready(ProtectState::needsYou(
        "Turn on the Quindle extension in Safari, for every website and Private Browsing. Chrome's comes with "
        "device management.",
        setUp));
    }
    // With access already granted nothing is asked of macOS. Otherwise the request goes out and
    // the step answers straight away; the waiting for the grant is in keyboardAction.
    if (mac.keyboardGranted()) return ready(ProtectState::done(keyboardOn));
    mac.requestKeyboard();
    return ready(ProtectState::needsYou(
        "Turn on Quindle under Input Monitoring, so breaks know when you're at your Mac.", openSettings));
}

// Takes mac by value so the callbacks live in this coroutine's frame through the pauses, after the
// caller's copy is gone.
Task<ProtectState> keyboardAction(OnboardingModel& model, Mac mac) {
    mac.openURL(LiveOnboarding::inputMonitoringPane);
    if (mac.keyboardGranted()) co_return ProtectState::done(keyboardOn);
    for (int poll = 1; poll <= LiveOnboarding::keyboardPolls; ++poll) {
        Sleep pause = sleepContinuous(LiveOnboarding::keyboardPause, model.steadyClock());
        co_await pause;  // cut short, it still counts
        // The last pause isn't followed by a check. With full pauses, the grant is looked at once
        // at the start and then after 2, 4, up to 118 s, which makes 60 looks, and the step gives
        // up at 120 s.
        if (poll == LiveOnboarding::keyboardPolls) break;
        if (mac.keyboardGranted()) co_return ProtectState::done(keyboardOn);
    }
    co_return ProtectState::needsYou("Turn on Quindle under Input Monitoring, then come back.", openSettings);
}

/// Leaves the wizard for one step of the set-up window.
ProtectState inSetup(OnboardingModel& model, SetupStep step, ProtectState then) {
    model.onOpenSetup(step);
    return then;
}

Task<ProtectState> confirmTyped(OnboardingModel& model, SetupModel& setup, std::string typed) {
    Task<Worked> sent = worker(model, setup, "confirmHere", Json{{"password", std::move(typed)}});
    const Worked w = co_await sent;
    if (!w.ok) co_return ProtectState::failed(w.text);
    co_return ProtectState::done("Confirmed at this Mac. You're a standard user now.");
}

Task<std::optional<std::string>> freshPassword(OnboardingModel& model, SetupModel& setup) {
    Task<Worked> sent = worker(model, setup, "newGuardianPassword", Json::object());
    const Worked w = co_await sent;
    if (!w.ok) {
        // The return value has no room for a reason, so the worker's text goes to the model as its
        // problem and the caller gets none.
        model.setProblem(w.text);
        co_return std::nullopt;
    }
    co_return replies::textAt(w.reply, "newPassword");
}

}  // namespace

// Leaves mac_.setup null. The account operations don't use mac_, but the protect steps dereference
// that pointer.
LiveOnboarding::LiveOnboarding(AccountAPI api) : api_(std::move(api)) {}
LiveOnboarding::LiveOnboarding(AccountAPI api, Mac mac) : api_(std::move(api)), mac_(std::move(mac)) {}

SteadyClock* LiveOnboarding::steadyClock() const { return mac_.setup ? &mac_.setup->steadyClock() : nullptr; }

// Works on a copy, so mac_ keeps its empty members. The defaults capture the set-up model's
// pointer and not this, so they stay usable in a waiting coroutine after the backend is gone, as
// long as the set-up model lives.
LiveOnboarding::Mac LiveOnboarding::resolved() const {
    Mac mac = mac_;
    SetupModel* setup = mac.setup;
    if (!mac.keyboardGranted) mac.keyboardGranted = [setup] { return setup->checks().keyboardGranted(); };
    if (!mac.openURL) mac.openURL = [](const std::string& url) { platform::Workspace::openURL(url); };
    if (!mac.requestKeyboard) mac.requestKeyboard = [setup] { setup->requestKeyboard(); };
    return mac;
}

Task<ProtectState> LiveOnboarding::protect(ProtectStep step, OnboardingModel& model) {
    return protectStep(model, resolved(), step);
}

// What a step's button does. The first four steps have no action of their own and simply run
// again; keyboard and management have their own follow-up; the others open a step of the set-up
// window and go on waiting on the person.
Task<ProtectState> LiveOnboarding::act(ProtectStep step, OnboardingModel& model) {
    Mac mac = resolved();
    switch (step) {
    case ProtectStep::install:
    case ProtectStep::account:
    case ProtectStep::rules:
    case ProtectStep::guardian: return protectStep(model, std::move(mac), step);
    case ProtectStep::keyboard: return keyboardAction(model, std::move(mac));
    case ProtectStep::guardianAccount:
        return ready(inSetup(model, SetupStep::welcome,
                             ProtectState::needsYou(
                                 "Remove the old Zorivode account in Setup, then come back with Try again.", openSetup)));
    // Opening the set-up window doesn't stop a confirmation watcher started earlier; while it has
    // polls left, it can still finish this step.
    case ProtectStep::guardianConfirms:
        return ready(inSetup(model, SetupStep::guardianAccount,
                             ProtectState::needsYou(confirmWaiting(model), guardianHere)));
    case ProtectStep::management: return management(model, *mac.setup, true);
    case ProtectStep::fileVault:
        return ready(inSetup(model, SetupStep::fileVault, ProtectState::needsYou(finishInSetup, setUp)));
    case ProtectStep::browsers:
        return ready(inSetup(model, SetupStep::chrome, ProtectState::needsYou(finishInSetup, setUp)));
    }
    // Reached only with a value that none of the cases names.
    return protectStep(model, std::move(mac), step);
}

Task<ProtectState> LiveOnboarding::confirmHere(std::string typed, OnboardingModel& model) {
    // The temporary from resolved() ends with this statement, but setup points at the set-up model
    // itself, so the reference the coroutine keeps stays valid.
    return confirmTyped(model, *resolved().setup, std::move(typed));
}

Task<std::optional<std::string>> LiveOnboarding::newPassword(OnboardingModel& model) {
    return freshPassword(model, *resolved().setup);
}

}  // namespace quindle
