#include "setup/GuardianAccount.h"

#include <algorithm>
#include <filesystem>
#include <regex>
#include <stdexcept>

#include <gtest/gtest.h>

#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "StdStreams.h"
#include "link/LocalPasswords.h"
#include "setup/SetupAccounts.h"

namespace quindle::Setup {
namespace {

namespace fs = std::filesystem;
using test::CapturedStream;
using test::ScopedInput;
using test::SetupRoot;

class GuardianAccount : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        // The log starts out empty, so logged() shows just what the test itself brought about.
        box.write("Library/quindle/quindle.log", "");
    }

    // Gives a copy of the listed account, or nothing. A record without a user id is not listed, so
    // an empty result alone does not prove that no record is there; gone() checks the disk for
    // that.
    std::optional<Account> find(const std::string& name) {
        for (auto& a : accounts())
            if (a.name == name) return a;
        return std::nullopt;
    }
    bool hasCall(const std::vector<std::string>& words) {
        // calls() is kept in one variable so that begin and end belong to the same vector. A call
        // matches only as a whole: `dscl . -create /Users/zori` is not found in a call that has an
        // attribute after the name.
        auto all = calls();
        return std::find(all.begin(), all.end(), words) != all.end();
    }
    /// The log's lines without their time stamps.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        // The mark "  setup: " is 9 characters long, so adding 9 to its position lands on the
        // first character of the message.
        for (auto& line : lines("Library/quindle/quindle.log")) out.push_back(line.substr(line.find("  setup: ") + 9));
        return out;
    }
    // An account leaves traces in three places: the listing, the directory's record file and the
    // home folder. Removal counts as complete when none of them is left.
    bool gone(const std::string& name) {
        return !find(name) && !fs::exists(box / ("private/var/db/dslocal/nodes/Default/users/" + name)) &&
               !fs::exists(box / ("Users/" + name));
    }

    const std::string password = "correct horse battery";
};

TEST_F(GuardianAccount, TheFullPathMakesAHiddenAdministratorHandsItOverAndTellsTheDaemon) {
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    box.write("Users/zori/left-behind", "an earlier attempt's folder");
    std::optional<Account> beforeAdmin, atHandOver;
    // The two callbacks are used as probes at different moments. The first runs when the account
    // exists but is still a standard one, the second when it is already a hidden administrator;
    // the second one's answer says whether the password was taken over.
    auto outcome = makeGuardian(
        "zori", password, [&] { beforeAdmin = find("zori"); },
        [&] {
            atHandOver = find("zori");
            return true;
        });

    // No failed step, no reason, and the daemon was told.
    EXPECT_EQ(outcome, (GuardianOutcome{std::nullopt, "", true}));
    ASSERT_TRUE(beforeAdmin && atHandOver);
    EXPECT_FALSE(beforeAdmin->admin);
    EXPECT_TRUE(atHandOver->admin);
    EXPECT_TRUE(atHandOver->hidden);
    EXPECT_EQ(atHandOver->fullName, "Zorivode");
    EXPECT_TRUE(LocalPasswords::works("zori", password));
    // The home folder left by an earlier attempt is cleared, so the new account does not inherit
    // its files.
    EXPECT_FALSE(fs::exists(box / "Users/zori/left-behind"));
    // The daemon hears of the account twice, before the making and after it. The mark file checked
    // next is gone once the second message is delivered; with the daemon down it stays.
    EXPECT_EQ(daemon.requests(), (std::vector<test::StandInDaemon::Words>{{"guardianCreating"}, {"guardianMade"}}));
    EXPECT_FALSE(fs::exists(box / "Library/quindle/state/guardian-made"));
    EXPECT_TRUE(logged().empty());
    // sysadminctl made it: the directory tool never had to.
    EXPECT_FALSE(hasCall({"dscl", ".", "-create", "/Users/zori"}));
    // Arguments can be seen by other processes, so a password must not be among them. Looking for
    // a part of it also catches it inside a longer word or cut at its spaces.
    for (const auto& call : calls())
        for (const auto& word : call) EXPECT_EQ(word.find("horse"), std::string::npos) << "a password as an argument";
}

TEST_F(GuardianAccount, AnAccountListedAfterAFailedSysadminctlIsThereAndTheMakingGoesOn) {
    account("zori", 510, "Zorivode", password);  // sysadminctl refuses: it exists already
    bool handedOver = false;
    // The lambda both records that it ran and returns true, the value of the assignment. The empty
    // braces leave out the first callback.
    auto outcome = makeGuardian("zori", password, {}, [&] { return handedOver = true; });
    EXPECT_EQ(outcome.failedAt, std::nullopt) << outcome.why;
    EXPECT_TRUE(handedOver);
    EXPECT_TRUE(find("zori") && find("zori")->admin);
    // What counts is that the account is listed, not sysadminctl's exit status, so the directory
    // path is not tried.
    EXPECT_FALSE(hasCall({"dscl", ".", "-create", "/Users/zori"}));
}

TEST_F(GuardianAccount, TheReportOfAFailureNamesTheSysadminctlStatusAndItsLastWords) {
    account("zori", 510, "Zorivode", password);
    // Refusing the hand-over makes the earlier sysadminctl failure visible: it did not stop the
    // making, but its status and last words are carried into the reason.
    auto outcome = makeGuardian("zori", password, {}, [] { return false; });
    EXPECT_EQ(outcome.failedAt, GuardianAccountStep::handOver);
    EXPECT_TRUE(std::regex_match(outcome.why,
                                 std::regex(R"(sysadminctl exit 1; the account is there; Quindle did not take the )"
                                            R"(password: sysadminctl\[\d+\] ### Error:-14135 .* user zori already exists)")))
        << outcome.why;
}

TEST_F(GuardianAccount, WhenTheDirectoryRefusesTooNothingIsLeftAndTheStepIsMakeStandard) {
    refuse("sysadminctl -addUser");
    // Only the user id is refused, so the directory path gets as far as the bare record and the
    // real name before it has to stop and clean up.
    refuse("dscl . -create /Users/zori UniqueID");
    bool handedOver = false;
    auto outcome = makeGuardian("zori", password, {}, [&] { return handedOver = true; });

    EXPECT_EQ(outcome.failedAt, GuardianAccountStep::makeStandard);
    EXPECT_EQ(outcome.why, "sysadminctl exit 1; no account: sysadminctl: refused (simulated); the directory refused as well");
    EXPECT_FALSE(outcome.told);
    EXPECT_FALSE(handedOver);
    EXPECT_TRUE(hasCall({"dscl", ".", "-create", "/Users/zori", "RealName", "Zorivode"}));
    for (const auto& call : calls()) {
        // In a call such as `dscl . -create /Users/zori UniqueID 502`, word 4 is the attribute.
        // The size test comes first because shorter calls have no such word.
        ASSERT_FALSE(call.size() > 4 && call[0] == "dscl" && call[2] == "-create" &&
                     (call[4] == "PrimaryGroupID" || call[4] == "UserShell" || call[4] == "NFSHomeDirectory"))
            << "an attribute after the refused one was written";
        ASSERT_NE(call[0], "createhomedir");
    }
    // The record made on the way had no user id, so no listing shows it; it is gone all the same.
    EXPECT_TRUE(gone("zori"));
    EXPECT_EQ(logged(), std::vector<std::string>{"Zorivode account zori not created, at makeStandard: " + outcome.why});
}

TEST_F(GuardianAccount, TheDirectoryMakesTheAccountWhenSysadminctlCannot) {
    refuse("sysadminctl -addUser");
    account("anna", 501, "Anna", "pw");
    auto outcome = makeGuardian("zori", password, {}, [] { return true; });
    EXPECT_EQ(outcome.failedAt, std::nullopt) << outcome.why;
    auto zori = find("zori");
    ASSERT_TRUE(zori);
    // Anna already has 501, so the directory path takes the next number, 502.
    EXPECT_EQ(zori->uid, 502);
    EXPECT_TRUE(zori->admin && zori->hidden);
    EXPECT_TRUE(LocalPasswords::works("zori", password));
    // On this path the home folder takes a command of its own, as sysadminctl did not make the
    // account.
    EXPECT_TRUE(hasCall({"createhomedir", "-c", "-u", "zori"}));
}

// Meets the same two refusals as the test in which nothing is left behind, but ends the other way
// round: the clean-up may delete just a record that this attempt created, so whether one existed
// has to be known before the first write.
TEST_F(GuardianAccount, ARecordThatWasThereBeforeTheDirectoryPathIsNotTakenAway) {
    // A record without a user id: never listed, but not the set-up's to remove.
    box.write("private/etc/passwd", "zori:*::20::/Users/zori:/bin/zsh\n");
    box.write("private/var/db/dslocal/nodes/Default/users/zori", "");
    refuse("sysadminctl -addUser");
    refuse("dscl . -create /Users/zori UniqueID");
    auto outcome = makeGuardian("zori", password, {}, [] { return true; });
    EXPECT_EQ(outcome.failedAt, GuardianAccountStep::makeStandard);
    EXPECT_FALSE(hasCall({"dscl", ".", "-delete", "/Users/zori"}));
    EXPECT_TRUE(fs::exists(box / "private/var/db/dslocal/nodes/Default/users/zori"));
}

TEST_F(GuardianAccount, APasswordThatTakesAfterTheInsideRepairIsLoggedOnceAndTheMakingGoesOn) {
    // For a name on this list, sysadminctl reports success and the account appears, yet its
    // password does not work. The making therefore has to try the password itself and not rely on
    // the exit status.
    list("no-password", "zori");
    auto outcome = makeGuardian("zori", password, {}, [] { return true; });
    EXPECT_EQ(outcome.failedAt, std::nullopt) << outcome.why;
    // A making that succeeds in the end gives no reason to the caller; the story of the repair
    // goes to the log.
    EXPECT_EQ(outcome.why, "");
    EXPECT_TRUE(LocalPasswords::works("zori", password));
    std::vector<std::string> log;
    // Other lines may be logged as well, so those about the second try are picked out and counted.
    for (const auto& line : logged())
        if (line.find("second try") != std::string::npos) log.push_back(line);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::regex_match(log[0], std::regex("Zorivode account zori: the password took on a second try: "
                                                    "sysadminctl exit 0; the account is there; "
                                                    "Open Directory: refused \\(.*\\); dscl: refused; "
                                                    "the account: .*; its policy: .*; "
                                                    "set again inside: done; the last check: works")))
        << log[0];
}

TEST_F(GuardianAccount, AFailedHandOverRemovesTheAccountAndNeverLeavesTheMark) {
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    // By the time of the hand-over the account is a full administrator. Leaving it behind after a
    // refusal would leave a Mac administrator that Quindle does not hold the password of, so the
    // whole account goes.
    auto outcome = makeGuardian("zori", password, {}, [] { return false; });
    EXPECT_EQ(outcome.failedAt, GuardianAccountStep::handOver);
    EXPECT_FALSE(outcome.told);
    EXPECT_TRUE(std::regex_match(outcome.why, std::regex("sysadminctl exit 0; the account is there; Quindle did not "
                                                         "take the password: sysadminctl\\[\\d+\\] Creating user record.*")))
        << outcome.why;
    EXPECT_TRUE(gone("zori"));
    EXPECT_FALSE(fs::exists(box / "Library/quindle/state/guardian-made"));
    // The start was announced, but no guardianMade follows, as there is no finished account to
    // report.
    EXPECT_EQ(daemon.requests(), (std::vector<test::StandInDaemon::Words>{{"guardianCreating"}}));
    EXPECT_EQ(logged(), std::vector<std::string>{"Zorivode account zori not created, at handOver: " + outcome.why});
}

TEST_F(GuardianAccount, AnAdministratorMacOSWillNotMakeIsRemoved) {
    // The refused command still exits with 0, so the failure shows only when the account itself is
    // looked at afterwards.
    refuse("exit 0: dseditgroup -o edit -a zori");
    auto outcome = makeGuardian("zori", password, {}, [] { return true; });
    EXPECT_EQ(outcome.failedAt, GuardianAccountStep::makeAdmin);
    EXPECT_TRUE(text::startsWith(outcome.why, "sysadminctl exit 0; the account is there; macOS would not make it an "
                                              "administrator: "))
        << outcome.why;
    EXPECT_TRUE(gone("zori"));
}

TEST_F(GuardianAccount, WithTheDaemonDownTheAccountIsMadeAndTheMarkStays) {
    auto outcome = makeGuardian("zori", password, {}, [] { return true; });
    // An unreachable daemon is no failure of the making: the step stays empty and just the last
    // field, told, is false.
    EXPECT_EQ(outcome, (GuardianOutcome{std::nullopt, "", false}));
    EXPECT_TRUE(find("zori"));
    EXPECT_TRUE(fs::exists(box / "Library/quindle/state/guardian-made"));
    // Counts the pauses of exactly 2 seconds; others that the set-up may have asked for are left
    // out of the count.
    EXPECT_EQ(std::count(pauses.begin(), pauses.end(), 2.0), 4);
}

TEST_F(GuardianAccount, RootAndTheSystemsAccountsAreRefusedBeforeAnythingIsMadeOrTold) {
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    account("root", 0, "System Administrator", "root pw");
    account("_www", 70, "World Wide Web Server");
    account("daemon", 1, "System Services");
    // Nothing in this name marks it as a system account. Its low user id, 88, is what gets it
    // refused.
    account("sysop", 88, "Old System Account");
    struct Case {
        std::string name;
        std::string why;
    };
    // Covers the different grounds for refusal: names known or shaped as system names, even
    // without an account added here, such as '_x' and 'nobody'; an account with a low id; and text
    // that is no account name. '-addUser' would read as an option on a command line, and '../zori'
    // would lead out of the users folder.
    const std::vector<Case> cases{
        {"root", "the name was refused: 'root' is a system account"},
        {"_x", "the name was refused: '_x' is a system account"},
        {"_www", "the name was refused: '_www' is a system account"},
        {"daemon", "the name was refused: 'daemon' is a system account"},
        {"nobody", "the name was refused: 'nobody' is a system account"},
        {"sysop", "the name was refused: 'sysop' is a system account"},
        {"-addUser", "the name was refused: it is not an account name"},
        {"../zori", "the name was refused: it is not an account name"},
        {"", "the name was refused: it is not an account name"},
    };
    const std::string passwdBefore = box.read("private/etc/passwd");
    for (const auto& c : cases) {
        bool ran = false;
        // Both callbacks set the same flag, so it stays false only if neither was reached.
        auto outcome = makeGuardian(c.name, password, [&] { ran = true; }, [&] { return ran = true; });
        EXPECT_EQ(outcome, (GuardianOutcome{GuardianAccountStep::makeStandard, c.why, false})) << c.name;
        EXPECT_FALSE(ran) << c.name;
    }
    // Nothing but the directory's listing ran, and the daemon never heard of it.
    for (const auto& call : calls())
        EXPECT_EQ(call, (std::vector<std::string>{"dscl", ".", "-list", "/Users", "UniqueID"}));
    EXPECT_TRUE(daemon.requests().empty());
    // An unchanged file, a root password that still works and an empty list of administrators show
    // together that no existing account was touched.
    EXPECT_EQ(box.read("private/etc/passwd"), passwdBefore);
    EXPECT_TRUE(LocalPasswords::works("root", "root pw"));
    EXPECT_EQ(box.read("sim/admins"), "");
    // A refused name is left out of the log line's opening, unlike the "account zori not created"
    // of later failures.
    EXPECT_EQ(logged().front(), "Zorivode account not created, at makeStandard: " + cases.front().why);
}

TEST_F(GuardianAccount, AHalfMadeRecordWithoutAnIDIsNoSystemAccount) {
    box.write("private/etc/passwd", "zori:*::20::/Users/zori:/bin/zsh\n");
    box.write("private/var/db/dslocal/nodes/Default/users/zori", "");
    // The user id field is empty here. Taken as the number 0, it would make the record look like a
    // system account and block a new attempt after a half-finished one. An empty result means that
    // the name may be used.
    EXPECT_EQ(guardianNameRefusal("zori"), std::nullopt);
    account("anna", 501, "Anna");
    EXPECT_EQ(guardianNameRefusal("anna"), std::nullopt);
}

// ---- the temporary administrator

class TemporaryAdmin : public GuardianAccount {
protected:
    void SetUp() override {
        GuardianAccount::SetUp();
        // Enough words of five to eight lower-case letters for real passwords.
        std::string words;
        // Makes 26 * 26 * 2 = 1352 different words, from "wordaaa" to "wordzzb", each 7 letters
        // long and so within the wanted range.
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b = 'a'; b <= 'z'; ++b)
                for (char c = 'a'; c <= 'b'; ++c) words += std::string("word") + a + b + c + "\n";
        box.write("usr/share/dict/words", words);
    }
};

TEST_F(TemporaryAdmin, TheBodyGetsAFreshAdministratorThatIsGoneAfterwards) {
    int ran = 0;
    withTemporaryAdmin([&](const std::string& name, const std::string& secret) {
        ++ran;
        EXPECT_EQ(name, "quindle-setup");
        // The password is three words from the list above, joined by hyphens.
        EXPECT_TRUE(std::regex_match(secret, std::regex("word[a-z]{3}-word[a-z]{3}-word[a-z]{3}"))) << secret;
        auto admin = find(name);
        // ASSERT_TRUE leaves just this lambda, not the test, so the checks after the call run
        // either way.
        ASSERT_TRUE(admin);
        EXPECT_TRUE(admin->admin);
        EXPECT_EQ(admin->fullName, "quindle setup");
        EXPECT_TRUE(LocalPasswords::works(name, secret));
    });
    // The checks above sit inside the body and would pass unnoticed if it were not called at all.
    EXPECT_EQ(ran, 1);
    EXPECT_TRUE(gone("quindle-setup"));
    // Processes still running under the temporary account are ended as well, so none outlives it.
    EXPECT_TRUE(hasCall({"pkill", "-9", "-u", "quindle-setup"}));
    EXPECT_EQ(logged(), std::vector<std::string>{"temporary setup administrator removed"});
}

TEST_F(TemporaryAdmin, ABodyThatThrowsStillLeavesNoAdministrator) {
    // The exception reaches the caller unchanged, but the account is removed on the way out, with
    // the same log line as after a normal end.
    EXPECT_THROW(withTemporaryAdmin([](const std::string&, const std::string&) { throw std::runtime_error("boom"); }),
                 std::runtime_error);
    EXPECT_TRUE(gone("quindle-setup"));
    EXPECT_EQ(logged(), std::vector<std::string>{"temporary setup administrator removed"});
}

TEST_F(TemporaryAdmin, APasswordThatDoesNotTakeRemovesTheAccountAtOnceAndTheBodyGetsNothing) {
    list("no-password", "quindle-setup");
    CapturedStream out;
    std::vector<std::pair<std::string, std::string>> given;
    bool goneWhenRun = false;
    // The body is still called, once, but with an empty name and an empty password; whoever writes
    // a body has to be ready for that. gone() is asked inside it to show that the useless account
    // was removed before the body ran, not afterwards.
    withTemporaryAdmin([&](const std::string& name, const std::string& secret) {
        given.emplace_back(name, secret);
        goneWhenRun = gone("quindle-setup");
    });
    EXPECT_EQ(given, (std::vector<std::pair<std::string, std::string>>{{"", ""}}));
    EXPECT_TRUE(goneWhenRun);
    EXPECT_EQ(out.text(), "  Could not make a temporary administrator; the Zorivode's details will do instead.\n");
}

TEST_F(TemporaryAdmin, ALeftoverOfAnEarlierRunIsClearedFirst) {
    account("quindle-setup", 520, "quindle setup", "old one");
    // The leftover is an administrator with a known password, the worst thing an interrupted run
    // could leave behind.
    list("admins", "quindle-setup");
    bool fresh = false;
    withTemporaryAdmin([&](const std::string& name, const std::string& secret) {
        // The new password has to work and the old one must not, which rules out that the old
        // account was simply used again. The test for an empty name covers the case in which no
        // administrator could be made.
        fresh = !name.empty() && LocalPasswords::works(name, secret) && !LocalPasswords::works(name, "old one");
    });
    EXPECT_TRUE(fresh);
    EXPECT_TRUE(gone("quindle-setup"));
}

// ---- new passwords and removal

TEST_F(GuardianAccount, ChangingAPasswordWithTheCurrentOneNeedsNoTool) {
    account("anna", 501, "Anna", "old");
    EXPECT_EQ(changePassword("anna", "new", std::string("old")), (AccountResult{true, ""}));
    EXPECT_TRUE(LocalPasswords::works("anna", "new"));
    // The current password may be left out, and here the change still succeeds without
    // sysadminctl.
    EXPECT_EQ(changePassword("anna", "newer"), (AccountResult{true, ""}));
    for (const auto& call : calls()) EXPECT_NE(call[0], "sysadminctl");
}

TEST_F(GuardianAccount, AWrongCurrentPasswordFallsBackToSysadminctlWithSecretsBlanked) {
    account("anna", 501, "Anna", "old");
    auto changed = changePassword("anna", "fresh secret", std::string("wrong guess"));
    EXPECT_FALSE(changed.ok);
    // A dash stands where each secret would be. Anna is named as her own approving administrator,
    // with the password that was given as her current one, so a wrong guess fails here a second
    // time.
    EXPECT_TRUE(hasCall({"sysadminctl", "-resetPasswordFor", "anna", "-newPassword", "-", "-adminUser", "anna",
                         "-adminPassword", "-"}));
    EXPECT_TRUE(std::regex_search(changed.why, std::regex("not permitted"))) << changed.why;
    // The reason may be shown or logged, so neither the new password nor the mistaken one may
    // appear in it.
    EXPECT_EQ(changed.why.find("fresh secret"), std::string::npos);
    EXPECT_EQ(changed.why.find("wrong guess"), std::string::npos);
    // The failed change leaves the old password in force.
    EXPECT_TRUE(LocalPasswords::works("anna", "old"));
}

TEST_F(GuardianAccount, RemovalNeedsTheZorivodesApprovalAtTheTerminal) {
    account("zori", 502, "Zorivode", "zori pw");
    list("admins", "zori");
    account("old", 503, "Old Friend", "x");
    box.write("Users/old/file", "x");

    {
        // The three lines answer three questions in turn: whether to remove the account, the
        // administrator's name, and the password. Here the last one is wrong, so account and home
        // folder both have to survive.
        ScopedInput input("y\nzori\nnot it\n");
        CapturedStream out;
        EXPECT_FALSE(offerRemoval("old"));
        EXPECT_TRUE(find("old"));
        EXPECT_TRUE(fs::exists(box / "Users/old/file"));
        EXPECT_NE(out.text().find("  macOS did not remove it: the administrator's approval was not accepted\n"),
                  std::string::npos)
            << out.text();
    }
    {
        // Same answers with the right password. The separate block has its own input and captured
        // output, so text from the first attempt cannot satisfy these checks.
        ScopedInput input("yes\nzori\nzori pw\n");
        CapturedStream out;
        EXPECT_TRUE(offerRemoval("old"));
        EXPECT_TRUE(gone("old"));
        EXPECT_NE(out.text().find("  macOS asks an administrator to approve this: the Zorivode types their name and "
                                  "password.\n"),
                  std::string::npos);
        EXPECT_TRUE(text::endsWith(out.text(), "  'old' has been removed.\n")) << out.text();
    }
    // Both attempts are logged in order, the failed one with its reason.
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "removing old failed: the administrator's approval was not accepted", "old removed"}));
}

TEST_F(GuardianAccount, AnEmptyAnswerRemovesNothing) {
    account("old", 503, "Old Friend", "x");
    // Just the return key: the default is no.
    ScopedInput input("\n");
    CapturedStream out;
    EXPECT_FALSE(offerRemoval("old"));
    // The question is the whole output, so nobody was asked for a name or a password after the
    // empty answer.
    EXPECT_EQ(out.text(), "Remove 'old' altogether? Its home folder goes too. [y/N] ");
    for (const auto& call : calls()) EXPECT_NE(call[0], "sysadminctl");
}

}  // namespace
}  // namespace quindle::Setup
