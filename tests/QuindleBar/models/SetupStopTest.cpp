// Stopping protection and uninstalling: the words of a "leave" and how its answer shows, which road
// a stop at once takes, the wait for a stop in progress, and where the window stands after a stop
// or an uninstall. The daemon is a stand-in, the worker the scripted one, the clock the test's.

#include <filesystem>

#include <gtest/gtest.h>

#include "SetupTesting.h"
#include "StandInDaemon.h"
#include "changes/Snapshot.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Words = StandInDaemon::Words;

// The daemon's handler reads `snapshot` and `leaveReply` at each request, so a test changes the
// next answer by assigning these members, even after its model exists. `socketPath` differs:
// `options()` copies it into the connection, so it counts only for models made afterwards.
class SetupStopTest : public SetupFixture {
protected:
    SetupStopTest() {
        socketPath = daemon.path();
        personIsAdmin = true;
        daemon.answer([this](const Words& w) {
            if (w == Words{"snapshot"}) return Reply{true, snapshot.json()};
            if (!w.empty() && w[0] == "leave") return leaveReply;
            return Reply{true, ""};
        });
        snapshot.guardianEmail = "zori@example.com";
    }

    // Runs a call that reports back through a callback and waits for that callback; false when
    // patience runs out first. It moves no clock, so a call that sleeps on the way needs
    // `passSleepsUntil` instead.
    bool finish(const std::function<void(std::function<void()>)>& start) {
        bool finished = false;
        start([&] { finished = true; });
        return waitFor([&] { return finished; });
    }
    /// Puts facts on the window that a stop or an uninstall empties.
    void fill(SetupModel& m) {
        m.setMe(Json{{"ok", true}, {"memberStatus", "verified"}});
        m.setStatus(Json{{"ok", true}, {"installed", true}});
        m.setAccounts({SetupModel::AccountInfo{"anna"}});
        m.setSummaryLines({"Protected."});
        m.setWaiting({"Nothing."});
    }
    // Accounts are judged apart because a stop keeps them and an uninstall clears them. The
    // comparison is exact: with `accountsToo` false, an empty account list gives false as well.
    static bool emptied(const SetupModel& m, bool accountsToo) {
        return m.me().empty() && m.status().empty() && m.summaryLines().empty() && m.waiting().empty() &&
               m.accounts().empty() == accountsToo;
    }
    /// A stop at once that runs to its end; how many 2-s looks it waited.
    int stopNow(SetupModel& m) {
        bool finished = false;
        m.stopNow([&] { finished = true; });
        // Only sleeps of `stopLook` seconds are passed, so other watches stay asleep. A stop that
        // is refused calls back without sleeping and gives 0.
        const int looks = passSleepsUntil(SetupModel::stopLook, [&] { return finished; });
        EXPECT_TRUE(finished);
        return looks;
    }

    // This and `leaveReply` are declared before `daemon`, so they are destroyed after it and
    // outlive the handler that reads them.
    Snapshot snapshot;
    Reply leaveReply{true, "Quindle stops protecting this Mac at 18:00."};
    StandInDaemon daemon{(root / "q.sock").string()};
};

TEST_F(SetupStopTest, ALeaveSendsItsWordsAndShowsTheAnswer) {
    struct Case {
        bool cancel, uninstall;
        Words words;
    };
    // Cancel outranks uninstall: with both set, the words are still "leave", "cancel".
    const Case cases[] = {
        {false, false, {"leave"}},
        {false, true, {"leave", "uninstall"}},
        {true, false, {"leave", "cancel"}},
        {true, true, {"leave", "cancel"}},
    };
    for (const auto& c : cases) {
        // Set anew for each case, so the empty problem checked after the loop shows that an
        // accepted leave clears an old one.
        model().setProblem("Earlier.");
        ASSERT_TRUE(finish([&](auto done) { model().leave(c.cancel, c.uninstall, done); }));
        EXPECT_EQ(daemon.requests("leave").back(), c.words);
    }
    EXPECT_EQ(model().notice(), "Quindle stops protecting this Mac at 18:00.");
    EXPECT_EQ(model().problem(), "");
    // The address comes only from the daemon's snapshot, so seeing it here means a snapshot was
    // read.
    EXPECT_EQ(model().local().guardianEmail, "zori@example.com") << "the facts are loaded again";

    // A refusal goes to the problem and clears the notice that the accepted leaves left behind.
    leaveReply = Reply{false, "Not while admin is on. Turn admin off first."};
    ASSERT_TRUE(finish([&](auto done) { model().leave(false, false, done); }));
    EXPECT_EQ(model().problem(), "Not while admin is on. Turn admin off first.");
    EXPECT_EQ(model().notice(), "");

    // Without a daemon the earlier notice stays.
    socketPath = (root / "nobody.sock").string();
    // The shared model took its connection when it was first made; only a new one picks up the
    // changed `socketPath`.
    SetupModel m(options());
    m.setNotice("Earlier news.");
    ASSERT_TRUE(finish([&](auto done) { m.leave(true, false, done); }));
    EXPECT_EQ(m.problem(), "Quindle didn't respond.");
    EXPECT_EQ(m.notice(), "Earlier news.");
    EXPECT_FALSE(m.busy()) << "a leave never touches busy";
}

// With the status "accepted" the stop goes through the worker and sends the daemon no "leave";
// with "invited" or none it is one "leave" to the daemon. After success the marker file decides
// the step: welcome when it exists, you when it doesn't. A refusal on either road stays on
// guardian, and so does a worker's reply that lacks "ok".
TEST_F(SetupStopTest, AStopAtOnceTakesTheRoadOfTheZorivodesStatus) {
    struct Case {
        const char* status;
        bool leftGuardian;
        Reply daemonSays;
        const char* workerSays;  ///< empty: the worker's default
        bool worker;
        Step after;
        const char* problem;
    };
    const Case cases[] = {
        {"invited", false, {true, "Stopped."}, "", false, Step::you, ""},
        {"", true, {true, "Stopped."}, "", false, Step::welcome, ""},
        {"invited", false,
         {false, "Your new Zorivode hasn't accepted yet. Stopping needs your Zorivode's password until they do."}, "",
         false, Step::guardian,
         "Your new Zorivode hasn't accepted yet. Stopping needs your Zorivode's password until they do."},
        {"accepted", false, {true, ""}, R"({"ok":true,"text":"Quindle stopped protecting this Mac."})", true,
         Step::you, ""},
        {"accepted", true, {true, ""}, "", true, Step::welcome, ""},
        {"accepted", false, {true, ""},
         R"({"ok":false,"text":"Quindle isn't running, so it can't stop protecting this Mac. Uninstall Quindle instead."})",
         true, Step::guardian,
         "Quindle isn't running, so it can't stop protecting this Mac. Uninstall Quindle instead."},
        {"accepted", false, {true, ""}, R"({"text":"No ok."})", true, Step::guardian, "No ok."},
    };
    const std::string marker = "Library/Application Support/quindle/left-guardian";
    for (const auto& c : cases) {
        const std::string name = std::string(c.status) + " " + c.daemonSays.text + c.workerSays;
        // All cases share one root, so a marker written by an earlier case has to be removed
        // again.
        if (c.leftGuardian) root.write(marker, "zori-admin\n");
        else std::filesystem::remove(root / marker);
        leaveReply = c.daemonSays;
        replies({{"stopNow", c.workerSays}});
        // Emptied so that `requestOps()` tells of this case alone. The daemon's list keeps
        // growing, hence the count taken before the stop.
        root.write("setup-worker/requests", "");
        const size_t leavesBefore = daemon.requests("leave").size();

        SetupModel m(options());
        SetupModel::Local local;
        local.guardianStatus = c.status;
        m.setLocal(local);
        m.setStep(Step::guardian);
        fill(m);
        // Each case starts on guardian and only a refusal leaves it there, so the expected step
        // also tells whether the stop succeeded.
        const bool stopped = c.after != Step::guardian;
        std::vector<bool> shown;
        QObject::connect(&m, &SetupModel::stoppingShownChanged, [&] { shown.push_back(m.stoppingShown()); });
        // The snapshot reports no stop in progress, so a successful stop ends at its first look,
        // two seconds on; a refused one never starts to wait.
        EXPECT_EQ(stopNow(m), stopped ? 1 : 0) << name;

        // Exactly one showing and one hiding, after a refusal too; a repeated signal would
        // lengthen the list and fail.
        EXPECT_EQ(shown, (std::vector<bool>{true, false})) << name;
        EXPECT_EQ(daemon.requests("leave").size() - leavesBefore, c.worker ? 0u : 1u) << name;
        // The size is checked first because on the daemon's road the log may be empty, and
        // `back()` needs an element.
        EXPECT_EQ(requestOps().size() > 0 && requestOps().back() == "stopNow", c.worker) << name;
        EXPECT_EQ(m.step(), c.after) << name;
        EXPECT_EQ(m.problem(), c.problem) << name;
        EXPECT_EQ(emptied(m, false), stopped) << name;
    }
}

TEST_F(SetupStopTest, AStopAtOnceThatNoDaemonAnsweredStopsNothing) {
    socketPath = (root / "nobody.sock").string();
    SetupModel m(options());
    m.setStep(Step::guardian);
    fill(m);
    // Without an answer there is nothing to wait for, so no look is taken.
    EXPECT_EQ(stopNow(m), 0);
    EXPECT_FALSE(m.stoppingShown());
    EXPECT_EQ(m.step(), Step::guardian);
    EXPECT_EQ(m.problem(), "Quindle didn't respond.");
    EXPECT_FALSE(emptied(m, false)) << "the facts stay";
}

TEST_F(SetupStopTest, TheWaitLooksEveryTwoSecondsForAtMostFiveMinutes) {
    // No stop under way: one look, two seconds on.
    SetupModel m(options());
    bool finished = false;
    m.waitForStop([&] { finished = true; });
    // The wait sleeps before its first look, so it can't finish within the call itself.
    EXPECT_FALSE(finished);
    EXPECT_EQ(passSleepsUntil(2, [&] { return finished; }), 1);

    // A stop that never ends is waited for 300 s.
    snapshot.stopping = true;
    finished = false;
    const Date began = clock->now();
    m.waitForStop([&] { finished = true; });
    // 300 s at 2 s a look makes 150 looks.
    EXPECT_EQ(passSleepsUntil(2, [&] { return finished; }), 150);
    ASSERT_TRUE(finished);
    EXPECT_EQ(clock->now().secondsSince1970 - began.secondsSince1970, 300);
    // The callback also comes when time runs out, so it alone doesn't prove that the stop ended;
    // `stopping` still tells.
    EXPECT_TRUE(m.local().stopping);
}

// The facts are emptied even when the uninstall fails; only the step depends on the reply.
TEST_F(SetupStopTest, AnUninstallEmptiesTheFactsAndMovesOnlyWhenItWorked) {
    bundlePath = (root / "Applications/quindle.app").string();
    struct Case {
        const char* reply;
        bool payload;
        Step after;
    };
    const Case cases[] = {
        {R"({"ok":false,"text":"The uninstall script failed."})", true, Step::maintenance},
        {R"({"ok":true,"text":"Quindle is uninstalled."})", true, Step::welcome},
        {R"({"ok":true})", false, Step::welcome},
    };
    for (const auto& c : cases) {
        // Clears the payload of the case before, so that the last case really has none.
        std::filesystem::remove_all(root / "Applications");
        if (c.payload) root.write("Applications/quindle.app/Contents/Resources/payload/quindled", "daemon");
        replies({{"uninstall", c.reply}});
        root.write("setup-worker/requests", "");
        daemonInstalled = true;
        SetupModel m(options());
        m.setInstalled(true);
        m.setStep(Step::maintenance);
        fill(m);
        // Set between making the model and uninstalling, because `checkInstalled` reads it
        // whenever asked. It plays what the uninstall leaves behind: "ok" false keeps the daemon
        // installed, true removes it.
        daemonInstalled = Json::parse(c.reply)["ok"] == false;
        ASSERT_TRUE(finish([&](auto done) { m.uninstall(done); })) << c.reply;
        // The payload path is sent without the sandbox's root in front, and as an empty string
        // when the bundle holds none.
        EXPECT_EQ(requests().back(),
                  (Json{{"op", "uninstall"},
                        {"payload", c.payload ? "/Applications/quindle.app/Contents/Resources/payload" : ""}}))
            << c.reply;
        EXPECT_TRUE(emptied(m, true)) << c.reply;
        EXPECT_EQ(m.step(), c.after) << c.reply;
        // The model was told it is installed, so false after a success can only come from asking
        // again.
        EXPECT_EQ(m.installed(), daemonInstalled) << "checked again: " << c.reply;
    }
}

}  // namespace
}  // namespace quindle::test
