#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <sys/socket.h>
#include <unistd.h>

#include "AuthorizationFixture.h"
#include "services/AdminDialog.h"

using namespace quindle;
using Outcome = AdminDialog::Outcome;
using Ran = AdminDialog::Ran;
using Failed = AdminDialog::Failed;
using Cancelled = AdminDialog::Cancelled;

namespace {

// The failure text when the stream ends with no complete marker; a refusing tool, a killed tool
// and a denied scripting dialog all lead here.
const std::string endedWithoutSaying = "The command ended without saying whether it worked.";

/// What one run handed to output: the pieces, and the bytes they make.
struct Collected {
    std::vector<std::string> pieces;
    std::string all() const {
        std::string s;
        for (const auto& p : pieces) s += p;
        return s;
    }
    // The returned function holds a pointer to this object, so the Collected has to outlive the
    // run and must not be moved meanwhile. Each piece is copied, because the view is only borrowed
    // for the call.
    AdminDialog::Output sink() {
        return [this](std::string_view piece) { pieces.emplace_back(piece); };
    }
};

// Flattens an outcome to text so that a mismatch prints both sides with status or message, for
// example "ran(3)". Anything neither Ran nor Failed is reported as cancelled, so a further
// alternative would need its own line here.
std::string describe(const Outcome& o) {
    if (auto* r = std::get_if<Ran>(&o)) return "ran(" + std::to_string(r->status) + ")";
    if (auto* f = std::get_if<Failed>(&o)) return "failed(" + f->message + ")";
    return "cancelled";
}

class AdminDialogTest : public test::AuthorizationFixture {
protected:
    // Every test that goes through here shows the same reason text, which
    // EveryRunShowsTheDialogWithItsReason compares word for word.
    Outcome run(const std::string& command, Collected& out, const AdminDialog::Tick& tick = {}) {
        return AdminDialog::run(command, "Quindle needs an administrator.", standin("quindle-standin"), out.sink(), tick);
    }
    /// Puts the scripting tool's stand-in where the fallback looks for it, below the root.
    void installOsascript() {
        std::filesystem::create_directories(root / "usr/bin");
        std::filesystem::copy_file(standin("osascript"), root / "usr/bin/osascript");
    }
};

}  // namespace

TEST_F(AdminDialogTest, RunsTheCommandAndReadsItsStatusBehindTheMarker) {
    struct Case {
        std::string command;
        Outcome outcome;
        std::string output;
    };
    const std::string big(10000, 'x');
    const Case cases[] = {
        {"exit 3", Ran{3}, ""},  // the subshell ends, the marker still follows
        {"echo hello; exit 0", Ran{0}, "hello\n"},
        {"false", Ran{1}, ""},
        {"head -c 10000 /dev/zero | tr '\\0' x", Ran{0}, big},
        // Output holding the marker's own bytes is passed on; the status is the real one.
        {"printf '\\001quindle-exit=9 after'; exit 4", Ran{4}, std::string("\001quindle-exit=9 after")},
    };
    for (const auto& c : cases) {
        Collected out;
        Outcome got = run(c.command, out);
        EXPECT_EQ(describe(got), describe(c.outcome)) << c.command;
        EXPECT_EQ(out.all(), c.output) << c.command;
        // Empty pieces would vanish in the joined text above, so they are checked one by one.
        for (const auto& piece : out.pieces) EXPECT_FALSE(piece.empty()) << c.command;
    }
}

TEST_F(AdminDialogTest, ACommandThatPrintsNothingGivesNoOutputCall) {
    Collected out;
    EXPECT_EQ(describe(run("true", out)), "ran(0)");
    EXPECT_TRUE(out.pieces.empty());
}

TEST_F(AdminDialogTest, LongOutputArrivesInPiecesInOrder) {
    Collected out;
    // Numbered lines, so anything lost, repeated or reordered shows.
    EXPECT_EQ(describe(run("seq 1 5000", out)), "ran(0)");
    std::string expected;
    for (int i = 1; i <= 5000; ++i) expected += std::to_string(i) + "\n";
    EXPECT_EQ(out.all(), expected);
    // Without this the test would also pass if the whole text were held back and delivered in one
    // call at the end.
    EXPECT_GT(out.pieces.size(), 1u);
}

TEST_F(AdminDialogTest, TicksWhileTheCommandRuns) {
    Collected out;
    int ticks = 0;
    EXPECT_EQ(describe(run("sleep 0.7", out, [&] { ++ticks; })), "ran(0)");
    // Three ticks in 0.7 seconds need one about every 0.23 seconds even though the command prints
    // nothing. Only a lower bound is checked, since a slow machine may stretch the run.
    EXPECT_GE(ticks, 3);
}

TEST_F(AdminDialogTest, EveryRunShowsTheDialogWithItsReason) {
    Collected out;
    run("true", out);
    run("true", out);
    // Two runs leave two lines: permission given for the first run is not reused for the second.
    EXPECT_EQ(dialogs(), "Quindle needs an administrator.\nQuindle needs an administrator.\n");
}

TEST_F(AdminDialogTest, TheDialogsAnswersBecomeOutcomes) {
    struct Case {
        std::string answer;
        Outcome outcome;
    };
    const Case cases[] = {
        {"cancel", Cancelled{}},
        {"deny", Failed{"The administrator dialog didn't give permission (-60005)."}},
        {"-60008", Failed{"The administrator dialog didn't give permission (-60008)."}},
    };
    for (const auto& c : cases) {
        setEnv("QUINDLE_AUTH_DIALOG", c.answer);
        Collected out;
        // The command would create a file named ran, so its absence afterwards shows that the
        // command was never started, which the outcome alone would not prove.
        EXPECT_EQ(describe(run("touch " + (root / "ran").string(), out)), describe(c.outcome)) << c.answer;
        EXPECT_FALSE(std::filesystem::exists(root / "ran")) << c.answer;
    }
}

TEST_F(AdminDialogTest, AToolThatCannotStartFails) {
    Collected out;
    Outcome got = AdminDialog::run("true", "why", (root / "missing-tool").string(), out.sink());
    EXPECT_EQ(describe(got), "failed(The command couldn't run as administrator (-60031).)");
}

TEST_F(AdminDialogTest, AToolThatRefusesEndsWithoutSaying) {
    // The tool's own refusal (not root) never runs the line, so no marker comes back.
    Collected out;
    // /bin/false accepts the start, prints nothing and exits, so unlike a missing tool it yields
    // an empty stream rather than a start error.
    Outcome got = AdminDialog::run("true", "why", "/bin/false", out.sink());
    EXPECT_EQ(describe(got), "failed(" + endedWithoutSaying + ")");
}

// The reader on its own, fed through a socket pair in chosen pieces.
TEST(AdminDialogCollect, FindsTheMarkerWhereverTheReadsSplitIt) {
    struct Case {
        std::vector<std::string> writes;
        std::string outcome;
        std::string output;
    };
    const std::string m(AdminDialog::marker);
    // A marker with no usable number after it still means the command ended, and counts as status
    // 1: that covers "oops", nothing at all, and 99999999999, which is beyond a 32-bit int. A
    // minus sign is read, so -2 stays -2.
    const Case cases[] = {
        {{"abc\001quindle-", "exit=7\n"}, "ran(7)", "abc"},
        {{"abc\001", "quindle-exit", "=", "12"}, "ran(12)", "abc"},
        {{"\001quindle-exit=-2"}, "ran(-2)", ""},
        {{"out", m + "oops"}, "ran(1)", "out"},
        {{"out", m}, "ran(1)", "out"},
        {{"out", m + "99999999999"}, "ran(1)", "out"},
        // The tool was killed in the middle of the marker: the bytes so far are passed on.
        {{"abc\001quindle-ex"}, "failed(" + endedWithoutSaying + ")", "abc\001quindle-ex"},
        {{}, "failed(" + endedWithoutSaying + ")", ""},
    };
    for (const auto& c : cases) {
        int ends[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        std::thread writer([&] {
            for (const auto& w : c.writes) {
                ASSERT_EQ(::write(ends[1], w.data(), w.size()), static_cast<ssize_t>(w.size()));
                // A stream socket may merge writes that follow each other closely. The pause gives
                // the reader time to take each piece on its own, so the marker really arrives
                // split. Closing the end afterwards is what lets collect finish when no marker
                // came.
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
            }
            ::close(ends[1]);
        });
        Collected out;
        Outcome got = AdminDialog::collect(ends[0], AdminDialog::marker, out.sink());
        // The thread uses this iteration's case and socket ends by reference, so it has to be
        // finished before they go away.
        writer.join();
        ::close(ends[0]);
        EXPECT_EQ(describe(got), c.outcome) << ::testing::PrintToString(c.writes);
        EXPECT_EQ(out.all(), c.output) << ::testing::PrintToString(c.writes);
    }
}

TEST_F(AdminDialogTest, TheScriptingToolRunsTheCommandUnchanged) {
    installOsascript();
    Collected out;
    // The command passes through the scripting language's quoting as well as the shell's. The
    // shell alone turns the four backslashes in the last argument into two, so any other count in
    // the output means the extra layer changed the command.
    Outcome got = AdminDialog::runThroughOsascript(R"(printf '%s\n' "say \"hi\"" 'back\slash' "a\\\\b"; exit 5)", out.sink());
    // The command's own status and output, not the scripting tool's.
    EXPECT_EQ(describe(got), "ran(5)");
    EXPECT_EQ(out.all(), "say \"hi\"\nback\\slash\na\\\\b\n");
}

TEST_F(AdminDialogTest, OnlyTheScriptingToolsOwnCancelIsCancelled) {
    installOsascript();
    Collected out;
    // The command prints the scripting tool's cancel wording itself and exits 1. It did run, so it
    // must be reported with its status and not as a cancelled dialog.
    EXPECT_EQ(describe(AdminDialog::runThroughOsascript("echo 'User canceled. (-128)' >&2; exit 1", out.sink())),
              "ran(1)");

    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    EXPECT_EQ(describe(AdminDialog::runThroughOsascript("true", out.sink())), "cancelled");
    setEnv("QUINDLE_AUTH_DIALOG", "deny");
    // The same denial gives run a numbered message, but on this path no code comes through, only a
    // stream without a marker.
    EXPECT_EQ(describe(AdminDialog::runThroughOsascript("true", out.sink())), "failed(" + endedWithoutSaying + ")");
}

TEST_F(AdminDialogTest, AMissingScriptingToolCannotOpenTheDialog) {
    Collected out;
    // The tool is deliberately not installed below the root here, so starting it fails with the
    // system's "no such file" error.
    EXPECT_EQ(describe(AdminDialog::runThroughOsascript("true", out.sink())),
              "failed(The administrator dialog couldn't open: No such file or directory)");
}

TEST(AdminDialogOwnPath, IsThisTestProgram) {
    std::string path = AdminDialog::ownPath();
    // Tied to the name of the built test program; renaming that program means changing this line
    // too.
    EXPECT_EQ(std::filesystem::path(path).filename(), "core_services_tests");
    EXPECT_EQ(path, std::filesystem::canonical(path).string());
}
