// Starting a program without waiting for it: the start returns while the child runs, the child
// gets its arguments, its end is collected, and a program that cannot start says why.

#include <cerrno>
#include <chrono>
#include <filesystem>

#include <signal.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "base/ProcessRunner.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

class DetachedStart : public ::testing::Test {
protected:
    /// Copies the note-run stand-in to <root>/usr/bin/<name>.
    std::string install(const std::string& name) {
        const auto to = box / ("usr/bin/" + name);
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::filesystem::path(quindle::test::standinsDir()) / "runner/note-run", to);
        std::filesystem::permissions(to, std::filesystem::perms(0755));
        return to.string();
    }
    /// Neither running nor left as a zombie: the process id is free again.
    static bool gone(int32_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    Sandbox box;
};

TEST_F(DetachedStart, ReturnsWhileTheChildRunsThenItsEndIsCollected) {
    const std::string tool = install("shortcuts");
    box.write("sim/hold", "");
    // The child is held until the test lets it go: returning at all is returning while it runs.
    auto started = ProcessRunner::start(tool, {"shortcuts", "run", "Deep work", "$HOME"});
    ASSERT_TRUE(started.started) << started.launchError;
    EXPECT_GT(started.pid, 0);
    EXPECT_FALSE(gone(started.pid));  // still waiting for the hold to go
    EXPECT_EQ(box.read("sim/ran"), "");

    std::filesystem::remove(box / "sim/hold");
    // The arguments arrive as they were given: no shell splits or expands them.
    ASSERT_TRUE(within([&] { return box.read("sim/ran") == "shortcuts run Deep work $HOME\n"; }))
        << box.read("sim/ran");
    EXPECT_TRUE(within([&] { return gone(started.pid); })) << "the child stays a zombie";
}

TEST_F(DetachedStart, AProgramThatCannotStartGivesTheSystemsReason) {
    auto missing = ProcessRunner::start((box / "usr/bin/shortcuts").string(), {"shortcuts", "run", "x"});
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.launchError, "No such file or directory");
    EXPECT_EQ(missing.pid, -1);

    box.write("usr/bin/killall", "#!/bin/sh\n");  // not executable
    auto refused = ProcessRunner::start((box / "usr/bin/killall").string(), {"killall", "Dock"});
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.launchError, "Permission denied");
}

TEST_F(DetachedStart, ManyChildrenAreAllCollected) {
    const std::string tool = install("killall");
    std::vector<int32_t> pids;
    for (int i = 0; i < 20; ++i) {
        auto started = ProcessRunner::start(tool, {"killall", "Dock"});
        ASSERT_TRUE(started.started) << started.launchError;
        pids.push_back(started.pid);
    }
    for (int32_t pid : pids) EXPECT_TRUE(within([&] { return gone(pid); })) << pid;
}

}  // namespace
}  // namespace quindle::test

namespace quindle::test {
namespace {

TEST(ProcessRunner, JoinsErrorsWhenAskedAndSaysWhenTheLimitEndedTheRun) {
    const std::string sh = "/bin/sh";
    const auto apart = ProcessRunner::run(sh, {sh, "-c", "echo out; echo err >&2"}, std::nullopt, 10);
    EXPECT_EQ(apart.result.out, "out\n");
    EXPECT_FALSE(apart.timedOut);
    const auto joined = ProcessRunner::run(sh, {sh, "-c", "echo out; echo err >&2"}, std::nullopt, 10, true);
    EXPECT_EQ(joined.result.out, "out\nerr\n");

    const auto slow = ProcessRunner::run(sh, {sh, "-c", "exec sleep 30"}, std::nullopt, 0.2);
    EXPECT_TRUE(slow.timedOut);
    EXPECT_EQ(ProcessRunner::overTime("/usr/bin/hdiutil", 60), "hdiutil didn't finish within 60 seconds.");
    EXPECT_EQ(ProcessRunner::overTime("/usr/bin/hdiutil", 1), "hdiutil didn't finish within 1 second.");
    EXPECT_EQ(ProcessRunner::overTime("hdiutil", 0.5), "hdiutil didn't finish within 0.5 seconds.");
}

}  // namespace
}  // namespace quindle::test
