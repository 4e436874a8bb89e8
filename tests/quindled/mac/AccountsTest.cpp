// The real Mac's account operations against stand-in directory tools.

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "ToolRoot.h"
#include "link/LocalPasswords.h"
#include "mac/RealSystem.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;
using Call = std::vector<std::string>;

/// The stamp in front of an adapter log line, "yyyy-MM-dd HH:mm  ".
std::string unstamped(const std::string& line) {
    // The pattern is anchored at the start and includes the two spaces after the time, so only the
    // leading stamp goes. A line without a stamp comes back unchanged.
    static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}  )");
    return std::regex_replace(line, stamp, "");
}

// The tests pair a shell script for each tool with the calls it records, so they check both what
// RealSystem makes of an answer and the exact arguments it sends. A script set later under the
// same name replaces the earlier one. googletest builds the fixture anew for each test, so
// `system` is new each time too.
class AccountsTest : public test::ToolRoot {
protected:
    void SetUp() override {
        ToolRoot::SetUp();
        fs::create_directories(box / "private/var/db/dslocal/nodes/Default/users");
        // dscl makes the directory record that the password is then set on.
        script("dscl", R"(if [ "$2" = -create ] && [ $# -eq 3 ]; then
    : > "$root/private/var/db/dslocal/nodes/Default/users/${3#/Users/}"
fi
)");
    }
    // Stamps depend on the clock, so they are removed to let tests compare whole log texts in
    // order.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (const auto& line : logLines()) out.push_back(unstamped(line));
        return out;
    }

    RealSystem system;
};

// Names starting with an underscore are dropped and leading blanks are trimmed. The membership
// answer is split over two lines and repeats its own label as a word, yet only names survive.
// "ghost" is a member without an account, which is why admins() lists the users a second time
// after reading the group.
TEST_F(AccountsTest, AccountsAndAdminsComeFromTheDirectory) {
    script("dscl", R"(case "$2" in
-list) printf '_spotlight\nanna\n  root\n_www\nguardian\n' ;;
-read) printf 'GroupMembership: root anna\n ghost guardian GroupMembership:\n' ;;
esac
)");
    EXPECT_EQ(system.accounts(), (std::set<std::string>{"anna", "root", "guardian"}));
    EXPECT_EQ(system.admins(), (std::set<std::string>{"root", "anna", "guardian"}));
    EXPECT_EQ(callsOf("/usr/bin/dscl"), (std::vector<Call>{{".", "-list", "/Users"},
                                                           {".", "-read", "/Groups/admin", "GroupMembership"},
                                                           {".", "-list", "/Users"}}));
}

// The script prints nothing for `-list` and ends with status 1, so no member can be matched
// against an account. "ghost" falls away for that reason, while root stays without needing the
// match.
TEST_F(AccountsTest, RootCountsAsAdminEvenWhenTheListingLacksIt) {
    script("dscl", R"([ "$2" = -read ] && echo 'GroupMembership: root ghost')");
    EXPECT_EQ(system.admins(), (std::set<std::string>{"root"}));
}

// Each change is followed by its own flush, with `-a` adding the member and `-d` removing it. Two
// changes therefore give four calls, never one flush for both.
TEST_F(AccountsTest, SetAdminEditsTheGroupThenFlushesTheCache) {
    system.setAdmin("anna", true);
    system.setAdmin("anna", false);
    EXPECT_EQ(calls(), (std::vector<Call>{
                           {"/usr/sbin/dseditgroup", "-o", "edit", "-a", "anna", "-t", "user", "admin"},
                           {"/usr/bin/dscacheutil", "-flushcache"},
                           {"/usr/sbin/dseditgroup", "-o", "edit", "-d", "anna", "-t", "user", "admin"},
                           {"/usr/bin/dscacheutil", "-flushcache"},
                       }));
}

// "odd" has no number, -4 is negative and 4294967296 is one more than a uint32_t can hold, so all
// three lines are passed over. The last check shows that -4 was not taken as 4.
TEST_F(AccountsTest, UsedNumbersAreTheLastWordOfEachLine) {
    script("dscl", R"(printf 'anna   501\n_spotlight 89\nodd\nneg -4\nbig 4294967296\nroot 0\n')");
    EXPECT_EQ(system.usedUIDs(), (std::set<uint32_t>{0, 89, 501}));
    EXPECT_TRUE(system.uidInUse(89));
    EXPECT_FALSE(system.uidInUse(4));
}

// Numbers are tried from 401: 401 and 402 are taken, so 403 is the result, and anna's 501 lies
// outside the range. Group membership comes after all attributes and the cache flush comes last.
// Setting the password leaves no entry among the recorded calls, so it is checked through
// LocalPasswords instead.
TEST_F(AccountsTest, ANewTemporaryAdministratorGetsTheFirstFreeNumberAndEveryAttribute) {
    script("id", "exit 1\n");
    // This script replaces the one from SetUp, so it has to make the record file again. Without
    // that file the password step would fail and no number would be returned.
    script("dscl", R"(if [ "$2" = -list ]; then printf 'anna 501\nold 401\nolder 402\n'; fi
if [ "$2" = -create ] && [ $# -eq 3 ]; then : > "$root/private/var/db/dslocal/nodes/Default/users/${3#/Users/}"; fi
)");
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "fig-pear-plum-42"), 403u);
    EXPECT_EQ(calls(), (std::vector<Call>{
                           {"/usr/bin/id", "-u", "quindle-admin"},
                           {"/usr/bin/dscl", ".", "-list", "/Users", "UniqueID"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "UniqueID", "403"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "PrimaryGroupID", "20"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "RealName", "quindle admin"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "UserShell", "/bin/zsh"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "NFSHomeDirectory",
                            "/private/var/quindle-admin"},
                           {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "IsHidden", "1"},
                           {"/usr/sbin/dseditgroup", "-o", "edit", "-a", "quindle-admin", "-t", "user", "admin"},
                           {"/usr/bin/dscacheutil", "-flushcache"},
                       }));
    EXPECT_TRUE(LocalPasswords::works("quindle-admin", "fig-pear-plum-42"));
    EXPECT_TRUE(fs::is_directory(at("/private/var/quindle-admin")));
    EXPECT_EQ(modeOf(at("/private/var/quindle-admin")), 0700u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AccountsTest, WithEveryNumberTakenNoAccountIsMade) {
    std::string listing;
    // The range 401 to 499 holds 99 numbers, and the listing takes each one. The doubled backslash
    // leaves `\n` in the script for the shell's printf to turn into a line feed.
    for (int uid = 401; uid <= 499; ++uid) listing += "t" + std::to_string(uid) + " " + std::to_string(uid) + "\\n";
    script("id", "exit 1\n");
    script("dscl", "[ \"$2\" = -list ] && printf '" + listing + "'\n");
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "p"), std::nullopt);
    // The two calls are the `id` query and the listing. Creation ends before any record is
    // written, and a full range is not logged.
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AccountsTest, ALeftoverAccountIsReusedWithItsNumberAfterItsProcessesEnd) {
    // The blank before 455 checks that the answer is trimmed before it is read as a number.
    script("id", R"([ "$1" = -u ] && echo ' 455')");
    fs::create_directories(box / "private/var/db/dslocal/nodes/Default/users");
    box.write("private/var/db/dslocal/nodes/Default/users/quindle-admin", "");
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "new-pass"), 455u);
    const auto all = calls();
    ASSERT_GE(all.size(), 5u);
    // The old processes are ended before the account is changed in any way: first the launchd
    // domain of user 455, then processes by effective (`-u`) and by real (`-U`) user ID.
    EXPECT_EQ(std::vector<Call>(all.begin(), all.begin() + 5),
              (std::vector<Call>{{"/usr/bin/id", "-u", "quindle-admin"},
                                 {"/bin/launchctl", "bootout", "user/455"},
                                 {"/usr/bin/pkill", "-9", "-u", "455"},
                                 {"/usr/bin/pkill", "-9", "-U", "455"},
                                 {"/usr/bin/dscl", ".", "-create", "/Users/quindle-admin", "RealName", "quindle admin"}}));
    // A call of three arguments would be the bare `-create` that makes a record, and a UniqueID
    // argument would renumber the account. Reuse must do neither, or files owned by 455 would no
    // longer belong to it.
    for (const auto& call : callsOf("/usr/bin/dscl")) {
        EXPECT_NE(call.size(), 3u) << "no new record";
        EXPECT_EQ(std::find(call.begin(), call.end(), "UniqueID"), call.end());
    }
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "quindle-admin is still on this Mac from an earlier window; reused"}));
    EXPECT_TRUE(LocalPasswords::works("quindle-admin", "new-pass"));
}

TEST_F(AccountsTest, AnIdAnswerThatIsNoNumberCountsAsAMissingAccount) {
    // With every number taken, a missing account ends creation right after the listing.
    std::string listing;
    for (int uid = 401; uid <= 499; ++uid) listing += "t " + std::to_string(uid) + "\\n";
    script("dscl", "[ \"$2\" = -list ] && printf '" + listing + "'\n");
    // Each answer comes with status 0, so the text alone must decide. A blank, words, a negative
    // number, digits followed by letters and 2^32 are all refused; reading "12abc" as 12 would
    // have led to the processes of user 12.
    for (const char* answer : {"echo", "echo 'no such user'", "echo -5", "echo 12abc", "echo 4294967296"}) {
        forgetCalls();
        script("id", std::string(answer) + "\n");
        EXPECT_EQ(system.createTempAdmin("quindle-admin", "p"), std::nullopt) << answer;
        // Two calls mean `id` and the listing. Had the answer been accepted as a number, the reuse
        // path would have called launchctl and pkill.
        EXPECT_EQ(calls().size(), 2u) << answer;
    }
}

TEST_F(AccountsTest, AFailingStepStopsCreationAndIsLoggedWithItsLastLine) {
    script("id", "exit 1\n");
    // `$*` joins all arguments, so only the RealName write fails and the steps before it succeed.
    // The tool prints two lines, of which the log keeps the last, and the logged command stops at
    // `-create` without the record's path.
    script("dscl", R"(case "$*" in
*RealName*) printf 'dscl: error\neDSPermissionError\n'; exit 5 ;;
esac
)");
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "p"), std::nullopt);
    EXPECT_TRUE(callsOf("/usr/sbin/dseditgroup").empty());
    // RealName is the last dscl call, so the shell, home folder and hidden flag are not tried
    // after the failure. The group is not reached either, and a half-made account does not become
    // an administrator.
    EXPECT_EQ(callsOf("/usr/bin/dscl").back(),
              (Call{".", "-create", "/Users/quindle-admin", "RealName", "quindle admin"}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"/usr/bin/dscl . -create failed (5): eDSPermissionError"}));
}

TEST_F(AccountsTest, APasswordThatCannotBeSetStopsCreation) {
    script("id", "exit 1\n");
    script("dscl", "\n");  // makes no directory record
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "p"), std::nullopt);
    EXPECT_TRUE(callsOf("/usr/sbin/dseditgroup").empty());
    EXPECT_EQ(logged(), (std::vector<std::string>{"/usr/bin/dscl . -passwd failed (1): The record could not be found."}));
}

TEST_F(AccountsTest, AnAccountThatWillNotGoIsDisabledAndReportedOncePerRun) {
    // `id` finds the account at every query, whatever the deletion tools answer. That drives the
    // removal through dscl, then sysadminctl, and finally to disabling the account.
    script("id", R"([ "$1" = -u ] && echo 455; exit 0)");
    script("dscl", R"([ "$2" = -delete ] && { echo 'delete refused'; exit 2; }; exit 0)");
    // The record starts out empty, so any content found in it afterwards shows that a password was
    // stored.
    box.write("private/var/db/dslocal/nodes/Default/users/quindle-admin", "");
    put("/private/var/quindle-admin/x", "x");
    put("/private/var/db/sudo/ts/quindle-admin", "stamp");

    EXPECT_FALSE(system.deleteTempAdmin("quindle-admin", 0));
    EXPECT_EQ(callsOf("/usr/sbin/sysadminctl"), (std::vector<Call>{{"-deleteUser", "quindle-admin"}}));
    // Disabling takes away the admin membership and the login shell and sets another password. The
    // home folder and the sudo stamp are removed even though the account itself stays.
    EXPECT_EQ(callsOf("/usr/bin/dscl"),
              (std::vector<Call>{{".", "-delete", "/Users/quindle-admin"},
                                 {".", "-create", "/Users/quindle-admin", "UserShell", "/usr/bin/false"}}));
    EXPECT_EQ(callsOf("/usr/sbin/dseditgroup"),
              (std::vector<Call>{{"-o", "edit", "-d", "quindle-admin", "-t", "user", "admin"}}));
    EXPECT_FALSE(exists(at("/private/var/quindle-admin")));
    EXPECT_FALSE(exists(at("/private/var/db/sudo/ts/quindle-admin")));
    EXPECT_NE(box.read("private/var/db/dslocal/nodes/Default/users/quindle-admin"), "") << "a password nobody knows";
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "/usr/bin/dscl . -delete failed (2): delete refused",
                            "quindle-admin stays on this Mac as a standard account nobody can use; it is reused at "
                            "the next window"}));

    // The second attempt meets the same refusals, yet the log stays at two lines: neither the
    // tool's failure nor the summary is repeated.
    system.deleteTempAdmin("quindle-admin", 0);
    EXPECT_EQ(logLines().size(), 2u);
}

// Gone means read back as gone: a tool that answers 0 proves nothing, and tools that all fail (a
// full volume) leave the account, said once with what each tool answered.
TEST_F(AccountsTest, RemovingTheTemporaryAdministratorSaysWhetherItIsReallyGone) {
    // The marker file links the two scripts: `id` finds the account until dscl is asked to delete
    // it. The result true thus rests on a query made after the deletion.
    script("id", R"([ -f "$root/gone" ] && exit 1; exit 0)");
    script("dscl", R"([ "$2" = -delete ] && : > "$root/gone"; exit 0)");
    EXPECT_TRUE(system.deleteTempAdmin("quindle-admin", 0));
    script("id", "exit 1\n");
    EXPECT_TRUE(system.deleteTempAdmin("quindle-admin", 0)) << "no account is no account left";
    EXPECT_TRUE(logLines().empty());

    // Every tool fails as on a volume with no room; the account is still there.
    script("id", "exit 0\n");
    // No record file exists for this account in this test, so its password cannot be replaced
    // either. That is why the last expected line differs from the one for an account that could be
    // disabled.
    script("dseditgroup", "echo 'Record was not modified'; exit 64\n");
    script("dscl", "echo 'eDSWriteFailed'; exit 2\n");
    script("sysadminctl", "echo 'no room'; exit 1\n");
    forgetCalls();
    EXPECT_FALSE(system.deleteTempAdmin("quindle-admin", 0));
    EXPECT_EQ(callsOf("/usr/sbin/sysadminctl"), (std::vector<Call>{{"-deleteUser", "quindle-admin"}}));
    EXPECT_EQ(logged(), (std::vector<std::string>{
                            "/usr/sbin/dseditgroup -o edit failed (64): Record was not modified",
                            "/usr/bin/dscl . -delete failed (2): eDSWriteFailed",
                            "/usr/sbin/sysadminctl -deleteUser quindle-admin failed (1): no room",
                            "quindle-admin could not be removed, nor its password changed; removing it is tried again"}));

    // Tools that claim success while the account stays, or an `id` that cannot run.
    script("dscl", "exit 0\n");
    // Both deletion tools now report success while `id` still finds the account, so the result
    // must stay false.
    script("sysadminctl", "exit 0\n");
    EXPECT_FALSE(system.deleteTempAdmin("quindle-admin", 0));
    // With `id` gone, nothing can show that the account is absent. A query that cannot run must
    // not be taken for the status 1 that means no such account.
    std::filesystem::remove(at("/usr/bin/id"));
    EXPECT_FALSE(system.deleteTempAdmin("quindle-admin", 0));
    EXPECT_EQ(logLines().size(), 4u) << "said once until the account goes";
}

TEST_F(AccountsTest, DeletingWithoutANumberEndsOnlyTheProcessesOfTheAccountsCurrentNumber) {
    // The account exists until its record is deleted.
    script("id", R"([ -f "$root/gone" ] && exit 1
[ "$1" = -u ] && echo 455
exit 0)");
    script("dscl", R"([ "$2" = -delete ] && : > "$root/gone"; exit 0)");
    // The 0 stands for no known number, so the number is asked from `id` while the account still
    // exists and 455 is used. Once dscl has deleted the record, `id` fails and sysadminctl is not
    // needed.
    system.deleteTempAdmin("quindle-admin", 0);
    EXPECT_EQ(callsOf("/bin/launchctl"), (std::vector<Call>{{"bootout", "user/455"}}));
    EXPECT_TRUE(callsOf("/usr/sbin/sysadminctl").empty());
    EXPECT_EQ(callsOf("/usr/bin/dscacheutil").size(), 1u);
    EXPECT_TRUE(logLines().empty());
}

TEST_F(AccountsTest, DeletingAMissingAccountOnlyClearsItsTracesAndEndsItsProcessesTwice) {
    script("id", "exit 1\n");
    put("/private/var/quindle-admin/x", "x");
    put("/private/var/db/sudo/ts/quindle-admin", "stamp");
    // Here the caller passes 460, which `id` could no longer supply. Processes may outlive their
    // account, so the number is used although no record is left to delete.
    system.deleteTempAdmin("quindle-admin", 460);
    EXPECT_EQ(callsOf("/bin/launchctl"), (std::vector<Call>{{"bootout", "user/460"}, {"bootout", "user/460"}}));
    EXPECT_TRUE(callsOf("/usr/bin/dscl").empty());
    EXPECT_FALSE(exists(at("/private/var/quindle-admin")));
    EXPECT_FALSE(exists(at("/private/var/db/sudo/ts/quindle-admin")));
}

TEST_F(AccountsTest, NamesThatAreNoAccountNamesReachNoToolAndNoFolder) {
    // The two "keep" files are the tripwire: an empty name, "." or ".." joined to these folders
    // would name the folder itself or its parent, and removing that would take the files along.
    put("/private/var/keep", "x");
    put("/private/var/db/sudo/ts/keep", "x");
    for (const std::string name : {"", "..", ".", "../..", "-u", "a b", "a/b", "x\ny"}) {
        system.setAdmin(name, true);
        EXPECT_EQ(system.createTempAdmin(name, "p"), std::nullopt);
        system.deleteTempAdmin(name, 0);
        EXPECT_EQ(system.guardianPrint(name), "");
        system.endRootShells({name});
    }
    // An account the Mac holds under a name with a space, or a leading "-", is still removed: by
    // its record's path, never by the name as an argument of its own.
    for (const std::string name : {"", "..", ".", "../..", "-u", "a/b", "x\ny"}) {
        system.deleteAccount(name);
        system.endSessions(name);
    }
    for (const Call& call : callsOf("/usr/bin/dscl"))
        EXPECT_TRUE(call == Call({".", "-delete", "/Users/-u"}) || call[1] == "-read" || call[1] == "-list")
            << testing::PrintToString(call);
    EXPECT_TRUE(callsOf("/usr/sbin/dseditgroup").empty());
    EXPECT_TRUE(callsOf("/usr/bin/pkill").empty());
    EXPECT_TRUE(exists(at("/private/var/keep")));
    EXPECT_TRUE(exists(at("/private/var/db/sudo/ts/keep")));
}

TEST_F(AccountsTest, DeletingAnotherAccountRunsItsStepsInOrderAndReadsItBack) {
    system.deleteAccount("mallory");
    // Processes end first, while the name can still be resolved to a user. The `id` call after the
    // deletion is the read-back, and the cache is flushed last.
    EXPECT_EQ(calls(), (std::vector<Call>{
                           {"/usr/bin/pkill", "-9", "-u", "mallory"},
                           {"/usr/sbin/dseditgroup", "-o", "edit", "-d", "mallory", "-t", "user", "admin"},
                           {"/usr/bin/dscl", ".", "-delete", "/Users/mallory"},
                           {"/usr/bin/id", "mallory"},
                           {"/usr/bin/dscacheutil", "-flushcache"},
                       }));
}

TEST_F(AccountsTest, DesktopUsersAreTheOwnersOfLoginWindowsOtherThanRoot) {
    put("/private/etc/passwd", "anna:*:501:20:Anna:/Users/anna:/bin/zsh\nbob:*:503:20:Bob:/Users/bob:/bin/zsh\n");
    // Only 501 and 503 pass, the latter with a tab as separator. 0 is root, 502 runs another
    // program, "lonely" has a single word, "x" is no number, and 504 owns a login window but has
    // no entry in the passwd file, so it has no name to return.
    script("ps", R"(printf '    0 loginwindow\n  501 loginwindow\n  502 Finder\nlonely\n503\tloginwindow\n  504 loginwindow\n  x loginwindow\n')");
    EXPECT_EQ(system.desktopUsers(), (std::set<std::string>{"anna", "bob"}));
    EXPECT_EQ(callsOf("/bin/ps"), (std::vector<Call>{{"-axo", "uid=,ucomm="}}));
}

TEST_F(AccountsTest, TheGuardianPrintHashesTheRecordText) {
    script("dscl", R"(printf 'dsAttrTypeNative:ShadowHashData:\n 62706c69\nGeneratedUID: 1234-ABCD\n')");
    script("shasum", R"(cat > "$root/standin/shasum.in"
printf '%s  -\n' 0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef)");
    EXPECT_EQ(system.guardianPrint("keyholder"), "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    EXPECT_EQ(callsOf("/usr/bin/dscl"),
              (std::vector<Call>{{".", "-read", "/Users/keyholder", "ShadowHashData", "GeneratedUID"}}));
    EXPECT_EQ(callsOf("/usr/bin/shasum"), (std::vector<Call>{{"-a", "256"}}));
    EXPECT_EQ(box.read("standin/shasum.in"), "dsAttrTypeNative:ShadowHashData:\n 62706c69\nGeneratedUID: 1234-ABCD\n");
}

TEST_F(AccountsTest, AnAccountsIdentityIsItsUserIDAndGeneratedID) {
    struct Case {
        const char* what;
        std::string said;
        int status;
        std::optional<AccountIdentity> identity;
    };
    // The text read decides, not the status: 181 with a GeneratedUID still gives an identity,
    // while status 0 with nothing usable gives none. A user ID may be negative, as -2 shows, and
    // may be absent on its own.
    const Case cases[] = {
        {"both", "GeneratedUID: 9F2C-0001\nUniqueID: 501\n", 0, AccountIdentity{501, "9F2C-0001"}},
        {"a value on its own line", "GeneratedUID:\n 9F2C-0001\nUniqueID: -2\n", 0, AccountIdentity{-2, "9F2C-0001"}},
        {"a record without a user id", "GeneratedUID: 9F2C-0001\n", 181, AccountIdentity{std::nullopt, "9F2C-0001"}},
        {"no such record", "", 56, std::nullopt},
        {"nothing readable", "UniqueID: five\n", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script("dscl", "printf '" + c.said + "'\nexit " + std::to_string(c.status) + "\n");
        EXPECT_EQ(system.accountIdentity("zori"), c.identity);
    }
    EXPECT_EQ(callsOf("/usr/bin/dscl").back(), (Call{".", "-read", "/Users/zori", "UniqueID", "GeneratedUID"}));
    EXPECT_EQ(system.accountIdentity("-zori"), std::nullopt);
}

TEST_F(AccountsTest, PasswordsAreThreeShortLowerCaseWordsAndTwoDigits) {
    // Each entry breaks one rule: a capital, two letters, eight letters, a digit, all capitals, an
    // empty line, a hyphen. A hyphen inside a word would also upset the split into parts below.
    const std::string unusable = "Apple\nab\nabcdefgh\nwor1d\nCAPS\n\nword-x\n";
    std::set<std::string> good;
    std::string hundred = unusable;
    for (int i = 0; i < 100; ++i) {
        std::string word = "word";
        // The index is written in base 26 with its lowest digit first, so 0 gives "word", 1 gives
        // "wordb" and 26 gives "wordab". All hundred words differ and have four to six letters,
        // within the accepted length.
        for (int n = i; n > 0; n /= 26) word += static_cast<char>('a' + n % 26);
        good.insert(word);
        hundred += word + "\n";
    }
    ASSERT_EQ(good.size(), 100u);
    const std::regex uuidHead("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}$");

    // Exactly 100 usable words are too few: the password is the head of a random UUID.
    put("/usr/share/dict/words", hundred);
    EXPECT_TRUE(std::regex_match(system.makePassword(), uuidHead));

    // The added word brings the usable ones to 101, just over the limit. It must count as lower
    // case although it is not ASCII; if it were refused, the count would stay at 100 and the
    // password would be a UUID head with three parts, not four.
    put("/usr/share/dict/words", "\u00fcber\n" + hundred);
    good.insert("\u00fcber");
    for (int i = 0; i < 20; ++i) {
        const std::string password = system.makePassword();
        const auto parts = text::split(password, '-');
        ASSERT_EQ(parts.size(), 4u) << password;
        for (size_t w = 0; w < 3; ++w) EXPECT_TRUE(good.count(parts[w])) << password;
        EXPECT_TRUE(std::regex_match(parts[3], std::regex("^[0-9]{2}$"))) << password;
    }

    fs::remove(at("/usr/share/dict/words"));
    EXPECT_TRUE(std::regex_match(system.makePassword(), uuidHead));
}

TEST_F(AccountsTest, SettingAPasswordChecksThatItNowWorks) {
    box.write("private/var/db/dslocal/nodes/Default/users/keyholder", "");
    EXPECT_TRUE(system.setPassword("keyholder", "long-horse-77"));
    // The check accepts the record's path as well as the bare name. Storing and checking both work
    // on the record file without running a tool, and a name without such a file makes setPassword
    // return false.
    EXPECT_TRUE(LocalPasswords::works("/Users/keyholder", "long-horse-77"));
    EXPECT_FALSE(LocalPasswords::works("keyholder", "long-horse-78"));
    EXPECT_FALSE(system.setPassword("nobody-here", "x"));
    EXPECT_TRUE(calls().empty());
}

}  // namespace
}  // namespace quindle
