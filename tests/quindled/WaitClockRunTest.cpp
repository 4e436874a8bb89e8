// The daemon on a simulated Mac whose wall clock is set on (sim/time-shift) while its monotonic
// clock is not (sim/uptime-shift): a wait that protects runs its full time whatever the wall
// clock says, and a window's clock check reports the move, with or without network time.
// Every command is followed by the daemon's step, so no test waits for the five-second timer.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "SimulatedMac.h"
#include "base/Time.h"
#include "services/SocketClient.h"
#include "state/State.h"
#include "TestPaths.h"

namespace quindle {
inline void PrintTo(const Reply& r, std::ostream* os) { *os << "{" << (r.ok ? "ok" : "not ok") << ", \"" << r.text << "\"}"; }
}  // namespace quindle

namespace quindle::test {
namespace {

constexpr long long kHour = 3600;
constexpr long long kDay = 86400;

/// The protected user: this test's own account, or nobody's when the test runs as root.
uint32_t protectedUID() { return ::getuid() == 0 ? 65534 : ::getuid(); }

class WaitClockRun : public ::testing::Test {
protected:
    Sandbox box;
    std::string socketPath = (box / "q.sock").string();
    pid_t pid = -1;
    long long wallShift = 0;    ///< seconds in sim/time-shift
    long long uptimeShift = 0;  ///< seconds in sim/uptime-shift

    void SetUp() override {
        ::chmod(box.path().c_str(), 0755);  // the protected user's requests reach the socket
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("private/etc/passwd", "tester:*:" + std::to_string(protectedUID()) + ":20::/Users/tester:/bin/zsh\n");
        // A protected Mac: zori is the Zorivode's administrator account, a person who accepted.
        box.write("Library/quindle/settings.json", R"({ "me" : "tester", "guardian" : "zori", "trial" : false,
            "dnsProxy" : false, "safeSearch" : false, "blocklist" : false,
            "admin" : { "pause" : 0, "hours" : [ { "start" : 0, "end" : 1440 } ] },
            "guardianService" : { "baseURL" : "http://127.0.0.1:9", "installID" : "install-1",
                "installKey" : "key-1", "status" : "accepted", "guardianEmail" : "zori@example.com" },
            "sets" : [ { "name" : "news", "sites" : [ "news.example.com" ], "days" : [ 1, 2, 3, 4, 5, 6, 7 ],
                "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 900, "perDay" : 3, "cooldown" : 0,
                "pause" : 0 } ] })");
        box.write("sim/users", "root\ntester\nzori\n");
        box.write("sim/admins", "root\nzori\n");
        box.write("sim/clock", "0\n");
        box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
        // The daemon's day starts at noon, far from midnight, whatever the time of the run.
        const Date real = SystemClock().now();
        wallShift = static_cast<long long>(Calendar().startOfDay(real) + 12 * 3600.0 - real);
        writeShifts();
    }

    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    void writeShifts() {
        box.write("sim/time-shift", std::to_string(wallShift) + "\n");
        box.write("sim/uptime-shift", std::to_string(uptimeShift) + "\n");
    }
    /// Only the wall clock moves on: it was set.
    void setClock(long long seconds) {
        wallShift += seconds;
        writeShifts();
    }
    /// Time really passes.
    void pass(long long seconds) {
        wallShift += seconds;
        uptimeShift += seconds;
        writeShifts();
    }

    void start() {
        const auto err = (box / "stderr").string();
        pid = ::fork();
        if (pid == 0) {
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
            ::setenv("QUINDLE_SOCKET", socketPath.c_str(), 1);
            const std::string daemon = std::string(quindle::test::binDir()) + "/src/quindled/quindled";
            ::execl(daemon.c_str(), daemon.c_str(), static_cast<char*>(nullptr));
            ::_exit(92);
        }
        if (!daemonAnswers(socketPath))
            FAIL() << "the daemon did not answer; stderr: " << box.read("stderr") << " log: " << log();
    }

    /// A request from this test's own account: root's, when the test runs as root.
    Reply ask(const std::vector<std::string>& words) { return UnixSocketClient::send(words, socketPath, patience); }

    /// A request from the protected user's account.
    Reply askAsMe(const std::vector<std::string>& words) {
        const auto out = box.write("reply", "");
        ::chmod(out.c_str(), 0666);
        pid_t child = ::fork();
        if (child == 0) {
            if (::getuid() != protectedUID() && (::setgid(65534) != 0 || ::setuid(protectedUID()) != 0)) ::_exit(90);
            try {
                const Reply reply = UnixSocketClient::send(words, socketPath, patience);
                std::ofstream(out) << (reply.ok ? "1" : "0") << reply.text;
                ::_exit(0);
            } catch (const std::exception&) {
                ::_exit(1);
            }
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        const std::string text = box.read("reply");
        return Reply{!text.empty() && text[0] == '1', text.empty() ? "" : text.substr(1)};
    }

    std::string log() { return box.read("Library/quindle/quindle.log"); }
    State state() { return State::parse(box.read("Library/quindle/state/state.json")); }
    bool protectionStopped() { return box.read("Library/quindle/settings.json").find("\"stopped\" : true") != std::string::npos; }
    bool logged(const std::string& text) { return log().find(text) != std::string::npos; }
};

/// What network time says after the move: sim/clock holds the offset, or nothing when it is out of reach.
struct NetworkTime {
    const char* what;
    const char* clockFile;
    const char* violation;
};

class LeavingAfterAMovedClock : public WaitClockRun, public ::testing::WithParamInterface<NetworkTime> {};

TEST_P(LeavingAfterAMovedClock, ProtectionDoesNotStopAndTheMoveIsRecorded) {
    const NetworkTime& c = GetParam();
    start();
    Reply leave = askAsMe({"leave"});
    ASSERT_TRUE(leave.ok) << leave.text;
    ASSERT_EQ(leave.text.rfind("Quindle stops protecting your Mac at ", 0), 0u) << leave.text;
    Reply admin = askAsMe({"admin", "update Docker Desktop"});
    ASSERT_TRUE(admin.ok) << admin.text;
    ASSERT_TRUE(state().adminOpen) << log();

    // Six hours and a minute on by the wall clock, which is leaving's time by it alone.
    setClock(6 * kHour + 60);
    box.write("sim/clock", c.clockFile);
    EXPECT_TRUE(ask({"version"}).ok);
    State s = state();
    EXPECT_FALSE(protectionStopped());
    EXPECT_TRUE(s.leaveAt);
    EXPECT_FALSE(s.adminOpen);
    EXPECT_NE(std::find(s.lockReasons.begin(), s.lockReasons.end(), c.violation), s.lockReasons.end());
    EXPECT_TRUE(logged(std::string("  VIOLATION: ") + c.violation + "\n")) << log();
    EXPECT_TRUE(ask({"version"}).ok);
    EXPECT_FALSE(protectionStopped());

    // Once six hours have really passed since the request, leaving takes its course.
    pass(6 * kHour);
    EXPECT_TRUE(ask({"version"}).ok);
    EXPECT_TRUE(protectionStopped()) << log();
}

INSTANTIATE_TEST_SUITE_P(
    WaitClockRun, LeavingAfterAMovedClock,
    ::testing::Values(NetworkTime{"measured", "21660\n", "the clock was moved (set back to network time)"},
                      NetworkTime{"outOfReach", "", "the clock was moved"}),
    [](const ::testing::TestParamInfo<NetworkTime>& info) { return std::string(info.param.what); });

TEST_F(WaitClockRun, AFreezeAndAQueuedLooseningRunTheirFullTime) {
    start();
    Reply frozen = askAsMe({"freeze", "14d"});
    ASSERT_TRUE(frozen.ok) << frozen.text;
    Reply queued = askAsMe({"change", "set", "news", "access", "20m"});
    ASSERT_EQ(queued.text.rfind("Pending: ", 0), 0u) << queued.text;

    // Fifteen days on by the wall clock: neither the freeze nor the delay has passed.
    setClock(15 * kDay);
    EXPECT_TRUE(ask({"version"}).ok);
    State s = state();
    EXPECT_TRUE(s.freezeUntil);
    EXPECT_EQ(s.queue.size(), 1u);
    EXPECT_FALSE(logged("freeze over"));
    EXPECT_NE(box.read("private/etc/hosts").find("news.example.com"), std::string::npos);

    // Six hours really pass: the loosening applies, the freeze holds.
    pass(6 * kHour);
    EXPECT_TRUE(ask({"version"}).ok);
    s = state();
    EXPECT_TRUE(s.queue.empty());
    EXPECT_NE(box.read("Library/quindle/settings.json").find("\"access\" : 1200"), std::string::npos);
    EXPECT_TRUE(s.freezeUntil);

    // Fourteen days really pass: the freeze is over.
    pass(14 * kDay - 6 * kHour);
    EXPECT_TRUE(ask({"version"}).ok);
    EXPECT_FALSE(state().freezeUntil);
    EXPECT_TRUE(logged("  freeze over\n")) << log();
}

TEST_F(WaitClockRun, AfterTheZorivodeAccountWasDeletedDuringAWindowSudoLeaveNowIsRefused) {
    if (::getuid() != 0) GTEST_SKIP() << "root's requests need a test run as root";
    start();
    ASSERT_TRUE(askAsMe({"admin", "update Docker Desktop"}).ok);
    ASSERT_TRUE(state().adminOpen) << log();

    // Inside the window the Zorivode's account is deleted; the window ends in a lockout and the
    // user is left an administrator, since the Mac must keep one.
    box.write("sim/users", "root\ntester\nquindle-admin\n");
    box.write("sim/admins", "root\nquindle-admin\n");
    Reply done = askAsMe({"admin", "done"});
    EXPECT_TRUE(done.ok) << done.text;
    EXPECT_FALSE(state().adminOpen);
    EXPECT_NE(box.read("sim/admins").find("tester"), std::string::npos);

    const Reply heldBack{false, "Not while admin is on. Turn admin off first."};
    EXPECT_EQ(ask({"leave", "now"}), heldBack);
    EXPECT_EQ(ask({"unlock"}), heldBack);
    EXPECT_FALSE(protectionStopped());
    EXPECT_TRUE(state().lockedUntil);
    EXPECT_TRUE(state().guardianLostAt);
}

}  // namespace
}  // namespace quindle::test
