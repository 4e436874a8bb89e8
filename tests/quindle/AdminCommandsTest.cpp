// `admin show` and `shell`: the dialog comes first, only its grant's token reaches the daemon,
// the reply is printed as it came and its password goes to the clipboard.
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "LocalCommandFixture.h"
#include "ToolRun.h"
#include "services/AdminRight.h"

namespace quindle::test {
namespace {

using Words = std::vector<std::string>;

const std::string windowReply = "Account:  quindle-admin\nPassword:  abc  \nUntil: 14:20";

class AdminCommandsTest : public LocalCommandFixture {
protected:
    AdminCommandsTest() {
        // Installed for every test of the class; a test that needs pbcopy to be slow, failing or
        // absent replaces or removes it before its run.
        install("pbcopy", "/usr/bin/pbcopy");
        // The daemon hands the password out only against a token that still holds the right.
        daemon.answer([this](const Words& words) {
            // The size test comes first because it guards words[2]. The token is checked while the
            // request is being answered, not after the command has returned, and each request
            // overwrites the result of the one before.
            tokenHeld = words.size() == 3 && AdminRight::verify(words[2]);
            return reply;
        });
    }

    StandInDaemon daemon{socket};
    // The callback reads this at each request, so a test can change it between two runs without
    // setting a new answer.
    Reply reply{true, windowReply};
    // Atomic because the daemon's callback writes it while the test body reads it, and the two may
    // be on different threads.
    std::atomic<bool> tokenHeld = false;
};

TEST_F(AdminCommandsTest, ShowPrintsTheReplyAsItCameAndCopiesThePasswordTrimmed) {
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, windowReply + "\nThe password is on the clipboard.\n");
    EXPECT_EQ(clipboard(), "abc");
    auto requests = daemon.requests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].size(), 3u);
    // Only the first two words have a fixed value. The third is the token, which the test cannot
    // predict, so tokenHeld below stands for it.
    EXPECT_EQ(Words(requests[0].begin(), requests[0].begin() + 2), (Words{"admin", "show"}));
    EXPECT_TRUE(tokenHeld);
    EXPECT_EQ(dialogs(), "Quindle shows the temporary administrator's password.\n");
}

TEST_F(AdminCommandsTest, ShowWaitsForASlowPbcopySoNothingOutlivesTheCommand) {
    // A pbcopy that takes its time before it writes: the file is there once the command returns.
    script("usr/bin/pbcopy", "sleep 0.3\ncat > '" + (root / "pbcopy.out").string() + "'\n");
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 0);
    ASSERT_TRUE(std::filesystem::exists(root / "pbcopy.out"));
    EXPECT_EQ(root.read("pbcopy.out"), "abc");
}

TEST_F(AdminCommandsTest, ShowCopiesTheFirstOfTwoPasswordLines) {
    // The empty line must not stop the search, and the second password line must not replace the
    // first.
    reply.text = "Account: a\n\nPassword: first\nPassword: second";
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(clipboard(), "first");
}

TEST_F(AdminCommandsTest, ShowWithoutAPasswordLineOrAPbcopyCopiesNothing) {
    reply.text = "Account: a";
    EXPECT_EQ(run({"admin", "show"}).out, "Account: a\n");
    EXPECT_FALSE(std::filesystem::exists(root / "pbcopy.out"));
    // A missing pbcopy is no failure of the command: the status stays 0 and only the clipboard
    // sentence is left out.
    std::filesystem::remove(root / "usr/bin/pbcopy");
    reply.text = windowReply;
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, windowReply + "\n");
}

TEST_F(AdminCommandsTest, APbcopyThatFailsIsNotSaidToHaveCopied) {
    // No pasteboard to reach (a session without the window server): the password is only shown.
    script("usr/bin/pbcopy", "cat > /dev/null\nexit 1\n");
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, windowReply + "\n");
}

TEST_F(AdminCommandsTest, ARefusingDaemonIsPrintedAndFails) {
    // The refusal has no password line, so its text is printed, the status becomes 1 and nothing
    // is copied.
    reply = {false, "No administrator window is open."};
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "No administrator window is open.\n");
    EXPECT_EQ(clipboard(), "");
}

TEST_F(AdminCommandsTest, TheDialogDecidesBeforeTheDaemonIsAsked) {
    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    for (const Words& args : {Words{"admin", "show"}, Words{"shell"}}) {
        LocalRun r = run(args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Cancelled. The password is shown only after the dialog.\n");
    }
    setEnv("QUINDLE_AUTH_DIALOG", "deny");
    LocalRun denied = run({"admin", "show"});
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.out, "The dialog didn't give permission (-60005).\n");
    // Counted after all three runs: neither a cancelled nor a denied dialog may lead to a request.
    EXPECT_TRUE(daemon.requests().empty());
}

// Has no StandInDaemon member, so nothing listens on the socket.
class AdminShowDaemonStopped : public LocalCommandFixture {};

TEST_F(AdminShowDaemonStopped, TheDialogComesFirstThenTheNotRunningSentence) {
    LocalRun r = run({"admin", "show"});
    EXPECT_EQ(r.status, 1);
    // The dialog was shown although the daemon cannot be reached, which proves that the connection
    // is tried only after the grant.
    EXPECT_EQ(dialogs(), "Quindle shows the temporary administrator's password.\n");
    EXPECT_EQ(r.out, "Quindle is not running (could not reach " + socket + "). Is it installed?\n");
}

TEST_F(AdminCommandsTest, ShellBecomesSuForTheAccountAfterCopying) {
    LocalRun r = run({"shell", "ignored"});
    EXPECT_EQ(r.status, 1);  // only because the stand-in replacement returns
    EXPECT_EQ(replacedBy, (root / "usr/bin/su").string());
    EXPECT_EQ(replacedArgv, (Words{"su", "-l", "--", "quindle-admin"}));
    EXPECT_EQ(r.out, windowReply +
                         "\nThe password is on the clipboard.\n\nPaste the password at the prompt. Type exit when "
                         "you are done.\nCould not start su.\n");
    EXPECT_EQ(clipboard(), "abc");
    EXPECT_EQ(dialogs(), "Quindle shows the temporary administrator's password for a shell.\n");
}

TEST_F(AdminCommandsTest, ShellTakesTheAccountNameFromTheFirstLine) {
    struct Case {
        std::string text;
        std::string name;
    };
    const std::vector<Case> cases{
        {"\n\n  Account:\tadmin-2 \nPassword: x", "admin-2"},
        {"temporary-admin \nPassword: x", "temporary-admin"},
        {"Account: Account:b", "b"},
        {"Account: -c id\nPassword: x", "-c id"},  // after "--": a name, never an option
    };
    // Blank lines before the name are skipped, the label is dropped and the rest is trimmed, so a
    // tab and a space around admin-2 disappear. A first line without the label is itself the name.
    for (const auto& c : cases) {
        reply.text = c.text;
        run({"shell"});
        EXPECT_EQ(replacedArgv, (Words{"su", "-l", "--", c.name})) << c.text;
    }
}

TEST_F(AdminCommandsTest, ShellWithNoAccountNeverStartsSu) {
    for (const std::string text : {"", "\n\n", "Account:  \nPassword: x"}) {
        reply.text = text;
        LocalRun r = run({"shell"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.out.ends_with("Could not start su.\n")) << r.out;
        // Without a name there is no prompt to paste at, so the hint must be missing too.
        EXPECT_EQ(r.out.find("Paste the password"), std::string::npos);
        EXPECT_TRUE(replacedBy.empty());
    }
}

TEST_F(AdminCommandsTest, TheBuiltToolBecomesTheSuStandIn) {
    install("su", "/usr/bin/su");
    ToolOptions options;
    options.env = {{"QUINDLE_SOCKET", socket},
                   {"QUINDLE_SIM_ROOT", root.path().string()},
                   {"QUINDLE_AUTH_DIALOG", "allow"},
                   {"PATH", "/usr/bin:/bin"}};
    ToolRun r = runTool({"shell"}, options);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, windowReply +
                         "\nThe password is on the clipboard.\n\nPaste the password at the prompt. Type exit when "
                         "you are done.\n");
    EXPECT_EQ(root.read("su.args"), (root / "usr/bin/su").string() + "\n-l\n--\nquindle-admin\n");
    EXPECT_EQ(clipboard(), "abc");
}

}  // namespace
}  // namespace quindle::test
