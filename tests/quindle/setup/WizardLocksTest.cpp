// The wizard's FileVault, recovery-key, secure-token and Chrome pages on the simulated Mac.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "WizardFixture.h"
#include "base/Text.h"
#include "link/LocalPasswords.h"

namespace quindle::Setup {
namespace {

using test::StandInDaemon;
using test::WizardTest;

// Erases the screen, then the scrollback, then moves the cursor to the top left. The first test
// waits for this sequence after each key has been written down and before it is typed back, so the
// copy is checked from paper and not from what the terminal still shows.
const std::string clearSequence = "\x1b[2J\x1b[3J\x1b[H";

/// The fdesetup calls so far, each as its arguments.
std::vector<std::vector<std::string>> fdesetupCalls(const std::vector<std::vector<std::string>>& calls) {
    std::vector<std::vector<std::string>> out;
    // The tool name is dropped and `fdesetup status` is left out, because the wizard may ask for
    // the state at several points and the tests care about the calls that make or check a key. For
    // example {"fdesetup", "enable", "-user", "mia"} becomes {"enable", "-user", "mia"}.
    for (const auto& call : calls)
        if (call.front() == "fdesetup" && call.size() > 1 && call[1] != "status") out.emplace_back(call.begin() + 1, call.end());
    return out;
}

// Matches whole lines, so a log line with anything before or after the expected words does not
// count.
bool has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// With no link there is nobody to hand the key to over the network, so fdesetup prompts and prints
// on the wizard's own terminal. The key is captured from that output and typed back, first
// correctly and later, after a second key replaces it, wrongly.
TEST_F(WizardTest, WithoutALinkFileVaultIsTurnedOnAtTheTerminalAndBothKeysAreTypedBack) {
    ASSERT_EQ(LocalPasswords::set("mia", "mia words"), std::nullopt);
    auto wizard = begin();
    pastStepOne(*wizard);
    ASSERT_TRUE(through(*wizard, "FileVault is OFF."));
    // An empty answer takes the capital letter of the prompt, here Y. "Ready? [y/N]" below
    // defaults to no, so it needs an explicit "y".
    at(*wizard, "Turn FileVault on now? [Y/n] ", "");
    ASSERT_TRUE(wizard->expect("The trusted person should be ready to write the key down; look away when it appears."));
    at(*wizard, "Ready? [y/N] ", "y");
    // fdesetup itself asks for the password and prints the key.
    secretAt(*wizard, "Enter the password for user 'mia': ", "mia words");
    std::string key = lineAfter(*wizard, "Recovery key = '");
    // The 30 characters are the 29 of the key and the closing quote. The quote has to go before
    // `key` is typed back, or the validation would fail.
    ASSERT_EQ(key.size(), 30u) << wizard->output();
    key.pop_back();  // the closing quote
    at(*wizard, "\r\nWhen the key is written down, press Enter to clear the screen and check it.", "");
    ASSERT_TRUE(wizard->expect(clearSequence));
    ASSERT_TRUE(wizard->expect("Trusted person: type the recovery key from the paper when asked.\r\n"));
    secretAt(*wizard, "Enter the current recovery key: ", key);
    ASSERT_TRUE(wizard->expect(
        "Confirmed. FileVault starts encrypting after the next restart. Press Cmd+K to clear the scrollback.\r\n"));
    at(*wizard, "\r\nPress Enter to continue.", "");

    // FileVault is on now, so the recovery-key page follows in the same run; a copy that is
    // wrong is said and logged, and the new key stays in force.
    ASSERT_TRUE(wizard->expect("FileVault recovery key"));
    at(*wizard, "Make a new FileVault recovery key now, for the Zorivode to keep? [y/N] ", "y");
    at(*wizard, "Ready? [y/N] ", "y");
    secretAt(*wizard, "Enter the password for user 'mia': ", "mia words");
    ASSERT_TRUE(wizard->expect("New personal recovery key = '"));
    at(*wizard, "When the key is written down, press Enter to clear the screen and check it.", "");
    ASSERT_TRUE(wizard->expect(clearSequence));
    secretAt(*wizard, "Enter the current recovery key: ", key);  // the old key no longer works
    ASSERT_TRUE(wizard->expect("That key was not accepted. The new key is still in force, so if the copy is\r\n"
                               "wrong, run setup again and make another.\r\n"));
    EXPECT_EQ(toTheEnd(*wizard), 0);

    const std::string user = "mia";
    // The comparison covers the whole list in order: each call that makes a key is followed by
    // exactly one validation, so the refused copy is not asked for again. The password does not
    // appear among the arguments.
    EXPECT_EQ(fdesetupCalls(calls()), (std::vector<std::vector<std::string>>{
                                          {"enable", "-user", user},
                                          {"validaterecovery"},
                                          {"changerecovery", "-personal", "-user", user},
                                          {"validaterecovery"},
                                      }));
    const auto log = logged();
    EXPECT_TRUE(has(log, "FileVault turned on; recovery key handed over and confirmed"));
    EXPECT_TRUE(has(log, "FileVault recovery key replaced; the written copy failed validation"));
}

// An invited Zorivode who has not accepted has no page to receive a key yet. The FileVault page
// therefore shows the state and a reason to wait, but offers no question.
TEST_F(WizardTest, UntilTheZorivodeAcceptsTheFileVaultAndAccountPagesOnlyWait) {
    registered("verified", "invited", "zori@example.com");
    withoutAccount("guardian");
    auto wizard = begin();
    ASSERT_TRUE(through(*wizard, "  This step waits for your Zorivode to accept. Nothing to do now.\r\n"));
    ASSERT_TRUE(through(*wizard, "FileVault is OFF."));
    ASSERT_TRUE(wizard->expect(
        "  This waits for your Zorivode to accept; the recovery key goes to their page.\r\nPress Enter to continue."));
    wizard->typeLine("");
    EXPECT_EQ(toTheEnd(*wizard), 0);
    EXPECT_EQ(wizard->output().find("Turn FileVault on now?"), std::string::npos);
    EXPECT_EQ(wizard->output().find("A secure token for the Zorivode"), std::string::npos)
        << "no Zorivode account: the secure-token page is silent";
    // The missing prompts alone would not prove that nothing happened, so the simulated Mac is
    // checked too: no fdesetup call beyond status, no FileVault state written, and no account
    // besides mia.
    EXPECT_TRUE(fdesetupCalls(calls()).empty());
    EXPECT_EQ(box.read("sim/filevault"), "");
    EXPECT_EQ(lines("sim/users"), (std::vector<std::string>{"mia"}));
}

// Once the Zorivode has accepted, the wizard asks for the password itself and passes the new key
// to the daemon instead of showing it. The first run turns FileVault on; the second tries to
// replace the key with a wrong password and must leave the first key in place.
TEST_F(WizardTest, WithAnAcceptedZorivodeEveryNewKeyGoesToTheirPageAndAWrongPasswordChangesNothing) {
    registered("verified", "accepted", "zori@example.com");
    ASSERT_EQ(LocalPasswords::set("mia", "mia words"), std::nullopt);
    StandInDaemon daemon((box / "no-daemon.sock").string());
    daemon.answer([](const auto&) { return Reply{true, "Nothing is waiting."}; });
    {
        auto wizard = begin();
        ASSERT_TRUE(through(*wizard, "FileVault is OFF."));
        at(*wizard, "Turn FileVault on now? [Y/n] ", "");
        secretAt(*wizard, "Password for mia (not shown): ", "mia words");
        ASSERT_TRUE(wizard->expect("  The recovery key is on its way to your Zorivode's page, never to this screen.\r\n"));
        ASSERT_TRUE(wizard->expect("FileVault starts encrypting after the next restart.\r\n"));
        at(*wizard, "Press Enter to continue.", "");
        // Enter means no here, so the first run makes only one key. That is why the file read
        // below still holds the key that was handed over.
        at(*wizard, "Make a new FileVault recovery key now, for the Zorivode to keep? [y/N] ", "");
        EXPECT_EQ(toTheEnd(*wizard), 0);
    }
    const std::string key = text::trimWhitespace(box.read("sim/recovery-key"));
    ASSERT_FALSE(key.empty());
    auto handed = daemon.requests();
    // The wizard has other business with the daemon, such as asking what is waiting for the
    // summary. Only the handovers are kept, so the comparison shows that exactly one took place
    // and that it carried the key the simulated Mac holds.
    handed.erase(std::remove_if(handed.begin(), handed.end(), [](const auto& w) { return w.front() != "handover"; }),
                 handed.end());
    EXPECT_EQ(handed, (std::vector<StandInDaemon::Words>{{"handover", "recoveryKey", key, ""}}));
    EXPECT_TRUE(has(logged(), "FileVault turned on; the recovery key goes to the Zorivode's page"));

    // `start` does not write the settings again, so this run goes on from what the first one left
    // on disk.
    auto wizard = start();
    at(*wizard, "Press Enter to begin.", "");
    ASSERT_TRUE(through(*wizard, "Make a new FileVault recovery key now, for the Zorivode to keep? [y/N] "));
    wizard->typeLine("y");
    secretAt(*wizard, "Password for mia (not shown): ", "not mine");
    ASSERT_TRUE(wizard->expect("  fdesetup did not complete; the recovery key is unchanged.\r\n"));
    EXPECT_EQ(toTheEnd(*wizard), 0);
    // The refusal message is checked against the Mac's own state: the key from the first run is
    // still the one in force.
    EXPECT_EQ(text::trimWhitespace(box.read("sim/recovery-key")), key);
    EXPECT_EQ(wizard->output().find(key), std::string::npos) << "a key for the page never shows here";
}

// Granting a token takes two passwords: that of mia, an administrator here, and that of the
// account receiving the token. The test fixes the order of the prompts, then checks the simulated
// token list, the log line and that the Zorivode's password was not echoed.
TEST_F(WizardTest, ASecureTokenIsGrantedWithThePersonsPasswordFirst) {
    list("admins", "mia");
    ASSERT_EQ(LocalPasswords::set("mia", "mia words"), std::nullopt);
    ASSERT_EQ(LocalPasswords::set("guardian", "zori words"), std::nullopt);
    auto wizard = begin();
    pastStepOne(*wizard);
    ASSERT_TRUE(through(*wizard, "The Zorivode has no secure token."));
    at(*wizard, "Grant the Zorivode a secure token now? [y/N] ", "y");
    secretAt(*wizard, "Password for mia (not shown): ", "mia words");
    secretAt(*wizard, "Zorivode password, typed by the trusted person (not shown): ", "zori words");
    ASSERT_TRUE(wizard->expect("  Done.\r\n\r\nPress Enter to continue.")) << wizard->output();
    wizard->typeLine("");
    EXPECT_EQ(toTheEnd(*wizard), 0);
    EXPECT_EQ(lines("sim/tokens"), (std::vector<std::string>{"guardian"}));
    EXPECT_TRUE(has(logged(), "Zorivode granted a secure token"));
    EXPECT_EQ(wizard->output().find("zori words"), std::string::npos);
}

class WizardChrome : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        box.write("Library/quindle/quindle-chrome.mobileconfig", "<plist/>");
        // At the look that <root>/install-at names (none: never) the person installs the profile.
        const std::string looks = (box / "looks").string(), at = (box / "install-at").string();
        // The hook gets the pause length as its second argument and ignores all but the two-second
        // pauses of the Chrome wait. Each of those adds a line to `looks`, and once the line count
        // reaches the number in `install-at` the profile is listed as installed. With 3 in that
        // file, the first two pauses do nothing and the third installs it.
        box.write("hook", "#!/bin/sh\n"
                          "[ \"$2\" = 2.000000 ] || exit 0\n"
                          "echo look >> '" + looks + "'\n"
                          "[ -f '" + at + "' ] && [ $(wc -l < '" + looks + "') -ge $(cat '" + at + "') ] &&\n"
                          "  echo studio.ostrel.quindle.chrome > '" + (box / "sim/profiles").string() + "'\n"
                          "exit 0\n");
        ::chmod((box / "hook").c_str(), 0755);
    }

    /// Opens the profile and waits; the wizard's output from the credentials on.
    std::unique_ptr<test::PtyProgram> openAndWait(bool hooked = true) {
        writeSettings();
        std::map<std::string, std::string> environment;
        if (hooked) environment.emplace("QUINDLE_TEST_PAUSE_HOOK", (box / "hook").string());
        auto wizard = start(0, environment);
        at(*wizard, "Press Enter to begin.", "");
        pastStepOne(*wizard);
        // This helper returns a value, and ASSERT macros work only in functions returning void, so
        // its checks are EXPECTs and the steps continue after a failure.
        EXPECT_TRUE(through(*wizard, "The Chrome profile is not installed."));
        at(*wizard, "Open the profile in System Settings now? [Y/n] ", "");
        EXPECT_TRUE(wizard->expect("\r\n  At the System Settings prompt, sign in as:\r\n    name:      quindle-setup\r\n"))
            << wizard->output();
        EXPECT_FALSE(lineAfter(*wizard, "    password:  ").empty());
        EXPECT_TRUE(wizard->expect("\r\n  Waiting for it to be installed (up to five minutes)...\r\n"));
        return wizard;
    }
    // Counts the two-second pauses from the fixture's record, not from the hook's own `looks`
    // file, so it also works for a run without the hook.
    size_t looks() {
        auto all = pausesTaken();
        return static_cast<size_t>(std::count(all.begin(), all.end(), "2"));
    }
    // Unlike fdesetupCalls, this keeps the tool's name as the first word of each call.
    std::vector<std::vector<std::string>> callsOf(const std::string& tool) {
        std::vector<std::vector<std::string>> out;
        for (const auto& call : calls())
            if (call.front() == tool) out.push_back(call);
        return out;
    }
};

TEST_F(WizardChrome, AProfileInstalledDuringTheWaitEndsItAtTheNextLook) {
    // Puts user 501 at the screen. The wizard runs as root, so it needs this user to know in whose
    // session to open anything; the next test leaves the file out and sees nothing opened.
    box.write("dev/console", "501\n");
    box.write("install-at", "3\n");
    {
        auto wizard = openAndWait();
        ASSERT_TRUE(wizard->expect("  Installed. Quindle's extension appears in Chrome's toolbar within a minute.\r\n"));
        EXPECT_EQ(toTheEnd(*wizard), 0);
    }
    EXPECT_EQ(looks(), 3u);
    const std::string root = box.path().string();
    // Both opens go through `launchctl asuser` to reach the session of user 501 and through `sudo
    // -u mia` to run as her instead of root. The profile file comes first, then the settings pane
    // where it is installed.
    EXPECT_EQ(callsOf("launchctl"),
              (std::vector<std::vector<std::string>>{
                  {"launchctl", "asuser", "501", root + "/usr/bin/sudo", "-u", "mia", root + "/usr/bin/open",
                   root + "/Library/quindle/quindle-chrome.mobileconfig"},
                  {"launchctl", "asuser", "501", root + "/usr/bin/sudo", "-u", "mia", root + "/usr/bin/open",
                   "x-apple.systempreferences:com.apple.Profiles-Settings.extension"},
              }));
    EXPECT_FALSE(has(lines("sim/users"), "quindle-setup")) << "the temporary administrator is gone";
    EXPECT_TRUE(has(logged(), "Chrome lockdown profile installed"));

    // The profile is now listed as installed, so a second run reports it as done and does not
    // offer it again.
    auto again = start();
    at(*again, "Press Enter to begin.", "");
    pastStepOne(*again);
    ASSERT_TRUE(through(*again, "Chrome lockdown profile installed\r\n"));
    EXPECT_EQ(toTheEnd(*again), 0);
    EXPECT_EQ(again->output().find("The Chrome profile is not installed."), std::string::npos);
}

TEST_F(WizardChrome, WithNobodyAtTheScreenNothingOpensAndTheWaitRunsOut) {
    auto wizard = openAndWait(false);  // nobody installs it
    // A hundred and fifty looks run the profile list as many times.
    ASSERT_TRUE(wizard->expect(
        "  Not installed yet. It stays in System Settings > General > Device Management until it is.\r\n"));
    EXPECT_EQ(toTheEnd(*wizard), 0);
    // A hundred and fifty pauses of two seconds make 300 seconds, the five minutes the wizard
    // announced.
    EXPECT_EQ(looks(), 150u);
    EXPECT_TRUE(callsOf("launchctl").empty());
    EXPECT_TRUE(callsOf("open").empty());
    // The temporary administrator has to go when the wait runs out as well, not only after a
    // successful install.
    EXPECT_FALSE(has(lines("sim/users"), "quindle-setup"));
}

}  // namespace
}  // namespace quindle::Setup
