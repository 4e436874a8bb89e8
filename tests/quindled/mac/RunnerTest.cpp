// The program runner: arguments, input, output, time limits and launch failures.

#include <chrono>
#include <regex>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "SimRoot.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

using Runner = SimRoot;

// Uses the steady clock, so a change of the system's time during a test can't distort the measured
// span.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST_F(Runner, RunsTheStandInBelowTheRootWithItsArgumentsAndStatus) {
    install("runner/echo-exit", "/usr/bin/echo-exit");
    EXPECT_EQ(RealSystem::run({"/usr/bin/echo-exit", "0"}), (RunResult{0, ""}));
    // Arguments reach the program as they are: no shell splits or expands them.
    EXPECT_EQ(RealSystem::run({"/usr/bin/echo-exit", "3", "a b", "$HOME", "*"}),
              (RunResult{3, "a b\n$HOME\n*\n"}));
}

TEST_F(Runner, InputArrivesOnStandardInputFollowedByEndOfFile) {
    install("runner/copy-input", "/usr/bin/copy-input");
    // The byte 0xff can't occur in valid UTF-8. It must reach the child unchanged and comes back
    // as the three bytes of U+FFFD.
    std::string record = "name: quindle-admin\npassword hash: \xff\n";
    // The limit of 5 seconds bounds the test: a child that never saw the end of its input would be
    // ended by a signal, and the status would not be 0.
    auto result = RealSystem::run({"/usr/bin/copy-input"}, record, 5);
    EXPECT_EQ(result.status, 0);
    // Invalid UTF-8 in the output is replaced, never passed on raw.
    EXPECT_EQ(result.out, "name: quindle-admin\npassword hash: \xEF\xBF\xBD\n");
}

TEST_F(Runner, OutputLargerThanAPipeComesBackWhole) {
    install("runner/chatty", "/usr/bin/chatty");
    auto result = RealSystem::run({"/usr/bin/chatty"});
    EXPECT_EQ(result.status, 0);
    // 600,000 bytes are far more than a pipe holds, so the runner has to read while the child is
    // still writing; waiting for its end first would leave both stuck.
    EXPECT_EQ(result.out, std::string(600000, 'a'));
}

TEST_F(Runner, AChildPastItsLimitIsTerminatedAndOneThatIgnoresThatIsKilledASecondLater) {
    install("runner/polite", "/usr/bin/polite");
    install("runner/stubborn", "/usr/bin/stubborn");

    // Each would run for longer than the test waits: only the limit ends them.
    auto start = std::chrono::steady_clock::now();
    auto polite = RealSystem::run({"/usr/bin/polite"}, std::nullopt, 0.3);
    double politeTook = secondsSince(start);
    // For a child ended by a signal the status is that signal's number.
    EXPECT_EQ(polite.status, SIGTERM);
    EXPECT_GE(politeTook, 0.3);

    start = std::chrono::steady_clock::now();
    auto stubborn = RealSystem::run({"/usr/bin/stubborn"}, std::nullopt, 0.3);
    double stubbornTook = secondsSince(start);
    EXPECT_EQ(stubborn.status, SIGKILL);
    // 0.3 seconds of limit and one more second of grace make 1.3; the bound leaves 0.05 for
    // timing. There is no upper bound, so a slow machine doesn't fail the test.
    EXPECT_GE(stubbornTook, 1.25);
}

TEST_F(Runner, AProgramThatCannotRunIsItsOwnFailureSaidOnceAndNeverEndsTheDaemon) {
    install("runner/echo-exit", "/usr/bin/echo-exit");
    // The file exists but has no execute permission, which gives a different launch error from the
    // missing file.
    put("/usr/bin/not-a-program", "plain text", 0644);
    testing::internal::CaptureStderr();
    // More than the limit: a restart would find the tool just as missing.
    for (int i = 0; i < RealSystem::launchFailureLimit + 5; ++i) {
        EXPECT_EQ(RealSystem::run({"/usr/bin/nothing-here", "x"}), (RunResult{-1, ""}));
        EXPECT_EQ(RealSystem::run({"/usr/bin/not-a-program"}), (RunResult{-1, ""}));
    }
    EXPECT_EQ(RealSystem::run({"/usr/bin/echo-exit", "0"}).status, 0);
    // A successful launch in between does not make the runner report the same missing program
    // again.
    EXPECT_EQ(RealSystem::run({"/usr/bin/nothing-here"}), (RunResult{-1, ""}));
    std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(RealSystem::launchFailuresInARow(), 0);
    // The whole of stderr has to match, so each program is named exactly once despite all the
    // rounds, and nothing else is said.
    EXPECT_TRUE(std::regex_match(
        said, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d  could not run /usr/bin/nothing-here: No such file or directory\n)"
                         R"(\d{4}-\d\d-\d\d \d\d:\d\d  could not run /usr/bin/not-a-program: Permission denied\n)")))
        << said;
}

/// Lowers this process's limit of open files and takes all but `spare` of them, so that a launch,
/// which needs two for its output, is refused for lack of them. Only for a death test's child.
/// Returns the descriptors it took.
std::vector<int> useUpDescriptors(int spare) {
    // The hard limit is lowered too, and an ordinary process can't raise it again, so this must
    // stay out of the test process itself.
    rlimit limit{64, 64};
    ::setrlimit(RLIMIT_NOFILE, &limit);
    std::vector<int> held;
    // Opens until the system refuses, which fills each free number below 64 whatever was open
    // before.
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held.push_back(fd);
    for (int i = 0; i < spare && !held.empty(); ++i) {
        ::close(held.back());
        // Keeps `held` to the descriptors that are still open, so the caller can close more from
        // its end.
        held.pop_back();
    }
    return held;
}

TEST_F(Runner, TheTwentiethLaunchRefusedForResourcesInARowEndsTheDaemonWithStatus70) {
    install("runner/echo-exit", "/usr/bin/echo-exit");
    const std::string log = put("/Library/quindle/quindle.log", "2026-01-31 07:05  earlier\n");
    // The first run shows that the tool works. With one descriptor left, limit - 1 launches fail
    // and are counted, and the next one must end the process with 70. The other exit codes tell
    // where it went wrong: 1 for a launch that did not fail, 3 for a wrong count, 2 for surviving
    // the last launch. Ignoring the result of useUpDescriptors() is fine, since plain numbers
    // close nothing when dropped.
    EXPECT_EXIT(
        {
            RealSystem::run({"/usr/bin/echo-exit", "0"});
            useUpDescriptors(1);
            for (int i = 1; i < RealSystem::launchFailureLimit; ++i)
                if (RealSystem::run({"/usr/bin/echo-exit", "0"}).status != -1) std::_Exit(1);
            if (RealSystem::launchFailuresInARow() != RealSystem::launchFailureLimit - 1) std::_Exit(3);
            RealSystem::run({"/usr/bin/echo-exit", "0"});
            std::_Exit(2);
        },
        testing::ExitedWithCode(70),
        "could not run /usr/bin/echo-exit: Too many open files\n"
        "[-0-9]+ [:0-9]+  cannot run commands any more \\(Too many open files\\); "
        "exiting so launchd restarts quindled\n$");
    // The child shared this sandbox: the last words also went to the existing log.
    EXPECT_TRUE(std::regex_match(
        read(log), std::regex("2026-01-31 07:05  earlier\n"
                              R"(\d{4}-\d\d-\d\d \d\d:\d\d  cannot run commands any more )"
                              R"(\(Too many open files\); exiting so launchd restarts quindled\n)")))
        << read(log);
}

TEST_F(Runner, ALaunchThatWorksStartsTheCountAgainAndTheLastWordsDoNotCreateAMissingLog) {
    install("runner/echo-exit", "/usr/bin/echo-exit");
    // Two rounds of limit - 1 failures with one good launch between them. The count must be 0
    // after that launch, or the child exits with 3; only the last launch of the second round may
    // end it with 70.
    EXPECT_EXIT(
        {
            auto held = useUpDescriptors(1);
            for (int i = 1; i < RealSystem::launchFailureLimit; ++i) RealSystem::run({"/usr/bin/echo-exit", "0"});
            // Room again for one launch (its output and the wait on its end).
            for (int i = 0; i < 4 && !held.empty(); ++i) {
                ::close(held.back());
                held.pop_back();
            }
            if (RealSystem::run({"/usr/bin/echo-exit", "0"}).status != 0) std::_Exit(1);
            if (RealSystem::launchFailuresInARow() != 0) std::_Exit(3);
            useUpDescriptors(1);
            for (int i = 1; i < RealSystem::launchFailureLimit; ++i) RealSystem::run({"/usr/bin/echo-exit", "0"});
            RealSystem::run({"/usr/bin/echo-exit", "0"});
            std::_Exit(2);
        },
        testing::ExitedWithCode(70), "cannot run commands any more");
    // No log was put in place here, so the final message goes to stderr alone.
    EXPECT_FALSE(exists(at("/Library/quindle/quindle.log")));
}

// Needs no sandbox, because lines() works on the text alone.
TEST(RunnerLines, KeepsTrimmedNonEmptyLines) {
    struct Case {
        std::string out;
        std::vector<std::string> lines;
    };
    // Spaces and tabs are trimmed before the test for emptiness, so " \t " vanishes like a blank
    // line, and a last line without a newline still counts.
    const Case cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"  admin  \n\nstaff\t\n", {"admin", "staff"}},
        {" \t \nlast", {"last"}},
    };
    for (const auto& c : cases) EXPECT_EQ(RealSystem::lines(c.out), c.lines) << c.out;
}

TEST_F(Runner, AFailedCommandIsLoggedWithItsFirstThreeArgumentsAndItsLastOutputLine) {
    // The three words logged include the program itself, so the account name and what follows stay
    // out. Of the output, the last line that isn't blank is taken and trimmed.
    RealSystem::failed({"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "UniqueID", "401"},
                       RunResult{56, "first\n  <dscl_cmd> DS Error: -14135 (eDSRecordNotFound)  \n\n"});
    // The short case: one word to show and no output, which leaves the line ending after the colon
    // and its space.
    RealSystem::failed({"/usr/sbin/dseditgroup"}, RunResult{1, ""});
    EXPECT_TRUE(std::regex_match(
        read(at("/Library/quindle/quindle.log")),
        std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d  /usr/bin/dscl \. -create failed \(56\): )"
                   R"(<dscl_cmd> DS Error: -14135 \(eDSRecordNotFound\)\n)"
                   R"(\d{4}-\d\d-\d\d \d\d:\d\d  /usr/sbin/dseditgroup failed \(1\): \n)")))
        << read(at("/Library/quindle/quindle.log"));
}

}  // namespace
}  // namespace quindle::test
