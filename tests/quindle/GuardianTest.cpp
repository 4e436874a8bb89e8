// `quindle guardian`: what runs as root for which words, what the terminal shows of it, and the
// exit status passed on.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "LocalCommandFixture.h"
#include "ReachableCopy.h"
#include "ToolRun.h"

namespace quindle::test {
namespace {

using Words = std::vector<std::string>;

// Begins the expected output of each in-process run that gets as far as the dialog, whether it is
// then allowed, cancelled or denied. Runs refused earlier, such as a bare `guardian` or an install
// without its script, must not show it.
const std::string waiting =
    "Waiting for the macOS administrator dialog: the Zorivode types their name and password there.\n";

// Most tests call run(), which executes the command in this process as user 501, and compare the
// whole output text. An empty dialogs() is the proof that a refusal came before any dialog was
// shown.
class GuardianTest : public LocalCommandFixture {
protected:
    /// A command that writes each of its arguments in brackets, one a line.
    std::string echoArgs() const { return script("bin/args", "for a; do printf '[%s]\\n' \"$a\"; done\n"); }
};

TEST_F(GuardianTest, AloneItSaysHowToUseIt) {
    LocalRun r = run({"guardian"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "quindle guardian <command>, for example: quindle guardian doctor\n");
    EXPECT_EQ(dialogs(), "");
}

TEST_F(GuardianTest, AWordWithAQuoteReachesTheCommandAsOneWord) {
    // Each of these words would change if it were pasted unquoted into a shell line: the quote
    // would open a string, $HOME would expand and "a b" would become two arguments. The script
    // prints one bracket pair per argument, so any such change shows.
    LocalRun r = run({"guardian", echoArgs(), "it's", "$HOME", "a b"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, waiting + "Password accepted. Running...\n\n[it's]\n[$HOME]\n[a b]\n");
    // The dialog's sentence joins the words with plain spaces and adds no quoting, so "a b" can't
    // be told from two words there. Word boundaries are proved by the brackets above, not by this
    // text.
    EXPECT_EQ(dialogs(), "Quindle runs \"quindle guardian " + (root / "bin/args").string() +
                             " it's $HOME a b\" as the Zorivode.\n");
}

TEST_F(GuardianTest, APathRunsUnprefixedAndSilenceIsReported) {
    // A program that prints nothing and exits 0 gets the "Done" line in place of "Password
    // accepted. Running...", so that heading depends on there being output.
    LocalRun r = run({"guardian", "/usr/bin/true"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, waiting + "Done (the command produced no output).\n");
}

TEST_F(GuardianTest, AFailingCommandShowsItsOutputAndPassesItsStatusOn) {
    // Standard error has to arrive in the same output as standard output, in the order written,
    // with the status 3 kept.
    std::string failing = script("bin/failing", "echo partial; echo 'to stderr' >&2; exit 3\n");
    LocalRun r = run({"guardian", failing});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, waiting + "Password accepted. Running...\n\npartial\nto stderr\n\nFinished with an error (exit 3).\n");

    // With no output at all, a nonzero exit gets the "did not start" wording, and its status is
    // still passed on.
    std::string silent = script("bin/silent", "exit 4\n");
    LocalRun quiet = run({"guardian", silent});
    EXPECT_EQ(quiet.status, 4);
    EXPECT_EQ(quiet.out, waiting + "The command did not start (exit 4).\n");
}

TEST_F(GuardianTest, TheOutputNeverGoesThroughAFileTheUserCouldRedirect) {
    // A link where a temporary output file would be must never be written through.
    auto victim = root.write("victim", "untouched");
    std::filesystem::create_directories(root / "tmp");
    // The link carries this process's id because run() works inside this process: a temporary file
    // named after the id would land exactly on the link and overwrite the victim.
    std::filesystem::create_symlink(victim, root / "tmp" / ("quindle-guardian-" + std::to_string(::getpid()) + ".out"));
    setEnv("TMPDIR", (root / "tmp").string() + "/");
    LocalRun r = run({"guardian", echoArgs(), "x"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(root.read("victim"), "untouched");
    // The link itself is the one permitted entry. A second one would be an output file left behind
    // under some other name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root / "tmp"), {}), 1);
}

TEST_F(GuardianTest, CancelledOrFailedDialogsRunNothing) {
    std::string marker = (root / "ran").string();
    // The script's only effect is to create the marker, so its absence after both runs shows that
    // neither answer let the command start.
    std::string touching = script("bin/touching", "touch '" + marker + "'\n");
    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    LocalRun cancelled = run({"guardian", touching});
    EXPECT_EQ(cancelled.status, 1);
    EXPECT_EQ(cancelled.out, waiting + "Cancelled at the dialog; nothing was run.\n");

    setEnv("QUINDLE_AUTH_DIALOG", "deny");
    LocalRun denied = run({"guardian", touching});
    EXPECT_EQ(denied.status, 1);
    EXPECT_EQ(denied.out,
              waiting + "The command did not start: The administrator dialog didn't give permission (-60005).\n");
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(GuardianTest, InstallNeedsAnExecutableScriptInTheFolder) {
    // Left empty, this would make run() use the simulated root. Set, it is the folder that
    // `install` without a path must search and name in its refusal.
    currentFolder = (root / "checkout").string();
    std::filesystem::create_directories(root / "checkout/scripts");
    const std::string refusal = ". Run this from the Quindle checkout, or give its path: quindle guardian install "
                                "/path/to/Quindle\n";
    LocalRun missing = run({"guardian", "install"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "No scripts/install.sh in " + currentFolder + refusal);

    root.write("checkout/scripts/install.sh", "#!/bin/sh\necho installing\n");  // not executable
    // This time the same folder is given as a word. The script now exists but lacks the execute
    // permission that script() would have added, and the refusal must read the same as for a
    // missing one.
    LocalRun notExecutable = run({"guardian", "install", currentFolder});
    EXPECT_EQ(notExecutable.out, "No scripts/install.sh in " + currentFolder + refusal);
    EXPECT_EQ(dialogs(), "");
}

TEST_F(GuardianTest, InstallRunsTheFoldersScriptWithTheWordsAfterIt) {
    script("other/scripts/install.sh", "printf 'install:'; for a; do printf ' [%s]' \"$a\"; done; echo\n");
    // The first word after `install` is the folder and is not passed on; the script gets the rest,
    // with "x y" still one argument.
    LocalRun r = run({"guardian", "install", (root / "other").string(), "--fast", "x y"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, waiting + "Password accepted. Running...\n\ninstall: [--fast] [x y]\n");
}

// Both words reach the wizard itself; without a terminal it asks nothing and shows no dialog.
TEST_F(GuardianTest, SetupAndGuardianSetupStartTheWizard) {
    ToolOptions options;
    // The dialog is set to allow and to log, so one shown by mistake would leave text for the last
    // check to find.
    options.env = {{"QUINDLE_SIM_ROOT", root.path().string()},
                   {"QUINDLE_AUTH_DIALOG", "allow"},
                   {"QUINDLE_AUTH_DIALOG_LOG", (root / "dialog.log").string()},
                   {"PATH", "/usr/bin:/bin"}};
    options.asUser = 501;
    options.program = reachableCopy(builtTool()).string();  // the build folder may be closed to the user
    for (const auto& words : {Words{"setup"}, Words{"guardian", "setup"}}) {
        ToolRun r = runTool(words, options);
        EXPECT_EQ(r.status, 1) << words.back();
        EXPECT_EQ(r.out, "Setup asks questions and needs a terminal.\n");
    }
    EXPECT_EQ(dialogs(), "");
}

// The whole road through the built tool: its own root-command mode behind the dialog runs the
// installed tool as root.
TEST_F(GuardianTest, ApproveRunsTheInstalledToolAsRootAndPassesItsStatusOn) {
    // The expected "uid 0" comes from a real `id -u`, so the test can pass only when it is itself
    // started as root.
    if (::geteuid() != 0) GTEST_SKIP() << "the stand-in launcher gives no more rights than the caller has";
    // Stands where the installed tool is looked for below the simulated root. It prints the user
    // id and the words it got, and its exit 5 has to come back through every process in between.
    script("usr/local/bin/quindle", "echo \"uid $(id -u):\" \"$@\"; exit 5\n");
    ToolOptions options;
    options.env = {{"QUINDLE_SIM_ROOT", root.path().string()},
                   {"QUINDLE_AUTH_DIALOG", "allow"},
                   {"PATH", "/usr/bin:/bin"}};
    ToolRun r = runTool({"guardian", "approve", "3"}, options);
    EXPECT_EQ(r.status, 5) << r.err;
    EXPECT_EQ(r.out, waiting + "Password accepted. Running...\n\nuid 0: approve 3\n\nFinished with an error (exit 5).\n");
}

}  // namespace
}  // namespace quindle::test
