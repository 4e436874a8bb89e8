// `quindle setup`, the terminal wizard: its ways in, the Member and Zorivode pages and the
// summary, driven on a pseudo-terminal against the simulated Mac, a stand-in service and, where
// it matters, a stand-in daemon.
#include "setup/Wizard.h"

#include <sys/stat.h>

#include <memory>

#include <gtest/gtest.h>

#include "WizardFixture.h"
#include "base/Json.h"
#include "base/Time.h"
#include "rules/Settings.h"
#include "setup/SettingsChanges.h"
#include "setup/SetupRun.h"
#include "setup/WizardWalk.h"

namespace quindle::Setup {
namespace {

using test::PtyProgram;
using test::SetupRoot;
using test::StandInService;
using test::WizardTest;
using test::standinTool;
using test::wizardProgram;

// ---- the parts that need no terminal

TEST(WizardAddress, TheWholeAnswerMustBeOneAddress) {
    // The address must fill the whole answer: one @ with something before it, and a domain whose
    // dot has text on both sides. The bound counts bytes: "@example.com" is 12, so 242 letters
    // make 254 and pass, while 243 make 255 and fail.
    for (const auto& [typed, ok] : std::vector<std::pair<std::string, bool>>{
             {"mia@example.com", true},
             {"a@b.c", true},
             {"mia.park+q@mail.example.co.uk", true},
             {"mia@example", false},
             {"@example.com", false},
             {"mia@@example.com", false},
             {"mia@exa mple.com", false},
             {"mia@example.", false},
             {"mia@.com", false},
             {"", false},
             {"mia\u00a0park@example.com", false},  // a no-break space is a space too
             // No longer than the worker takes one: 254 bytes.
             {std::string(242, 'a') + "@example.com", true},
             {std::string(243, 'a') + "@example.com", false},
             {std::string(3000, 'a') + "@example.com", false},
         })
        EXPECT_EQ(wizard::isAddress(typed), ok) << typed.size() << " bytes: " << typed.substr(0, 40);
    // Typed answers are trimmed, tabs included, and lowered before use, so the later tests can
    // type mixed case and expect the plain form in requests and settings.
    EXPECT_EQ(wizard::typedAddress("  Mia@Example.COM\t"), "mia@example.com");
}

// The delay before a new Zorivode takes over is the longer of a week and the loosening delay while
// the Zorivode approves loosenings, and the plain loosening delay otherwise. The three cases below
// cover the week winning, the setting winning, and no approval.
TEST(WizardDelay, AChangeOfZorivodeWaitsAWeekOnlyWhileTheZorivodeApprovesLoosening) {
    Settings settings = Settings::defaults("mia");
    settings.looseningDelay = 21600;
    settings.guardianService.installID = "i";
    settings.guardianService.installKey = "k";
    settings.guardianService.status = "accepted";
    settings.guardianService.guardianEmail = "zori@example.com";
    settings.guardianOnly = true;
    // Guards the setup: if these fields did not add up to an approving Zorivode, the first two
    // expectations would be testing the wrong branch.
    ASSERT_TRUE(settings.guardianApproves());
    // A week is 7 × 86400 = 604800 seconds, far above the 21600 set here, so the week applies.
    EXPECT_EQ(wizard::zorivodeChangeDelay(settings), 604800);
    // 700000 is more than 604800, so a longer delay of the user's own is kept and not cut to a
    // week.
    settings.looseningDelay = 700000;
    EXPECT_EQ(wizard::zorivodeChangeDelay(settings), 700000);
    settings.looseningDelay = 21600;
    // Clearing this one field ends the approval, and the result drops back to the 21600 of the
    // setting.
    settings.guardianOnly = false;
    EXPECT_EQ(wizard::zorivodeChangeDelay(settings), 21600);
}

class SettingsChangesTest : public SetupRoot {
protected:
    // Writes the path that `saved` below and the code under test read, so a test can play the
    // daemon changing the file behind the wizard's back.
    void onDisk(const Settings& s) { box.write("Library/quindle/settings.json", s.json()); }
    Settings saved() { return Settings::parse(box.read("Library/quindle/settings.json")); }
};

// The wizard holds its settings in memory for a long time while the daemon may write the same
// file. saveChanges therefore applies the change to a fresh read of the file, and saving the
// working copy whole would undo the daemon's revision, delay and blocked site.
TEST_F(SettingsChangesTest, TheChangeIsMadeToTheFileAsTheDaemonLeftIt) {
    Settings working = Settings::defaults("mia");
    onDisk(working);

    Settings daemon = working;  // meanwhile the daemon synced, took a revision and approved a change
    daemon.rulesRevision = 7;
    daemon.looseningDelay = 90000;
    daemon.alwaysBlocked.push_back("example.org");
    onDisk(daemon);

    working.me = "anna";  // not the change: stays as the file has it
    // Only the callback's change reaches the file. Of the two differences in memory, the install
    // ID is saved and "anna" is dropped in favour of the file's "mia".
    ASSERT_TRUE(saveChanges(working, [](Settings& s) { s.guardianService.installID = "i1"; }));
    Settings file = saved();
    EXPECT_EQ(file.rulesRevision, 7);
    EXPECT_EQ(file.alwaysBlocked, daemon.alwaysBlocked);
    EXPECT_EQ(file.looseningDelay, 90000);
    EXPECT_EQ(file.me, "mia");
    EXPECT_EQ(file.guardianService.installID, "i1");
    EXPECT_EQ(working, file) << "later pages go on from the fresh copy";
}

// With no readable file there is nothing fresh to apply the change to, so the working document
// serves as the base: its revision 3 survives and the callback's new name is added.
TEST_F(SettingsChangesTest, AnUnreadableFileIsReplacedByTheWorkingDocument) {
    box.write("Library/quindle/settings.json", "{ not json");
    Settings working = Settings::defaults("mia");
    working.rulesRevision = 3;
    ASSERT_TRUE(saveChanges(working, [](Settings& s) { s.me = "anna"; }));
    EXPECT_EQ(working.me, "anna");
    EXPECT_EQ(working.rulesRevision, 3);
    EXPECT_EQ(saved(), working);
    // The file written in place of the broken one has to be readable again by the same function
    // the program uses.
    EXPECT_EQ(readSettings(), working);
}

// ---- the wizard as a program

// ---- ways in

TEST_F(WizardTest, WithoutATerminalItRefusesWhoeverRunsIt) {
    writeSettings();
    // The first argument is the user ID the program takes itself to have, so both cases run
    // without being root. Root gets one sentence more, the command to run.
    RunResult user = Setup::run({wizardProgram, "501", standinTool}, std::string(), false, true);
    EXPECT_EQ(user, (RunResult{1, "Setup asks questions and needs a terminal.\n"}));
    RunResult root = Setup::run({wizardProgram, "0", standinTool}, std::string(), false, true);
    EXPECT_EQ(root, (RunResult{1, "Setup asks questions and needs a terminal. Run: quindle setup\n"}));
}

TEST_F(WizardTest, AsRootWithoutSettingsItStopsBeforeAnyPage) {
    // No settings are written before this start, which is the condition under test.
    auto wizard = start();
    EXPECT_EQ(wizard->finish(), 1);
    // The whole output is compared, so a page or prompt shown before the check would fail the
    // test.
    EXPECT_EQ(wizard->output(),
              "Quindle is not installed (no /Library/quindle/settings.json). Run scripts/install.sh first.\r\n");
}

TEST_F(WizardTest, NotRootTheDialogStartsTheRootCopyOnThisVeryTerminal) {
    // The tool the dialog starts notes the line it was handed; the root copy notes where its
    // input and output are and ends with a status of its own.
    const std::string tool = (box / "bin/dialog-tool").string();
    box.write("bin/dialog-tool", "#!/bin/sh\nprintf '%s' \"$2\" > '" + (box / "handed").string() +
                                     "'\nexec /bin/sh -c \"$2\"\n");
    box.write("usr/local/bin/quindle",
              "#!/bin/sh\nin=$(readlink /proc/$$/fd/0); out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
              "printf '%s\\n' \"$*\" \"$in\" \"$out\" \"$err\" > '" +
                  (box / "root-copy").string() + "'\necho 'the root copy asks here'\nexit 3\n");
    ::chmod(tool.c_str(), 0755);
    ::chmod((box / "usr/local/bin/quindle").c_str(), 0755);
    const std::map<std::string, std::string> dialog{{"QUINDLE_AUTH_DIALOG", "allow"},
                                                    {"QUINDLE_AUTH_DIALOG_LOG", (box / "dialog.log").string()}};
    PtyProgram wizard({wizardProgram, "501", tool}, dialog);
    EXPECT_TRUE(wizard.expect("Setup makes changes only an administrator can. The macOS dialog will ask once\r\n"
                              "for the Zorivode's name and password; the questions then continue here.\r\n"));
    EXPECT_TRUE(wizard.expect("the root copy asks here")) << wizard.output();
    // The root copy's status comes back through the dialog's tool and the first wizard unchanged.
    EXPECT_EQ(wizard.finish(), 3);

    auto noted = lines("root-copy");
    ASSERT_EQ(noted.size(), 4u) << box.read("root-copy");
    EXPECT_EQ(noted[0], "setup");
    const std::string device = noted[1];
    // All three descriptors must name the same pseudo-terminal, since the questions, the answers
    // and any error have to appear where the user started the wizard.
    EXPECT_EQ(device.rfind("/dev/pts/", 0), 0u) << device;
    EXPECT_EQ(noted[2], device);
    EXPECT_EQ(noted[3], device);
    // The command names the terminal device outright for input and output, because a program
    // started through the dialog does not inherit the caller's terminal.
    const std::string command =
        (box / "usr/local/bin/quindle").string() + " setup < '" + device + "' > '" + device + "' 2>&1";
    // A search and not an equality, so the line may hold more than this command.
    EXPECT_NE(box.read("handed").find(command), std::string::npos) << box.read("handed");
    EXPECT_EQ(box.read("dialog.log"), "quindle setup makes the changes only an administrator can.\n");
}

// Cancelling leaves the settings file exactly as it was written and gives a status of 1, so a
// caller can tell it from a finished setup.
TEST_F(WizardTest, NotRootACancelledDialogChangesNothing) {
    writeSettings();
    PtyProgram wizard({wizardProgram, "501", standinTool},
                      {{"QUINDLE_AUTH_DIALOG", "cancel"}, {"QUINDLE_AUTH_DIALOG_LOG", (box / "dialog.log").string()}});
    EXPECT_TRUE(wizard.expect("Cancelled at the dialog; nothing was changed.\r\n")) << wizard.output();
    EXPECT_EQ(wizard.finish(), 1);
    EXPECT_EQ(box.read("Library/quindle/settings.json"), settings.json());
}

// ---- the Member

TEST_F(WizardTest, AFirstRunRegistersTheMemberAndTheNextRunOffersTheCodeAgain) {
    // The first run has no install yet, so naming the address registers one and the reply's ID and
    // key are saved. The second run finds the Member unconfirmed and picks up at the code.
    service.answer("POST", "/v1/installs", {200, R"({"installId":"i1","installKey":"k1"})"});
    {
        auto wizard = begin();
        EXPECT_TRUE(wizard->expect("step 1 of 7"));
        EXPECT_TRUE(wizard->expect("https://quindle.ostrel.studio signs you in"));
        // Enter accepts the name in brackets, and that name is what the registration below
        // carries.
        at(*wizard, "Your name [Mia Park]: ", "");
        at(*wizard, "Your email address: ", "  Mia@Example.COM ");
        EXPECT_TRUE(wizard->expect("  A code is on its way to mia@example.com.\r\n"));
        // An empty answer puts the code off and must not be sent as one. The wizard goes on, and
        // the Zorivode page, which needs a confirmed Member, only explains itself.
        at(*wizard, "The code from the email (or Enter to do this later): ", "");
        EXPECT_TRUE(wizard->expect("  Later, then. Run quindle setup when you have it.\r\n\r\nPress Enter to continue."));
        wizard->typeLine("");
        EXPECT_TRUE(wizard->expect("Your Zorivode is named once"));
        at(*wizard, "Press Enter to continue.", "");
        EXPECT_TRUE(through(*wizard, "\r\n  You: mia@example.com (not yet confirmed)\r\n  Zorivode by email: none\r\n"));
        EXPECT_EQ(toTheEnd(*wizard), 0);
    }
    auto registrations = requests("POST", "/v1/installs");
    ASSERT_EQ(registrations.size(), 1u);
    // The body is compared as a whole, so a field added to the registration has to be added here
    // too. The address arrives trimmed and lowered.
    EXPECT_EQ(Json::parse(registrations[0].body),
              (Json{{"memberEmail", "mia@example.com"}, {"name", "Mia Park"}, {"deviceName", "Mia's MacBook"}}));
    EXPECT_EQ(saved().guardianService.memberEmail, "mia@example.com");
    EXPECT_EQ(saved().guardianService.installID, "i1");
    EXPECT_EQ(logged(), (std::vector<std::string>{"Member mia@example.com named; a code was sent",
                                                  "setup finished; administrators: guardian"}));

    service.answer("GET", "/v1/installs/me", {200, R"({"memberEmail":"mia@example.com","memberStatus":"unverified"})"});
    service.answer("POST", "/v1/installs/code", {200, "{}"});
    auto again = start();
    at(*again, "Press Enter to begin.", "");
    EXPECT_TRUE(again->expect("A code was sent to mia@example.com but has not been typed in yet."));
    // The two prompts have opposite defaults: Enter keeps the address but does send a fresh code,
    // which is why one request for a code is expected at the end.
    at(*again, "Use a different address than mia@example.com? [y/N] ", "");
    at(*again, "Send a fresh code to mia@example.com? [Y/n] ", "");
    EXPECT_TRUE(again->expect("  Sent.\r\n"));
    at(*again, "The code from the email (or Enter to do this later): ", "");
    EXPECT_EQ(toTheEnd(*again), 0);
    EXPECT_EQ(requests("POST", "/v1/installs/code").size(), 1u);
}

// A refused code is asked for again, up to five times. After the fifth the page ends without a
// confirmation and the run still reaches its summary.
TEST_F(WizardTest, FiveWrongCodesAreEachSaidAndTheFifthEndsTheAsking) {
    registered("unverified");
    service.answer("POST", "/v1/installs/verify", {400, R"({"error":"That code is not right"})"});
    auto wizard = begin();
    at(*wizard, "Use a different address", "n");
    at(*wizard, "Send a fresh code", "n");
    for (int i = 0; i < 5; ++i) at(*wizard, "The code from the email (or Enter to do this later): ", "111111");
    ASSERT_TRUE(wizard->expect("Press Enter to continue."));
    const std::string out = wizard->output();
    // The first four refusals invite another try and the fifth does not, so 4 and 1 add up to the
    // five prompts. The two searches do not overlap, because the shorter text must be followed
    // directly by the line end.
    EXPECT_EQ(count(out, "  That code is not right. Try again.\r\n"), 4u) << out;
    EXPECT_EQ(count(out, "  That code is not right.\r\n"), 1u) << out;
    EXPECT_EQ(count(out, "The code from the email"), 5u);
    wizard->typeLine("");
    EXPECT_EQ(toTheEnd(*wizard), 0);
    EXPECT_EQ(requests("POST", "/v1/installs/verify").size(), 5u);
    // Refusals leave the stored status alone, so the next run offers the code again.
    EXPECT_EQ(saved().guardianService.memberStatus, "unverified");
}

// ---- the Zorivode

TEST_F(WizardTest, AnAnswerOfTwoChoosesTheServiceAndADaemonWriteSurvivesTheSave) {
    registered("unverified");
    service.answer("POST", "/v1/installs/verify", {200, R"({"guardianStatus":"none"})"});
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted"})"});
    auto wizard = begin();
    at(*wizard, "Use a different address", "n");
    at(*wizard, "Send a fresh code", "n");
    // The spaces around the code are trimmed before it is sent; the request checked below holds
    // just "123456".
    at(*wizard, "The code from the email (or Enter to do this later): ", " 123456 ");
    EXPECT_TRUE(wizard->expect("  Confirmed: this Mac is yours.\r\n"));
    at(*wizard, "Press Enter to continue.", "");
    EXPECT_TRUE(wizard->expect("Enter your Zorivode's email address."));
    EXPECT_TRUE(wizard->expect("\r\n  1. A person you choose holds the keys and decides your requests.\r\n"
                               "  2. Quindle itself holds them. Nobody to ask: an admin window\r\n"));
    ASSERT_TRUE(wizard->expect("Who holds the keys? [1/2] "));
    // While the wizard waits, the daemon writes the file: a new rules revision.
    Settings daemon = saved();
    // The confirmation is already on disk while the next question is open, so each page saves its
    // own result and does not leave it to the end of the run.
    EXPECT_EQ(daemon.guardianService.memberStatus, "verified");
    daemon.rulesRevision = 42;
    box.write("Library/quindle/settings.json", daemon.json());
    // The trailing space is trimmed, so this still counts as the answer 2.
    wizard->typeLine("2 ");
    at(*wizard, "A contact's email address, or Enter for none: ", "");
    EXPECT_TRUE(wizard->expect("  Quindle holds the keys for this Mac from now."));
    EXPECT_EQ(toTheEnd(*wizard), 0);

    auto verified = requests("POST", "/v1/installs/verify");
    ASSERT_EQ(verified.size(), 1u);
    EXPECT_EQ(Json::parse(verified[0].body), (Json{{"code", "123456"}}));
    auto enrolled = requests("POST", "/v1/installs/guardian");
    ASSERT_EQ(enrolled.size(), 1u);
    // Choosing the service is sent as a flag, `escrow`; if the key were missing, the default of
    // false would fail the check.
    EXPECT_EQ(Json::parse(enrolled[0].body).value("escrow", false), true);
    Settings file = saved();
    // The revision written during the question survives because the wizard's save starts from the
    // file as it now stands, as the saveChanges test above shows on its own.
    EXPECT_EQ(file.rulesRevision, 42);
    EXPECT_TRUE(file.guardianService.isEscrow());
    EXPECT_TRUE(file.guardianService.memberVerified());
    EXPECT_EQ(file.admin.pause, 86400);
    EXPECT_EQ(logged().front(), "Member mia@example.com confirmed");
}

// Only the answer 2 picks the service. Anything else, even the word "two", leads to naming a
// person, so a slip does not hand the keys to the service.
TEST_F(WizardTest, AnyOtherAnswerChoosesAPersonWithTheLooseningDelay) {
    registered("verified", "none");
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"invited"})"});
    auto wizard = begin();
    at(*wizard, "Who holds the keys? [1/2] ", "two");
    at(*wizard, "Zorivode's email address: ", "Zori@Example.com");
    EXPECT_TRUE(wizard->expect(
        "  Sent. You do not need to wait: a notification and an email tell you when they accept.\r\n"));
    at(*wizard, "Press Enter to continue.", "");
    EXPECT_TRUE(through(*wizard, "  Zorivode by email: zori@example.com (invited)\r\n"));
    EXPECT_EQ(toTheEnd(*wizard), 0);
    auto named = requests("POST", "/v1/installs/guardian");
    ASSERT_EQ(named.size(), 1u);
    // No Zorivode has accepted yet, so the week's minimum does not apply and the plain loosening
    // delay of 21600 seconds, six hours, goes with the invitation.
    EXPECT_EQ(Json::parse(named[0].body), (Json{{"guardianEmail", "zori@example.com"}, {"delaySeconds", 21600}}));
    EXPECT_EQ(saved().guardianService.guardianEmail, "zori@example.com");
    EXPECT_EQ(saved().guardianService.status, "invited");
    EXPECT_EQ(logged().front(), "Zorivode invitation sent to zori@example.com");
}

// When the service's reply contains a `guardianChange`, the new Zorivode is not in force yet. The
// wizard must say who takes over and when, and store the change as pending beside the present
// address.
TEST_F(WizardTest, AChangeThatWaitsSaysWhoTakesOverAndWhen) {
    registered("verified", "declined", "old@example.com");
    const int64_t appliesAt = 1'772'600'000;
    service.answer("POST", "/v1/installs/guardian",
                   {200, R"({"guardianStatus":"accepted","guardianChange":{"email":"new@example.com","appliesAt":)" +
                             std::to_string(appliesAt) + "}}"});
    auto wizard = begin();
    EXPECT_TRUE(wizard->expect("old@example.com declined. Ask someone else."));
    at(*wizard, "Who holds the keys? [1/2] ", "1");
    at(*wizard, "Zorivode's email address: ", "new@example.com");
    // The expected text is formatted from the same instant that the reply carries, so the test
    // does not depend on a date spelled out by hand.
    const std::string when = Calendar().format(Date::since1970(appliesAt), "EEE d MMM HH:mm");
    EXPECT_TRUE(wizard->expect("  Changing your Zorivode is a loosening, so it waits: new@example.com takes over " +
                               when + " unless old@example.com objects. They have an email about it.\r\n"))
        << wizard->output();
    EXPECT_EQ(toTheEnd(*wizard), 0);
    const GuardianLink link = saved().guardianService;
    // The newcomer is held in the pending fields while guardianEmail stays the old address, which
    // remains the one in force until the change applies.
    EXPECT_EQ(link.pendingGuardian, "new@example.com");
    EXPECT_EQ(link.pendingGuardianAt, Date::since1970(appliesAt));
    EXPECT_EQ(link.guardianEmail, "old@example.com");
    EXPECT_EQ(logged().front(),
              "Zorivode change to new@example.com waits until " + when + " unless old@example.com objects");
}

// ---- a second run, and the summary

TEST_F(WizardTest, WhenEverythingIsDoneTheSummaryGoesToTheZorivodesPage) {
    registered("verified", "accepted", "zori@example.com");
    service.answer("POST", "/v1/summary", {200, "{}"});
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    // The daemon reports that nothing is waiting, so the summary must leave out the "Waiting on:"
    // list altogether.
    daemon.answer([](const auto&) { return Reply{true, "Nothing is waiting."}; });
    auto wizard = begin();
    EXPECT_TRUE(through(*wizard, "step 7 of 7"));
    EXPECT_TRUE(wizard->expect("mia@example.com, confirmed"));
    EXPECT_TRUE(wizard->expect("zori@example.com has accepted"));
    EXPECT_TRUE(wizard->expect("Summary for the Zorivode to check"));
    EXPECT_TRUE(wizard->expect("  Only the Zorivode is an administrator. Good.\r\n"
                               "  You: mia@example.com\r\n"
                               "  Zorivode by email: zori@example.com (accepted)\r\n"
                               "\r\nSetup is finished."))
        << wizard->output();
    EXPECT_EQ(wizard->finish(), 0);
    EXPECT_EQ(wizard->output().find("Waiting on:"), std::string::npos);
    EXPECT_EQ(wizard->output().find("step 1 of 7"), std::string::npos) << "no page of step 1 is shown";
    EXPECT_EQ(wizard->output().find("step 2 of 7"), std::string::npos) << "no page of step 2 is shown";
    // The list must be exactly this one request, which also shows that no key was handed over
    // during the run.
    EXPECT_EQ(daemon.requests(), (std::vector<test::StandInDaemon::Words>{{"waiting"}}));

    auto summaries = requests("POST", "/v1/summary");
    ASSERT_EQ(summaries.size(), 1u);
    // The Zorivode's page receives the state of each account and of the Mac as plain text, one
    // line per account and then the shared facts. The exact comparison fixes the wording and the
    // order.
    EXPECT_EQ(Json::parse(summaries[0].body),
              (Json{{"text",
                     "mia (Mia Park): admin no, hidden no, secure token no\n"
                     "guardian (The Zorivode): admin yes, hidden yes (by design), secure token no\n"
                     "guest account: off; FileVault: OFF\n"
                     "administrators: guardian"}}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"setup finished; administrators: guardian"}));
}

TEST_F(WizardTest, TheStepCountRunsInOrderThroughEveryPage) {
    // Every page has something to ask: no Member yet, the guest account on, FileVault off, the
    // Zorivode without a secure token, the Chrome profile not installed, a second administrator.
    box.write("sim/guest", "1");
    // Adds mia beside the guardian account, which gives the page about other administrators
    // something to show.
    list("admins", "mia");
    box.write("Library/quindle/quindle-chrome.mobileconfig", "<plist/>");
    auto wizard = begin();
    pastStepOne(*wizard);
    EXPECT_EQ(toTheEnd(*wizard), 0);

    std::vector<std::pair<int, std::string>> pages;
    const std::string out = wizard->output();
    // Each page header ends in " of 7" and a line end, so every match is one page. The search
    // resumes one character further on to find the next.
    for (size_t at = out.find(" of 7\r\n"); at != std::string::npos; at = out.find(" of 7\r\n", at + 1)) {
        // The title is the first bold text after the header.
        const size_t title = out.find("\x1b[1m", at) + 4;
        // The character before " of 7" is the step number; for "step 3 of 7" it is '3', and
        // subtracting '0' gives 3. One character is enough because the steps stop at 7.
        pages.emplace_back(out[at - 1] - '0', out.substr(title, out.find("\x1b[0m", title) - title));
    }
    // The introduction counts as step 0. Steps 3, 5 and 6 have two pages each, so a number may
    // repeat but must not go back.
    EXPECT_EQ(pages, (std::vector<std::pair<int, std::string>>{
                         {0, "Handing the keys to a Zorivode"},
                         {1, "You"},
                         {2, "Your Zorivode"},
                         {3, "Accounts on this Mac"},
                         {3, "The guest account"},
                         {4, "The Zorivode account"},
                         {5, "FileVault"},
                         {5, "A secure token for the Zorivode"},
                         {6, "Chrome"},
                         {6, "Other administrators"},
                         {7, "Summary for the Zorivode to check"},
                     }))
        << out;
}

// Two failures at once: the service cannot be reached and the terminal's input ends at the first
// prompt. The wizard must run on to the summary from what it has stored, without hanging on a
// question and without changing the settings.
TEST_F(WizardTest, AnUnreachableServiceAndEndedInputStillReachTheSummary) {
    registered("verified", "accepted", "zori@example.com");
    // A local address where no service is expected to listen, so the connection fails at once and
    // the run does not wait for a timeout.
    settings.guardianService.baseURL = "http://127.0.0.1:1";
    list("admins", "mia");
    box.write("sim/filevault", "on\n");
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    // The reply holds two items with a blank line between them. The summary expected below has two
    // bullets, so blank lines must be skipped and not shown as empty items.
    daemon.answer([](const auto&) { return Reply{true, "an admin window, from 14:00\n\na loosening of news"}; });
    writeSettings();
    auto wizard = start();
    ASSERT_TRUE(wizard->expect("Press Enter to begin."));
    // From here on each prompt meets the end of input, so no page may count on getting an answer.
    wizard->endInput();
    EXPECT_TRUE(through(*wizard,
                        "  FileVault: on\r\n"
                        "  Administrators: mia, guardian. Quindle holds only when the Zorivode is the only one.\r\n",
                        true))
        << wizard->output();
    EXPECT_TRUE(wizard->expect("  Waiting on:\r\n"
                               "    - an admin window, from 14:00\r\n"
                               "    - a loosening of news\r\n"
                               "  You get a notification and an email when each clears; run quindle setup then.\r\n"));
    EXPECT_EQ(wizard->finish(), 0);
    // The refresh at the start fails quietly: the stored state is used and the user is not shown
    // an error about it.
    EXPECT_EQ(wizard->output().find("Could not reach"), std::string::npos) << wizard->output();
    EXPECT_EQ(saved(), settings) << "a failed refresh changes nothing";
    EXPECT_EQ(logged(), (std::vector<std::string>{"setup finished; administrators: mia, guardian"}));
}

}  // namespace
}  // namespace quindle::Setup
