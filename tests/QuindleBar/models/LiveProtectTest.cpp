// The live backend's protect half on a set-up model of its own: the stand-in administrator dialog,
// a scripted worker, a stand-in daemon for the local facts, and a steady clock the test moves.

#include <algorithm>
#include <filesystem>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "SetupTesting.h"
#include "StandInDaemon.h"
#include "changes/Snapshot.h"
#include "engine/SystemAdapter.h"
#include "models/LiveOnboarding.h"
#include "models/OnboardingModel.h"
#include "rules/GuardianLink.h"

namespace quindle::test {
namespace {

using Kind = ProtectState::Kind;
using Words = StandInDaemon::Words;
using Ops = std::vector<std::string>;

// Runs the protect steps of LiveOnboarding one by one and compares the ProtectState each returns,
// the operations the worker got, and what changed in the wizard's and the set-up model's state.
// The fixture scripts both sources of facts: replies() sets what the worker answers, and the
// daemon's handler reads fields that a test changes between calls. Steps are tasks, which finish()
// drives by running the event loop and moving the steady clock. Some steps leave a watcher
// sleeping on that same clock; passWatch() moves it one poll at a time. A returned state is not
// stored in the wizard, so a test that needs it there stores it itself.
const std::string waitingForKim =
    "Waiting for kim@example.org to confirm the administrator password on their page. You can carry on: what you "
    "chose is blocked now, and you stay an administrator until they do.";

class LiveProtectTest : public SetupFixture {
protected:
    // The handler reads management and me afresh at each request, so a test changes the daemon's
    // answer by changing the field, without a new handler.
    LiveProtectTest() {
        steadyClock = &steady;
        socketPath = daemon.path();
        daemon.answer([this](const Words& w) {
            // The whole list of words must match. A request with one word more falls through to
            // the last line and gets an empty success.
            if (w == Words{"snapshot"}) {
                Snapshot snap;
                snap.management = management;
                return Reply{true, snap.json()};
            }
            // The profile is refused, yet the management step still asks for the approval in
            // System Settings. Tests count these requests to see whether a fetch was tried.
            if (w == Words{"mdm-profile"}) return Reply{false, "No profile here."};
            if (w == Words{"setup-status"}) {
                // The text is built before the lock is released at the return, so a daemonMe()
                // from the test cannot change the value halfway through dump().
                std::lock_guard<std::mutex> lock(meLock);
                return Reply{true, Json{{"me", me}}.dump()};
            }
            return Reply{true, ""};
        });
    }
    /// The daemon's cached "me", which a refresh without a session reads.
    void daemonMe(Json value) {
        std::lock_guard<std::mutex> lock(meLock);
        me = std::move(value);
    }

    // Built at the first call and kept for the rest of the test, so what a test sets up before its
    // first step is in place, and a watcher started by one step is still there for the next.
    LiveOnboarding& live() {
        if (!live_) {
            LiveOnboarding::Mac mac;
            mac.setup = &model();
            // Counts the check first, then compares: grantedFrom = 1 grants at the first check,
            // grantedFrom = 4 refuses three and grants the fourth.
            mac.keyboardGranted = [this] { return ++grantChecks >= grantedFrom; };
            mac.openURL = [this](const std::string& url) { opened.push_back(url); };
            mac.requestKeyboard = [this] { ++keyboardRequests; };
            live_ = std::make_unique<LiveOnboarding>(AccountAPI{"https://service.test"}, mac);
            o.onOpenSetup = [this](SetupStep step) { setupSteps.push_back(step); };
        }
        return *live_;
    }

    /// Runs the task to its end: the worker's replies come through the event loop, and each
    /// pause of the steady clock is passed once the task sleeps.
    template <class T>
    T finish(Task<T> task) {
        // Time moves only while the task is unfinished and something sleeps, so a step without
        // pauses leaves the clock alone. A watcher left over from an earlier step also counts as
        // pending and would be moved on with it. This is an EXPECT because a fatal assertion
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(waitFor([&] {
            if (!task.done() && steady.pending() > 0) steady.advance(LiveOnboarding::keyboardPause);
            return task.done();
        }));
        return task.result();
    }
    // Neither helper writes the state it returns into the wizard; stateOf() shows only what a test
    // or a watcher has put there.
    ProtectState protect(ProtectStep step) { return finish(live().protect(step, o)); }
    ProtectState act(ProtectStep step) { return finish(live().act(step, o)); }

    /// Signs the wizard in as ann@example.com, on its scripted sign-in backend.
    void signIn() {
        // The address and the code must both be set before submitCode(). The loop gives the
        // scripted backend up to five seconds of clock time, one at a time, and stops early when
        // the task is done.
        o.setEmail("ann@example.com");
        o.setCode("123456");
        Task<> task = o.submitCode();
        for (int i = 0; i < 5 && !task.done(); ++i) steady.advance(1);
        ASSERT_TRUE(task.done());
    }
    /// Opens the privileged session, as an earlier step would have.
    void connect() {
        // An empty optional means the callback has not come yet, which a plain bool could not tell
        // from a refused session.
        std::optional<bool> ok;
        model().connect([&](bool b) { ok = b; });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        ASSERT_TRUE(*ok);
    }
    /// The operations the worker was sent, without the session's own and the facts' reads.
    Ops workOps() const {
        // The order of sending is kept. "me" is filtered out too, so a test about reading the
        // confirmation has to look at requests() instead.
        Ops ops;
        for (const auto& op : requestOps())
            if (op != "ping" && op != "quit" && op != "status" && op != "accounts" && op != "me") ops.push_back(op);
        return ops;
    }
    // Searches from the newest request back, since requests pile up over a test. With no match it
    // gives a null value, which differs from every request object a test expects.
    Json lastRequest(const std::string& op) const {
        auto all = requests();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->value("op", "") == op) return *it;
        return Json();
    }
    /// Waits until a watcher sleeps, then lets its pause pass.
    bool passWatch(double seconds) {
        // The wait must come first. Time moved before the watcher sleeps would not count towards
        // its pause, and the poll would not come.
        if (!waitFor([&] { return steady.pending() > 0; })) return false;
        steady.advance(seconds);
        return true;
    }

    // The order of these members matters: the sign-in backend takes the clock, and the wizard's
    // model takes both, so they must be declared, and so built, in this order.
    ManualSteadyClock steady;
    ScriptedBackend signInBackend{steady};
    OnboardingModel o{signInBackend, &steady};
    StandInDaemon daemon{(root / "q.sock").string()};
    // Atomic because the daemon's handler reads it while the test may be changing it.
    std::atomic<bool> management = false;
    std::mutex meLock;
    Json me = Json::object();
    // Tests set this back to 0 before a new scenario, as grantedFrom counts from there.
    int grantChecks = 0;
    // Far more checks than a test makes, so the keyboard counts as not granted until a test lowers
    // it.
    int grantedFrom = 1'000'000;
    int keyboardRequests = 0;
    std::vector<std::string> opened;
    std::vector<SetupStep> setupSteps;

private:
    // Declared last, so it is destroyed first, while the model, the clock and the daemon that its
    // steps use still exist.
    std::unique_ptr<LiveOnboarding> live_;
};

// With the daemon known to be installed, the step is done at once and must not open a privileged
// session for nothing.
TEST_F(LiveProtectTest, InstallAsksForNothingWhenInstalledAndTrustsOnlyTheWorkersOutcome) {
    daemonInstalled = true;
    model().checkInstalled();
    EXPECT_EQ(protect(ProtectStep::install), ProtectState::done("Quindle is installed."));
    EXPECT_EQ(dialogs(), "") << "no administrator dialog";
    EXPECT_TRUE(requests().empty());
}

// The step ends at the dialog: the sentence names the cancelling, and the worker is sent nothing.
TEST_F(LiveProtectTest, ACancelledDialogFailsTheInstall) {
    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    EXPECT_EQ(protect(ProtectStep::install), ProtectState::failed("The administrator dialog was cancelled."));
    EXPECT_TRUE(requests().empty());
}

// Two sources disagree here: the files on disk say installed, the worker says its install failed.
// The step must follow the worker, or a daemon that does not run would be shown as done.
TEST_F(LiveProtectTest, AnInstallWhoseDaemonDidNotComeUpFailsThoughItsFilesAreInPlace) {
    root.write("Applications/quindle.app/Contents/Resources/payload/quindled", "daemon");
    daemonInstalled = true;  // the files were copied
    const std::string launchd = "Installed, but launchd does not hold the daemon's job. Bootstrap failed: 5.";
    replies({{"install", Json{{"ok", false}, {"text", launchd}}.dump()}});
    EXPECT_EQ(protect(ProtectStep::install), ProtectState::failed(launchd));
    EXPECT_TRUE(model().installed()) << "the files are there";
    EXPECT_EQ(workOps(), (Ops{"install"}));

    // A refusal without a sentence still says the install did not finish.
    model().setInstalled(false);
    // Emptied so that no sentence from the failure above is left to show, which leaves the step
    // its own last resort.
    model().setProblem("");
    // "yes" is text and not the flag true, so the reply counts as a refusal, and it brings no text
    // either.
    replies({{"install", R"({"ok":"yes"})"}});
    daemonInstalled = false;
    EXPECT_EQ(protect(ProtectStep::install), ProtectState::failed("Installing didn't finish. Try again."));
}

TEST_F(LiveProtectTest, TheHoldIsSetBeforeEveryStep) {
    struct Case {
        const char* what;
        OnboardingModel::GuardianChoice choice;
        std::string accountGuardian;
        bool held;
    };
    // Either sign of the service is enough: the choice made in the wizard, or the service's own
    // address on the account. The last case shows that an address on the account does not hold by
    // itself.
    const std::vector<Case> cases = {
        {"a person", OnboardingModel::GuardianChoice::person, "", false},
        {"the service chosen", OnboardingModel::GuardianChoice::quindle, "", true},
        {"the account's Zorivode is the service", OnboardingModel::GuardianChoice::person,
         std::string(escrowGuardianEmail), true},
        {"the account's Zorivode is a person", OnboardingModel::GuardianChoice::person, "kim@example.org", false},
    };
    for (const auto& c : cases) {
        o.setGuardianChoice(c.choice);
        o.setInfo(AccountInfo{c.accountGuardian, {}});
        // Starts from the opposite of what is expected, so a step that leaves the hold untouched
        // fails in every case.
        model().hold().held = !c.held;
        protect(ProtectStep::fileVault);
        EXPECT_EQ(model().hold().held, c.held) << c.what;
    }
}

// The step needs a signed-in wizard. It sends the session's token to the worker, then takes over
// the address in the reply if there is a usable one.
TEST_F(LiveProtectTest, TheAccountStepJoinsWithTheSessionAndTakesTheAccountsZorivode) {
    EXPECT_EQ(protect(ProtectStep::account), ProtectState::failed("Sign in first."));
    EXPECT_TRUE(requests().empty()) << "nothing is sent without a session";

    signIn();
    // A known address is stored first, so the empty one in the reply would be seen if it overwrote
    // it.
    o.setInfo(AccountInfo{"old@example.org", {}});
    replies({{"joinAccount", R"({"ok":true,"text":"This Mac is on your account.","guardianEmail":""})"}});
    EXPECT_EQ(protect(ProtectStep::account), ProtectState::done("This Mac is on ann@example.com."));
    // The whole request is compared, so a missing field or an extra one fails the test. The token
    // "t" is the one the scripted sign-in gave.
    EXPECT_EQ(lastRequest("joinAccount"),
              (Json{{"op", "joinAccount"}, {"token", "t"}, {"email", "ann@example.com"}, {"name", o.personName()}}));
    EXPECT_EQ(o.info().guardianEmail, "old@example.org") << "an empty address changes nothing";

    replies({{"joinAccount", R"({"ok":true,"text":"x","guardianEmail":"kim@example.org"})"}});
    protect(ProtectStep::account);
    EXPECT_EQ(o.info().guardianEmail, "kim@example.org");
    EXPECT_TRUE(o.returning());

    // The join itself succeeded, so the step is done; the number 7 is passed over and the address
    // from the reply before stays.
    replies({{"joinAccount", R"({"ok":true,"guardianEmail":7})"}});
    EXPECT_EQ(protect(ProtectStep::account).kind, Kind::done);
    EXPECT_EQ(o.info().guardianEmail, "kim@example.org") << "a wrong-typed address is none";
}

TEST_F(LiveProtectTest, RulesAndTheZorivodeSayWhatTheWorkerDid) {
    replies({{"applyStarter", R"({"ok":true,"text":"Two sets made."})"}});
    EXPECT_EQ(protect(ProtectStep::rules), ProtectState::done("Two sets made."));
    EXPECT_EQ(lastRequest("applyStarter")["choice"], o.choiceJSON(false));

    // An account that already has a set, here "social", changes two things: the request carries
    // choiceJSON(true), and the step says its own sentence about the account's rules instead of
    // the worker's text.
    o.setInfo(AccountInfo{"", {"social"}});
    EXPECT_EQ(protect(ProtectStep::rules),
              ProtectState::done("Your account's rules come to this Mac within a minute."));
    EXPECT_EQ(lastRequest("applyStarter")["choice"], o.choiceJSON(true));
    o.setInfo({});

    o.setGuardianChoice(OnboardingModel::GuardianChoice::quindle);
    // Requests of the earlier steps are still in the list. Taking what follows this count leaves
    // this step's own, which must be "escrow" alone, without a nameGuardian.
    const size_t before = workOps().size();
    EXPECT_EQ(protect(ProtectStep::guardian), ProtectState::done("Quindle holds the keys."));
    const Ops ops = workOps();
    EXPECT_EQ(Ops(ops.begin() + static_cast<long>(before), ops.end()), (Ops{"escrow"}));
    EXPECT_EQ(lastRequest("escrow"), (Json{{"op", "escrow"}}));

    o.setGuardianChoice(OnboardingModel::GuardianChoice::person);
    o.setGuardianEmail("kim@example.org");
    struct Case {
        std::string reply;
        ProtectState state;
    };
    // Two readings are checked. Only the text "accepted" counts as accepted; "invited", a missing
    // status or a list all give the invitation sentence. And "ok" must be the flag true: a missing
    // one or the number 1 is a refusal, which shows the reply's text.
    const std::vector<Case> cases = {
        {R"({"ok":true,"guardianStatus":"accepted"})", ProtectState::done("kim@example.org looks after this Mac.")},
        {R"({"ok":true,"guardianStatus":"invited"})", ProtectState::done("Invitation sent to kim@example.org.")},
        {R"({"ok":true})", ProtectState::done("Invitation sent to kim@example.org.")},
        {R"({"ok":true,"guardianStatus":["accepted"]})", ProtectState::done("Invitation sent to kim@example.org.")},
        {R"({"ok":false,"text":"The service said no."})", ProtectState::failed("The service said no.")},
        {R"({"text":"No ok at all."})", ProtectState::failed("No ok at all.")},
        {R"({"ok":1,"text":"Not a flag."})", ProtectState::failed("Not a flag.")},
    };
    for (const auto& c : cases) {
        replies({{"nameGuardian", c.reply}});
        EXPECT_EQ(protect(ProtectStep::guardian), c.state) << c.reply;
        EXPECT_EQ(lastRequest("nameGuardian"), (Json{{"op", "nameGuardian"}, {"email", "kim@example.org"}}));
    }

    // A refusal without a text of its own says the set-up model's problem.
    replies({{"escrow", R"({"ok":false,"text":5})"}});
    o.setGuardianChoice(OnboardingModel::GuardianChoice::quindle);
    const ProtectState refused = protect(ProtectStep::guardian);
    EXPECT_EQ(refused, ProtectState::failed(model().problem()));
}

TEST_F(LiveProtectTest, TheZorivodeAccountWaitsForAFormerOneAndInPersonKeepsItsPasswordInTheWizard) {
    // The marker is an absolute path. Without its leading slash it lands below the test root;
    // joined with the slash it would replace the root. The line break after "old" must not show up
    // in the sentence.
    root.write(std::string(Leaving::guardianMarker).substr(1), "old\n");
    EXPECT_EQ(protect(ProtectStep::guardianAccount),
              ProtectState::needsYou("The old Zorivode account 'old' is still on this Mac. Remove it in Setup, then "
                                     "come back with Try again.",
                                     "Open Setup"));
    EXPECT_TRUE(workOps().empty()) << "nothing is made";
    // The step refuses as long as the marker exists, so it has to go before the cases below can
    // make an account.
    std::filesystem::remove(root / std::string(Leaving::guardianMarker).substr(1));

    // Standalone is what puts inPerson into the request and keeps the password from the reply in
    // the wizard, to be shown on this Mac.
    o.setStandalone(true);
    replies({{"createGuardian", R"({"ok":true,"text":"Created.","password":"copper meadow bridge falcon fig quill"})"}});
    EXPECT_EQ(protect(ProtectStep::guardianAccount),
              ProtectState::done("Made. Its password is ready to show your Zorivode."));
    EXPECT_EQ(lastRequest("createGuardian"), (Json{{"op", "createGuardian"}, {"inPerson", true}}));
    EXPECT_EQ(o.guardianSecret(), "copper meadow bridge falcon fig quill");
    EXPECT_FALSE(model().secrets().card.has_value()) << "not on the set-up window's card";

    // Success without a usable password is a failure here, since nobody could then show it. One
    // reply has none, the other a number.
    for (const std::string reply : {R"({"ok":true,"text":"Created."})", R"({"ok":true,"password":42})"}) {
        // The success above left a password in the wizard. Cleared first, so the check below tells
        // whether this reply put one there; the part after the loop relies on it too.
        o.setGuardianSecret(std::nullopt);
        replies({{"createGuardian", reply}});
        EXPECT_EQ(protect(ProtectStep::guardianAccount),
                  ProtectState::failed("macOS made the account but gave no password. Try again in Setup."))
            << reply;
        EXPECT_FALSE(o.guardianSecret().has_value());
    }

    // Not in person: the password goes to the Zorivode's page and the wizard holds none.
    o.setStandalone(false);
    o.setGuardianEmail("kim@example.org");
    replies({{"createGuardian", R"({"ok":true,"text":"Created.","password":"not for the wizard"})"}});
    EXPECT_EQ(protect(ProtectStep::guardianAccount),
              ProtectState::done("Made. Its password is ready for kim@example.org on their page."));
    EXPECT_EQ(lastRequest("createGuardian"), (Json{{"op", "createGuardian"}}));
    EXPECT_FALSE(o.guardianSecret().has_value());
    // The typed address is still kim's, but with the service chosen the sentence must not name it.
    o.setGuardianChoice(OnboardingModel::GuardianChoice::quindle);
    EXPECT_EQ(protect(ProtectStep::guardianAccount),
              ProtectState::done("Made. Its password is kept for your Zorivode."));
}

// With a session open, the confirmation is read from the worker's "me" and not from the daemon's
// cached one.
TEST_F(LiveProtectTest, TheConfirmationIsDoneAtOnceForTheServiceAndEndsTheSessionOnlyForAStandardUser) {
    o.setGuardianChoice(OnboardingModel::GuardianChoice::quindle);
    EXPECT_EQ(protect(ProtectStep::guardianConfirms),
              ProtectState::done("Quindle holds the administrator password. You're a standard user now."));
    EXPECT_TRUE(requests().empty()) << "no call";

    o.setGuardianChoice(OnboardingModel::GuardianChoice::person);
    replies({{"me", R"({"ok":true,"confirmed":["recoveryKey","password"]})"}});
    for (bool admin : {true, false}) {
        // Set before connect(). An administrator may still need the session for later steps, so it
        // stays open for one and is closed for a standard user.
        personIsAdmin = admin;
        connect();
        // Raised beforehand, so finding it down afterwards shows that a confirmed step does not
        // leave it up.
        model().hold().held = true;
        EXPECT_EQ(protect(ProtectStep::guardianConfirms),
                  ProtectState::done("Confirmed. You're a standard user now."));
        EXPECT_FALSE(model().hold().held);
        EXPECT_EQ(model().hasSession(), admin) << "the session ends only for a standard user";
    }
    EXPECT_EQ(steady.pending(), 0u) << "no watcher";
}

TEST_F(LiveProtectTest, UnconfirmedTheStepWaitsAndItsWatcherFinishesIt) {
    // The text holds the word "password", but only a list counts, so this must read as
    // unconfirmed.
    daemonMe(Json{{"confirmed", "password"}});  // not a list
    o.setInfo(AccountInfo{"kim@example.org", {}});
    EXPECT_EQ(protect(ProtectStep::guardianConfirms), ProtectState::needsYou(waitingForKim, "My Zorivode is here"));
    // Stored by hand, as the wizard would do with the returned state, so the polls below can show
    // that they leave it alone.
    o.setState(ProtectStep::guardianConfirms, ProtectState::needsYou(waitingForKim, "My Zorivode is here"));

    // Two polls see nothing; the third sees the confirmation.
    for (int poll = 0; poll < 2; ++poll) {
        ASSERT_TRUE(passWatch(10));
        // The watcher sleeps again only when its poll is over. Without this wait the state would
        // be read before the poll had a chance to change it.
        ASSERT_TRUE(waitFor([&] { return steady.pending() > 0; }));
        EXPECT_EQ(o.stateOf(ProtectStep::guardianConfirms).kind, Kind::needsYou);
    }
    daemonMe(Json{{"confirmed", {"recoveryKey", "password"}}});
    ASSERT_TRUE(passWatch(10));
    ASSERT_TRUE(waitFor([&] { return o.stateOf(ProtectStep::guardianConfirms).kind == Kind::done; }));
    EXPECT_EQ(o.stateOf(ProtectStep::guardianConfirms), ProtectState::done("Confirmed. You're a standard user now."));
    EXPECT_EQ(steady.pending(), 0u) << "the watcher has ended";

    // The waiting sentence names the typed address, else the account's, else "your Zorivode".
    const std::string tail =
        " to confirm the administrator password on their page. You can carry on: what you chose is blocked now, and "
        "you stay an administrator until they do.";
    daemonMe(Json::object());
    o.setGuardianEmail("lee@example.org");
    EXPECT_EQ(act(ProtectStep::guardianConfirms).text, "Waiting for lee@example.org" + tail);
    o.setGuardianEmail("");
    o.setInfo({});
    EXPECT_EQ(act(ProtectStep::guardianConfirms).text, "Waiting for your Zorivode" + tail);
    EXPECT_EQ(setupSteps, (std::vector<SetupStep>{SetupStep::guardianAccount, SetupStep::guardianAccount}));
}

TEST_F(LiveProtectTest, TheConfirmationWatcherStopsAfterItsLastPoll) {
    // "password" is in the list, but the 5 beside it spoils the whole list, so the step stays
    // unconfirmed and every poll finds nothing.
    daemonMe(Json{{"confirmed", {"password", 5}}});  // not a list of texts
    EXPECT_EQ(protect(ProtectStep::guardianConfirms).kind, Kind::needsYou);
    // 360 polls of 10 seconds make one hour of clock time.
    for (int poll = 1; poll <= 360; ++poll) ASSERT_TRUE(passWatch(10)) << poll;
    // The step's own first read and the 360 polls make 361 requests.
    ASSERT_TRUE(waitFor([&] { return daemon.requests("setup-status").size() == 361; }));
    // Gives the event loop a moment, in which a watcher that wanted to go on would fall asleep
    // again and be counted below.
    QTest::qWait(50);
    EXPECT_EQ(steady.pending(), 0u) << "no 361st poll";
    EXPECT_EQ(o.stateOf(ProtectStep::guardianConfirms).kind, Kind::waiting) << "nothing was written";
}

TEST_F(LiveProtectTest, TheKeyboardStepAndItsAction) {
    // Granted at the first check, so the step is done without asking macOS for the permission.
    grantedFrom = 1;
    EXPECT_EQ(protect(ProtectStep::keyboard), ProtectState::done("On."));
    EXPECT_EQ(keyboardRequests, 0);

    grantChecks = 0;
    grantedFrom = 1'000'000;
    EXPECT_EQ(protect(ProtectStep::keyboard),
              ProtectState::needsYou("Turn on Quindle under Input Monitoring, so breaks know when you're at your Mac.",
                                     "Open System Settings"));
    EXPECT_EQ(keyboardRequests, 1);

    // The grant shows on the third poll.
    grantChecks = 0;
    // One check comes at once and fails, then one follows each pause of 2 seconds. The fourth
    // check, after the third pause, succeeds: 6 seconds in all.
    grantedFrom = 4;
    const double start = steady.now();
    EXPECT_EQ(act(ProtectStep::keyboard), ProtectState::done("On."));
    EXPECT_EQ(steady.now() - start, 6);
    EXPECT_EQ(opened, (std::vector<std::string>{
                          "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent"}));

    // Never: 60 polls, the last one without a check.
    grantChecks = 0;
    grantedFrom = 1'000'000;
    const double later = steady.now();
    EXPECT_EQ(act(ProtectStep::keyboard),
              ProtectState::needsYou("Turn on Quindle under Input Monitoring, then come back.", "Open System Settings"));
    // 60 pauses of 2 seconds each. After the last pause the step gives up without looking again.
    EXPECT_EQ(steady.now() - later, 120);
    EXPECT_EQ(grantChecks, 60) << "one at once, then after each of the first 59 pauses";
}

// Steps that are finished in Setup open it at a page and ask the worker for nothing: browsers
// leads to the chrome page, the former account to the welcome page. The account step has no such
// page, so its action runs the step once more.
TEST_F(LiveProtectTest, ActionsLeaveForSetupOrRunTheStepAgain) {
    const ProtectState inSetup = ProtectState::needsYou("Finish it in Setup.", "Set up");
    EXPECT_EQ(act(ProtectStep::fileVault), inSetup);
    EXPECT_EQ(act(ProtectStep::browsers), inSetup);
    EXPECT_EQ(act(ProtectStep::guardianAccount),
              ProtectState::needsYou("Remove the old Zorivode account in Setup, then come back with Try again.",
                                     "Open Setup"));
    EXPECT_EQ(setupSteps, (std::vector<SetupStep>{SetupStep::fileVault, SetupStep::chrome, SetupStep::welcome}));
    EXPECT_TRUE(requests().empty());

    EXPECT_EQ(act(ProtectStep::account), ProtectState::failed("Sign in first.")) << "a retry of the step";
    EXPECT_EQ(protect(ProtectStep::fileVault),
              ProtectState::needsYou("Turn on FileVault or make a new recovery key, kept for your Zorivode.", "Set up"));
    EXPECT_EQ(protect(ProtectStep::browsers).action, "Set up");
}

TEST_F(LiveProtectTest, ManagementFetchesTheProfileAndItsWatcherSeesItTurnOn) {
    management = true;
    // Already on, so no profile is fetched and there is nothing to approve.
    EXPECT_EQ(protect(ProtectStep::management),
              ProtectState::done("On. Recovery Lock and Quindle's settings are kept in place."));
    EXPECT_TRUE(daemon.requests("mdm-profile").empty());

    management = false;
    EXPECT_EQ(protect(ProtectStep::management),
              ProtectState::needsYou("Approve it in System Settings, under Device Management. It turns on Recovery "
                                     "Lock and keeps Quindle's settings in place.",
                                     "Open System Settings"));
    EXPECT_EQ(daemon.requests("mdm-profile").size(), 1u);
    // This watcher polls every 2 seconds. Its first poll still finds management off and must leave
    // the wizard's state as it was.
    ASSERT_TRUE(passWatch(2));
    ASSERT_TRUE(waitFor([&] { return steady.pending() > 0; }));
    EXPECT_EQ(o.stateOf(ProtectStep::management).kind, Kind::waiting);
    management = true;
    ASSERT_TRUE(passWatch(2));
    ASSERT_TRUE(waitFor([&] { return o.stateOf(ProtectStep::management).kind == Kind::done; }));
    EXPECT_EQ(o.stateOf(ProtectStep::management),
              ProtectState::done("On. Recovery Lock and Quindle's settings are kept in place."));

    management = false;
    EXPECT_EQ(act(ProtectStep::management),
              ProtectState::needsYou("Approve it in System Settings, under Device Management.", "Open System Settings"));
    EXPECT_EQ(daemon.requests("mdm-profile").size(), 2u);
    // The earlier watcher ended when it saw management on, so the one sleeper is the one this
    // action started.
    EXPECT_EQ(steady.pending(), 1u) << "a new watcher";
}

TEST_F(LiveProtectTest, InPersonConfirmationAndANewPassword) {
    replies({{"confirmHere", R"({"ok":true,"text":"Confirmed. You're a standard user now."})"}});
    // The password goes to the worker exactly as typed, spaces included. The sentence shown is the
    // step's own, not the text of the reply.
    EXPECT_EQ(finish(live().confirmHere(" copper  meadow ", o)),
              ProtectState::done("Confirmed at this Mac. You're a standard user now."));
    EXPECT_EQ(lastRequest("confirmHere"), (Json{{"op", "confirmHere"}, {"password", " copper  meadow "}}));

    replies({{"confirmHere", R"({"ok":false,"text":"That isn't the password. Check each word and try again."})"}});
    EXPECT_EQ(finish(live().confirmHere("x", o)),
              ProtectState::failed("That isn't the password. Check each word and try again."));

    replies({{"newGuardianPassword", R"({"ok":true,"text":"","newPassword":"a b c d e f"})"}});
    EXPECT_EQ(finish(live().newPassword(o)), "a b c d e f");
    EXPECT_EQ(lastRequest("newGuardianPassword"), (Json{{"op", "newGuardianPassword"}}));
    // A list is no password, so there is none to show, although the worker said ok.
    replies({{"newGuardianPassword", R"({"ok":true,"newPassword":["a"]})"}});
    EXPECT_EQ(finish(live().newPassword(o)), std::nullopt);
    // A refusal gives no password either, and its text goes to the wizard's problem, since the
    // return value has no room for a reason.
    replies({{"newGuardianPassword", R"({"ok":false,"text":"Your Zorivode gets the password on their page."})"}});
    EXPECT_EQ(finish(live().newPassword(o)), std::nullopt);
    EXPECT_EQ(o.problem(), "Your Zorivode gets the password on their page.");
}

}  // namespace
}  // namespace quindle::test
