// The wizard's account pages on the simulated Mac: the accounts and the protected user, the
// guest account, the Zorivode's account (made, or kept and given a new password) and the other
// administrators.
#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "WizardFixture.h"
#include "link/LocalPasswords.h"

namespace quindle::Setup {
namespace {

using test::PtyProgram;
using test::WizardTest;

// Plays the person at the terminal through the wizard's account pages and then checks what really
// changed. Each test first arranges the simulated Mac (accounts, group lists, refused commands),
// then starts the wizard and answers its prompts in the order they appear, since each match
// continues from the one before. The walk to the end declines whatever a test did not answer
// itself. Afterwards the screen text is compared with the simulated account files, the stored
// passwords, the saved settings and the log, so a message alone never counts as success.
TEST_F(WizardTest, OnAMacWithOnlyTheProtectedUserTheZorivodeAccountIsMadeAndHandedOverInPerson) {
    // The fixture creates this account for every test; taking it out also empties the
    // administrator and hidden lists, so what is found there later was put there by the wizard.
    withoutAccount("guardian");
    auto wizard = begin();
    pastStepOne(*wizard);
    ASSERT_TRUE(wizard->expect("Accounts on this Mac"));
    // Waiting for the pause makes sure the page has been printed in full before its text is
    // searched for things that must be absent.
    at(*wizard, "Press Enter to continue.", "");
    const std::string accountsPage = wizard->output().substr(wizard->output().rfind("Accounts on this Mac"));
    EXPECT_EQ(accountsPage.find("Hidden, and not the Zorivode"), std::string::npos) << accountsPage;
    EXPECT_EQ(accountsPage.find("Other accounts"), std::string::npos) << accountsPage;

    ASSERT_TRUE(wizard->expect("There is no Zorivode account on this Mac yet."));
    at(*wizard, "Create the Zorivode account 'guardian' now? [Y/n] ", "y");
    at(*wizard, "Is the trusted person ready and are you looking away? [y/N] ", "y");
    // The wizard makes up the password, so the test has to read it off the screen to type it back
    // later, as the person would from the paper.
    const std::string password = lineAfter(*wizard, "spaces included):\r\n\r\n    ");
    ASSERT_FALSE(password.empty()) << wizard->output();
    at(*wizard, "to prove the copy is right.", "");
    // The helper waits until the terminal's echo is off before typing, so the password is not sent
    // while it would still be shown.
    secretAt(*wizard, "type the Zorivode password from the paper (not shown): ", password);
    ASSERT_TRUE(wizard->expect("  Quindle isn't answering yet, so it finishes this when it starts again.\r\n"))
        << wizard->output();
    EXPECT_EQ(toTheEnd(*wizard), 0);

    // No value means the password is accepted, so the account really has the one that was shown on
    // the screen.
    EXPECT_EQ(LocalPasswords::why("guardian", password), std::nullopt);
    EXPECT_EQ(lines("sim/admins"), (std::vector<std::string>{"guardian"}));
    EXPECT_EQ(lines("sim/hidden"), (std::vector<std::string>{"guardian"}));
    const auto log = logged();
    EXPECT_NE(std::find(log.begin(), log.end(), "Zorivode account guardian created and its password handed over"),
              log.end());
    EXPECT_TRUE(std::filesystem::exists(box / "Library/quindle/state/guardian-made"))
        << "the daemon finishes it when it starts";
}

TEST_F(WizardTest, ThePersonAtTheMacIsOfferedProtectionOnlyWhenTheirAccountExists) {
    account("anna", 503, "Anna Park");
    {
        // Written by hand because begin() would start the wizard without SUDO_USER. The second run
        // below uses the same file.
        writeSettings();
        // "ghost" has no account on the simulated Mac, so the offer must not appear and 'mia'
        // stays protected.
        auto wizard = start(0, {{"SUDO_USER", "ghost"}});
        at(*wizard, "Press Enter to begin.", "");
        pastStepOne(*wizard);
        EXPECT_EQ(toTheEnd(*wizard), 0);
        EXPECT_EQ(wizard->output().find("Should quindle protect"), std::string::npos);
        EXPECT_EQ(saved().me, "mia");
    }
    auto wizard = start(0, {{"SUDO_USER", "anna"}});
    at(*wizard, "Press Enter to begin.", "");
    pastStepOne(*wizard);
    ASSERT_TRUE(wizard->expect("  Other accounts: anna. Keep the ones people use.\r\n"));
    // Enter takes the default no. 'anna' has to survive this question, or there would be no
    // account to offer protection to next.
    at(*wizard, "Remove 'anna' altogether? Its home folder goes too. [y/N] ", "");
    at(*wizard, "Should quindle protect 'anna' instead of 'mia'? [y/N] ", "y");
    ASSERT_TRUE(wizard->expect("  Done. The daemon picks that up within seconds.\r\n"));
    // No pause: the next page comes at once, and the file already names the new protected user.
    const std::string gap = upTo(*wizard, "The Zorivode account");
    // An empty gap means the next page never showed; without this check the search for a pause
    // below would pass for nothing.
    ASSERT_FALSE(gap.empty()) << wizard->output();
    EXPECT_EQ(gap.find("Press Enter"), std::string::npos) << gap;
    // Read while the wizard is still running: the change is saved when the question is answered,
    // not at the end of the run.
    EXPECT_EQ(saved().me, "anna");
    EXPECT_EQ(toTheEnd(*wizard), 0);
    const auto log = logged();
    EXPECT_NE(std::find(log.begin(), log.end(), "Quindle now protects anna"), log.end());
}

TEST_F(WizardTest, AnExistingZorivodeIsAskedOnlyForANewPasswordAndItsCurrentOneThreeTimes) {
    // The secure token is what makes the wizard ask for the current password before it changes
    // anything.
    list("tokens", "guardian");
    ASSERT_EQ(LocalPasswords::set("guardian", "old words here"), std::nullopt);
    {
        auto wizard = begin();
        pastStepOne(*wizard);
        at(*wizard, "Press Enter to continue.", "");  // the accounts
        ASSERT_TRUE(wizard->expect("'guardian' exists and is an administrator."));
        at(*wizard, "Give the Zorivode a new password? [y/N] ", "y");
        ASSERT_TRUE(wizard->expect("  'guardian' has a secure token, so macOS changes its password only when\r\n"
                                   "  the current one is given. The Zorivode types it here; it is not shown.\r\n"));
        at(*wizard, "Can the Zorivode type the current password now? [Y/n] ", "");
        // Attempts 1 and 2 end in "try again"; the third ends the sentence with a full stop, and
        // the page gives up.
        for (int attempt = 1; attempt <= 3; ++attempt) {
            secretAt(*wizard, "Zorivode: current password for 'guardian' (not shown): ", "wrong words");
            ASSERT_TRUE(wizard->expect(attempt < 3 ? "  That is not the current password; try again.\r\n"
                                                   : "  That is not the current password.\r\n"));
        }
        ASSERT_TRUE(wizard->expect("  Without it the password cannot be changed. Nothing was altered.\r\n"));
        EXPECT_EQ(toTheEnd(*wizard), 0);
        // The account is already a hidden administrator, so neither of those two questions may be
        // asked. The fragment "an administrator? [" matches only the question, not the statement
        // that opens the page.
        const std::string page = wizard->output().substr(wizard->output().find("'guardian' exists"));
        EXPECT_EQ(page.find("an administrator? ["), std::string::npos);
        EXPECT_EQ(page.find("from the login window? It never"), std::string::npos);
    }
    // Three wrong attempts must leave the old password working.
    EXPECT_EQ(LocalPasswords::why("guardian", "old words here"), std::nullopt);

    // A no to the one question ends the page at once: the next page follows with no pause.
    auto wizard = start();
    at(*wizard, "Press Enter to begin.", "");
    pastStepOne(*wizard);
    at(*wizard, "Press Enter to continue.", "");
    at(*wizard, "Give the Zorivode a new password? [y/N] ", "n");
    const std::string gap = upTo(*wizard, "FileVault is OFF.");
    ASSERT_FALSE(gap.empty()) << wizard->output();
    EXPECT_EQ(gap.find("Press Enter"), std::string::npos) << gap;
    EXPECT_EQ(toTheEnd(*wizard), 0);
}

TEST_F(WizardTest, AKnownCurrentPasswordLetsTheNewOneInOnlyAfterTheCopyIsConfirmed) {
    list("tokens", "guardian");
    ASSERT_EQ(LocalPasswords::set("guardian", "old words here"), std::nullopt);
    auto wizard = begin();
    pastStepOne(*wizard);
    at(*wizard, "Press Enter to continue.", "");
    at(*wizard, "Give the Zorivode a new password? [y/N] ", "y");
    at(*wizard, "Can the Zorivode type the current password now? [Y/n] ", "y");
    secretAt(*wizard, "Zorivode: current password for 'guardian' (not shown): ", "old words here");
    at(*wizard, "Is the trusted person ready and are you looking away? [y/N] ", "y");
    ASSERT_TRUE(wizard->expect("  The current password stays in force until the new one is confirmed.\r\n"));
    const std::string fresh = lineAfter(*wizard, "spaces included):\r\n\r\n    ");
    ASSERT_FALSE(fresh.empty()) << wizard->output();
    // Checked while the new password is already on the screen but not yet typed back: a bad copy
    // at this point must not lock the Zorivode out.
    EXPECT_EQ(LocalPasswords::why("guardian", "old words here"), std::nullopt) << "not yet replaced";
    at(*wizard, "to prove the copy is right.", "");
    secretAt(*wizard, "type the Zorivode password from the paper (not shown): ", fresh);
    ASSERT_TRUE(wizard->expect("  Swapped in. The old password no longer works.\r\n")) << wizard->output();
    EXPECT_EQ(toTheEnd(*wizard), 0);
    EXPECT_EQ(LocalPasswords::why("guardian", fresh), std::nullopt);
    // Both directions matter: the new password is accepted and the old one now gives a reason for
    // refusal.
    EXPECT_NE(LocalPasswords::why("guardian", "old words here"), std::nullopt);
    const auto log = logged();
    EXPECT_NE(std::find(log.begin(), log.end(), "Zorivode password replaced and handed over"), log.end());
}

TEST_F(WizardTest, AnAdministratorProtectedUserIsMadeStandardNeverRemoved) {
    // This adds to the list, which already holds 'guardian', so there are two administrators.
    list("admins", "mia");
    {
        auto wizard = begin();
        pastStepOne(*wizard);
        ASSERT_TRUE(through(*wizard, "Administrators other than the Zorivode: mia."));
        // Enter takes the default yes. The question is answered here because the helper that walks
        // through pages would decline it.
        at(*wizard, "Make 'mia' a standard account? [Y/n] ", "");
        ASSERT_TRUE(wizard->expect("  'mia' is now standard.\r\n"));
        EXPECT_EQ(toTheEnd(*wizard), 0);
        // Other accounts, such as 'anna' above, get an offer of removal; the protected user must
        // not.
        EXPECT_EQ(wizard->output().find("Remove 'mia'"), std::string::npos);
    }
    EXPECT_EQ(lines("sim/admins"), (std::vector<std::string>{"guardian"}));
    const auto log = logged();
    EXPECT_NE(std::find(log.begin(), log.end(), "mia made a standard account"), log.end());

    // Only the Zorivode is an administrator now: no such page.
    auto again = start();
    at(*again, "Press Enter to begin.", "");
    pastStepOne(*again);
    EXPECT_EQ(toTheEnd(*again), 0);
    EXPECT_EQ(again->output().find("Other administrators"), std::string::npos);
}

TEST_F(WizardTest, AnAdministratorTheGroupKeepsIsNotCalledStandard) {
    list("admins", "mia");
    // The group tool says it did, but the group still holds her.
    refuse("exit 0: dseditgroup -o edit -d mia");
    auto wizard = begin();
    pastStepOne(*wizard);
    ASSERT_TRUE(through(*wizard, "Administrators other than the Zorivode: mia."));
    at(*wizard, "Make 'mia' a standard account? [Y/n] ", "");
    // The command reported success, so the wizard can only know this by looking at the group again
    // afterwards.
    ASSERT_TRUE(wizard->expect("  macOS did not make 'mia' standard; it is still an administrator.\r\n"))
        << wizard->output();
    EXPECT_EQ(toTheEnd(*wizard), 0);
    EXPECT_EQ(wizard->output().find("is now standard"), std::string::npos);
    EXPECT_EQ(lines("sim/admins"), (std::vector<std::string>{"guardian", "mia"}));
    const auto log = logged();
    EXPECT_EQ(std::find(log.begin(), log.end(), "mia made a standard account"), log.end());
}

TEST_F(WizardTest, TheGuestAccountIsTurnedOffAndTheNextRunShowsItDone) {
    box.write("sim/guest", "1");
    {
        auto wizard = begin();
        pastStepOne(*wizard);
        ASSERT_TRUE(through(*wizard, "The guest account is on."));
        at(*wizard, "Turn the guest account off? [Y/n] ", "y");
        // One match covers the result and the pause, which proves nothing comes between them. It
        // also uses up the prompt, so Enter has to be typed here; the walk to the end would not
        // see that pause again.
        ASSERT_TRUE(wizard->expect("  Guest account is off.\r\n\r\nPress Enter to continue."));
        wizard->typeLine("");
        EXPECT_EQ(toTheEnd(*wizard), 0);
    }
    EXPECT_EQ(box.read("sim/guest"), "0");
    const auto log = logged();
    EXPECT_NE(std::find(log.begin(), log.end(), "guest account turned off"), log.end());

    // start() keeps the settings file of the first run, where begin() would write it anew.
    auto again = start();
    at(*again, "Press Enter to begin.", "");
    pastStepOne(*again);
    // The line for a step already done has no full stop, unlike the message after a change, so
    // this match tells the two apart.
    ASSERT_TRUE(through(*again, "Guest account is off\r\n"));
    EXPECT_EQ(toTheEnd(*again), 0);
    EXPECT_EQ(again->output().find("The guest account is on."), std::string::npos);
}

TEST_F(WizardTest, AGuestAccountThatStaysOnIsNotCalledOff) {
    box.write("sim/guest", "1");
    // Both commands are refused, so that neither can turn the guest account off in place of the
    // other.
    refuse("sysadminctl -guestAccount");
    refuse("defaults write");
    auto wizard = begin();
    pastStepOne(*wizard);
    ASSERT_TRUE(through(*wizard, "The guest account is on."));
    at(*wizard, "Turn the guest account off? [Y/n] ", "");
    ASSERT_TRUE(wizard->expect("  macOS did not turn the guest account off"));
    EXPECT_EQ(toTheEnd(*wizard), 0);
    // With its full stop this is the success message, which must not appear; the log must not
    // claim the change either.
    EXPECT_EQ(wizard->output().find("Guest account is off."), std::string::npos);
    const auto log = logged();
    EXPECT_EQ(std::find(log.begin(), log.end(), "guest account turned off"), log.end());
}

}  // namespace
}  // namespace quindle::Setup
