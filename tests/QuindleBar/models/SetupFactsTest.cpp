// The set-up model's facts: the local facts gathered without administrator rights (the tool's
// version, the daemon's snapshot, the probes, the former Zorivode's marker), the privileged facts
// from the worker or the daemon's cached copy with its "pending" answers, and what each step page
// loads. A stand-in daemon answers on the test's own socket; the worker is the scripted one.

#include <filesystem>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "SetupTesting.h"
#include "SimulatedMac.h"
#include "StandInDaemon.h"
// The engine's header brings Week::slots(), which Qt's keyword would otherwise take.
#undef slots
#include "InputMonitoring.h"
#include "Patience.h"
#include "changes/Snapshot.h"
#include "engine/Engine.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Words = StandInDaemon::Words;

// Checks how SetupModel gathers its facts from three places: the probes and files of the Mac, the
// daemon's socket, and the worker of an open session. A test scripts the answers, starts a load,
// waits for its callback and then reads the model. Pauses do not run out by themselves: each one
// the model asks for lands in sleeps with its callback, and passPause() moves the clock and runs
// it. A test that expects pauses therefore has to let them through before it waits for the end.
class SetupFactsTest : public SetupFixture {
protected:
    // The daemon member below is already built when this body runs, so its path can be handed to
    // the fixture, from which options() makes the models.
    SetupFactsTest() { socketPath = daemon.path(); }

    /// Runs one operation that takes a `done` and waits for it.
    bool finish(const std::function<void(std::function<void()>)>& start, int ms = test::patienceMs) {
        // False means that the callback did not come within ms, so callers assert on the result.
        bool finished = false;
        start([&] { finished = true; });
        return waitFor([&] { return finished; }, ms);
    }
    bool loadLocal() {
        return finish([&](auto done) { model().loadLocal(done); });
    }
    /// The installed tool: a script that prints `output`.
    void tool(const std::string& output) {
        // The output stands between single quotes in the script and so must not hold one itself.
        // Passing it through %s keeps percent signs and backslashes in it from being read as a
        // format.
        root.write("usr/local/bin/quindle", "#!/bin/sh\nprintf '%s' '" + output + "'\n");
        std::filesystem::permissions(root / "usr/local/bin/quindle", std::filesystem::perms::owner_all);
    }
    /// Opens the worker's session and waits for it.
    bool open() {
        // The optional tells "no answer yet" from "answered no"; a session that never answers
        // counts as not opened.
        std::optional<bool> ok;
        model().connect([&](bool b) { ok = b; });
        EXPECT_TRUE(waitFor([&] { return ok.has_value(); }));
        return ok.value_or(false);
    }
    /// The first words of the daemon's requests, each once, in order.
    std::vector<std::string> asked() const {
        // Repeats are dropped so that a command asked several times shows once, while the order in
        // which the commands first came is kept.
        std::vector<std::string> firsts;
        for (const auto& words : daemon.requests())
            if (!words.empty() && std::find(firsts.begin(), firsts.end(), words[0]) == firsts.end())
                firsts.push_back(words[0]);
        return firsts;
    }
    /// Waits for one pause and lets it pass; its length, or 0 when none came.
    double passPause() {
        if (!waitFor([&] { return !sleeps.empty(); }, test::patienceMs)) return 0;
        // The list is emptied before the callback runs, because the callback may ask for the next
        // pause at once, and that one has to be there for the next call. More than one entry would
        // mean that two waits overlap.
        auto due = std::exchange(sleeps, {});
        EXPECT_EQ(due.size(), 1u);
        // The clock moves first, so that code which reads the time inside the callback finds the
        // pause already over.
        clock->advance(due[0].first);
        due[0].second();
        return due[0].first;
    }
    int dialogCount() const {
        // The log gets one line for each dialog shown, so its line breaks are the count.
        const std::string log = dialogs();
        return static_cast<int>(std::count(log.begin(), log.end(), '\n'));
    }

    // root belongs to the base class and so exists before this path is formed from it.
    StandInDaemon daemon{(root / "q.sock").string()};
};

TEST_F(SetupFactsTest, TheToolsFirstLineIsItsVersion) {
    struct Case {
        std::optional<std::string> output;
        std::string version;
    };
    // Leading blank lines and the space around the first line with text are dropped, so
    // "\n\n0.3.1" gives 0.3.1. Two or three groups of digits pass as a version. A leading v, a
    // fourth group or a trailing word do not, and such a tool is called "before 0.2", as is one
    // that prints nothing. A tool that is not there gives an empty text instead, which keeps the
    // two states apart.
    const Case cases[] = {
        {"0.9.59\nQuindle daemon 0.9.59\n", "0.9.59"}, {"  1.2\t\n", "1.2"}, {"\n\n0.3.1", "0.3.1"},
        {"v1\n", "before 0.2"}, {"1.2.3.4", "before 0.2"}, {"", "before 0.2"}, {"0.9.59 beta", "before 0.2"},
        {std::nullopt, ""},
    };
    for (const auto& c : cases) {
        if (c.output) tool(*c.output);
        else std::filesystem::remove(root / "usr/local/bin/quindle");
        // The same model loads again for each case, so a new result has to replace the last one;
        // the final case shows the version emptied again.
        ASSERT_TRUE(loadLocal());
        EXPECT_EQ(model().local().version, c.version) << c.output.value_or("no tool");
    }
}

TEST_F(SetupFactsTest, ADaemonWithoutASnapshotStillRuns) {
    std::string snapshot;
    bool statusOk = true;
    // An empty snapshot stands for a daemon that refuses the command; any other text is sent as an
    // accepted reply, however little sense it makes.
    daemon.answer([&](const Words& w) {
        if (w == Words{"snapshot"}) return Reply{!snapshot.empty(), snapshot.empty() ? "could not encode" : snapshot};
        if (w == Words{"status"}) return Reply{statusOk, "Protected."};
        return Reply{false, "unknown"};
    });
    checks->answers.fullName = "Anna Adams";
    checks->answers.safari = {true, true, false};
    checks->answers.chrome = true;
    checks->answers.profile = LocalChecks::Profile::outOfDate;

    // Fields not set here are expected at their defaults, so comparing the whole struct also shows
    // that an unreadable snapshot leaves no facts about the member behind.
    SetupModel::Local expected;
    expected.running = true;
    expected.fullName = "Anna Adams";
    expected.safariSeen = expected.safariFull = true;
    expected.safariPrivate = false;
    // A profile that is out of date still counts as present.
    expected.chromeSeen = expected.chromeApp = expected.chromeProfile = true;
    // One refusal and three accepted replies: JSON cut short, an array where an object is needed,
    // and a byte that is not UTF-8. In all four the answer to status decides whether the daemon
    // runs, and the probes still fill their own fields.
    for (const std::string& garbled : {std::string(), std::string("{\"now\":"), std::string("[]"), std::string("\xff")}) {
        snapshot = garbled;
        ASSERT_TRUE(loadLocal());
        EXPECT_EQ(model().local(), expected) << garbled;
    }
    statusOk = false;
    ASSERT_TRUE(loadLocal());
    expected.running = false;
    EXPECT_EQ(model().local(), expected) << "refused both";
}

TEST_F(SetupFactsTest, TheSnapshotSaysWhereTheMemberAndTheZorivodeStand) {
    Snapshot snap;
    // snap is captured by reference, so a case changes the daemon's next answer just by changing
    // snap.
    daemon.answer([&](const Words& w) {
        if (w == Words{"snapshot"}) return Reply{true, snap.json()};
        return Reply{false, "unknown"};
    });
    // Taken from the engine itself, so the wording compared here cannot drift away from the
    // engine's own.
    const std::string pendingLine(Engine::inPersonPasswordLine);
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> set;
        std::function<bool(const SetupModel::Local&)> holds;
    };
    // The member's status is derived. The waiting line about the address gives "unverified" even
    // with no address known, an address without that line gives "verified", and neither gives an
    // empty status. The password line has to match as a whole: other lines may stand beside it,
    // but a longer line that contains it does not count. A snapshot that names nobody means not
    // set up, except while the daemon is stopping. guardianOnly needs its own flag and the one
    // that says it is available.
    const Case cases[] = {
        {"an unconfirmed address without an address",
         [](Snapshot& s) { s.waiting = {"Confirm your email address in Setup."}; },
         [](const auto& l) { return l.memberStatus == "unverified" && l.memberEmail.empty(); }},
        {"an address without that line",
         [](Snapshot& s) { s.memberEmail = "anna@example.com"; },
         [](const auto& l) { return l.memberStatus == "verified" && l.memberEmail == "anna@example.com"; }},
        {"the engine's line exactly",
         [&](Snapshot& s) { s.waiting = {"other", pendingLine}; },
         [](const auto& l) { return l.passwordPending && l.memberStatus.empty(); }},
        {"a longer line holding it",
         [&](Snapshot& s) { s.waiting = {pendingLine + " Ask them."}; },
         [](const auto& l) { return !l.passwordPending; }},
        {"signed out", [](Snapshot&) {}, [](const auto& l) { return l.notSetUp && l.running; }},
        {"signed out while stopping",
         [](Snapshot& s) { s.stopping = true; },
         [](const auto& l) { return !l.notSetUp && l.stopping; }},
        {"Zorivode-only approval, not available",
         [](Snapshot& s) { s.guardianOnly = true; },
         [](const auto& l) { return !l.guardianOnly; }},
        {"Zorivode-only approval",
         [](Snapshot& s) {
             s.guardianOnly = s.guardianOnlyAvailable = true;
             s.guardianEmail = "zori@example.com";
             s.guardianStatus = "accepted";
             s.management = true;
             s.leaveAt = Date::since1970(1'900'000'000);
         },
         [](const auto& l) {
             return l.guardianOnly && !l.notSetUp && l.guardianEmail == "zori@example.com" &&
                    l.guardianStatus == "accepted" && l.management && l.leaveAt == Date::since1970(1'900'000'000);
         }},
    };
    for (const auto& c : cases) {
        // Starts over from an empty snapshot, so no case inherits fields from the one before.
        snap = Snapshot();
        c.set(snap);
        ASSERT_TRUE(loadLocal());
        EXPECT_TRUE(c.holds(model().local())) << c.what;
    }
}

TEST_F(SetupFactsTest, TheFormerZorivodesMarkerNamesTheAccount) {
    const std::string marker = "Library/Application Support/quindle/left-guardian";
    // Space and line ends around the name are dropped, \r\n included. An empty marker and a
    // missing one read alike: no account.
    for (const auto& [content, name] : std::vector<std::pair<std::optional<std::string>, std::string>>{
             {"guard\n", "guard"}, {"  zori \r\n", "zori"}, {"", ""}, {std::nullopt, ""}}) {
        if (content) root.write(marker, *content);
        else std::filesystem::remove(root / marker);
        ASSERT_TRUE(loadLocal());
        EXPECT_EQ(model().leftGuardian(), name) << content.value_or("no marker");
    }
}

TEST_F(SetupFactsTest, PendingAnswersAreAskedAgainAfterAPause) {
    int asks = 0;
    daemon.answer([&](const Words& w) {
        if (w != Words{"setup-status"}) return Reply{false, "unknown"};
        // The first two asks are answered "pending" and the third with the facts, so two pauses
        // lie between three requests.
        if (++asks <= 2) return Reply{true, R"({"ok":true,"pending":true})"};
        return Reply{true, R"({"ok":true,"status":{"installed":true},"accounts":[{"name":"anna","admin":true}],)"
                           R"("me":{"ok":true,"memberStatus":"verified"}})"};
    });
    bool finished = false;
    model().refresh(false, [&] { finished = true; });
    EXPECT_TRUE(model().busy());
    // The second pause is twice the first. passPause() returns 0 when no pause comes, so these
    // lines also fail if the model gives up early.
    EXPECT_EQ(passPause(), 0.4);
    EXPECT_EQ(passPause(), 0.8);
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(asks, 3);
    EXPECT_EQ(model().status(), Json::parse(R"({"installed":true})"));
    // What the reply leaves out falls back to a default: no fullName gives an empty text, no
    // hidden gives false.
    EXPECT_EQ(model().accounts(), (std::vector<SetupModel::AccountInfo>{{"anna", "", true, false, false}}));
    EXPECT_EQ(model().me(), Json::parse(R"({"ok":true,"memberStatus":"verified"})"));
    EXPECT_EQ(model().refreshCount(), 1);
    EXPECT_FALSE(model().busy());
}

TEST_F(SetupFactsTest, EightPendingAnswersGiveUpAfterSixSeconds) {
    daemon.answer([&](const Words&) { return Reply{true, R"({"pending":true})"}; });
    // A value set beforehand tells facts that were left alone from facts that were emptied.
    model().setStatus(Json{{"kept", true}});
    bool finished = false;
    model().refresh(true, [&] { finished = true; });
    std::vector<double> pauses;
    while (!finished) {
        const double pause = passPause();
        // No further pause came within the wait, so either the refresh has ended or it is stuck.
        // The break keeps the loop finite, and the assertion after it tells the two apart.
        if (pause == 0) break;
        pauses.push_back(pause);
    }
    ASSERT_TRUE(waitFor([&] { return finished; }));
    // Eight pauses for eight requests: one follows the last answer too. The sum agrees with a
    // first pause of 0.4 s and seven of 0.8 s, 0.4 + 5.6 = 6.0.
    EXPECT_EQ(pauses.size(), 8u);
    EXPECT_DOUBLE_EQ(std::accumulate(pauses.begin(), pauses.end(), 0.0), 6.0);
    EXPECT_EQ(daemon.requests("setup-status").size(), 8u);
    EXPECT_EQ(model().status(), (Json{{"kept", true}}));
    // The count goes up although nothing was learnt: it tells of refreshes that ended, not of ones
    // that succeeded.
    EXPECT_EQ(model().refreshCount(), 1);
}

TEST_F(SetupFactsTest, AnswersThatSayNothingLeaveTheFacts) {
    std::string answer;
    bool ok = true;
    daemon.answer([&](const Words&) { return Reply{ok, answer}; });
    model().setStatus(Json{{"kept", true}});
    model().setMe(Json{{"kept", true}});
    // "pending" as a text is not the boolean, so that reply is not asked about again. In the
    // account list a single entry of the wrong type drops the whole list, the valid anna included.
    const char* answers[] = {
        "not json", "[1,2]", "{}", R"({"pending":"true"})", R"({"status":[1],"accounts":{"a":1},"me":"x"})",
        R"({"accounts":[{"name":"anna"},7]})", "Only the Quindle menu bar app may ask.",
    };
    int count = 0;
    for (const char* a : answers) {
        answer = a;
        // Of these texts just the last begins with O. It is sent as a refusal, the others as
        // accepted replies with nothing usable in them.
        ok = answer.front() != 'O';
        ASSERT_TRUE(finish([&](auto done) { model().refresh(false, done); })) << a;
        EXPECT_EQ(model().status(), (Json{{"kept", true}})) << a;
        EXPECT_EQ(model().me(), (Json{{"kept", true}})) << a;
        EXPECT_TRUE(model().accounts().empty()) << a;
        EXPECT_EQ(model().refreshCount(), ++count) << a;
        EXPECT_TRUE(sleeps.empty()) << a << ": no pause";
    }
    // No daemon at all.
    socketPath = (root / "nobody.sock").string();
    SetupModel away(options());
    ASSERT_TRUE(finish([&](auto done) { away.refresh(false, done); }));
    EXPECT_EQ(away.refreshCount(), 1);
}

TEST_F(SetupFactsTest, ACancelledLoadWaitsNoMore) {
    daemon.answer([&](const Words&) { return Reply{true, R"({"ok":true,"pending":true})"}; });
    model().setStep(Step::guardian);
    bool finished = false;
    model().load([&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return !sleeps.empty(); }));
    // The first answer has come and its pause is outstanding. Cancelling does not drop that pause;
    // its callback still has to run for the load to go on.
    model().cancelLoad();
    auto due = std::exchange(sleeps, {});
    due[0].second();
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_TRUE(sleeps.empty()) << "the remaining attempts followed without pause";
    // Cancelling takes away the waits and not the attempts: one request before it and seven after
    // it make eight.
    EXPECT_EQ(daemon.requests("setup-status").size(), 8u);
}

TEST_F(SetupFactsTest, TheWorkerFillsTheFactsWhileASessionIsOpen) {
    personIsAdmin = true;
    // The accounts reply says ok:false and its list is taken all the same, so that fact is judged
    // by the shape of the list. The second round below shows that status and me do depend on ok.
    replies({{"status", R"({"ok":true,"guardianExists":true})"},
             {"accounts", R"({"ok":false,"accounts":[{"name":"zori","fullName":"Zori","admin":true,"hidden":true}]})"},
             {"me", R"({"ok":true,"memberStatus":"verified"})"}});
    ASSERT_TRUE(open());
    ASSERT_TRUE(finish([&](auto done) { model().refresh(false, done); }));
    EXPECT_EQ(model().status(), Json::parse(R"({"ok":true,"guardianExists":true})"));
    EXPECT_EQ(model().accounts(), (std::vector<SetupModel::AccountInfo>{{"zori", "Zori", true, true, false}}));
    EXPECT_EQ(model().me(), Json::parse(R"({"ok":true,"memberStatus":"verified"})"));
    EXPECT_EQ(model().refreshCount(), 1);
    EXPECT_TRUE(daemon.requests().empty()) << "the worker answered, not the daemon";

    // Replies that are not ok, or not what they should be, change nothing.
    replies({{"status", R"({"ok":"true","guardianExists":false})"},
             {"accounts", R"({"ok":true,"accounts":"none"})"},
             {"me", R"({"ok":false,"text":"Not now."})"}});
    // The texts "true" and "none" are of the wrong type and so change nothing. The refusal of me
    // leaves the old facts too, but its text reaches problem().
    ASSERT_TRUE(finish([&](auto done) { model().refresh(true, done); }));
    EXPECT_EQ(model().status(), Json::parse(R"({"ok":true,"guardianExists":true})"));
    EXPECT_EQ(model().accounts().size(), 1u);
    EXPECT_EQ(model().me(), Json::parse(R"({"ok":true,"memberStatus":"verified"})"));
    EXPECT_EQ(model().problem(), "Not now.");
    EXPECT_EQ(model().refreshCount(), 2);
}

TEST_F(SetupFactsTest, ARefreshStopsWhenTheWorkerHasGone) {
    // The worker ends by itself during a quiet refresh: no second call, so no dialog unasked.
    ASSERT_TRUE(open());
    // The one dialog belongs to open(); the same count after the refresh shows that no new session
    // was asked for.
    ASSERT_EQ(dialogCount(), 1);
    replies({{"status", "exit"}});
    ASSERT_TRUE(finish([&](auto done) { model().refresh(true, done); }));
    // ping comes from opening the session. The worker goes at status, and accounts and me are not
    // asked for any more.
    EXPECT_EQ(requestOps(), (std::vector<std::string>{"ping", "status"}));
    EXPECT_EQ(dialogCount(), 1);
    EXPECT_FALSE(model().connected());
    EXPECT_EQ(model().refreshCount(), 1);
    EXPECT_EQ(model().problem(), "Setup's helper stopped.");
}

TEST_F(SetupFactsTest, EachStepLoadsWhatItShows) {
    daemon.answer([&](const Words& w) {
        if (w == Words{"setup-status"}) return Reply{true, R"({"ok":true,"status":{},"accounts":[],"me":{}})"};
        // Refusing the snapshot makes a local load show as two words, snapshot and then status,
        // which the model turns to next.
        return Reply{false, "no"};
    });
    struct Case {
        Step step;
        std::vector<std::string> asked;
        bool local;
    };
    const std::vector<std::string> none, facts{"snapshot", "status"}, cached{"setup-status"};
    const std::vector<std::string> both{"snapshot", "status", "setup-status"};
    const Case cases[] = {
        {Step::welcome, none, false},        {Step::install, facts, true},    {Step::keyboard, none, false},
        {Step::you, both, true},             {Step::guardian, cached, false}, {Step::management, both, true},
        {Step::guardianAccount, cached, false}, {Step::accounts, cached, false}, {Step::fileVault, cached, false},
        {Step::chrome, facts, true},         {Step::maintenance, facts, true},
    };
    for (const auto& c : cases) {
        daemon.clear();
        // The name is empty while the model is built and its step is set, and "Loaded" only from
        // then on. Finding "Loaded" afterwards therefore shows that load() itself read the probes.
        checks->answers.fullName = "";
        socketPath = daemon.path();
        SetupModel m(options());
        m.setStep(c.step);
        checks->answers.fullName = "Loaded";
        // Taken right before load(), so just what load() adds is compared.
        const int refreshes = m.refreshCount();
        bool finished = false;
        m.load([&] { finished = true; });
        ASSERT_TRUE(waitFor([&] { return finished; })) << setupStepName(c.step);
        EXPECT_EQ(asked(), c.asked) << setupStepName(c.step);
        EXPECT_EQ(m.local().fullName == "Loaded", c.local) << setupStepName(c.step);
        // A refresh is expected exactly where setup-status is asked; a page that needs nothing, or
        // the local facts alone, adds 0.
        EXPECT_EQ(m.refreshCount() - refreshes, c.asked.empty() || c.asked == facts ? 0 : 1) << setupStepName(c.step);
    }

    // The keyboard step only reads the grant.
    SetupModel m(options());
    m.setStep(Step::keyboard);
    // substr(1) drops the constant's first character, which gives the relative form that the other
    // paths written below root have.
    root.write(std::string(platform::InputMonitoring::simulatedGrantFile).substr(1), "granted\n");
    daemon.clear();
    ASSERT_TRUE(finish([&](auto done) { m.load(done); }));
    EXPECT_TRUE(m.keyboardGranted());
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_FALSE(m.connected());
}

TEST_F(SetupFactsTest, TheSummaryStepReadsItsLines) {
    personIsAdmin = true;
    model().setStep(Step::summary);
    replies({{"summary", R"({"ok":true,"lines":["FileVault is on."],"waiting":["zori hasn't accepted yet."]})"}});
    ASSERT_TRUE(finish([&](auto done) { model().load(done); }));
    EXPECT_EQ(model().summaryLines(), std::vector<std::string>{"FileVault is on."});
    EXPECT_EQ(model().waiting(), std::vector<std::string>{"zori hasn't accepted yet."});
    // The reply has no onlyGuardianAdmin, and a missing one counts as true.
    EXPECT_TRUE(model().onlyGuardianAdmin()) << "missing: true";
    EXPECT_EQ(model().refreshCount(), 1) << "the facts are refreshed first";

    // One entry that is not a text spoils the whole list, so "a" is not kept either.
    replies({{"summary", R"({"ok":true,"lines":["a",1],"waiting":"b","onlyGuardianAdmin":false})"}});
    ASSERT_TRUE(finish([&](auto done) { model().load(done); }));
    EXPECT_TRUE(model().summaryLines().empty());
    EXPECT_TRUE(model().waiting().empty());
    EXPECT_FALSE(model().onlyGuardianAdmin());

    model().setSummaryLines({"old"});
    replies({{"summary", R"({"ok":false,"text":"The summary failed."})"}});
    ASSERT_TRUE(finish([&](auto done) { model().load(done); }));
    EXPECT_TRUE(model().summaryLines().empty()) << "a failed summary empties its lines";
    // The load before this one had set it to false, so a failed summary goes back to true instead
    // of keeping the last answer.
    EXPECT_TRUE(model().onlyGuardianAdmin());
    EXPECT_EQ(model().problem(), "The summary failed.");
}

// Works without the fixture, so the options are put together by hand: root, socket and bundle all
// lie in the simulated Mac, while the probes are fixed ones.
TEST(SetupFactsOnAMac, TheDaemonOfASimulatedMacFillsTheLocalFacts) {
    SimulatedMac mac;
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    SetupModel::Options o;
    o.rootPrefix = mac.rootPath();
    o.daemon = DaemonConnection(mac.socketPath());
    o.bundlePath = mac.rootPath() + "/Applications/quindle.app";
    o.checks = std::make_shared<FixedChecks>();
    mac.root().write("Library/Application Support/quindle/left-guardian", "zori\n");
    SetupModel model(o);
    bool finished = false;
    model.loadLocal([&] { finished = true; });
    // Keeps Qt's event loop turning during the wait, so that answers queued for this thread can
    // arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished; }, test::patienceMs));
    EXPECT_TRUE(model.local().running) << mac.diagnostics();
    EXPECT_TRUE(model.local().notSetUp) << "a Mac without a Zorivode is not set up";
    EXPECT_FALSE(model.local().stopping);
    // The snapshot holds neither an address nor the line about confirming one, so there is no
    // status to derive.
    EXPECT_EQ(model.local().memberStatus, "");
    EXPECT_EQ(model.leftGuardian(), "zori");
}

}  // namespace
}  // namespace quindle::test
