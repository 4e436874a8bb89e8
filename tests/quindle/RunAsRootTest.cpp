/*
 * Checks the run-as-root command at three levels: the runAsRootIfAsked function called directly
 * with a chosen user id, the built program run as a child, and the administrator dialog driving
 * that program. Child runs go through runQuindle, which forks, gathers both output streams and
 * returns them with the exit status in a Finished. Tests that need real root skip themselves
 * elsewhere, while the refusal test drops to an unprivileged id when the suite itself is root, so
 * the refusal is exercised either way.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include "AuthorizationFixture.h"
#include "ReachableCopy.h"
#include "RunAsRoot.h"
#include "services/AdminDialog.h"
#include "TestPaths.h"

using namespace quindle;

namespace {

const std::string quindleTool = std::string(quindle::test::binDir()) + "/src/quindle/quindle";
constexpr uid_t nobody = 65534;

struct Finished {
    int status = -1;
    std::string out, err;
};

std::string readAll(int fd) {
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    // A read interrupted by a signal gives -1 with EINTR and is tried again; 0, the end of the
    // stream, or another error ends the loop. The end comes once the last copy of the write end is
    // closed, which is why runQuindle closes its own copies before reading.
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
    return bytes;
}

/// Runs the quindle program with the arguments; as `user` when given (this process must be root),
/// from a copy that user can run wherever the build folder is.
Finished runQuindle(const std::vector<std::string>& args, std::optional<uid_t> user = std::nullopt) {
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const std::string program = user ? test::reachableCopy(quindleTool).string() : quindleTool;
    // execv wants char* without const but leaves the strings alone. The pointers stay valid
    // because program and args outlive the fork.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        // The groups go first and the user id last, since after setuid the process would lack the
        // right to change the others. Status 120 tells a failed drop from 121, a failed exec.
        if (user && (::setgroups(0, nullptr) != 0 || ::setgid(*user) != 0 || ::setuid(*user) != 0)) ::_exit(120);
        ::execv(argv[0], argv.data());
        ::_exit(121);
    }
    ::close(out[1]);
    ::close(err[1]);
    Finished done;
    done.out = readAll(out[0]);
    done.err = readAll(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so it reads as -1.
    done.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return done;
}

}  // namespace

TEST(RunAsRoot, SomeoneElseIsRefusedAndTheLineNeverRuns) {
    test::Sandbox sandbox;
    std::string marker = (sandbox / "ran").string();
    std::string line = "touch " + marker;
    const char* argv[] = {"quindle", "run-as-root", line.c_str(), nullptr};

    ::testing::internal::CaptureStderr();
    // The user id is an argument, so the refusal can be tested even when the suite runs as root.
    auto status = runAsRootIfAsked(3, argv, 501);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Quindle run-as-root: not root.\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(RunAsRoot, OtherArgumentsAreNoRootCommand) {
    const char* alone[] = {"quindle", "run-as-root", nullptr};
    const char* other[] = {"quindle", "Run-as-root", "id", nullptr};
    const char* none[] = {"quindle", nullptr};
    // Empty means "not this command", which is different from a refusal with status 1. Id 0 is
    // passed so that missing rights cannot be the reason.
    EXPECT_EQ(runAsRootIfAsked(2, alone, 0), std::nullopt);
    EXPECT_EQ(runAsRootIfAsked(3, other, 0), std::nullopt);
    EXPECT_EQ(runAsRootIfAsked(1, none, 0), std::nullopt);
}

TEST(RunAsRoot, TheProgramRefusesSomeoneWhoIsNotRoot) {
    std::optional<uid_t> user;
    if (::geteuid() == 0) user = nobody;
    Finished done = runQuindle({"run-as-root", "echo ran"}, user);
    EXPECT_EQ(done.status, 1);
    EXPECT_EQ(done.err, "Quindle run-as-root: not root.\n");
    EXPECT_EQ(done.out, "");
}

TEST(RunAsRoot, TheProgramAsRootRunsTheLineOnly) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    // With `sh -c`, a word after the line would become $0. Seeing "sh" there shows that the extra
    // word was not handed on.
    Finished done = runQuindle({"run-as-root", "echo \"$0\" hi; exit 3", "ignored"});
    EXPECT_EQ(done.status, 3);
    EXPECT_EQ(done.out, "sh hi\n");
}

TEST(RunAsRoot, WithoutALineItIsNoCommand) {
    Finished done = runQuindle({"run-as-root"});
    EXPECT_EQ(done.status, 1);
    // Searching backwards from position 0 can match only at the start, so the usage text that
    // follows is free to change.
    EXPECT_EQ(done.out.rfind("Unknown command: run-as-root", 0), 0u) << done.out;
}

// The administrator dialog's whole road: the real tool's root-command mode runs the line and
// hands back its status behind the marker.
class RunAsRootThroughDialog : public test::AuthorizationFixture {};

TEST_F(RunAsRootThroughDialog, TheStatusComesBackThroughTheRealTool) {
    if (::geteuid() != 0) GTEST_SKIP() << "the stand-in launcher gives no more rights than the caller has";
    std::string output;
    auto outcome = AdminDialog::run("echo via-root; exit 3", "why", quindleTool,
                                    [&](std::string_view piece) { output += piece; });
    ASSERT_TRUE(std::holds_alternative<AdminDialog::Ran>(outcome));
    EXPECT_EQ(std::get<AdminDialog::Ran>(outcome).status, 3);
    // Equality also shows that the marker and the status behind it are kept out of the pieces
    // handed to the caller.
    EXPECT_EQ(output, "via-root\n");
}
