// The real Mac's clock, DNS cache, administrator-window right, held secrets and leaving.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "Patience.h"
#include "ToolRoot.h"
#include "mac/RealSystem.h"
#include "services/AdminRight.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;
using Call = std::vector<std::string>;

// Strips the leading date and time with the two spaces after them, so a log line can be compared
// whole whenever the test runs. A line without a stamp comes back unchanged.
std::string unstamped(const std::string& line) {
    static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}  )");
    return std::regex_replace(line, stamp, "");
}

// Each test writes the tools it needs as small shell scripts, calls RealSystem, then compares what
// was run and what was left on disk. `calls` gives each command with its tool's path first;
// `callsOf` takes the path and gives the arguments alone.
class LeavingTest : public test::ToolRoot {
protected:
    // The service handlers are static and capture locals of a test's body by reference. Clearing
    // them here keeps a later test from calling into variables that are gone.
    void TearDown() override {
        RealSystem::service = {};
        ToolRoot::TearDown();
    }
    bool logHas(const std::string& fragment) {
        for (const auto& line : logLines())
            if (line.find(fragment) != std::string::npos) return true;
        return false;
    }
    /// The directory's admin group as a file the group tool changes, unless it is told to refuse
    /// (as on a full volume); `groupRead` is the line of a dscl script that reads it back.
    void groupTakesChanges() {
        // With the arguments `-o edit -a anna -t user admin`, `$3` is the change and `$4` the
        // name. A refusal leaves before anything is written. `touch` gives a removal a file to
        // read even when nobody was added, `grep -x` takes out whole names only, and the `;`
        // before `mv` matters because grep reports failure when no line is left.
        script("dseditgroup", R"([ -f "$root/standin/refuse" ] && { echo 'Record was not modified'; exit 64; }
touch "$root/standin/group"
case "$3" in
-a) echo "$4" >> "$root/standin/group" ;;
-d) grep -vx "$4" "$root/standin/group" > "$root/standin/group.new"; mv "$root/standin/group.new" "$root/standin/group" ;;
esac
)");
    }
    // After anna is added this prints `GroupMembership: root anna `, and root is named even when
    // the file is missing. It answers only `-read`, and ends with a line break so that a test can
    // append its own clauses for other verbs. The `sh` delimiter is needed because the script
    // itself contains `)"`, which would end a plain raw string.
    static constexpr std::string_view groupRead =
        R"sh([ "$2" = -read ] && echo "GroupMembership: root $(tr '\n' ' ' < "$root/standin/group" 2>/dev/null)")sh"
        "\n";
    // A link with an install ID, for the case where the service has to be told. Tests that pass an
    // empty `GuardianLink{}` cover the other case.
    static GuardianLink registered() {
        GuardianLink link;
        link.installID = "install-1";
        link.installKey = "key-1";
        return link;
    }
};

// The sign is dropped and the fraction cut, not rounded: -3601.2 gives 3601 and 1.9 gives 1.
// Leading blank lines are skipped and later numbers ignored. Words, `nan`, hexadecimal and a
// number too large for 64 bits give no offset, which differs from an offset of 0.
TEST_F(LeavingTest, TheClockOffsetIsTheWholeMagnitudeOfSntpsFirstNumber) {
    RealSystem system;
    const struct {
        std::string out;
        std::optional<int64_t> offset;
    } cases[] = {
        {"+0.503741 +/- 0.025 pool.ntp.org 192.0.2.1\n", 0},
        {"-3601.2 +/- 0.1 pool.ntp.org 192.0.2.1\n", 3601},
        {"\n\n  1.9 +/- 0.1\n-50 later\n", 1},
        {"", std::nullopt},
        {"sntp: cannot resolve pool.ntp.org\n", std::nullopt},
        {"nan +/- 1\n", std::nullopt},
        {"0x10\n", std::nullopt},
        {"99999999999999999999999\n", std::nullopt},
    };
    for (const auto& c : cases) {
        box.write("standin/sntp.out", c.out);
        // The tool exits with 1 in every case, so the offset has to come from what it printed,
        // whatever its status.
        script("sntp", "cat \"$root/standin/sntp.out\"; exit 1\n");
        EXPECT_EQ(system.clockOffset(), c.offset) << c.out;
    }
    EXPECT_EQ(callsOf("/usr/bin/sntp").front(), (Call{"-t", "3", "pool.ntp.org"}));

    // A time server that never answers is stopped at the limit and gives no offset.
    script("sntp", "kill -TERM $$\n");
    // The script ends itself with a signal and prints nothing, so the test need not sit out a real
    // time limit.
    EXPECT_EQ(system.clockOffset(), std::nullopt);
}

// The whole list is compared in order, so an extra command fails the test as surely as a missing
// one. Network time is switched on before the clock is stepped, and the cache is flushed before
// mDNSResponder gets its signal.
TEST_F(LeavingTest, FixingTheClockAndFlushingTheCacheRunTheirTools) {
    RealSystem system;
    system.fixClock();
    system.flushDNS();
    EXPECT_EQ(calls(), (std::vector<Call>{{"/usr/sbin/systemsetup", "-setusingnetworktime", "on"},
                                          {"/usr/bin/sntp", "-sS", "pool.ntp.org"},
                                          {"/usr/bin/dscacheutil", "-flushcache"},
                                          {"/usr/bin/killall", "-HUP", "mDNSResponder"}}));
}

TEST_F(LeavingTest, TheAdminRightIsWrittenOnlyWhenItIsMissing) {
    RealSystem system;
    // The right is already there with its rule: one read, no write and no log line.
    script("security", R"([ "$2" = read ] && printf '<dict><key>rule</key><array><string>authenticate-session-owner</string></array></dict>\n')");
    system.installAdminRight();
    EXPECT_EQ(calls(), (std::vector<Call>{
                           {"/usr/bin/security", "authorizationdb", "read", "studio.ostrel.quindle.admin-window"}}));
    EXPECT_TRUE(logLines().empty());

    forgetCalls();
    script("security", R"([ "$2" = read ] && { echo 'NO (-60005)'; exit 1; }; exit 0)");
    system.installAdminRight();
    EXPECT_EQ(callsOf("/usr/bin/security").back(), (Call{"authorizationdb", "write", "studio.ostrel.quindle.admin-window",
                                                          "authenticate-session-owner"}));
    // The read succeeds here but prints nothing, and the write is still attempted: a zero status
    // alone does not count as the right being present. The write then fails with 3, which the log
    // line must carry.
    script("security", R"([ "$2" = read ] && exit 0; echo 'YES?'; echo 'NO (-60005)'; exit 3)");
    system.installAdminRight();
    EXPECT_EQ(box.read("Library/quindle/quindle.log"),
              "the admin window's right is installed: studio.ostrel.quindle.admin-window (authenticate-session-owner)\n"
              // The tool's output is quoted on the line that tells of it, its line break escaped.
              "the admin window's right could not be installed (status 3): YES?\\nNO (-60005)\n");
}

// `outcome` owns the grant and lives to the end of the test, so the token is checked while the
// right is still held. The dialog's answer is set in the environment only around `obtain`.
TEST_F(LeavingTest, AGrantVerifiesOnlyWhileItHoldsTheRight) {
    ::setenv("QUINDLE_AUTH_DIALOG", "allow", 1);
    auto outcome = AdminRight::obtain("Show the administrator password");
    ::unsetenv("QUINDLE_AUTH_DIALOG");
    auto* granted = std::get_if<AdminRight::Granted>(&outcome);
    ASSERT_NE(granted, nullptr);
    RealSystem system;
    EXPECT_TRUE(system.verifyAdminGrant(granted->grant->token));
    // An empty token and one that no grant handed out are both refused, even while a real grant is
    // held.
    EXPECT_FALSE(system.verifyAdminGrant(""));
    EXPECT_FALSE(system.verifyAdminGrant("bm90IGEgZ3JhbnQ="));
}

TEST_F(LeavingTest, HeldSecretsArePrivateFilesOfTwoKindsOnly) {
    RealSystem system;
    system.holdSecret("password", "first");
    // Holding the same kind again replaces the earlier secret, so only the second value is read
    // back.
    system.holdSecret("password", "tall-oak-river-12");
    const std::string folder = at("/Library/quindle/held");
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/password"), 0600u);
    EXPECT_EQ(read(folder + "/password"), "tall-oak-river-12");
    EXPECT_EQ(system.heldSecrets(), (std::map<std::string, std::string>{{"password", "tall-oak-river-12"}}));

    // Empty, not UTF-8, or of another kind: never read back.
    put("/Library/quindle/held/recoveryKey", "");
    EXPECT_EQ(system.heldSecrets().count("recoveryKey"), 0u);
    put("/Library/quindle/held/recoveryKey", "\xff\xfe");
    EXPECT_EQ(system.heldSecrets().count("recoveryKey"), 0u);
    put("/Library/quindle/held/recoveryKey", "K3Y-K3Y");
    put("/Library/quindle/held/other", "x");
    // Three files are in the folder by now, but only `password` and `recoveryKey` count; `other`
    // is passed over.
    EXPECT_EQ(system.heldSecrets().size(), 2u);

    // A kind names a file: anything but the two kinds is refused, so no kind reaches another path.
    put("/Library/quindle/settings.json", "{}");
    // From the held folder, `../settings.json` is the file written just above. Both calls are
    // tried with each name because one could overwrite a file and the other delete it.
    for (const std::string kind : {"other", "../settings.json", "", ".."}) {
        system.holdSecret(kind, "x");
        system.forgetHeld(kind);
    }
    EXPECT_EQ(read(at("/Library/quindle/settings.json")), "{}");
    EXPECT_EQ(read(folder + "/other"), "x");

    system.forgetHeld("password");
    // Forgetting a secret that is already gone does nothing, and the other kind stays.
    system.forgetHeld("password");
    EXPECT_EQ(system.heldSecrets(), (std::map<std::string, std::string>{{"recoveryKey", "K3Y-K3Y"}}));
}

// `stopProtecting` returns while the work is still going on: the group change is already among the
// calls, yet `stopping()` stays true until the rest is done. Without an uninstall it then turns
// false, the held secrets are gone, and neither a notice nor a leave job reaches launchctl.
TEST_F(LeavingTest, StoppingWithoutUninstallHandsTheMacBackAndEndsStopping) {
    std::mutex m;
    int leftCalls = 0;
    RealSystem::service.left = [&](const GuardianLink&) {
        std::lock_guard<std::mutex> hold(m);
        ++leftCalls;
    };
    put("/Library/quindle/held/password", "x");
    script("profiles", "sleep 0.3\n");  // nothing installed; slow enough to see the stop in progress
    groupTakesChanges();
    // `-list` names anna alone, so keyholder is treated as no account and no session of it is
    // ended.
    script("dscl", std::string(groupRead) + R"([ "$2" = -list ] && echo anna)");
    {
        RealSystem system;
        system.stopProtecting("anna", "keyholder", GuardianLink{}, false);
        EXPECT_EQ(calls().front(), (Call{"/usr/sbin/dseditgroup", "-o", "edit", "-a", "anna", "-t", "user", "admin"}));
        EXPECT_TRUE(system.stopping());
        ASSERT_TRUE(test::within([&] { return !system.stopping(); }));
    }
    EXPECT_FALSE(exists(at("/Library/quindle/held")));
    EXPECT_EQ(leftCalls, 0) << "no link, nothing sent";
    EXPECT_TRUE(callsOf("/usr/bin/pkill").empty()) << "keyholder is no account here";
    EXPECT_TRUE(callsOf("/bin/launchctl").empty());
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_EQ(unstamped(logLines()[0]),
              "Quindle stopped protecting this Mac: anna is an administrator again; the app stays for signing in again");
}

// The rights are given back with the same commands the set-up worker runs, the directory's cache
// flushed after the group's change, and the log says what the admin group then holds.
TEST_F(LeavingTest, StoppingSaysTheRightsCameBackOnlyWhenTheAdminGroupHoldsThem) {
    groupTakesChanges();
    script("dscl", std::string(groupRead) + R"([ "$2" = -list ] && echo anna)");
    const struct {
        bool refused;
        std::string said;
    } cases[] = {
        {false, "anna is an administrator again"},
        {true, "the administrator rights were not given back to anna"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        forgetCalls();
        fs::remove(at("/Library/quindle/quindle.log"));
        // Left in place, anna's entry from the first case would make the refused case read as if
        // the rights had come back.
        fs::remove(box / "standin/group");
        // Nothing removes this file between cases, so the refused case has to stay last in the
        // table.
        if (c.refused) box.write("standin/refuse", "");
        {
            RealSystem system;
            system.stopProtecting("anna", "keyholder", GuardianLink{}, false);
            ASSERT_TRUE(test::within([&] { return !system.stopping(); }));
        }
        const auto ran = calls();
        ASSERT_GE(ran.size(), 2u);
        EXPECT_EQ((std::vector<Call>{ran[0], ran[1]}),
                  (std::vector<Call>{{"/usr/sbin/dseditgroup", "-o", "edit", "-a", "anna", "-t", "user", "admin"},
                                     {"/usr/bin/dscacheutil", "-flushcache"}}));
        ASSERT_EQ(logLines().size(), 1u);
        EXPECT_EQ(unstamped(logLines()[0]),
                  "Quindle stopped protecting this Mac: " + c.said + "; the app stays for signing in again");
    }
}

// With an uninstall the stop never reports its end: `stopping()` must still be true after the job
// is submitted. The test therefore waits for the launchctl call and the log line instead.
TEST_F(LeavingTest, StoppingWithUninstallRemovesTheBrowserProfileTellsTheServiceAndSubmitsTheLeaveJob) {
    std::mutex m;
    std::vector<std::string> left;
    RealSystem::service.left = [&](const GuardianLink& link) {
        std::lock_guard<std::mutex> hold(m);
        left.push_back(link.installID);
    };
    put("/private/etc/passwd", "anna:*:501:20:Anna:/Users/anna:/bin/zsh\n");
    // The console holds 501, anna's user ID in the line above; the first launchctl call is checked
    // below for `asuser`.
    put("/dev/console", "501\n");
    put("/Users/keyholder/Desktop/note", "x");
    script("profiles", R"([ "$1" = list ] && echo 'attribute: profileIdentifier: studio.ostrel.quindle.chrome')");
    // The Zorivode's account holds a secure token: its record will not go.
    groupTakesChanges();
    // keyholder is listed however often its record is deleted. That leads to the outcome checked
    // below: the account is disabled, its name is written to `left-guardian`, its home is kept and
    // a notice is given.
    script("dscl", std::string(groupRead) + R"([ "$2" = -list ] && printf 'anna\nkeyholder\n')");
    {
        RealSystem system;
        system.stopProtecting("anna", "keyholder", registered(), true);
        ASSERT_TRUE(test::within([&] { return !callsOf("/bin/launchctl").empty() && logLines().size() == 1; }));
        // Time for a late change to show, since a check made at once could pass before
        // `stopping()` wrongly turned false.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(system.stopping());
    }
    EXPECT_EQ(callsOf("/usr/bin/profiles"),
              (std::vector<Call>{{"list", "-all"}, {"remove", "-identifier", "studio.ostrel.quindle.chrome"}}));
    EXPECT_EQ(callsOf("/usr/bin/pwpolicy"), (std::vector<Call>{{"-u", "keyholder", "-disableuser"}}));
    EXPECT_EQ(read(at("/Library/Application Support/quindle/left-guardian")), "keyholder");
    EXPECT_TRUE(exists(at("/Users/keyholder/Desktop/note")));
    EXPECT_EQ(left, (std::vector<std::string>{"install-1"}));

    const auto launchctl = callsOf("/bin/launchctl");
    ASSERT_EQ(launchctl.size(), 2u);
    EXPECT_EQ(launchctl[0][0], "asuser");
    EXPECT_EQ(launchctl[0].back(),
              "The Zorivode account is still on your Mac. Open Quindle and enter your password to remove it.");
    // The uninstall is handed to launchd as a job of its own. The commands are joined with `;`, so
    // the job removes its own label last even if the uninstall fails, and launchd does not start
    // it again.
    EXPECT_EQ(launchctl[1], (Call{"submit", "-l", "studio.ostrel.quindle.leave", "-o", "/var/log/quindle-leave.log",
                                  "-e", "/var/log/quindle-leave.log", "--", "/bin/sh", "-c",
                                  "sleep 2; /bin/bash /Library/quindle/uninstall.sh --after-stop; /bin/launchctl "
                                  "remove studio.ostrel.quindle.leave"}));
    EXPECT_EQ(unstamped(logLines()[0]),
              "Quindle stopped protecting this Mac: anna is an administrator again; the account keyholder holds a "
              "secure token, so macOS keeps it until you remove it from the app's Welcome page or the Accounts "
              "page; it is disabled; the uninstall runs now");
}

TEST_F(LeavingTest, AZorivodeAccountThatGoesTakesItsHomeWithIt) {
    put("/Users/keyholder/Desktop/note", "x");
    // The account is listed until its record is deleted.
    groupTakesChanges();
    // The first `-delete` makes the marker, whichever record it names, and from then on `-list`
    // gives anna alone.
    script("dscl", std::string(groupRead) + R"(case "$2" in
-list) echo anna; [ -f "$root/deleted" ] || echo keyholder ;;
-delete) : > "$root/deleted" ;;
esac)");
    {
        RealSystem system;
        system.stopProtecting("anna", "keyholder", GuardianLink{}, false);
        ASSERT_TRUE(test::within([&] { return !system.stopping(); }));
    }
    EXPECT_EQ(callsOf("/usr/bin/pkill"), (std::vector<Call>{{"-9", "-u", "keyholder"}}));
    // anna is made an administrator before keyholder is taken out. The removal is expected twice,
    // and the list is exact, so a change in how often it is tried shows here.
    EXPECT_EQ(callsOf("/usr/sbin/dseditgroup"),
              (std::vector<Call>{{"-o", "edit", "-a", "anna", "-t", "user", "admin"},
                                 {"-o", "edit", "-d", "keyholder", "-t", "user", "admin"},
                                 {"-o", "edit", "-d", "keyholder", "-t", "user", "admin"}}));
    // Disabling the account and noting its name are for one that stays; neither may happen when
    // the record goes.
    EXPECT_TRUE(callsOf("/usr/bin/pwpolicy").empty());
    EXPECT_FALSE(exists(at("/Users/keyholder")));
    EXPECT_FALSE(exists(at("/Library/Application Support/quindle/left-guardian")));
    EXPECT_EQ(logLines().size(), 1u);
}

}  // namespace
}  // namespace quindle
