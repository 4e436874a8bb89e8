/*
 * Checks how the set-up lists, creates passwords for, changes and removes accounts, working on the
 * simulated tools below a SetupRoot. A test plants accounts and memberships, calls the function
 * and then compares its result with the box's files and with the tool calls that were noted.
 * Waiting runs on a simulated clock, so the pauses can be compared as numbers and cost no time.
 * Where a step may fail, a chosen call is refused or the tool is removed, to see what the caller
 * reports and what it leaves in place.
 */
#include "setup/SetupAccounts.h"

#include <filesystem>
#include <regex>
#include <set>

#include <unistd.h>

#include <gtest/gtest.h>

#include "SetupRoot.h"
#include "link/LocalPasswords.h"

namespace quindle::Setup {
namespace {

using test::SetupRoot;

class SetupAccounts : public SetupRoot {};

TEST_F(SetupAccounts, ListsLoginAccountsSortedByUidWithTheirFacts) {
    account("anna", 501, "Anna Smith", "pw");
    list("admins", "anna");
    list("tokens", "anna");
    account("svc", 499);  // below 500: hidden without IsHidden
    account("_spotlight", 89);
    account("daemon", 1);
    account("root", 0);
    account("nobody", -2);
    account("ben", 600, "Ben");
    list("hidden", "ben");
    account("two words", 502);  // listed as three fields
    account("weird", 0);
    // A listing line whose uid is no number.
    box.write("private/etc/passwd", box.read("private/etc/passwd") + "odd:*:12z:20::/Users/odd:/bin/zsh\n");

    // System accounts are left out by name, not by uid: "weird" shares uid 0 with root and is
    // still listed. It was made last but comes first, which shows the sorting. svc is hidden
    // because 499 is below 500, ben because he is on the hidden list.
    const std::vector<Account> want{
        {"weird", 0, "", false, true, false},
        {"svc", 499, "", false, true, false},
        {"anna", 501, "Anna Smith", true, false, true},
        {"ben", 600, "Ben", false, true, false},
    };
    EXPECT_EQ(accounts(), want);
}

TEST_F(SetupAccounts, TheSecureTokenIsReadWhereTheToolSaysIt) {
    // The token tool answers on standard error: only the second query, which captures it, sees it.
    account("anna", 501, "Anna", "pw");
    list("tokens", "anna");
    auto all = accounts();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_TRUE(all[0].secureToken);
    // Counts the status queries, which are three words long. With one account, two of them mean
    // that the first gave no answer on standard output and the second was needed.
    size_t asked = 0;
    for (const auto& call : calls())
        if (call.size() == 3 && call[0] == "sysadminctl" && call[1] == "-secureTokenStatus") ++asked;
    EXPECT_EQ(asked, 2u);
}

// A tool that cannot start counts as no answer: the list is empty, every check says no, and
// dsclSet has no words to pass on. With no uids seen, the search stops at its first candidate,
// 502.
TEST_F(SetupAccounts, WithoutTheDirectoryToolThereAreNoAccountsAndUid502IsFree) {
    account("anna", 501);
    std::filesystem::remove(box / "usr/bin/dscl");
    EXPECT_TRUE(accounts().empty());
    EXPECT_EQ(freeUID(), 502);
    EXPECT_FALSE(dsclWorks("anna", "pw"));
    EXPECT_FALSE(hideFromLoginWindow("anna"));
    EXPECT_EQ(dsclSet("anna", "pw").ok, false);
    EXPECT_EQ(dsclSet("anna", "pw").said, "");
}

// 501 is not offered even when it is free, as the last case shows: with only 400 to 450 in use the
// answer is 502. With 502 to 999 all taken there is no value, so a caller must be ready for that.
TEST_F(SetupAccounts, FreeUidIsTheLowestFreeFrom502To999) {
    struct Case {
        int from, to;  // uids in use, both included
        std::optional<int64_t> want;
    };
    for (const Case& c : {Case{501, 502, 503}, Case{502, 998, 999}, Case{502, 999, std::nullopt},
                          Case{400, 450, 502}}) {
        // The passwd file is written directly, since a case needs up to 998 accounts' worth of
        // lines; each round replaces the whole file, so no uid is left from the case before.
        std::string passwd;
        for (int uid = c.from; uid <= c.to; ++uid)
            passwd += "u" + std::to_string(uid) + ":*:" + std::to_string(uid) + ":20::/Users/u:/bin/zsh\n";
        box.write("private/etc/passwd", passwd);
        EXPECT_EQ(freeUID(), c.want) << c.from << "-" << c.to;
    }
}

class MakePassword : public SetupRoot {
protected:
    /// `n` distinct words of five lower-case letters, among words that do not qualify.
    void wordList(size_t n) {
        // None of these may count as usable: a capital, four letters, nine letters, an apostrophe,
        // a hyphen, a digit and an empty line. If even one did, the list of 1000 in the test below
        // would reach 1001 and words would be drawn instead of a UUID.
        std::string list = "Apple\nabcd\nabcdefghi\nit's\nab-cd\nabc1e\n\n";
        for (size_t i = 0; i < n; ++i) {
            std::string word(5, 'a');
            // Writes i as a five-digit number in base 26 with a for zero, filled from the right: 0
            // is "aaaaa", 27 is "aaabb". Different numbers therefore give different words.
            for (size_t k = 0, v = i; k < 5; ++k, v /= 26) word[4 - k] = static_cast<char>('a' + v % 26);
            list += word + "\n";
        }
        box.write("usr/share/dict/words", list);
    }
    static bool isUUID(const std::string& s) {
        // The 4 and the group starting with 8, 9, a or b are the version and variant marks of a
        // random UUID. Capital letters do not match.
        return std::regex_match(s, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
    }
};

TEST_F(MakePassword, FewerThan1001UsableWordsGiveALowerCaseUuid) {
    EXPECT_TRUE(isUUID(makePassword(6)));  // no word list at all
    wordList(1000);
    // Two draws are compared, since a fixed value of the right shape would pass the pattern alone.
    const std::string a = makePassword(6), b = makePassword(6);
    EXPECT_TRUE(isUUID(a)) << a;
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(a, b);
}

TEST_F(MakePassword, WithEnoughWordsItDrawsThem) {
    // The smallest list that is drawn from, one word more than in the test above.
    wordList(1001);
    std::set<std::string> known;
    for (const auto& w : text::split(box.read("usr/share/dict/words"), '\n')) known.insert(w);
    const std::string six = makePassword(6);
    // The words are joined by single spaces and hold none themselves, so splitting gives back the
    // number asked for.
    auto words = text::split(six, ' ');
    ASSERT_EQ(words.size(), 6u) << six;
    for (const auto& w : words) {
        EXPECT_EQ(w.size(), 5u) << w;
        EXPECT_TRUE(known.count(w)) << w;
    }
    EXPECT_EQ(text::split(makePassword(3), ' ').size(), 3u);
}

TEST_F(SetupAccounts, PasswordChecksAndChanges) {
    account("anna", 501, "Anna", "right");
    EXPECT_TRUE(dsclWorks("anna", "right"));
    EXPECT_FALSE(dsclWorks("anna", "wrong"));
    EXPECT_FALSE(dsclWorks("ghost", "right"));

    auto set = dsclSet("anna", "new one");
    EXPECT_TRUE(set.ok);
    EXPECT_EQ(set.said, "");
    EXPECT_TRUE(LocalPasswords::works("anna", "new one"));
    // Arguments can be read by other processes while a tool runs, so the new password must not
    // appear in any noted word, not even as part of one.
    for (const auto& call : calls())
        for (const auto& word : call) EXPECT_EQ(word.find("new one"), std::string::npos) << "a password was an argument";

    refuse("dscl . -passwd");
    set = dsclSet("anna", "newer");
    EXPECT_FALSE(set.ok);
    // On a refusal the tool's own message is handed on, without its line feed; after a success it
    // is empty.
    EXPECT_EQ(set.said, "dscl: refused (simulated)");
}

// The first look comes only after a pause of 1.5 seconds. When the password works then, no tool is
// called at all, so the directory cache is not flushed.
TEST_F(SetupAccounts, PasswordTakesAfterTheFirstPauseWithoutRunningATool) {
    account("anna", 501, "Anna", "works");
    EXPECT_TRUE(passwordTakes("anna", "works", 10));
    EXPECT_EQ(pauses, (std::vector<double>{1.5}));
    EXPECT_TRUE(calls().empty());
}

TEST_F(SetupAccounts, APasswordThatNeverTakesIsRefusedOnceTheDeadlineHasPassed) {
    account("anna", 501, "Anna", "works");
    EXPECT_FALSE(passwordTakes("anna", "wrong", 4));
    // Looks at 1.5 s and 3.5 s; the pause that follows passes the deadline.
    EXPECT_EQ(pauses, (std::vector<double>{1.5, 2.0, 2.0}));
    // The cache is flushed after each look that failed, at 1.5 s and 3.5 s. The third pause ends
    // at 5.5 s, past the limit of 4, and is followed by neither a look nor a flush.
    size_t flushes = 0;
    for (const auto& call : calls()) flushes += call == std::vector<std::string>{"dscacheutil", "-flushcache"};
    EXPECT_EQ(flushes, 2u);
}

TEST_F(SetupAccounts, PasswordTakesOnceTheDirectoryHasTheRecord) {
    // No record at the first look; the record appears while the set-up waits.
    Setup::sleep = [this](double seconds) {
        pauses.push_back(seconds);
        // The replacement has to move the clock itself: the deadline is measured on it and would
        // otherwise never pass.
        clock += seconds;
        // The account appears during the second pause, so the look at 3.5 s is the first that can
        // succeed.
        if (pauses.size() == 2) account("late", 503, "Late", "pw");
    };
    EXPECT_TRUE(passwordTakes("late", "pw", 10));
    EXPECT_EQ(pauses, (std::vector<double>{1.5, 2.0}));
}

TEST_F(SetupAccounts, AuthSummaryNamesTheAuthoritiesTheTokenAndWhoAsks) {
    // Both numbers are taken from the running process, so the expected text holds for whichever
    // user runs the tests.
    const std::string who = ", uid " + std::to_string(::getuid()) + " euid " + std::to_string(::geteuid());
    account("anna", 501, "Anna", "pw");
    list("tokens", "anna");
    EXPECT_EQ(authSummary("anna"), "SecureToken+ShadowHash, token" + who);
    // Made without a password, this account has no authority to name, and it is not on the token
    // list either.
    account("bare", 502);
    EXPECT_EQ(authSummary("bare"), "no authority, no token" + who);
    list("disabled", "anna");
    EXPECT_EQ(authSummary("anna"), "DisabledUser+SecureToken+ShadowHash, token" + who);
}

TEST_F(SetupAccounts, PolicySummaryAndEnablingAnAccount) {
    account("anna", 501, "Anna", "pw");
    EXPECT_EQ(policySummary("anna"), "Policy allows user anna to authenticate, failed sign-ins 0");
    list("disabled", "anna");
    EXPECT_EQ(policySummary("anna"), "Policy forbids user anna to authenticate, failed sign-ins 0, isDisabled set");
    // For an unknown account the policy tool's error stands in place of the answer, and the count
    // says "none", which differs from a count of 0.
    EXPECT_EQ(policySummary("ghost"), "Error: user ghost not found, failed sign-ins none");

    EXPECT_EQ(enableAccount("anna"), "done");
    EXPECT_EQ(policySummary("anna"), "Policy allows user anna to authenticate, failed sign-ins 0");
    EXPECT_EQ(enableAccount("ghost"), "refused Error: user ghost not found");
    std::filesystem::remove(box / "usr/bin/pwpolicy");
    // The trailing space remains because the tool's words follow it, and a missing tool has none.
    EXPECT_EQ(enableAccount("anna"), "refused ");
    // The count of failed sign-ins is still there without pwpolicy, so it does not depend on that
    // tool; only the first half of the line falls back to "no answer".
    EXPECT_EQ(policySummary("anna"), "no answer, failed sign-ins 0");
}

TEST_F(SetupAccounts, AnAccountNameIsOneArgumentAndNeverAShellLine) {
    // Passed through a shell, this name would run touch and leave a file in the box.
    const std::string name = "x; touch " + (box / "pwned").string();
    enableAccount(name);
    policySummary(name);
    authSummary(name);
    EXPECT_FALSE(std::filesystem::exists(box / "pwned"));
    bool seen = false;
    // The whole name, spaces and semicolon included, must be the third word of a four-word call.
    // Without this check the missing file would prove nothing, as the tools might not have been
    // called at all.
    for (const auto& call : calls()) seen = seen || (call.size() == 4 && call[0] == "pwpolicy" && call[2] == name);
    EXPECT_TRUE(seen);
}

// No setting at all and "0" both mean that the guest account is off; only "1" turns it on.
TEST_F(SetupAccounts, GuestAndHiding) {
    EXPECT_FALSE(guestEnabled());
    box.write("sim/guest", "1");
    EXPECT_TRUE(guestEnabled());
    box.write("sim/guest", "0");
    EXPECT_FALSE(guestEnabled());

    account("anna", 501, "Anna");
    EXPECT_TRUE(hideFromLoginWindow("anna"));
    EXPECT_TRUE(accounts().at(0).hidden);
    refuse("dscl . -create /Users/anna IsHidden");
    EXPECT_FALSE(hideFromLoginWindow("anna"));
}

// The account's record goes first and its folder only after that. The second half refuses the
// deletion and finds the notes untouched, so an account that stays keeps its files.
TEST_F(SetupAccounts, RemovingAFailedAccountTakesItsHomeOnlyOnceItIsGone) {
    account("zori", 503, "Zorivode", "pw");
    list("admins", "zori");
    box.write("Users/zori/notes", "x");
    removeFailedAccount("zori");
    EXPECT_TRUE(accounts().empty());
    EXPECT_TRUE(lines("sim/admins").empty());
    EXPECT_TRUE(lines("sim/users").empty());
    EXPECT_FALSE(LocalPasswords::works("zori", "pw"));
    EXPECT_FALSE(std::filesystem::exists(box / "Users/zori"));

    // The directory refuses: the account stays, and so does its folder.
    account("kept", 504, "Kept");
    box.write("Users/kept/notes", "x");
    refuse("dscl . -delete /Users/kept");
    removeFailedAccount("kept");
    EXPECT_EQ(accounts().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(box / "Users/kept/notes"));
}

TEST_F(SetupAccounts, RemovingAFailedAccountNeverLeavesTheUsersFolder) {
    box.write("keep", "x");
    box.write("Users/keep", "x");
    // Appended to the users folder, each of these names leads to that folder itself or above it:
    // ".." and "a/../.." reach the root of the box, an empty name and "." the whole of Users.
    // Removing the resulting path would take every home with it.
    for (const char* name : {"..", ".", "", "../Users", "a/../.."}) removeFailedAccount(name);
    EXPECT_TRUE(std::filesystem::exists(box / "keep"));
    EXPECT_TRUE(std::filesystem::exists(box / "Users/keep"));
}

}  // namespace
}  // namespace quindle::Setup
