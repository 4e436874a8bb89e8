// The worker's standard output is its reply channel: whatever else the process or the tools it
// starts print must land on standard error instead.

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

#include "SetupRoot.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::test {
namespace {

using WorkerReplies = SetupRoot;

/// Everything the descriptor gives until its end.
std::string drain(int fd) {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        all.append(buffer, static_cast<size_t>(n));
    }
    return all;
}

TEST_F(WorkerReplies, OnlyRepliesReachStandardOutputWhileTheWorkerRuns) {
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        for (int fd : {out[0], out[1], err[0], err[1]}) ::close(fd);
        {
            SetupWorker::RepliesOnly repliesOnly;
            std::cout << "a notice for the person at the terminal" << std::endl;
            // A tool that shares the process's streams, and one whose errors pass through.
            Setup::runInteractive({Setup::macPath("/usr/bin/fdesetup"), "status"});
            Setup::run({Setup::macPath("/usr/bin/fdesetup"), "off"}, std::nullopt, false, false);
            SetupWorker::reply(Json{{"ok", true}, {"text", "a/b"}});
        }
        std::cout << "after the worker" << std::endl;
        ::_exit(0);
    }
    ::close(out[1]);
    ::close(err[1]);
    const std::string said = drain(out[0]);
    const std::string noted = drain(err[0]);
    ::close(out[0]);
    ::close(err[0]);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0);
    EXPECT_EQ(said, "{\"ok\":true,\"text\":\"a\\/b\"}\nafter the worker\n");
    EXPECT_NE(noted.find("a notice for the person at the terminal\n"), std::string::npos) << noted;
    EXPECT_NE(noted.find("FileVault is Off.\n"), std::string::npos) << noted;
    EXPECT_NE(noted.find("fdesetup: usage not simulated"), std::string::npos) << noted;
}

TEST(WorkerReplyLine, AReplyThatCannotBeWrittenIsTheFixedBadReply) {
    EXPECT_EQ(SetupWorker::replyLine(Json{{"ok", true}, {"n", 1.5}}), R"({"n":1.5,"ok":true})");
    EXPECT_EQ(SetupWorker::replyLine(Json{{"ok", true}, {"n", std::nan("")}}), R"({"ok":false,"text":"bad reply"})");
    // Stray bytes in a tool's words still make a reply, with the replacement character.
    EXPECT_EQ(SetupWorker::replyLine(Json{{"ok", true}, {"text", "\xff"}}), "{\"ok\":true,\"text\":\"\xEF\xBF\xBD\"}");
}

}  // namespace
}  // namespace quindle::test
