// The watcher and the daemon's check of a launchd job, with a launchctl stand-in that records its
// calls below a temporary root and a boot time chosen through sim/boottime.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BootTime.h"
#include "Daemon.h"
#include "base/Plist.h"
#include "mac/ToolRoot.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

constexpr double bootAt = 1'800'000'000;
const std::string daemonJob = "studio.ostrel.quindle";

class WatcherTest : public ToolRoot {
protected:
    ManualClock clock{Date::since1970(bootAt + 60)};

    void SetUp() override {
        ToolRoot::SetUp();
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("sim/boottime", std::to_string(static_cast<int64_t>(bootAt)) + "\n");
        // A real run: launchd is asked (the stand-in below the root). Tests of a simulated run
        // set the variable again.
        ::unsetenv("QUINDLE_SIM_ROOT");
    }
    void simulate() { ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1); }

    /// launchctl answers `print` with this status; everything else succeeds.
    void printAnswers(int status) {
        script("launchctl", "[ \"$1\" = print ] && exit " + std::to_string(status) + "\n");
    }
    void watchAt(double uptime) {
        clock.set(Date::since1970(bootAt + uptime));
        Daemon::watch(clock);
    }
    /// The watcher's own query, then those of `ensureLoaded`.
    std::vector<Call> watched() const {
        std::vector<Call> out{{"print", "system/" + daemonJob}};
        for (auto& call : reload(daemonJob)) out.push_back(call);
        return out;
    }
    bool flagged() const { return std::filesystem::exists(box / "Library/quindle/state/stopped"); }
    /// The calls of `ensureLoaded` for a job that is not loaded.
    std::vector<Call> reload(const std::string& label) const {
        return {{"print", "system/" + label},
                {"enable", "system/" + label},
                {"bootstrap", "system", at("/Library/LaunchDaemons/" + label + ".plist")}};
    }
};

TEST_F(WatcherTest, ALoadedJobEndsTheRunBeforeTheBootTimeIsRead) {
    printAnswers(0);
    // A boot time that could not be read would count as boot at 1970: a flag, were it read.
    box.write("sim/boottime", "not a number");
    watchAt(10'000);
    EXPECT_EQ(callsOf("/bin/launchctl"), (std::vector<Call>{{"print", "system/" + daemonJob}}));
    EXPECT_FALSE(flagged());
}

TEST_F(WatcherTest, OnlyAJobLaunchdSaysIsMissingWellAfterBootLeavesTheFlag) {
    struct Case {
        int printStatus;
        double uptime;
        bool flag;
    };
    for (const Case& c : {Case{113, 120, false}, Case{113, 180, false}, Case{113, 181, true},
                          Case{113, 180.5, true}, Case{1, 181, false}, Case{3, 5000, false},
                          Case{9, 5000, false}, Case{15, 5000, false}}) {
        SCOPED_TRACE("status " + std::to_string(c.printStatus) + " at " + std::to_string(c.uptime) + " s");
        std::filesystem::remove(box / "Library/quindle/state/stopped");
        forgetCalls();
        printAnswers(c.printStatus);
        watchAt(c.uptime);
        EXPECT_EQ(flagged(), c.flag);
        if (c.flag) {
            EXPECT_EQ(box.read("Library/quindle/state/stopped"), "");
        }
        // Whatever the query's failure, the job is loaded again.
        EXPECT_EQ(callsOf("/bin/launchctl"), watched());
    }
}

TEST_F(WatcherTest, ALaunchctlThatCannotStartLeavesNoFlag) {
    std::filesystem::remove(box / "bin/launchctl");
    watchAt(5000);
    EXPECT_FALSE(flagged());
}

TEST_F(WatcherTest, AMissingJobFileIsPutBackFromItsSpareCopyAndAnExistingOneIsNeverReplaced) {
    printAnswers(113);
    const std::string spare = "<plist>spare</plist>\n";
    put("/Library/quindle/" + daemonJob + ".plist", spare);
    std::filesystem::create_directories(box / "Library/LaunchDaemons");
    watchAt(100);
    EXPECT_FALSE(flagged());
    const auto jobFile = box / ("Library/LaunchDaemons/" + daemonJob + ".plist");
    EXPECT_EQ(box.read("Library/LaunchDaemons/" + daemonJob + ".plist"), spare);
    EXPECT_EQ(std::filesystem::status(jobFile).permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0644));
    EXPECT_EQ(callsOf("/bin/launchctl"), watched());

    box.write("Library/LaunchDaemons/" + daemonJob + ".plist", "<plist>edited</plist>\n");
    forgetCalls();
    watchAt(100);
    EXPECT_EQ(box.read("Library/LaunchDaemons/" + daemonJob + ".plist"), "<plist>edited</plist>\n");
    EXPECT_EQ(callsOf("/bin/launchctl"), watched());
}

TEST_F(WatcherTest, WithoutAnyJobFileTheLoadFailsQuietlyAndIsTriedNextTime) {
    printAnswers(113);
    script("launchctl", "[ \"$1\" = print ] && exit 113\n[ \"$1\" = bootstrap ] && exit 5\nexit 0\n");
    Daemon::ensureLoaded("studio.ostrel.quindle.watch");
    EXPECT_FALSE(std::filesystem::exists(box / "Library/LaunchDaemons/studio.ostrel.quindle.watch.plist"));
    EXPECT_EQ(callsOf("/bin/launchctl"), reload("studio.ostrel.quindle.watch"));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(WatcherTest, ASimulatedRunNeverLoadsAJobButTheWatcherStillAsksAndFlagsBelowTheRoot) {
    simulate();
    printAnswers(113);
    Daemon::ensureLoaded("studio.ostrel.quindle.watch");
    EXPECT_TRUE(calls().empty());
    watchAt(181);
    EXPECT_EQ(callsOf("/bin/launchctl"), (std::vector<Call>{{"print", "system/" + daemonJob}}));
    EXPECT_TRUE(flagged());
}

TEST(JobFiles, TheDaemonIsKeptAliveAndTheWatcherRunsEveryMinuteBothAsRoot) {
    // The job files the application's payload carries, which the installation puts in place.
    const auto folder = std::filesystem::path(quindle::test::standinsDir()) / "../../src/payload";
    auto arguments = [](const Plist& job) {
        std::vector<std::string> out;
        for (const auto& item : *job.find("ProgramArguments")->array()) out.push_back(*item.string());
        return out;
    };
    auto daemon = Plist::load(folder / "studio.ostrel.quindle.plist");
    auto watcher = Plist::load(folder / "studio.ostrel.quindle.watch.plist");
    ASSERT_TRUE(daemon && watcher);
    EXPECT_EQ(*daemon->find("Label")->string(), Daemon::daemonLabel);
    EXPECT_EQ(arguments(*daemon), std::vector<std::string>{"/Library/quindle/quindled"});
    EXPECT_EQ(daemon->find("KeepAlive")->boolean(), true);
    EXPECT_EQ(*daemon->find("UserName")->string(), "root");
    // What the daemon says on its way out (a program it cannot run, its last words) is kept.
    EXPECT_EQ(*daemon->find("StandardErrorPath")->string(), "/Library/quindle/error.log");
    EXPECT_EQ(*watcher->find("Label")->string(), Daemon::watcherLabel);
    EXPECT_EQ(arguments(*watcher), (std::vector<std::string>{"/Library/quindle/quindled", "watch"}));
    EXPECT_EQ(watcher->find("StartInterval")->integer(), 60);
    EXPECT_EQ(*watcher->find("UserName")->string(), "root");
    EXPECT_FALSE(watcher->dict()->count("KeepAlive"));
}

TEST(BootTime, IsReadFromTheKernelUnlessASimulatedMacChoosesIt) {
    Sandbox box;
    box.write("stat", "cpu  1 2 3\nintr 5\nbtime 1712345678\nprocesses 9\n");
    EXPECT_EQ(platform::bootTime(std::nullopt, box / "stat"), 1712345678);
    EXPECT_EQ(platform::bootTime(box.path(), box / "stat"), 1712345678);
    box.write("sim/boottime", "1800000000\n");
    EXPECT_EQ(platform::bootTime(box.path(), box / "stat"), 1800000000);
    EXPECT_EQ(platform::bootTime(std::nullopt, box / "stat"), 1712345678);
    // Unreadable values count as boot at second 0, as the system control's zeroed value.
    box.write("sim/boottime", "soon");
    EXPECT_EQ(platform::bootTime(box.path(), box / "stat"), 0);
    EXPECT_EQ(platform::bootTime(std::nullopt, box / "missing"), 0);
    box.write("stat", "cpu  1 2 3\n");
    EXPECT_EQ(platform::bootTime(std::nullopt, box / "stat"), 0);
    // This machine's own record.
    EXPECT_GT(platform::bootTime(), 0);
}

}  // namespace
}  // namespace quindle::test
