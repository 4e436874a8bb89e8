// The real Mac's process operations: stand-in tools, a /proc-like fixture for the running
// applications, and children of the test itself for the signals.

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "ToolRoot.h"
#include "mac/RealSystem.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;
using Call = std::vector<std::string>;

void noteSigterm(int) {
    static const char t = 'T';
    [[maybe_unused]] auto n = ::write(3, &t, 1);
}

/// A child of the test that waits for signals. A stubborn one survives SIGTERM and writes a
/// byte to `pipe` for each one it receives.
struct Child {
    // Set to -1 when no child was made or once it has been reaped. The destructor signals only a
    // positive pid, because kill with -1 would address every process the test may signal.
    pid_t pid = -1;
    int pipe = -1;

    // The parent returns only after the child's ready byte. A stubborn child installs its handler
    // before sending it, so a SIGTERM from the test cannot arrive too early and end it.
    explicit Child(bool stubborn) {
        int fds[2];
        if (::pipe(fds) != 0) return;
        pid = ::fork();
        // The child never leaves this branch, so it runs none of the test's own code.
        if (pid == 0) {
            ::dup2(fds[1], 3);
            if (stubborn) {
                struct sigaction sa {};
                sa.sa_handler = noteSigterm;
                ::sigaction(SIGTERM, &sa, nullptr);
            }
            static const char ready = 'R';
            [[maybe_unused]] auto n = ::write(3, &ready, 1);
            // A handled signal makes pause return, hence the loop.
            for (;;) ::pause();
        }
        ::close(fds[1]);
        pipe = fds[0];
        char ready = 0;
        [[maybe_unused]] auto n = ::read(pipe, &ready, 1);  // the child is set up
        ::fcntl(pipe, F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        // SIGKILL cannot be caught and also ends a stopped child; the wait that follows leaves no
        // zombie.
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (pipe >= 0) ::close(pipe);
    }

    /// Waits for the next SIGTERM the child notes (a stubborn child); whether one came.
    bool termed() {
        // The pipe does not block, so an empty one fails the read and the look is repeated. One
        // byte is taken per call, which leaves later signals to be counted by terms.
        return test::within([&] {
            char byte;
            return ::read(pipe, &byte, 1) == 1;
        });
    }
    /// SIGTERMs noted over a short look (a stubborn child), for those that must not come.
    int terms() {
        // Twenty looks five milliseconds apart, about a tenth of a second in all.
        int count = 0;
        for (int i = 0; i < 20; ++i) {
            char buf[16];
            ssize_t n = ::read(pipe, buf, sizeof buf);
            if (n > 0) count += static_cast<int>(n);
            ::usleep(5000);
        }
        return count;
    }
    /// The signal that ended the child, once it has ended; 0 when it still lives after the
    /// suite's patience.
    int endedBy() {
        int status = 0;
        // Does not block, so a child that survives gives 0 instead of hanging the suite.
        if (!test::within([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) return 0;
        pid = -1;
        // An ordinary exit gives -1, which matches no signal. The pid is forgotten first, since
        // the system may give a reaped number to another process.
        return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
    }
    /// Whether the child still lives after a short look, for an end that must not come.
    bool lives() {
        ::usleep(100000);
        // With WNOHANG, 0 means the child is there with nothing to report. An ended child is
        // reaped by this very call, so its pid is dropped below.
        if (::waitpid(pid, nullptr, WNOHANG) == 0) return true;
        pid = -1;
        return false;
    }
};

class ProcessesTest : public test::ToolRoot {
protected:
    /// A fixture process whose executable lies at `exe`.
    void process(int pid, const std::string& exe) {
        fs::create_directories(box / "proc" / std::to_string(pid));
        // The link's target is the path as the Mac would show it, without the temporary root, and
        // nothing needs to exist there.
        fs::create_symlink(exe, box / "proc" / std::to_string(pid) / "exe");
    }
    void bundle(const std::string& app, const std::string& infoPlist) { put(app + "/Contents/Info.plist", infoPlist); }
    static std::string info(const std::string& identifier) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
               "  <key>CFBundleIdentifier</key>\n  <string>" +
               identifier + "</string>\n</dict>\n</plist>\n";
    }

    ManualClock clock{Date::since1970(1'800'000'000)};
    RealSystem system{clock};
};

TEST_F(ProcessesTest, ProcessesRunningAsksPgrepAndCountsAToolThatCannotStartAsNo) {
    EXPECT_TRUE(system.processesRunning(450));
    // pgrep's status is the answer: 0 means processes were found, 1 means none.
    script("pgrep", "exit 1\n");
    EXPECT_FALSE(system.processesRunning(451));
    EXPECT_EQ(callsOf("/usr/bin/pgrep"), (std::vector<Call>{{"-u", "450"}, {"-u", "451"}}));
    fs::remove(at("/usr/bin/pgrep"));
    EXPECT_FALSE(system.processesRunning(450));
}

TEST_F(ProcessesTest, OnlyTemporaryAdministratorsHaveTheirProcessesEnded) {
    // These lie outside the range on both sides; the bounds 400 and 500 themselves are refused,
    // while 450 is accepted below.
    for (uint32_t uid : {0u, 400u, 500u, 501u}) system.endProcesses(uid);
    EXPECT_TRUE(calls().empty());
    system.endProcesses(450);
    // The user's launchd domain goes first, then whatever is left, by effective user (-u) and by
    // real user (-U).
    EXPECT_EQ(calls(), (std::vector<Call>{{"/bin/launchctl", "bootout", "user/450"},
                                          {"/usr/bin/pkill", "-9", "-u", "450"},
                                          {"/usr/bin/pkill", "-9", "-U", "450"}}));
    forgetCalls();
    system.endSessions("anna");
    EXPECT_EQ(calls(), (std::vector<Call>{{"/usr/bin/pkill", "-9", "-u", "anna"}}));
}

TEST_F(ProcessesTest, RunningApplicationsAreProcessesInsideReadableBundles) {
    // The identifier is written in mixed case here and expected in lower case.
    process(101, "/Applications/Foo.app/Contents/MacOS/Foo");
    bundle("/Applications/Foo.app", info("com.Example.FOO"));
    // The innermost bundle counts: this is Bar, not Foo, and its name comes from the bundle rather
    // than from the executable "Bar Helper".
    process(102, "/Applications/Foo.app/Contents/Frameworks/Bar.app/Contents/MacOS/Bar Helper");
    bundle("/Applications/Foo.app/Contents/Frameworks/Bar.app", info("com.example.bar"));
    process(103, "/Library/Helpers/Baz.app/Contents/MacOS/Baz");
    bundle("/Library/Helpers/Baz.app", info("com.example.baz"));
    process(104, "/opt/Tool.app/Contents/MacOS/tool");
    bundle("/opt/Tool.app", info("org.tool"));
    process(105, "/usr/bin/zsh");
    // A bundle without an identifier, with a broken Info.plist (107) or with none at all (109) is
    // left out.
    process(106, "/Applications/NoId.app/Contents/MacOS/NoId");
    bundle("/Applications/NoId.app", "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>x</string></dict></plist>");
    process(107, "/Applications/Broken.app/Contents/MacOS/Broken");
    bundle("/Applications/Broken.app", "<plist><dict><key>CFBundleIdentifier</key>");
    process(108, "/Users/anna/Applications/Qux.app/Contents/MacOS/Qux");
    bundle("/Users/anna/Applications/Qux.app", info("net.qux"));
    process(109, "/Applications/Gone.app/Contents/MacOS/Gone");
    // A second process of the same bundle is listed on its own.
    process(110, "/Applications/Foo.app/Contents/MacOS/Foo");
    // An entry without an exe link, or one whose name is no number, is passed over.
    fs::create_directories(box / "proc/111");
    fs::create_directories(box / "proc/self-ish");

    // Sorted so that the order in which the process table is read does not matter.
    auto byPid = [](std::vector<RunningApp> apps) {
        std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
        return apps;
    };
    const std::vector<RunningApp> expected = {
        {101, "com.example.foo", "Foo", true},      {102, "com.example.bar", "Bar", false},
        {103, "com.example.baz", "Baz", false},     {104, "org.tool", "Tool", false},
        {108, "net.qux", "Qux", true},              {110, "com.example.foo", "Foo", true},
    };
    EXPECT_EQ(byPid(system.runningApps()), expected);

    // Each bundle is read once per run: a changed or newly written Info.plist goes unnoticed.
    bundle("/Applications/Foo.app", info("com.example.changed"));
    bundle("/Applications/NoId.app", info("com.example.noid"));
    EXPECT_EQ(byPid(system.runningApps()), expected);
    EXPECT_TRUE(calls().empty()) << "no program is started";
}

TEST_F(ProcessesTest, AnEmptyProcessTableListsNothing) { EXPECT_TRUE(system.runningApps().empty()); }

TEST_F(ProcessesTest, QuittingAsksPolitelyThenKillsTwoSecondsLater) {
    Child stubborn(true);
    ASSERT_GT(stubborn.pid, 0);
    const RunningApp app{stubborn.pid, "com.example.stubborn", "Stubborn", true};
    system.quitApp(app);
    EXPECT_TRUE(stubborn.termed());
    clock.advance(1.9);
    // At 1.9 seconds a repeated request sends nothing, neither another SIGTERM nor the kill; at
    // 1.9 + 0.1 = 2 seconds the next one kills.
    system.quitApp(app);
    EXPECT_EQ(stubborn.terms(), 0);
    EXPECT_TRUE(stubborn.lives());
    clock.advance(0.1);
    system.quitApp(app);
    EXPECT_EQ(stubborn.endedBy(), SIGKILL);

    Child polite(false);
    system.quitApp(RunningApp{polite.pid, "com.example.polite", "Polite", true});
    EXPECT_EQ(polite.endedBy(), SIGTERM);
}

TEST_F(ProcessesTest, FreezingStopsAndThawingContinues) {
    Child child(false);
    system.freezeApp(child.pid);
    int status = 0;
    // WUNTRACED makes the wait report a stop as well as an end. The child is not reaped by it, so
    // the same pid can be thawed and waited for again.
    ASSERT_EQ(::waitpid(child.pid, &status, WUNTRACED), child.pid);
    EXPECT_TRUE(WIFSTOPPED(status));
    system.thawApp(child.pid);
    ASSERT_EQ(::waitpid(child.pid, &status, WCONTINUED), child.pid);
    EXPECT_TRUE(WIFCONTINUED(status));
}

TEST_F(ProcessesTest, OnlyRootLoginShellsOnATerminalAreKilled) {
    Child shell(false), daemonShell(false), editor(false), userShell(false), oddLine(false);
    // Only the first line meets all the conditions: user 0, a terminal, a shell's name (a leading
    // dash allowed) and exactly four fields. The others each miss one: no terminal, an editor,
    // user 501, an extra word, a pid that is no number.
    script("ps", "cat <<END\n" + std::to_string(shell.pid) + "     0 ttys001  -zsh\n" +
                     std::to_string(daemonShell.pid) + "     0 ??       zsh\n" + std::to_string(editor.pid) +
                     "     0 ttys002  vim\n" + std::to_string(userShell.pid) + "   501 ttys003  -zsh\n" +
                     std::to_string(oddLine.pid) + "     0 ttys004  bash extra\n" + "abc 0 ttys005 sh\nEND\n");
    put("/private/var/db/sudo/ts/anna", "x");
    put("/private/var/db/sudo/ts/bob", "x");
    put("/private/var/db/sudo/keep", "x");

    system.endRootShells({});
    EXPECT_EQ(shell.endedBy(), SIGKILL);
    for (Child* alive : {&daemonShell, &editor, &userShell, &oddLine}) EXPECT_EQ(::kill(alive->pid, 0), 0);
    EXPECT_TRUE(exists(at("/private/var/db/sudo/ts/anna")));
    EXPECT_EQ(callsOf("/bin/ps"), (std::vector<Call>{{"-axo", "pid=,uid=,tty=,ucomm="}}));

    // Only the named user's sudo record goes. The names ".." and "../keep" would lead out of the
    // ts folder and remove nothing.
    system.endRootShells({"anna", "..", "../keep"});
    EXPECT_FALSE(exists(at("/private/var/db/sudo/ts/anna")));
    EXPECT_TRUE(exists(at("/private/var/db/sudo/ts/bob")));
    EXPECT_TRUE(exists(at("/private/var/db/sudo/keep")));
}

TEST_F(ProcessesTest, CuttingConnectionsEndsMatchingProcessesOfTheDesktopUsersOnly) {
    // The owners of a loginwindow are the desktop users: 501 and 502 qualify, root is passed over,
    // and 503 has only a Dock.
    script("ps", R"(printf '0 loginwindow\n501 loginwindow\n502 loginwindow\n503 Dock\n')");
    // The pattern begins like an option on purpose: the "--" before it makes pkill take it as a
    // pattern and not as signal 9.
    system.cutConnections("-9 chrome.*--type=renderer");
    EXPECT_EQ(calls(), (std::vector<Call>{{"/bin/ps", "-axo", "uid=,ucomm="},
                                          {"/usr/bin/pkill", "-u", "501", "-f", "--", "-9 chrome.*--type=renderer"},
                                          {"/usr/bin/pkill", "-u", "502", "-f", "--", "-9 chrome.*--type=renderer"}}));
    forgetCalls();
    // An empty pattern starts no program, not even ps.
    system.cutConnections("");
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace quindle
