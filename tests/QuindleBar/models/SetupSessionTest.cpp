// The set-up model's privileged session against the stand-in administrator dialog and a scripted
// worker: opening it once, sharing a start under way, what replies do to the window, when the
// session ends, and the real worker of the built tool.

#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "SetupTesting.h"
#include "base/Version.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using Step = SetupStep;

const std::string why = "Quindle needs an administrator to make this change.";
const Json pong = {{"ok", true}, {"uid", 0}, {"version", "1.0"}};

class SetupSessionTest : public SetupFixture {
protected:
    /// Opens the session and waits for its start to finish.
    bool open() {
        std::optional<bool> ok;
        model().connect([&](bool b) { ok = b; });
        EXPECT_TRUE(waitFor([&] { return ok.has_value(); }));
        return ok.value_or(false);
    }
    /// Waits for the worker to have read a "quit".
    bool quitSent() {
        return waitFor([&] {
            auto ops = requestOps();
            return !ops.empty() && ops.back() == "quit";
        });
    }
};

TEST_F(SetupSessionTest, AFirstCallShowsTheDialogRunsTheToolAsRootThenPings) {
    // The tool is a wrapper that notes its arguments and runs the stand-in.
    root.write("tool", "#!/bin/sh\nprintf '%s\\0' \"$@\" >> \"$QUINDLE_SIM_ROOT/tool-args\"\nexec '" +
                           standin("quindle-standin") + "' \"$@\"\n");
    std::filesystem::permissions(root / "tool", std::filesystem::perms::owner_all);
    tool = (root / "tool").string();
    replies({{"ping", pong.dump()}, {"status", R"({"ok":true,"installed":true})"}});

    SetupModel& m = model();
    m.setNotice("Earlier news.");
    m.setProblem("An earlier problem.");
    std::vector<bool> busy;
    QObject::connect(&m, &SetupModel::busyChanged, [&] { busy.push_back(m.busy()); });

    ASSERT_TRUE(open());
    EXPECT_EQ(dialogs(), why + "\n");
    const std::string args = root.read("tool-args");
    EXPECT_EQ(args, std::string("run-as-root") + '\0' + "exec '" + tool + "' 'setup-worker'" + '\0' + "setup-worker" +
                        '\0');
    EXPECT_EQ(requestOps(), std::vector<std::string>{"ping"});
    EXPECT_EQ(m.notice(), "Earlier news.") << "the ping leaves the banners";
    EXPECT_EQ(m.problem(), "An earlier problem.");
    EXPECT_TRUE(m.connected());
    EXPECT_TRUE(m.watchingIdle());
    EXPECT_FALSE(m.busy());
    EXPECT_EQ(busy.front(), true);
    EXPECT_EQ(busy.back(), false);

    // A session already open is used as it is.
    EXPECT_EQ(call("status"), Json::parse(R"({"ok":true,"installed":true})"));
    EXPECT_EQ(dialogs(), why + "\n");
    EXPECT_EQ(requests().back(), (Json{{"op", "status"}}));
}

TEST_F(SetupSessionTest, ACancelledDialogLeavesNoSession) {
    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    EXPECT_EQ(call("verify", {{"code", "123456"}}),
              (Json{{"ok", false}, {"text", "The administrator dialog was cancelled."}}));
    EXPECT_EQ(model().problem(), "The administrator dialog was cancelled.");
    EXPECT_FALSE(model().busy());
    EXPECT_FALSE(model().connected());
    EXPECT_TRUE(requests().empty()) << "no worker started";
}

TEST_F(SetupSessionTest, AFailedRequestDropsTheSessionWithThePartsTexts) {
    struct Case {
        const char* cue;
        const char* text;
    };
    const Case cases[] = {
        {"exit", "Setup's helper stopped."},
        {"stall", "Setup's helper didn't respond in time."},
        {"[1]", "Setup's helper sent an answer Quindle couldn't read."},
        {"garbage", "Setup's helper sent an answer Quindle couldn't read."},
    };
    int dialogsShown = 0;
    for (const auto& c : cases) {
        // Only the helper that stalls waits out a short limit: the others' ends are seen first,
        // however busy the machine.
        requestTimeout = std::string(c.cue) == "stall" ? 2 : test::patienceSeconds;
        forgetModel();
        replies({{"status", c.cue}});
        model().hold().held = true;
        EXPECT_EQ(call("status"), (Json{{"ok", false}, {"text", c.text}})) << c.cue;
        ++dialogsShown;
        EXPECT_EQ(model().problem(), c.text) << c.cue;
        EXPECT_FALSE(model().connected()) << c.cue;
        EXPECT_FALSE(model().hasSession()) << c.cue;
        EXPECT_FALSE(model().busy()) << c.cue;
        EXPECT_TRUE(model().hold().held) << "the hold stays: " << c.cue;
        // The next call starts a new worker through a new dialog.
        const std::string shownSoFar = dialogs();
        EXPECT_EQ(std::count(shownSoFar.begin(), shownSoFar.end(), '\n'), dialogsShown) << c.cue;
    }
    auto ops = requestOps();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "quit"), 0) << "no quit to a failed worker";
}

TEST_F(SetupSessionTest, CallsDuringOneDialogShareItsWorker) {
    replies({{"ping", pong.dump()}, {"status", R"({"ok":true})"}});
    std::vector<Json> got;
    std::optional<bool> connected;
    SetupModel& m = model();
    m.call("status", Json::object(), false, [&](const Json& r) { got.push_back(r); });
    m.call("status", Json::object(), true, [&](const Json& r) { got.push_back(r); });
    m.connect([&](bool ok) { connected = ok; });
    ASSERT_TRUE(waitFor([&] { return got.size() == 2 && connected; }));
    EXPECT_EQ(dialogs(), why + "\n") << "one dialog";
    EXPECT_EQ(requestOps(), (std::vector<std::string>{"ping", "status", "status"})) << "one worker, one ping";
    EXPECT_TRUE(*connected);
    EXPECT_FALSE(m.busy());
}

TEST_F(SetupSessionTest, RepliesTurnIntoTheBanners) {
    personIsAdmin = true;
    struct Case {
        const char* reply;
        const char* notice;
        const char* problem;
    };
    const Case cases[] = {
        {R"({"ok":true,"text":"Sent."})", "Sent.", ""},
        {R"({"ok":false,"text":"No Member named yet."})", "", "No Member named yet."},
        {R"({"ok":true,"text":""})", "before", "also before"},
        {R"({"ok":false})", "before", "also before"},
        {R"({"text":"Missing ok."})", "", "Missing ok."},
        {R"({"ok":"true","text":"Ok as a text."})", "", "Ok as a text."},
        {R"({"ok":1,"text":"Ok as a number."})", "", "Ok as a number."},
        {R"({"ok":true,"text":5})", "before", "also before"},
        {R"({"ok":true,"text":["Sent."]})", "before", "also before"},
        {R"({"ok":true,"text":null})", "before", "also before"},
    };
    ASSERT_TRUE(open());
    for (const auto& c : cases) {
        replies({{"resendCode", c.reply}});
        model().setNotice("before");
        model().setProblem("also before");
        EXPECT_EQ(call("resendCode"), Json::parse(c.reply)) << c.reply;
        EXPECT_EQ(model().notice(), c.notice) << c.reply;
        EXPECT_EQ(model().problem(), c.problem) << c.reply;
        EXPECT_TRUE(model().connected()) << c.reply;
    }
}

TEST_F(SetupSessionTest, SecretsInAReplyGoOnTheCard) {
    personIsAdmin = true;
    SetupModel m(options());
    // One expiry task serves every secret shown: it sleeps beside the idle watch.
    auto oneExpiry = [&] { return m.expiringSecrets() && sleeps.size() == 2; };
    std::optional<Json> got;
    auto send = [&](const char* reply) {
        replies({{"createGuardian", reply}});
        got.reset();
        m.call("createGuardian", Json::object(), false, [&](const Json& r) { got = r; });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    };
    send(R"({"ok":true,"text":"Made.","password":"six random words here now"})");
    ASSERT_TRUE(m.secrets().card);
    EXPECT_EQ(*m.secrets().card, (SetupSecrets::Shown{"Administrator password", "six random words here now", clock->now()}));
    EXPECT_EQ(m.notice(), "Made.");
    EXPECT_TRUE(oneExpiry());

    clock->advance(30);
    send(R"({"ok":true,"password":"pw","key":"ABCD-EFGH"})");
    EXPECT_EQ(*m.secrets().card, (SetupSecrets::Shown{"FileVault recovery key", "ABCD-EFGH", clock->now()}))
        << "the key is the one left";
    EXPECT_TRUE(oneExpiry());

    send(R"({"ok":true,"password":7,"key":null})");
    EXPECT_EQ(m.secrets().card->value, "ABCD-EFGH") << "no text, nothing shown";
    EXPECT_TRUE(oneExpiry());
}

TEST_F(SetupSessionTest, QuietCallsNeverTouchBusy) {
    personIsAdmin = true;
    ASSERT_TRUE(open());
    int changes = 0;
    QObject::connect(&model(), &SetupModel::busyChanged, [&] { ++changes; });
    replies({{"confirmHere", R"({"ok":false,"text":"That isn't the password."})"}});
    EXPECT_EQ(call("confirmHere", {{"password", ""}}, true)["ok"], false);
    replies({{"confirmHere", "exit"}});
    EXPECT_EQ(call("confirmHere", {{"password", "x"}}, true)["text"], "Setup's helper stopped.");
    EXPECT_EQ(changes, 0);

    // A loud call sets it and clears it.
    replies({{"status", R"({"ok":true})"}});
    call("status");
    EXPECT_EQ(changes, 4) << "the new session's start, then the call";
}

TEST_F(SetupSessionTest, AChangeEndsTheSessionOnlyForAStandardUserWithoutAHold) {
    replies({{"verify", R"({"ok":true,"text":"Confirmed: this Mac is yours."})"}});
    struct Case {
        const char* what;
        bool admin, held, ends;
    };
    for (const Case& c : {Case{"standard user", false, false, true}, Case{"administrator", true, false, false},
                          Case{"held", false, true, false}}) {
        personIsAdmin = c.admin;
        SetupModel m(options());
        std::optional<bool> ok;
        m.connect([&](bool b) { ok = b; });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        m.hold().held = c.held;
        const size_t before = requests().size();
        std::optional<Json> got;
        m.call("verify", {{"code", "123456"}}, false, [&](const Json& r) { got = r; });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
        EXPECT_EQ(m.connected(), !c.ends) << c.what;
        EXPECT_EQ(m.notice(), "Confirmed: this Mac is yours.") << c.what;
        if (c.ends) {
            ASSERT_TRUE(quitSent()) << c.what;
            EXPECT_EQ(requests().back(), (Json{{"op", "quit"}}));
            EXPECT_FALSE(m.watchingIdle()) << "the watch ends with the session";
        } else {
            EXPECT_EQ(requests().size(), before + 1) << c.what;
            EXPECT_EQ(m.hold().held, c.held) << c.what;
        }
        sleeps.clear();
    }
}

TEST_F(SetupSessionTest, ReadOnlyCallsNeitherEndTheSessionNorCountAsUse) {
    SetupModel& m = model();
    ASSERT_TRUE(open());
    const Date opened = m.sessionUsedAt();
    for (const char* op : {"status", "accounts", "me", "ping", "summary"}) {
        clock->advance(10);
        EXPECT_EQ(call(op)["ok"], true) << op;
        EXPECT_TRUE(m.connected()) << op;
        EXPECT_EQ(m.sessionUsedAt(), opened) << op;
    }
}

TEST_F(SetupSessionTest, AnIdleSessionEndsWithinOneLookOfItsLimit) {
    struct Case {
        const char* what;
        bool held;
        int quietLooks;  ///< looks at 15-s steps that still find the session within its limit
    };
    for (const Case& c : {Case{"standard", false, 8}, Case{"held", true, 60}}) {
        personIsAdmin = !c.held;  // an administrator keeps the session after the change below
        sleeps.clear();
        SetupModel m(options());
        std::optional<bool> ok;
        m.connect([&](bool b) { ok = b; });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        m.hold().held = c.held;
        std::optional<Json> got;
        m.call("nameMember", {{"email", "a@b.cd"}, {"name", "A"}}, false, [&](const Json& r) { got = r; });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
        const Date changed = m.sessionUsedAt();
        ASSERT_TRUE(m.connected()) << c.what;

        for (int look = 1; look <= c.quietLooks; ++look) {
            passSleeps();
            ASSERT_TRUE(m.connected()) << c.what << " look " << look;
            if (look == 2) {
                // Reading does not count as use.
                got.reset();
                m.call("status", Json::object(), true, [&](const Json& r) { got = r; });
                ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
            }
        }
        EXPECT_EQ(clock->now() - changed, c.held ? 900 : 120) << c.what;
        passSleeps();
        EXPECT_FALSE(m.connected()) << c.what;
        EXPECT_EQ(clock->now() - changed, c.held ? 915 : 135) << c.what;
        EXPECT_TRUE(sleeps.empty()) << "the watch has ended";
        EXPECT_FALSE(m.hold().held);
        ASSERT_TRUE(quitSent()) << c.what;
    }
}

TEST_F(SetupSessionTest, EndingWithoutASessionOnlyStopsTheWatchAndTheHold) {
    SetupModel& m = model();
    m.hold().held = true;
    m.endSession();
    EXPECT_FALSE(m.hold().held);
    EXPECT_TRUE(requests().empty());

    ASSERT_TRUE(open());
    ASSERT_EQ(sleeps.size(), 1u);
    m.endSession();
    ASSERT_TRUE(quitSent());
    auto stale = std::exchange(sleeps, {});
    stale[0].second();  // the old watch wakes and does nothing
    EXPECT_TRUE(sleeps.empty());
    EXPECT_FALSE(m.watchingIdle());
}

TEST_F(SetupSessionTest, FinishingTheWizardEndsTheSessionOnlyForAStandardUser) {
    for (bool admin : {false, true}) {
        personIsAdmin = admin;
        daemonInstalled = admin;  // either way, the step follows the installation
        SetupModel m(options());
        ASSERT_TRUE(m.onboarding());
        std::optional<bool> ok;
        m.connect([&](bool b) { ok = b; });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        m.hold().firstSetupStep(true);

        wizard->onFinish();
        EXPECT_FALSE(m.hold().held);
        EXPECT_EQ(m.connected(), admin);
        EXPECT_TRUE(m.classic());
        EXPECT_EQ(m.installed(), admin);
        EXPECT_EQ(m.step(), admin ? Step::maintenance : Step::welcome);
        EXPECT_FALSE(m.showsOnboarding());
        if (!admin) {
            EXPECT_TRUE(quitSent());
        }
    }
}

TEST_F(SetupSessionTest, TheBuiltToolsWorkerAnswersAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "the set-up worker runs only as root, and this test run is not root";
    tool = quindle::test::toolProgram();
    EXPECT_EQ(call("ping"), (Json{{"ok", true}, {"uid", 0}, {"version", std::string(Version::current)}}));
    Json status = call("status");
    EXPECT_EQ(status["ok"], true) << status;
    EXPECT_EQ(status["installed"], false) << "nothing installed on the simulated Mac";
    EXPECT_EQ(status["running"], false);
    EXPECT_TRUE(model().connected());
}

}  // namespace
}  // namespace quindle::test
