// scripts/test's closing summary, on a checkout of its own whose stages are stand-ins: cmake and
// ctest are small scripts that pass, fail or wait, the fuzz target ends clean. A run says it
// passed only when every stage got to its end; a failure names its stage; a run stopped by
// Ctrl-C (the terminal's SIGINT to the whole process group) or by SIGTERM says it was
// interrupted, and where, and ends with the status a shell gives a program the signal ended. Two
// runs on one checkout each sum up their own.

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

const fs::path script = fs::weakly_canonical(fs::path(quindle::test::standinsDir()) / "../../scripts/test");

/// A checkout with the real scripts/test and stand-ins for everything it runs.
class TestScript : public ::testing::Test {
protected:
    TestScript() {
        fs::create_directories(box / "checkout/scripts");
        fs::copy_file(script, box / "checkout/scripts/test");
        fs::copy_file(fs::path(script).replace_filename("common.sh"), box / "checkout/scripts/common.sh");
        executable("checkout/scripts/bootstrap", "exit 0\n");
        executable("checkout/scripts/check-includes", "exit 0\n");
        box.write("checkout/fuzz/fuzz_one.cpp", "");
        fs::create_directories(box / "checkout/build");
        fs::create_directories(box / "tmp");
        executable("fuzz-build/fuzz/fuzz_one", "exit 0\n");
        // The build waits when asked, once it has said so; every other cmake call (the
        // configurations) passes. A stage that waits lasts until the test ends it.
        executable("bin/cmake", R"(case " $* " in *" --build "*) [ "$STAND_IN_BUILD" = wait ] && echo "stand-in build under way" && exec sleep 3600 ;; esac
exit 0
)");
        executable("bin/ctest", R"(case "$STAND_IN_TESTS" in
  pass) echo "100% tests passed, 0 tests failed out of 3" ;;
  fail) echo "67% tests passed, 1 tests failed out of 3"; exit 8 ;;
  wait) echo "Start 1: Some.Test"; exec sleep 3600 ;;
esac
)");
    }

    void executable(const std::string& relative, const std::string& body) const {
        ::chmod(box.write(relative, "#!/bin/sh\n" + body).c_str(), 0755);
    }

    struct Run {
        int status = -1;  ///< the exit status, or 128 + the signal that ended it
        std::string said;
    };

    /// Starts scripts/test in a process group of its own, what it says going to the sandbox's file
    /// `said`; `more` adds to its environment.
    pid_t start(const std::string& tests, const std::string& build, const std::string& said,
                const std::vector<std::string>& more = {}) {
        std::vector<std::string> lines = {
            "PATH=" + (box / "bin").string() + ":/usr/bin:/bin",
            "HOME=" + box.path().string(),
            "TMPDIR=" + (box / "tmp").string(),
            "QUINDLE_FUZZ_BUILD_DIR=" + (box / "fuzz-build").string(),
            "QUINDLE_FUZZ_SECONDS=1",
            "CMAKE_BUILD_PARALLEL_LEVEL=1",
            "STAND_IN_TESTS=" + tests,
            "STAND_IN_BUILD=" + build,
        };
        lines.insert(lines.end(), more.begin(), more.end());
        std::vector<char*> environment;
        for (auto& line : lines) environment.push_back(line.data());
        environment.push_back(nullptr);
        const std::string out = (box / said).string();
        fs::remove(out);  // the last run's words are not this one's
        const std::string checkout = (box / "checkout").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::setpgid(0, 0);
            ::signal(SIGINT, SIG_DFL);
            ::signal(SIGTERM, SIG_DFL);
            const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            if (::chdir(checkout.c_str()) != 0) ::_exit(91);
            ::execle("/bin/bash", "bash", "scripts/test", static_cast<char*>(nullptr), environment.data());
            ::_exit(92);
        }
        ::setpgid(pid, pid);
        return pid;
    }

    /// Whether the sandbox's file `said` comes to hold `text`.
    bool shows(const std::string& said, const std::string& text) {
        return within([&] { return box.read(said).find(text) != std::string::npos; });
    }

    /// Waits for the run started as `pid` to end; when `signal` is given, sends it to the whole
    /// group once the output holds `when` (which the stage's stand-in says once it is under way).
    Run finish(pid_t pid, const std::string& said, int signal = 0, const std::string& when = "") {
        Run result;
        int status = 0;
        bool sent = signal == 0;
        within([&] {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return true;
            }
            if (!sent && box.read(said).find(when) != std::string::npos) {
                ::kill(-pid, signal);
                sent = true;
            }
            return false;
        });
        if (result.status < 0) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        result.said = box.read(said);
        return result;
    }

    /// Runs scripts/test alone; when `signal` is given, sends it to the whole group once the
    /// output holds `when`.
    Run run(const std::string& tests, const std::string& build, int signal = 0, const std::string& when = "") {
        return finish(start(tests, build, "said"), "said", signal, when);
    }

    /// The run ended with `status` and its summary holds each of `lines`; only a run that ended
    /// well says it passed. Nothing of the run is left in the temporary folder.
    void expectSummary(const Run& got, int status, const std::vector<std::string>& lines) {
        EXPECT_EQ(got.status, status) << got.said;
        const size_t summary = got.said.find("== summary ==");
        ASSERT_NE(summary, std::string::npos) << got.said;
        const std::string tail = got.said.substr(summary);
        for (const auto& line : lines) EXPECT_NE(tail.find(line), std::string::npos) << line << tail;
        if (status != 0) {
            EXPECT_EQ(tail.find("all passed"), std::string::npos) << tail;
        }
    }

    Sandbox box;
};

TEST_F(TestScript, TheSummarySaysWhatHappened) {
    struct Case {
        const char* what;
        std::string tests, build;
        int signal;
        std::string when;
        int status;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {"every stage passes", "pass", "", 0, "", 0,
         {"tests: 3 run, 3 passed\n", "fuzz:  1 targets, 1 s each: all clean\n", "scripts/test: all passed\n"}},
        {"a test fails", "fail", "", 0, "", 8,
         {"tests: 3 run, 2 passed, 1 failed\n", "fuzz:  not run\n", "scripts/test: failed in the tests\n"}},
        {"Ctrl-C during the build", "pass", "wait", SIGINT, "stand-in build under way", 130,
         {"tests: not run\n", "scripts/test: interrupted (SIGINT) in the build\n"}},
        {"SIGTERM during the tests", "wait", "", SIGTERM, "Start 1", 143,
         {"tests: interrupted\n", "fuzz:  not run\n", "scripts/test: interrupted (SIGTERM) in the tests\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectSummary(run(c.tests, c.build, c.signal, c.when), c.status, c.lines);
        EXPECT_TRUE(fs::is_empty(box / "tmp")) << "what the run kept for its summary is gone";
    }
}

TEST_F(TestScript, TwoRunsOnOneCheckoutEachSumUpTheirOwn) {
    // A second fuzz target, which in the first run waits until the second run has ended.
    box.write("checkout/fuzz/fuzz_two.cpp", "");
    executable("fuzz-build/fuzz/fuzz_two", R"([ "$STAND_IN_FUZZ" = wait ] || exit 0
while [ ! -e "$STAND_IN_RELEASE" ]; do sleep 0.05; done
)");
    const std::string release = (box / "release").string();
    // The first run has its tests' result and a fuzz target's when the second starts, and ends
    // after it.
    const pid_t first = start("pass", "", "said-first", {"STAND_IN_FUZZ=wait", "STAND_IN_RELEASE=" + release});
    const bool underWay = shows("said-first", "fuzz: fuzz_one ran");
    Run second;
    if (underWay) second = finish(start("fail", "", "said-second"), "said-second");
    box.write("release", "");
    const Run firstRun = finish(first, "said-first");
    ASSERT_TRUE(underWay) << firstRun.said;
    expectSummary(second, 8,
                  {"tests: 3 run, 2 passed, 1 failed\n", "fuzz:  not run\n", "scripts/test: failed in the tests\n"});
    expectSummary(
        firstRun, 0,
        {"tests: 3 run, 3 passed\n", "fuzz:  2 targets, 1 s each: all clean\n", "scripts/test: all passed\n"});
    EXPECT_TRUE(fs::is_empty(box / "tmp"));
}

}  // namespace
}  // namespace quindle::test
