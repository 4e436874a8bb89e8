/*
 * Runs real shells and small helper programs through run, runFeeding and runInteractive and
 * compares the exit status and output that come back. run can hand the tool an input string and
 * collects what it prints; runFeeding writes secrets to it line by line and blanks them in the
 * result; runInteractive leaves the tool on this process's own streams and gives back just a
 * status. Where a test needs those streams in a file, Redirected swaps the descriptor for the
 * length of a block, so results are checked after the block ends.
 */
#include "setup/SetupRun.h"

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "base/Text.h"
#include "TestPaths.h"

namespace quindle::Setup {
namespace {

const std::string sh = "/bin/sh";
std::string runner(const std::string& name) { return std::string(quindle::test::standinsDir()) + "/runner/" + name; }

/// One of this process's standard streams joined to a file for as long as it lives.
class Redirected {
public:
    Redirected(int fd, const std::string& path) : fd_(fd), saved_(::dup(fd)) {
        // Text still buffered belongs to the old stream, so it has to leave before the descriptor
        // points at the file.
        std::fflush(nullptr);
        // One way of opening serves both uses: reading starts at the beginning of a file already
        // filled, and writing goes to its end.
        int file = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
        ::dup2(file, fd);
        ::close(file);
    }
    ~Redirected() {
        // Anything printed during the redirection must reach the file before the old descriptor
        // comes back, or it would appear on the real stream.
        std::cout.flush();
        std::fflush(nullptr);
        ::dup2(saved_, fd_);
        ::close(saved_);
    }

private:
    int fd_;
    // A duplicate of the original descriptor, owned here: the destructor restores from it and
    // closes it.
    int saved_;
};

TEST(SetupRunFeeding, WritesEachSecretAndALineFeedAndNothingElse) {
    test::Sandbox box;
    const std::string file = (box / "got").string();
    // The shell takes the word after the script as $0, so the path needs no quoting inside the
    // script.
    auto result = runFeeding({sh, "-c", "cat > \"$0\"", file}, {"a b", "c"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(box.read("got"), "a b\nc\n");
}

TEST(SetupRunFeeding, EchoedSecretsComeBackBlankedAndAnEmptySecretBlanksNothing) {
    auto result = runFeeding({sh, "-c", "cat; echo done"}, {"hunter2", "", "Hunter2x"});
    EXPECT_EQ(result.status, 0);
    // The empty secret is an empty line; the case of a secret counts.
    EXPECT_EQ(result.out, "...\n\n...\ndone\n");
}

TEST(SetupRunFeeding, ErrorsAreCapturedAndBlankedToo) {
    auto result = runFeeding({sh, "-c", "read -r p; echo \"bad password $p\" >&2; exit 3"}, {"s3cret"});
    EXPECT_EQ(result.status, 3);
    EXPECT_EQ(result.out, "bad password ...\n");
}

TEST(SetupRunFeeding, TheToolHasASessionOfItsOwnAndNoTerminal) {
    // The session id is the sixth field of the process's stat line; a session leader has its
    // own process id there, and a new session has no controlling terminal to open.
    auto result = runFeeding({sh, "-c",
                              "set -- $(cut -d' ' -f6 /proc/$$/stat); echo \"$$ $1\"; "
                              "if (: </dev/tty) 2>/dev/null; then echo terminal; else echo none; fi"},
                             {});
    ASSERT_EQ(result.status, 0) << result.out;
    auto lines = text::split(result.out, '\n');
    ASSERT_GE(lines.size(), 2u) << result.out;
    auto ids = text::split(lines[0], ' ');
    ASSERT_EQ(ids.size(), 2u) << result.out;
    EXPECT_EQ(ids[0], ids[1]) << "the tool does not lead a session of its own";
    EXPECT_EQ(lines[1], "none");
}

TEST(SetupRunFeeding, AToolThatReadsNothingNeitherBlocksNorEndsTheCaller) {
    // Far more than a pipe holds: the write fails once the tool has gone, without the
    // broken-pipe signal ending this process.
    const std::string big(1 << 20, 'x');
    auto result = runFeeding({"/bin/true"}, {big});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
}

TEST(SetupRun, AToolEndedByASignalIsAFailureWithTheSignalsNumber) {
    const std::vector<std::string> killed{sh, "-c", "kill -9 $$"};
    // A signal is reported as 128 plus its number: 128 + 9 = 137 here, and 128 + 15 = 143 below.
    EXPECT_EQ(run(killed).status, 137);
    EXPECT_EQ(runFeeding(killed, {"x"}).status, 137);
    EXPECT_EQ(runInteractive(killed), 137);
    EXPECT_EQ(run({sh, "-c", "kill -15 $$"}).status, 143);
}

TEST(SetupRun, AToolThatCannotStartGivesMinusOneAndNoOutput) {
    // One path does not exist and the other is a directory, which exists but can't be executed.
    // Both give -1, which no exit status can be.
    for (const std::string& path : {std::string("/no/such/tool"), std::string(quindle::test::standinsDir())}) {
        EXPECT_EQ(run({path, "x"}), (RunResult{-1, ""})) << path;
        EXPECT_EQ(runFeeding({path}, {"secret"}), (RunResult{-1, ""})) << path;
        EXPECT_EQ(runInteractive({path}), -1) << path;
    }
    EXPECT_EQ(run({}), (RunResult{-1, ""}));
}

TEST(SetupRun, StandardErrorIsDiscardedOrCapturedAsAsked) {
    const std::vector<std::string> both{sh, "-c", "echo out; echo err >&2; exit 4"};
    // The last two arguments are quiet and errors, in that order.
    EXPECT_EQ(run(both, std::nullopt, true, false), (RunResult{4, "out\n"}));
    EXPECT_EQ(run(both, std::nullopt, true, true), (RunResult{4, "out\nerr\n"}));
    // errors wins over quiet
    EXPECT_EQ(run(both, std::nullopt, false, true), (RunResult{4, "out\nerr\n"}));
}

TEST(SetupRun, InputIsTheToolsWholeStandardInput) {
    EXPECT_EQ(run({runner("copy-input")}, std::string("<plist>one</plist>\n")),
              (RunResult{0, "<plist>one</plist>\n"}));
    // An empty string is still an input: the tool meets the end at once instead of reading our own
    // standard input.
    EXPECT_EQ(run({runner("copy-input")}, std::string()), (RunResult{0, ""}));
}

TEST(SetupRun, WithoutInputTheToolReadsOurOwnStandardInput) {
    test::Sandbox box;
    box.write("in", "from the terminal\n");
    RunResult result;
    {
        Redirected in(STDIN_FILENO, (box / "in").string());
        result = run({runner("copy-input")});
    }
    EXPECT_EQ(result, (RunResult{0, "from the terminal\n"}));
}

TEST(SetupRun, UnlessAskedOtherwiseErrorsReachOurOwnStandardError) {
    test::Sandbox box;
    RunResult result;
    {
        Redirected err(STDERR_FILENO, (box / "err").string());
        result = run({sh, "-c", "echo out; echo err >&2"}, std::nullopt, false, false);
    }
    EXPECT_EQ(result, (RunResult{0, "out\n"}));
    EXPECT_EQ(box.read("err"), "err\n");
}

TEST(SetupRunInteractive, WhatWasPrintedComesBeforeTheToolsOwnWords) {
    test::Sandbox box;
    int32_t status = -2;
    {
        Redirected out(STDOUT_FILENO, (box / "out").string());
        std::cout << "Approve this:\n";  // still in the stream's buffer
        status = runInteractive({sh, "-c", "echo tool; exit 5"});
    }
    EXPECT_EQ(status, 5);
    // runInteractive has to flush std::cout before the tool starts; otherwise "tool" would come
    // first in the file.
    EXPECT_EQ(box.read("out"), "Approve this:\ntool\n");
}

TEST(SetupRun, ArgumentsReachTheToolAsTheyAreWithoutAShell) {
    EXPECT_EQ(run({runner("echo-exit"), "2", "a b", "$(touch x)", "'q'"}), (RunResult{2, "a b\n$(touch x)\n'q'\n"}));
}

TEST(SetupRun, MuchOutputIsReadWhole) {
    auto result = run({runner("chatty")});
    EXPECT_EQ(result.status, 0);
    // This is more than a pipe holds, so run must read while the tool writes; waiting for its end
    // first would block both.
    EXPECT_EQ(result.out.size(), 600000u);
}

TEST(SetupRun, OutputThatIsNotUtf8IsRepaired) {
    // Octal 377 is the byte 0xFF, which never occurs in UTF-8; it comes back as U+FFFD, the bytes
    // EF BF BD.
    auto result = run({sh, "-c", "printf 'a\\377b'"});
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(text::isValidUtf8(result.out));
    // The literal is split because a "b" straight after \xBD would be read as another hex digit.
    EXPECT_EQ(result.out, "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace quindle::Setup
