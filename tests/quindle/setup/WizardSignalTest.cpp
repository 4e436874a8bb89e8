// The wizard told to end (Ctrl-C, SIGTERM, SIGHUP) while it holds an account that must not
// outlive it: the temporary administrator of the Chrome page, or a Zorivode account whose
// password nobody has confirmed yet.
#include <algorithm>
#include <csignal>
#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "Patience.h"
#include "WizardFixture.h"

namespace quindle::Setup {
namespace {

using test::PtyProgram;
using test::WizardTest;

bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class WizardSignal : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        box.write("Library/quindle/quindle-chrome.mobileconfig", "<plist/>");
        // The first look of the Chrome wait lasts until the wizard has gone, so a signal sent
        // once the wait shows finds it still waiting.
        script("hook", "[ \"$2\" = 2.000000 ] || exit 0\n"
                       "touch '" + (box / "waiting").string() + "'\n"
                       "while kill -0 $PPID 2>/dev/null; do sleep 0.05; done\n");
    }

    /// An executable shell script at `relative`, in place of whatever was there (a tool's link
    /// is replaced, never written through).
    void script(const std::string& relative, const std::string& body) {
        std::filesystem::remove(box / relative);
        box.write(relative, "#!/bin/sh\n" + body);
        ::chmod((box / relative).c_str(), 0755);
    }

    /// The wizard at the Chrome page's wait, with the temporary administrator made.
    std::unique_ptr<PtyProgram> atTheChromeWait() {
        writeSettings();
        auto wizard = start(0, {{"QUINDLE_TEST_PAUSE_HOOK", (box / "hook").string()}});
        EXPECT_TRUE(wizard->expect("Press Enter to begin.")) << wizard->output();
        wizard->typeLine("");
        pastStepOne(*wizard);
        EXPECT_TRUE(through(*wizard, "The Chrome profile is not installed.")) << wizard->output();
        EXPECT_TRUE(wizard->expect("Open the profile in System Settings now? [Y/n] ")) << wizard->output();
        wizard->typeLine("");
        EXPECT_TRUE(wizard->expect("  Waiting for it to be installed (up to five minutes)...\r\n"))
            << wizard->output();
        return wizard;
    }

    /// Whether an account of that name is anywhere in the simulated Mac's account files.
    bool anywhere(const std::string& name) {
        for (const char* file : {"sim/users", "sim/admins", "sim/hidden"})
            if (has(lines(file), name)) return true;
        for (const auto& line : lines("private/etc/passwd"))
            if (line.rfind(name + ":", 0) == 0) return true;
        return std::filesystem::exists(box / ("private/var/db/dslocal/nodes/Default/users/" + name));
    }

    size_t loggedCount(const std::string& line) {
        const auto all = logged();
        return static_cast<size_t>(std::count(all.begin(), all.end(), line));
    }
};

TEST_F(WizardSignal, EachEndingSignalAtTheChromeWaitRemovesTheTemporaryAdministrator) {
    struct Case {
        const char* how;
        int signal;  ///< 0: Ctrl-C typed at the terminal
        int status;
    };
    for (const Case& c : {Case{"Ctrl-C", 0, 130}, Case{"SIGTERM", SIGTERM, 143}, Case{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.how);
        auto wizard = atTheChromeWait();
        ASSERT_TRUE(has(lines("sim/admins"), "quindle-setup")) << "made, and an administrator";
        if (c.signal == 0)
            wizard->type("\x03");
        else
            wizard->signal(c.signal);
        EXPECT_EQ(wizard->finish(), c.status) << wizard->output();
        EXPECT_FALSE(anywhere("quindle-setup"));
        EXPECT_TRUE(wizard->echoes());
        EXPECT_EQ(wizard->output().find("Installed."), std::string::npos);
        EXPECT_EQ(wizard->output().find("Not installed yet."), std::string::npos);
    }
    EXPECT_EQ(loggedCount("temporary setup administrator removed"), 3u);
}

TEST_F(WizardSignal, ASecondSignalDuringTheCleanUpWaitsUntilItHasEnded) {
    // The clean-up's first tool lasts until the test lets it end.
    script("usr/bin/pkill", "touch '" + (box / "cleaning").string() + "'\n"
                            "while [ ! -f '" + (box / "go").string() + "' ]; do sleep 0.05; done\n");
    auto wizard = atTheChromeWait();
    wizard->type("\x03");
    ASSERT_TRUE(test::within([&] { return std::filesystem::exists(box / "cleaning"); }));
    wizard->signal(SIGTERM);  // to the wizard alone: the tool it waits for goes on
    box.write("go", "");
    EXPECT_EQ(wizard->finish(), 130) << "the first signal's status, after the whole clean-up";
    EXPECT_FALSE(anywhere("quindle-setup"));
    EXPECT_EQ(loggedCount("temporary setup administrator removed"), 1u);
}

TEST_F(WizardSignal, CtrlCWhileThePaperCopyIsTypedRemovesTheHalfMadeZorivodeAccount) {
    withoutAccount("guardian");
    auto wizard = begin();
    pastStepOne(*wizard);
    ASSERT_TRUE(wizard->expect("Accounts on this Mac"));
    at(*wizard, "Press Enter to continue.", "");
    ASSERT_TRUE(wizard->expect("There is no Zorivode account on this Mac yet.")) << wizard->output();
    at(*wizard, "Create the Zorivode account 'guardian' now? [Y/n] ", "y");
    at(*wizard, "Is the trusted person ready and are you looking away? [y/N] ", "y");
    ASSERT_FALSE(lineAfter(*wizard, "spaces included):\r\n\r\n    ").empty()) << wizard->output();
    at(*wizard, "to prove the copy is right.", "");
    ASSERT_TRUE(wizard->expect("type the Zorivode password from the paper (not shown): ")) << wizard->output();
    ASSERT_TRUE(wizard->waitForEcho(false));
    ASSERT_TRUE(has(lines("sim/admins"), "guardian")) << "half made: an administrator already";

    wizard->type("\x03");
    EXPECT_TRUE(wizard->expect("  The Zorivode account was removed. Run setup again when you're ready.\r\n"))
        << wizard->output();
    EXPECT_EQ(wizard->finish(), 130) << wizard->output();
    EXPECT_FALSE(anywhere("guardian"));
    EXPECT_TRUE(wizard->echoes());
    const auto log = logged();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().rfind("Zorivode account guardian not created, at handOver: ", 0), 0u) << log.back();
    EXPECT_NE(log.back().find("ended by a signal"), std::string::npos) << log.back();
}

}  // namespace
}  // namespace quindle::Setup
