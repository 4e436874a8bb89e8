// The launch agent's hand-over and the installed note, against the stand-in launchctl and open
// below a test root, a recording starter for the detached shell and a clock moved by hand.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LaunchFakes.h"
#include "MacTools.h"
#include "Sandbox.h"
#include "SystemLog.h"
#include "base/ShellQuote.h"
#include "base/Text.h"
#include "ground/SteadyClock.h"
#include "models/LoginAgent.h"
#include "models/ProfilePrompt.h"
#include "ui/Alert.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t uid = 501;
// launchd's output naming this number means that the agent is this very process; the tests use 456
// for another one.
constexpr int32_t ourPid = 123;

class LoginAgentTest : public ::testing::Test {
public:
    Sandbox box;
    ManualSteadyClock steady;
    LaunchLog log;
    // Takes the log, so it must be declared after it.
    std::shared_ptr<FakeProcess> process = std::make_shared<FakeProcess>(log);
    /// Each detached start: the program, then its arguments.
    std::vector<std::vector<std::string>> started;
    // When false, the starter still records the call but reports that nothing was started.
    bool shellStarts = true;

    void SetUp() override { ASSERT_TRUE(installMacTools(box.path())); }

    std::string root() const { return box.path().string(); }
    std::string agentFile() const { return "sim/launchd/gui/" + std::to_string(uid) + "/studio.ostrel.quindle.bar"; }

    // Returned by value, so a test can change one option before it makes its agent.
    LoginAgent::Options options() {
        LoginAgent::Options o;
        o.rootPrefix = root();
        o.bundlePath = root() + "/Applications/quindle.app";
        o.home = box / "Users/me";
        o.userID = uid;
        o.processID = ourPid;
        o.version = "0.9.59";
        o.start = [this](const std::string& program, const std::vector<std::string>& args) {
            std::vector<std::string> call{program};
            call.insert(call.end(), args.begin(), args.end());
            started.push_back(call);
            ProcessRunner::Started s;
            s.started = shellStarts;
            return s;
        };
        o.process = process;
        o.clock = &steady;
        return o;
    }

    /// The installed agent and daemon.
    void install() {
        box.write("Library/LaunchAgents/studio.ostrel.quindle.bar.plist", "<plist/>");
        box.write("Library/quindle/quindled", "");
    }
    /// launchd holds the agent, run by process `pid`.
    void loadAgent(int32_t pid) { box.write(agentFile(), "running\npid = " + std::to_string(pid) + "\n"); }

    std::vector<std::string> launchctlCalls() const {
        std::vector<std::string> calls;
        for (const auto& line : text::split(box.read("sim/calls"), '\n'))
            if (text::startsWith(line, "launchctl\t")) calls.push_back(line);
        return calls;
    }

    /// Replaces the stand-in launchctl with a script.
    void launchctlScript(const std::string& body) {
        const fs::path tool = box / "bin/launchctl";
        // The tool is removed and written anew, and then needs its execute permission set, or it
        // could not be started.
        fs::remove(tool);
        box.write("bin/launchctl", "#!/bin/sh\n" + body + "\n");
        fs::permissions(tool, fs::perms::owner_all);
    }
};

// A line counts when, without the blanks around it, it is "pid = " and a whole number that fits 32
// bits. 2147483648 is one too large, so the line after it decides; 124 is a number, so a later 123
// no longer helps. The string cut to 9 bytes ends right after "pid =", and a carriage return is
// not taken as a blank.
TEST(LoginAgentOutput, TheFirstPidLineWithANumberDecides) {
    struct Case {
        std::string output;
        bool ours;
    };
    const std::vector<Case> cases{
        {"gui/501/studio.ostrel.quindle.bar = {\n\tstate = running\n\tpid = 123\n}\n", true},
        {"  pid = 123  ", true},
        {"\tpid = +123", true},
        {"pid = 124", false},  // another instance, started by launchd while this one was opened
        {"pid = -123", false},
        {"pid = \n  pid = +123", true},
        {"pid = abc\npid = 123", true},
        {"pid = 2147483648\n\tpid = +123", true},
        {"pid = 12 3\npid = 123", true},
        {"pid = 124\npid = 123", false},
        {"pid=123", false},
        {"ppid = 123", false},
        {"state = running", false},
        {"", false},
        {"\n\n\n", false},
        {std::string("\0\xff\xfe pid = 123", 9), false},
        {"pid = 123\r", false},
    };
    for (const auto& c : cases) EXPECT_EQ(LoginAgent::reportsProcess(c.output, ourPid), c.ours) << c.output;
}

TEST_F(LoginAgentTest, RunsUsWhenLaunchdNamesThisProcess) {
    LoginAgent agent(options());
    EXPECT_FALSE(agent.runsUs());  // not loaded: launchctl exits 113
    loadAgent(ourPid);
    EXPECT_TRUE(agent.runsUs());
    loadAgent(456);
    EXPECT_FALSE(agent.runsUs());
    EXPECT_EQ(launchctlCalls().back(), "launchctl\tprint\tgui/501/studio.ostrel.quindle.bar");

    // The right line, but launchctl says it failed.
    launchctlScript("echo '\tpid = 123'; exit 1");
    EXPECT_FALSE(agent.runsUs());
}

TEST_F(LoginAgentTest, LaunchctlThatCannotStartOrHangsCountsAsFailed) {
    platform::SystemLog::Capture logged;
    LoginAgent agent(options());
    // It would hang for longer than the test waits: only the limit ends it.
    launchctlScript("printf 'pid = 123\\n'; exec sleep 3600");
    EXPECT_EQ(agent.launchctl({"print", agent.target()}), (RunResult{1, ""}));

    fs::remove(box / "bin/launchctl");
    EXPECT_EQ(agent.launchctl({"print", agent.target()}), (RunResult{1, ""}));
    // The hand-over then takes the bootstrap path.
    install();
    EXPECT_TRUE(agent.handOverAndQuit());
    ASSERT_EQ(started.size(), 1u);
    // Index 3 is the shell line: the program comes first, then its name as an argument, then "-c".
    EXPECT_NE(started[0][3].find(" bootstrap gui/501 "), std::string::npos);
}

// The files are looked at before launchd: with a piece missing, launchctl is not run at all,
// otherwise exactly once. An agent run by another process is still wanted, so that it gets
// replaced.
TEST_F(LoginAgentTest, WantedStopsAtTheFirstMissingPiece) {
    struct Case {
        const char* name;
        bool elsewhere, plist, daemon;
        int32_t agentPid;  // 0: not loaded
        bool wanted;
        bool asksLaunchd;
    };
    const std::vector<Case> cases{
        {"bundle elsewhere", true, true, true, 0, false, false},
        {"no agent plist", false, false, true, 0, false, false},
        {"no daemon", false, true, false, 0, false, false},
        {"already the agent", false, true, true, ourPid, false, true},
        {"agent not loaded", false, true, true, 0, true, true},
        {"agent runs another process", false, true, true, 456, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(box / "Library");
        fs::remove_all(box / "sim");
        if (c.plist) box.write("Library/LaunchAgents/studio.ostrel.quindle.bar.plist", "<plist/>");
        if (c.daemon) box.write("Library/quindle/quindled", "");
        if (c.agentPid) loadAgent(c.agentPid);
        auto o = options();
        if (c.elsewhere) o.bundlePath = root() + "/Volumes/quindle 0.9.59/quindle.app";
        EXPECT_EQ(LoginAgent(o).wanted(), c.wanted);
        EXPECT_EQ(launchctlCalls().size(), c.asksLaunchd ? 1u : 0u);
    }
}

// The shell sleeps 1.5 seconds while the process quits after 0.2, so this instance is gone before
// launchd starts the new one. If the first kickstart fails, a second follows 2 seconds later.
TEST_F(LoginAgentTest, HandsALoadedAgentOverByKickstartThenQuits) {
    install();
    loadAgent(456);
    platform::SystemLog::Capture logged;
    LoginAgent agent(options());
    EXPECT_TRUE(agent.handOverAndQuit());

    const std::string command = shellQuoted(root() + "/bin/launchctl") + " kickstart -k gui/501/studio.ostrel.quindle.bar";
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0], (std::vector<std::string>{root() + "/bin/sh", "/bin/sh", "-c",
                                                     "sleep 1.5; " + command + " || (sleep 2; " + command + ")"}));
    EXPECT_EQ(logged.lines(), std::vector<std::string>{"quindle: handing the menu bar to launchd (kickstart)"});

    // 0.19 seconds is just short of the delay, and the next 0.01 completes it.
    steady.advance(0.19);
    EXPECT_FALSE(process->exitStatus);
    steady.advance(0.01);
    EXPECT_EQ(process->exitStatus, 0);
}

TEST_F(LoginAgentTest, BootstrapsAnAgentLaunchdDoesNotHold) {
    install();
    platform::SystemLog::Capture logged;
    // The agent is a temporary and is gone after this line; the quit it scheduled must still come
    // when the clock moves.
    EXPECT_TRUE(LoginAgent(options()).handOverAndQuit());
    const std::string tool = shellQuoted(root() + "/bin/launchctl");
    // enable goes first, since launchd refuses to bootstrap a disabled service. The "||" that
    // follows binds to the bootstrap alone, so the result of enable does not decide about the
    // second attempt.
    const std::string command = tool + " enable gui/501/studio.ostrel.quindle.bar; " + tool + " bootstrap gui/501 " +
                                shellQuoted(root() + "/Library/LaunchAgents/studio.ostrel.quindle.bar.plist");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0][3], "sleep 1.5; " + command + " || (sleep 2; " + command + ")");
    EXPECT_EQ(logged.lines(), std::vector<std::string>{"quindle: handing the menu bar to launchd (bootstrap)"});
    steady.advance(0.2);
    EXPECT_EQ(process->exitStatus, 0);
}

TEST_F(LoginAgentTest, NothingHappensWhenNotWantedOrTheShellDoesNotStart) {
    platform::SystemLog::Capture logged;
    // Not wanted: the daemon is missing.
    box.write("Library/LaunchAgents/studio.ostrel.quindle.bar.plist", "<plist/>");
    EXPECT_FALSE(LoginAgent(options()).handOverAndQuit());
    EXPECT_TRUE(started.empty());

    install();
    // The start is tried, hence the one recorded call, but without a running shell nothing would
    // bring the app back, so this instance must stay and log nothing.
    shellStarts = false;
    EXPECT_FALSE(LoginAgent(options()).handOverAndQuit());
    EXPECT_EQ(started.size(), 1u);

    // The agent's own instance ("Done" of the set-up window) quits nothing.
    loadAgent(ourPid);
    shellStarts = true;
    EXPECT_FALSE(LoginAgent(options()).handOverAndQuit());
    EXPECT_EQ(started.size(), 1u);

    // Far longer than the 0.2 seconds of a real hand-over, so a quit scheduled by mistake would
    // show.
    steady.advance(5);
    EXPECT_FALSE(process->exitStatus);
    EXPECT_TRUE(logged.lines().empty());
}

TEST_F(LoginAgentTest, TheShellLineRunsAsWritten) {
    install();
    const LoginAgent agent(options());
    auto run = [&](bool loaded) {
        return ProcessRunner::run("/bin/sh", {"/bin/sh", "-c", agent.handOverLine(loaded)}, std::string(), 30);
    };
    // Not loaded: bootstrapped at the first attempt.
    EXPECT_EQ(run(false).result.status, 0);
    EXPECT_EQ(box.read(agentFile()), "running\n");
    // Loaded: restarted.
    EXPECT_EQ(run(true).result.status, 0);

    // launchd takes neither attempt: nothing more is tried, and nothing else is opened.
    box.write("sim/fail", "launchctl kickstart\n");
    EXPECT_NE(run(true).result.status, 0);
    EXPECT_EQ(launchctlCalls().size(), 5u);  // enable, bootstrap, kickstart, two refused kickstarts
    EXPECT_EQ(box.read("sim/calls").find("open\t"), std::string::npos);
}

// Taking the note removes it, so the installation is announced once.
TEST_F(LoginAgentTest, TheNoteCountsOnceAndOnlyForThisVersion) {
    const LoginAgent agent(options());
    EXPECT_FALSE(agent.takeNote());
    agent.leaveNote();
    EXPECT_EQ(box.read("Users/me/Library/Caches/studio.ostrel.quindle/installed-pending"), "0.9.59");
    EXPECT_TRUE(agent.takeNote());
    EXPECT_FALSE(agent.takeNote());

    // The note must equal the version byte for byte: a line break, a space or one more digit is
    // enough to refuse it. A refused note is removed as well, so it cannot come up at a later
    // start.
    for (const std::string& note : std::vector<std::string>{"0.9.59\n", "0.9.58", "0.9.591", "", " 0.9.59", std::string("0.9.5\0", 6),
                                   std::string("\xff\xfe\x00\x01", 4)}) {
        box.write("Users/me/Library/Caches/studio.ostrel.quindle/installed-pending", note);
        EXPECT_FALSE(agent.takeNote()) << note;
        EXPECT_FALSE(fs::exists(agent.notePath())) << note;
    }
    // A note that cannot be read is no note.
    fs::create_directories(agent.notePath());
    EXPECT_FALSE(agent.takeNote());
}

TEST_F(LoginAgentTest, AnnouncesTheInstallationThenAsksAboutTheProfile) {
    FixedChecks::Answers answers;
    // Chrome present and its profile out of date give the prompt a reason to ask.
    answers.chrome = true;
    answers.profile = LocalChecks::Profile::outOfDate;
    ProfilePrompt::Options po;
    po.checks = std::make_shared<FixedChecks>(answers);
    po.defaults = platform::UserDefaults::inFile(box / "defaults.json");
    po.version = "0.9.59";
    po.clock = &steady;
    // The options hold just a pointer to it, so it must live longer than the agent.
    ProfilePrompt prompt(po);
    auto o = options();
    o.prompt = &prompt;

    ui::AlertRecorder recorder;
    bool done = false;
    // The callback has run by the time this returns, with no clock time passed, so both alerts
    // were answered on the spot.
    LoginAgent(o).sayInstalled([&] { done = true; });
    EXPECT_TRUE(done);
    ASSERT_EQ(recorder.shown().size(), 2u);
    EXPECT_EQ(recorder.shown()[0].title, "Installation complete");
    EXPECT_EQ(recorder.shown()[0].detail, "Quindle 0.9.59 is installed and running. Your settings haven't changed.");
    EXPECT_EQ(recorder.shown()[0].actions, (std::vector<ui::AlertAction>{{"OK"}}));
    EXPECT_EQ(recorder.shown()[0].cancel, "");
    EXPECT_EQ(recorder.shown()[1].title, "Update the Chrome profile?");

    // The start-up's own question, once the announcement is answered, asks nothing more.
    prompt.askSoon();
    steady.advance(5);
    EXPECT_EQ(recorder.shown().size(), 2u);
}

}  // namespace
}  // namespace quindle::test
