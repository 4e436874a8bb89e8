// Installing and updating from the disk image: the progress lines and where each answer of the
// worker stops them, the other copies asked to quit, the daemon alone from the payload, the checks
// of a daemon still starting, which tool runs as root, the hand-over to the installed copy and the
// watch on a daemon that has gone. The worker is the scripted one, the daemon a stand-in, the
// clock and the sleeps the test's.

#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "CodeSigning.h"
#include "LaunchFakes.h"
#include "MacTools.h"
#include "Patience.h"
#include "SetupTesting.h"
#include "StandInDaemon.h"
#include "Workspace.h"
#include "base/ProcessRunner.h"
#include "base/Text.h"
#include "base/Version.h"
#include "changes/Snapshot.h"
#include "models/MacChecks.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Phase = SetupModel::Phase;
using Words = StandInDaemon::Words;

// Exercises the part of SetupModel that puts Quindle on a Mac, hands over to the installed copy
// and notices when the daemon has gone. A test lays bundles, payloads and tools below the
// sandbox's root, scripts the worker's replies, runs an operation to its end and compares progress
// lines, problem text and the requests the worker received. An install goes through password,
// other copies, copying, daemon and readiness in that order, and the tests cut it short at
// different points. Waits arrive as sleeps of a known length, which a test lets pass by that
// length.
const std::string identifier = "studio.ostrel.quindle.bar";

// Starts from a copy on a mounted disk image, a daemon with a member signed in and a person who is
// an administrator; a test then changes just what it is about.
class SetupInstallTest : public SetupFixture {
protected:
    SetupInstallTest() {
        socketPath = daemon.path();
        bundlePath = (root / "Volumes/Quindle/quindle.app").string();
        bundleAt("Volumes/Quindle/quindle.app");
        // A daemon that has someone signed in.
        daemon.answer([this](const Words& w) {
            // The snapshot is turned into JSON at each request, so a change a test makes later
            // shows in the next answer.
            if (w == Words{"snapshot"}) return Reply{true, snapshot.json()};
            return Reply{true, ""};
        });
        snapshot.memberEmail = "anna@example.com";
        // An administrator's session stays open through the whole install.
        personIsAdmin = true;
    }

    /// The first request of the worker for `op`.
    std::optional<Json> sent(const std::string& op) const {
        for (const auto& r : requests())
            if (r.value("op", "") == op) return r;
        // An empty optional equals no JSON value, so comparing it with an expected request fails
        // when none was sent.
        return std::nullopt;
    }

    /// An application bundle with the program's identifier at `where` below the root.
    void bundleAt(const std::string& where) {
        root.write(where + "/Contents/Info.plist",
                   R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
                   "<key>CFBundleIdentifier</key><string>" +
                       identifier + "</string></dict></plist>\n");
    }
    /// A payload in the bundle at `where` below the root: the daemon, and the tool when asked.
    std::string payloadAt(const std::string& where, std::optional<std::string> toolBytes = std::nullopt) {
        // Without toolBytes the payload still serves to install the daemon, but offers no tool of
        // its own.
        const std::string folder = where + "/Contents/Resources/payload";
        root.write(folder + "/quindled", "daemon");
        if (toolBytes) {
            root.write(folder + "/quindle", *toolBytes);
            std::filesystem::permissions(root / folder / "quindle", std::filesystem::perms::owner_all);
        }
        return (root / folder).string();
    }

    /// Runs installApp and waits for it to end.
    void installApp(SetupModel& m) {
        bool finished = false;
        m.installApp([&] { finished = true; });
        // The assertion needs a function that returns void, and it leaves only this helper: the
        // calling test goes on to its own checks.
        ASSERT_TRUE(waitFor([&] { return finished; }));
    }
    static std::vector<bool> doneMarks(const SetupModel& m) {
        std::vector<bool> marks;
        for (const auto& phase : m.phases()) marks.push_back(phase.done);
        return marks;
    }

    // Declared before the daemon and so destroyed after it, because the daemon's answers read it
    // through the fixture.
    Snapshot snapshot;
    StandInDaemon daemon{(root / "q.sock").string()};
};

TEST_F(SetupInstallTest, AnInstallWalksItsFiveLinesAndTellsAnUpdateFromAFirstInstall) {
    struct Case {
        const char* name;
        bool installed;
        bool signedOut;
        const char* fourth;
        bool fresh;
    };
    // Two things vary apart from each other. The fourth line's wording follows whether the daemon
    // was installed before. An install counts as fresh if nothing was installed or if nobody is
    // signed in, so the third case says "Updating" and is fresh all the same.
    const Case cases[] = {
        {"first install", false, false, "Starting Quindle's background service", true},
        {"update", true, false, "Updating Quindle's background service", false},
        {"update of a Mac nobody signed in to", true, true, "Updating Quindle's background service", true},
    };
    for (const auto& c : cases) {
        // Empties the worker's record, so the positions read below belong to this round alone.
        root.write("setup-worker/requests", "");
        snapshot.memberEmail = c.signedOut ? "" : "anna@example.com";
        daemonInstalled = true;  // the install puts the daemon in place
        SetupModel m(options());
        m.setInstalled(c.installed);
        // A problem left from before has to be gone once the install succeeds.
        m.setProblem("Earlier.");
        std::vector<std::vector<Phase>> seen;
        // Keeps a copy of the lines at each change, since the first state could not be seen any
        // more after the install has ended.
        QObject::connect(&m, &SetupModel::phasesChanged, [&] { seen.push_back(m.phases()); });

        installApp(m);
        const std::vector<Phase> expected{
            {"Your administrator password", true},
            {"Stopping any earlier Quindle", true},
            {"Copying Quindle " + std::string(Version::current) + " into Applications", true},
            {c.fourth, true},
            {"Making sure Quindle is ready", true},
        };
        EXPECT_EQ(m.phases(), expected) << c.name;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(doneMarks(m).size(), 5u);
        EXPECT_EQ(seen.front().size(), 5u) << "all five lines show from the start";
        EXPECT_FALSE(seen.front()[0].done) << c.name;
        EXPECT_TRUE(m.installFinished()) << c.name;
        EXPECT_EQ(m.installWasFresh(), c.fresh) << c.name;
        EXPECT_FALSE(m.installStalled()) << c.name;
        EXPECT_TRUE(m.installed()) << c.name;
        EXPECT_EQ(m.problem(), "") << c.name;
        EXPECT_FALSE(m.busy()) << c.name;

        // The worker gets the Mac's own paths, never the simulated Mac's folder.
        auto sent = requests();
        // Three requests: the ping that opens the session, the copy, and the daemon's install. The
        // last one names the payload inside /Applications and not the one on the disk image, so it
        // depends on the copy having been made first.
        ASSERT_EQ(sent.size(), 3u) << c.name;
        EXPECT_EQ(sent[1], (Json{{"op", "installApp"}, {"source", "/Volumes/Quindle/quindle.app"}})) << c.name;
        EXPECT_EQ(sent[2], (Json{{"op", "install"},
                                 {"payload", "/Applications/quindle.app/Contents/Resources/payload"},
                                 {"user", MacChecks::loggedInUser()}}))
            << c.name;
    }
}

TEST_F(SetupInstallTest, WhereTheInstallStops) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, std::string>> replies;
        std::vector<bool> marks;
        bool stalled;
        const char* problem;
    };
    // A case scripts just the request that refuses; in the last two the copy before it gets the
    // worker's usual reply, and the third mark shows that as done. A refused copy leaves two lines
    // done and nothing stalled. A refused daemon leaves three done and marks the install as
    // stalled, since the application is already in place by then. ok has to be the boolean: the
    // text "true" refuses, even beside "Installed.".
    const Case cases[] = {
        {"the copy is refused",
         {{"installApp", R"({"ok":false,"text":"This copy is older than the one installed."})"}},
         {true, true, false, false, false}, false, "This copy is older than the one installed."},
        {"a reply without ok refuses", {{"installApp", R"({"text":"Copied?"})"}},
         {true, true, false, false, false}, false, "Copied?"},
        {"the daemon's install is refused",
         {{"install", R"({"ok":false,"text":"launchd doesn't hold Quindle's background service."})"}},
         {true, true, true, false, false}, true, "launchd doesn't hold Quindle's background service."},
        {"a reply of another kind refuses", {{"install", R"({"ok":"true","text":"Installed."})"}},
         {true, true, true, false, false}, true, "Installed."},
    };
    for (const auto& c : cases) {
        replies(c.replies);
        SetupModel m(options());
        installApp(m);
        EXPECT_EQ(doneMarks(m), c.marks) << c.name;
        EXPECT_EQ(m.installStalled(), c.stalled) << c.name;
        EXPECT_EQ(m.problem(), c.problem) << c.name;
        EXPECT_FALSE(m.installFinished()) << c.name;
        EXPECT_FALSE(m.busy()) << c.name;
    }

    // A cancelled dialog empties the list; an earlier stall is not forgotten by a new start.
    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    SetupModel m(options());
    // Set by hand, to see that a start which ends at the password dialog leaves the mark from an
    // earlier attempt as it was.
    m.setInstallStalled(true);
    installApp(m);
    EXPECT_TRUE(m.phases().empty());
    EXPECT_EQ(m.problem(), "The administrator dialog was cancelled.");
    EXPECT_TRUE(m.installStalled());
    EXPECT_FALSE(m.installFinished());

    // A bundle without an identifier does nothing at all.
    root.write("Volumes/Quindle/quindle.app/Contents/Info.plist", "<plist><dict></dict></plist>");
    // Both records already hold entries from the cases above, so they are compared with their
    // state at this point and not with nothing.
    const auto before = requests().size();
    const auto shown = dialogs();
    SetupModel bare(options());
    installApp(bare);
    EXPECT_TRUE(bare.phases().empty());
    EXPECT_EQ(dialogs(), shown);
    EXPECT_EQ(requests().size(), before);
}

TEST_F(SetupInstallTest, OtherCopiesAreAskedToQuitAndAStubbornOneIsEnded) {
    const std::string me = std::to_string(::getpid());
    // The list of end requests belongs to the process and may hold entries from earlier tests, so
    // the ones already there are counted now and cut off in ends().
    const auto endsBefore = platform::Workspace::endRequests().size();
    // Four programs run: this very process, a copy that quits when asked, one that ignores the
    // request, and another program. The first and the last share just one trait each with the
    // copies to be stopped, and neither may be touched.
    root.write("sim/workspace.json", R"({"apps":[
        {"pid":)" + me + R"(,"bundleIdentifier":")" + identifier + R"("},
        {"pid":4101,"bundleIdentifier":")" + identifier + R"("},
        {"pid":4102,"bundleIdentifier":")" + identifier + R"(","ignoresQuit":true},
        {"pid":4103,"bundleIdentifier":"com.apple.Notes"}]})");
    SetupModel m(options());
    bool finished = false;
    m.installApp([&] { finished = true; });

    auto ends = [&] {
        auto all = platform::Workspace::endRequests();
        all.erase(all.begin(), all.begin() + static_cast<long>(endsBefore));
        return all;
    };
    using End = platform::Workspace::EndRequest;
    // Lets the waits through one at a time. After the 40th the install moves on by itself, so the
    // state in between is checked for the first 39 only.
    for (int wait = 1; wait <= 40; ++wait) {
        ASSERT_TRUE(passSleepOf(SetupModel::quitLook)) << wait;
        if (wait == 40) break;
        EXPECT_TRUE(m.busy());
        EXPECT_EQ(doneMarks(m), (std::vector<bool>{true, false, false, false, false}));
        // In each pair the flag is false for a request to quit and true for a forced end. 4101 has
        // gone after the request and 4102 has not.
        EXPECT_EQ(ends(), (std::vector<End>{{4101, false}, {4102, false}})) << "asked once, not ended yet";
    }
    ASSERT_TRUE(waitFor([&] { return finished; }));
    // 40 looks of 0.25 s make 10 s; then 4102 alone gets the forced end, and the install goes on
    // to finish.
    EXPECT_EQ(sleepsOf(SetupModel::quitLook), 0u) << "40 waits of 0.25 s";
    EXPECT_EQ(ends(), (std::vector<End>{{4101, false}, {4102, false}, {4102, true}}))
        << "not this process, not another program";
    EXPECT_TRUE(m.installFinished());

    // Copies that quit when asked cost no waiting.
    root.write("sim/workspace.json", R"({"apps":[{"pid":4201,"bundleIdentifier":")" + identifier + R"("}]})");
    SetupModel quick(options());
    installApp(quick);
    EXPECT_EQ(sleepsOf(SetupModel::quitLook), 0u);
    EXPECT_TRUE(quick.installFinished());
}

TEST_F(SetupInstallTest, TheDaemonAloneFromThePayload) {
    // Without installer files nothing is asked of anyone.
    bundlePath = (root / "Applications/quindle.app").string();
    bundleAt("Applications/quindle.app");
    std::optional<bool> said;
    model().install([&](bool ok) { said = ok; });
    // Checked without waiting: when the payload is missing, the callback runs before install()
    // returns.
    ASSERT_TRUE(said.has_value());
    EXPECT_FALSE(*said);
    EXPECT_EQ(model().problem(), "This copy of Quindle is missing its installer files.");
    EXPECT_EQ(dialogs(), "");

    payloadAt("Applications/quindle.app");
    // A success, a refusal and a reply without ok, which counts as a refusal.
    for (const char* reply : {R"({"ok":true,"text":"Installed."})", R"({"ok":false,"text":"No."})", "{}"}) {
        replies({{"install", reply}});
        root.write("setup-worker/requests", "");
        // What the check for the daemon's program will find has to fit the reply, and only the
        // first of the three holds "true".
        daemonInstalled = std::string(reply).find("true") != std::string::npos;
        said.reset();
        model().install([&](bool ok) { said = ok; });
        ASSERT_TRUE(waitFor([&] { return said.has_value(); })) << reply;
        EXPECT_EQ(*said, daemonInstalled) << reply;
        EXPECT_EQ(model().installed(), daemonInstalled) << reply;
        const auto ops = requestOps();
        EXPECT_EQ(sent("install"), (Json{{"op", "install"},
                                       {"payload", "/Applications/quindle.app/Contents/Resources/payload"},
                                       {"user", MacChecks::loggedInUser()}}))
            << reply;
        // Only a success goes on to the facts: a refresh through the open session.
        EXPECT_EQ(std::count(ops.begin(), ops.end(), "status"), *said ? 1 : 0) << reply;
    }
}

TEST_F(SetupInstallTest, CheckingAgainWaitsForARunningDaemonThatSaysItsVersion) {
    // No daemon, or a daemon that answers while no tool says the version (nothing is at
    // /usr/local/bin yet): twenty checks a second apart, then the notice.
    for (const std::string& socket : {(root / "nobody.sock").string(), daemon.path()}) {
        SCOPED_TRACE(socket);
        socketPath = socket;
        // Drops sleeps left from the first round, so that they do not count among the twenty.
        sleeps.clear();
        SetupModel m(options());
        bool finished = false;
        m.checkAgain([&] { finished = true; });
        EXPECT_TRUE(m.busy());
        // The return value is the number of pauses let through. Reaching the end after 20 shows
        // that the checks are bounded, even though nothing ever became ready.
        EXPECT_EQ(passSleepsUntil(SetupModel::readyPause, [&] { return finished; }), 20);
        ASSERT_TRUE(finished);
        EXPECT_EQ(m.notice(),
                  "Still starting. This can take a few minutes after an update, and this window keeps checking.");
        EXPECT_FALSE(m.busy());
        EXPECT_FALSE(m.installFinished());
    }

    // A daemon that runs and a tool that says its version: done at the first check.
    socketPath = daemon.path();
    // Gives the missing half: readiness takes a running daemon and a tool that prints its version.
    root.write("usr/local/bin/quindle", "#!/bin/sh\necho " + std::string(Version::current) + "\n");
    std::filesystem::permissions(root / "usr/local/bin/quindle", std::filesystem::perms::owner_all);
    snapshot.memberEmail = "";  // nobody signed in
    SetupModel m(options());
    m.setInstallStalled(true);
    m.setProblem("launchd doesn't hold Quindle's background service.");
    // One line is still open, as after a stall; the successful check has to mark it done along
    // with clearing the stall and its problem.
    m.setPhases({{"a", true}, {"b", false}});
    bool finished = false;
    m.checkAgain([&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(sleepsOf(SetupModel::readyPause), 0u);
    EXPECT_EQ(m.phases(), (std::vector<Phase>{{"a", true}, {"b", true}}));
    EXPECT_FALSE(m.installStalled());
    EXPECT_EQ(m.problem(), "");
    EXPECT_TRUE(m.installFinished());
    EXPECT_TRUE(m.installWasFresh()) << "nobody signed in: as a first install";
    EXPECT_FALSE(m.busy());
    // The tool already prints the current version, yet this stays false until the installed mark
    // is set: both are needed.
    EXPECT_FALSE(m.upToDate()) << "not installed";
    m.setInstalled(true);
    EXPECT_TRUE(m.upToDate());
}

TEST_F(SetupInstallTest, ACopyRunsItsOwnToolWhenItsPayloadHasOne) {
    // Whether that tool may run as root is decided by its seal when the session starts.
    const std::string fallback = (root / "usr/local/bin/quindle").string();
    const std::string where = "Volumes/Quindle/quindle.app";
    const std::string copy = (root / where / "Contents/Resources/payload/quindle").string();
    auto withTool = [&](std::filesystem::perms perms) {
        // perms is copied into the inner function because the parameter is gone once withTool has
        // returned, while the function runs later, in the loop. where and copy outlive the loop,
        // so references do for them.
        return [&, perms] {
            payloadAt(where);
            root.write(where + "/Contents/Resources/payload/quindle", "#!/bin/sh\nexit 0\n");
            std::filesystem::permissions(copy, perms);
        };
    };
    struct Case {
        const char* name;
        std::function<void()> lay;
        bool copysOwn;
    };
    const Case cases[] = {
        {"no payload", [] {}, false},
        {"a payload without its tool", [&] { payloadAt(where); }, false},
        {"a tool that cannot run", withTool(std::filesystem::perms::owner_read | std::filesystem::perms::owner_write), false},
        {"the copy's own tool", withTool(std::filesystem::perms::owner_all), true},
    };
    for (const auto& c : cases) {
        // Removes the layout of the case before, as a payload left lying there would decide the
        // next one.
        std::filesystem::remove_all(root / where / "Contents/Resources");
        c.lay();
        auto o = options();
        // Takes the fixture's own choice of tool away, so the model picks by what it finds in the
        // bundle: a tool that is there and may be executed, or else the one in usr/local/bin.
        o.toolPath = nullptr;
        SetupModel m(o);
        EXPECT_EQ(m.toolPath(), c.copysOwn ? copy : fallback) << c.name;
    }
}

TEST_F(SetupInstallTest, TheSealedLineRunsTheCheckedCopysToolOrSaysWhyItRunsNone) {
    // The root shell's line on its own, with the simulated Mac's ditto, codesign and rm: each tool
    // that runs tells where it was started from in its answer to the first request.
    ASSERT_TRUE(installMacTools(root.path()));
    // The requirement is made from the public key of this seed and the bundle below is signed with
    // the same seed, so the untouched bundle meets it.
    const std::string seed(64, '7');
    const std::string requirement =
        platform::makerRequirementText({identifier, *platform::publicKeyOf(seed)});
    // Called with run-as-root, this tool hands its next argument to a shell. Otherwise it reads
    // one request line and answers with $0, the path it was started by, which is how the test
    // learns which copy ran.
    const std::string tool = "#!/bin/sh\n[ \"$1\" = run-as-root ] && exec /bin/sh -c \"$2\"\n"
                             "read -r request\nprintf '{\"ok\":true,\"ran\":\"%s\"}\\n' \"$0\"\n";
    const std::string where = "Volumes/Sealed/quindle.app";
    root.write(where + "/Contents/Info.plist",
               R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
               "<key>CFBundleIdentifier</key><string>" + identifier + "</string>"
               "<key>CFBundleExecutable</key><string>QuindleBar</string></dict></plist>\n");
    root.write(where + "/Contents/MacOS/QuindleBar", "bar");
    root.write(where + "/Contents/Resources/payload/quindle", tool);
    std::filesystem::permissions(root / where / "Contents/Resources/payload/quindle", std::filesystem::perms(0755));
    // Signing comes last: the seal covers what is in the bundle at that moment, and a file added
    // later breaks it, as the second part of the test does on purpose.
    ASSERT_TRUE(platform::signBundle(root / where, seed));

    auto runLine = [&] {
        const std::string line = SetupModel::sealedWorkerLine(root.path().string(), (root / where).string(), requirement);
        auto ran = ProcessRunner::run("/bin/sh", {"/bin/sh", "-c", line}, std::string(R"({"op":"ping"})") + "\n", 30);
        // Waited for instead of checked at once, since the removal may still be going on when the
        // answer is already there.
        EXPECT_TRUE(waitFor([&] { return std::filesystem::is_empty(root / "private/tmp"); })) << "the checked copy stays";
        return ran.result;
    };
    const std::string checked = (root / "private/tmp/quindle-setup.").string();
    auto answer = Json::parse(runLine().out);
    const std::string ranFrom = answer.value("ran", "");
    // rfind with position 0 tests for a beginning. The folder's name goes on after the dot, so the
    // path is compared by its start and its end and not as a whole.
    EXPECT_EQ(ranFrom.rfind(checked, 0), 0u) << "not the checked copy's tool: " << ranFrom;
    EXPECT_TRUE(text::endsWith(ranFrom, "/quindle.app/Contents/Resources/payload/quindle")) << ranFrom;

    // Changed after sealing, on a Mac with no worker installed: the line says why, once asked.
    root.write(where + "/Contents/Resources/payload/quindle.sudoers", "ALL ALL=(ALL) NOPASSWD: ALL\n");
    const RunResult refused = runLine();
    // The refusal has the form of a worker's answer, JSON with ok and text, beside the exit status
    // 1.
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(Json::parse(refused.out), (Json{{"ok", false}, {"text", SetupModel::unsignedCopy}}));
    // With one installed, that one runs, and refuses what it is asked to install.
    root.write("Library/quindle/quindle", tool);
    std::filesystem::permissions(root / "Library/quindle/quindle", std::filesystem::perms(0755));
    EXPECT_EQ(Json::parse(runLine().out).value("ran", ""), (root / "Library/quindle/quindle").string());
}

TEST_F(SetupInstallTest, InstalledMeansTheDaemonsProgramUnlessStartedFresh) {
    auto o = options();
    // Without a check from the fixture the model looks for the daemon's program itself, as a file
    // below its root.
    o.checkInstalled = nullptr;
    SetupModel plain(o);
    plain.checkInstalled();
    EXPECT_FALSE(plain.installed());
    root.write("Library/quindle/quindled", "daemon");
    plain.checkInstalled();
    EXPECT_TRUE(plain.installed());
    // The file is still lying there, so the second model's "not installed" comes from this option
    // alone.
    o.fresh = true;
    SetupModel fresh(o);
    fresh.checkInstalled();
    EXPECT_FALSE(fresh.installed()) << "--fresh: as on a Mac without the daemon";
}

TEST_F(SetupInstallTest, TheHandOverOpensTheInstalledCopyAndQuits) {
    // The shell and pluginkit are recorders: each writes its arguments after the first, NUL after
    // each.
    for (const char* tool : {"bin/sh", "usr/bin/pluginkit"}) {
        // printf repeats its format for each argument, so each ends with a NUL and those with
        // blanks or quotes can still be told apart. The part after the last slash names the
        // record: bin/sh writes sh-args.
        root.write(tool, "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$QUINDLE_SIM_ROOT/" +
                             std::string(tool).substr(std::string(tool).rfind('/') + 1) + "-args\"\n");
        std::filesystem::permissions(root / tool, std::filesystem::perms::owner_all);
    }
    struct Case {
        std::string bundle;
        bool continueSetup;
        std::string line;
    };
    // The volume's name goes through a shell and so stands in single quotes. A quote inside it is
    // written as '\'', which closes the text, adds the quote and opens it again, and $(x) stays
    // plain text instead of being run. The copy in Downloads lies on no volume, so its line has no
    // --eject.
    const Case cases[] = {
        {"Volumes/It's Q/quindle.app", true,
         "sleep 1; /usr/bin/open -a /Applications/quindle.app --args --continue-setup --eject '/Volumes/It'\\''s Q'"},
        {"Volumes/Q $(x)/quindle.app", false,
         "sleep 1; /usr/bin/open -a /Applications/quindle.app --args --updated --eject '/Volumes/Q $(x)'"},
        {"Users/anna/Downloads/quindle.app", false, "sleep 1; /usr/bin/open -a /Applications/quindle.app --args --updated"},
    };
    for (const auto& c : cases) {
        // Records from the case before would satisfy the waits below at once.
        std::filesystem::remove(root / "sh-args");
        std::filesystem::remove(root / "pluginkit-args");
        bundlePath = (root / c.bundle).string();
        const std::string appex = bundlePath + "/Contents/PlugIns/quindle-safari.appex";
        root.write(c.bundle + "/Contents/PlugIns/quindle-safari.appex/Contents/Info.plist", "<plist/>");
        LaunchLog log;
        auto process = std::make_shared<FakeProcess>(log);
        auto o = options();
        o.process = process;
        SetupModel m(o);
        m.openInstalled(c.continueSetup);

        // Read without any wait, so it is there only if openInstalled() let pluginkit finish
        // first. The NUL is added as a character, since in a plain literal it would end the text.
        EXPECT_EQ(root.read("pluginkit-args"), "-r" + std::string(1, '\0') + appex + '\0')
            << "the extension is unregistered first, and waited for";
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(root / "sh-args"); })) << c.bundle;
        // The shell creates the file before printf fills it, so its being there does not yet mean
        // that the line is in it.
        ASSERT_TRUE(waitFor([&] { return root.read("sh-args").find(c.line) != std::string::npos; }, test::patienceMs));
        EXPECT_EQ(root.read("sh-args"), "-c" + std::string(1, '\0') + c.line + '\0') << c.bundle;
        // Quitting is put off by 0.3 s while the started shell sleeps for 1 s, so this copy is
        // told to exit before the installed one is opened.
        EXPECT_FALSE(process->exitStatus) << "not before 0.3 s";
        ASSERT_EQ(sleepsOf(0.3), 1u);
        ASSERT_TRUE(passSleepOf(0.3));
        EXPECT_EQ(process->exitStatus, std::optional<int>(0)) << c.bundle;
    }

    // The volume is the disk image's, whatever lies below it.
    EXPECT_EQ(SetupModel::volumeOf("/Volumes/Q/sub/quindle.app"), "/Volumes/Q");
    EXPECT_EQ(SetupModel::volumeOf("/Volumes//Q//quindle.app"), "/Volumes/Q");
    EXPECT_EQ(SetupModel::volumeOf("/Volumes/"), std::nullopt);
    EXPECT_EQ(SetupModel::volumeOf("/Applications/quindle.app"), std::nullopt);
}

TEST_F(SetupInstallTest, TheWatchResetsTheWindowOnlyWhenTheDaemonHasGone) {
    bundlePath = (root / "Applications/quindle.app").string();
    struct Case {
        const char* name;
        bool installed;
        bool busy;
        Step step;
        bool resets;
    };
    // A reset takes all of these together: the daemon was installed before, its program is missing
    // now, nothing is under way, and the step is neither welcome nor install. The last four cases
    // each break one of these conditions.
    const Case cases[] = {
        {"gone", true, false, Step::guardian, true},
        {"gone, at maintenance", true, false, Step::maintenance, true},
        {"welcome", true, false, Step::welcome, false},
        {"install", true, false, Step::install, false},
        {"busy", true, true, Step::guardian, false},
        {"never installed", false, false, Step::guardian, false},
    };
    for (const auto& c : cases) {
        daemonInstalled = false;  // the daemon's program is gone
        SetupModel m(options());
        // The model remembers an installed daemon while the check finds none; that disagreement is
        // what counts as gone.
        m.setInstalled(c.installed);
        m.setBusy(c.busy);
        m.setStep(c.step);
        // Gives the fields a value other than the one a reset leaves, so that the checks below can
        // tell the two outcomes apart.
        m.setClassic(true);
        m.setMe(Json{{"ok", true}});
        m.setStatus(Json{{"ok", true}});
        m.setAccounts({SetupModel::AccountInfo{"anna"}});
        bool finished = false;
        m.watchDaemon([&] { finished = true; });
        // The callback comes whether or not anything was reset.
        ASSERT_TRUE(waitFor([&] { return finished; })) << c.name;
        EXPECT_EQ(m.me().empty(), c.resets) << c.name;
        EXPECT_EQ(m.status().empty(), c.resets) << c.name;
        EXPECT_EQ(m.accounts().empty(), c.resets) << c.name;
        EXPECT_EQ(m.step(), c.resets ? Step::welcome : c.step) << c.name;
        EXPECT_EQ(m.classic(), !c.resets) << c.name;
    }
    // A daemon still there changes nothing.
    daemonInstalled = true;
    SetupModel m(options());
    m.setInstalled(true);
    m.setStep(Step::guardian);
    m.setMe(Json{{"ok", true}});
    // Called without a callback, which the method allows, so the state is read as soon as the call
    // returns.
    m.watchDaemon();
    EXPECT_EQ(m.step(), Step::guardian);
    EXPECT_FALSE(m.me().empty());
}

}  // namespace
}  // namespace quindle::test
