// The simulated Mac's account tools keep one Mac: what the set-up makes through them, the user
// database, the directory stand-in and the daemon's simulation files all see.
#include <filesystem>

#include <gtest/gtest.h>

#include "SetupRoot.h"
#include "UserDatabase.h"
#include "WorkerProcess.h"
#include "link/LocalPasswords.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupRun.h"

namespace quindle::Setup {
namespace {

using test::SetupRoot;

// Adds nothing to SetupRoot. The name groups the tests, and googletest builds a fresh fixture
// object for each one, so accounts made in one test are made again where another needs them.
class MacTools : public SetupRoot {};

/// The account with no rights of its own (nobody, group nogroup).
constexpr int nobody = 65534;

TEST_F(MacTools, AnAccountMadeWithTheToolsIsOneAccountEverywhere) {
    // The dash after -password makes the tool take the password from standard input, where
    // runFeeding supplies it as a line. It never stands among the arguments, and the check of the
    // output below makes sure the tool does not repeat it either.
    auto made = runFeeding({macPath("/usr/sbin/sysadminctl"), "-addUser", "zori", "-fullName", "Zorivode", "-password",
                            "-", "-admin"},
                           {"six words of a password"});
    EXPECT_EQ(made.status, 0) << made.out;
    EXPECT_EQ(made.out.find("six words"), std::string::npos);

    // The three flags are administrator, hidden and secure token. Only -admin was asked for, so
    // only the first is set; 501 is the uid the tool chose by itself.
    EXPECT_EQ(accounts(), (std::vector<Account>{{"zori", 501, "Zorivode", true, false, false}}));
    // The same password is tried on two paths, through LocalPasswords and through the dscl tool,
    // because both must see the one account.
    EXPECT_TRUE(LocalPasswords::works("zori", "six words of a password"));
    EXPECT_TRUE(dsclWorks("zori", "six words of a password"));
    auto entry = platform::userNamed("zori");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->uid, 501u);
    EXPECT_EQ(lines("sim/users"), (std::vector<std::string>{"zori"}));
    EXPECT_EQ(lines("sim/admins"), (std::vector<std::string>{"zori"}));
    EXPECT_TRUE(std::filesystem::is_directory(box / "Users/zori"));

    // Deleting needs an administrator's approval on standard input.
    account("anna", 502, "Anna", "hers");
    // Being on the admins list is what lets anna approve; her password alone is not what this step
    // sets up.
    list("admins", "anna");
    // One command serves both runs, so the password fed to it is the only difference between the
    // refusal and the deletion.
    const std::vector<std::string> remove{macPath("/usr/sbin/sysadminctl"), "-deleteUser", "zori", "-adminUser", "anna",
                                          "-adminPassword", "-"};
    EXPECT_NE(runFeeding(remove, {"wrong"}).status, 0);
    EXPECT_EQ(accounts().size(), 2u);
    EXPECT_EQ(runFeeding(remove, {"hers"}).status, 0);
    EXPECT_EQ(accounts().size(), 1u);
    EXPECT_FALSE(LocalPasswords::works("zori", "six words of a password"));
    EXPECT_FALSE(platform::userNamed("zori"));
    // Only zori leaves the list. An emptied file would show that the deletion took the other
    // administrators with it.
    EXPECT_EQ(lines("sim/admins"), (std::vector<std::string>{"anna"}));
    EXPECT_FALSE(std::filesystem::exists(box / "Users/zori"));
}

TEST_F(MacTools, TheDirectoryPathMakesAnAccountAttributeByAttribute) {
    const std::string dscl = macPath("/usr/bin/dscl");
    // The empty first list gives the bare "-create /Users/zori", which makes the record; the later
    // rounds each append one attribute and its value to that same command.
    for (const std::vector<std::string>& attribute :
         {std::vector<std::string>{}, {"RealName", "Zorivode"}, {"UniqueID", "503"}, {"PrimaryGroupID", "20"},
          {"UserShell", "/bin/zsh"}, {"NFSHomeDirectory", "/Users/zori"}}) {
        std::vector<std::string> args{dscl, ".", "-create", "/Users/zori"};
        args.insert(args.end(), attribute.begin(), attribute.end());
        ASSERT_EQ(run(args).status, 0);
    }
    EXPECT_EQ(LocalPasswords::set("zori", "pw"), std::nullopt);
    // On this path the home folder comes from a tool of its own, whereas sysadminctl made it
    // together with the account in the test above.
    EXPECT_EQ(run({macPath("/usr/sbin/createhomedir"), "-c", "-u", "zori"}).status, 0);
    EXPECT_EQ(accounts(), (std::vector<Account>{{"zori", 503, "Zorivode", false, false, false}}));
    EXPECT_TRUE(std::filesystem::is_directory(box / "Users/zori"));
    // A uid that is no number is refused. The exact status is compared, so a failure of another
    // kind does not pass for this one.
    EXPECT_EQ(run({macPath("/usr/bin/dscl"), ".", "-create", "/Users/zori", "UniqueID", "x"}).status, 40);

    // Administrator rights are a matter of group membership, not of the record, so they are given
    // by a separate tool and seen when accounts() reads again.
    EXPECT_EQ(run({macPath("/usr/sbin/dseditgroup"), "-o", "edit", "-a", "zori", "-t", "user", "admin"}).status, 0);
    EXPECT_TRUE(accounts().at(0).admin);
    EXPECT_EQ(run({macPath("/usr/bin/id"), "-u", "zori"}), (RunResult{0, "503\n"}));
}

TEST_F(MacTools, CallsAreNotedAndAChosenCallFailsOrDoesNothing) {
    account("anna", 501, "Anna", "pw");
    // A plain entry makes calls that begin with these words fail with status 1 and a message. The
    // prefix "exit 0:" makes the call report success and yet do nothing, the case where a caller
    // that trusts the status is misled.
    refuse("dseditgroup -o edit -a");
    refuse("exit 0: sysadminctl -addUser zori");
    EXPECT_EQ(run({macPath("/usr/sbin/dseditgroup"), "-o", "edit", "-a", "anna", "-t", "user", "admin"}, std::nullopt,
                  true, true),
              (RunResult{1, "dseditgroup: refused (simulated)\n"}));
    EXPECT_FALSE(accounts().at(0).admin);
    EXPECT_EQ(runFeeding({macPath("/usr/sbin/sysadminctl"), "-addUser", "zori", "-password", "-"}, {"pw"}).status, 0);
    EXPECT_EQ(accounts().size(), 1u);
    // The refused call is noted like any other, under the tool's bare name instead of its full
    // path.
    EXPECT_EQ(calls().front(), (std::vector<std::string>{"dseditgroup", "-o", "edit", "-a", "anna", "-t", "user", "admin"}));
}

TEST_F(MacTools, ProcessesOfAnAccountEnd) {
    account("anna", 501);
    // One uid per line stands for one running process: 501 is anna's, 777 belongs to nobody in the
    // box and must survive.
    box.write("sim/procs", "501\n777\n");
    EXPECT_EQ(run({macPath("/usr/bin/pkill"), "-9", "-u", "anna"}).status, 0);
    EXPECT_EQ(lines("sim/procs"), (std::vector<std::string>{"777"}));
    // With none of her processes left, pkill matches nothing and reports 1, so a caller must not
    // read that status as a failure to end them.
    EXPECT_EQ(run({macPath("/usr/bin/pkill"), "-9", "-u", "anna"}).status, 1);
}

TEST_F(MacTools, LaunchctlRunsASubmittedJobOnlyBelowASimulatedRoot) {
    box.write("job", "#!/bin/sh\ntouch \"$QUINDLE_SIM_ROOT/ran\"\n");
    // The job is started as a program by its path, so it needs its execute bits.
    std::filesystem::permissions(box / "job", std::filesystem::perms(0755));
    const std::string launchctl = macPath("/bin/launchctl");
    EXPECT_EQ(run({launchctl, "submit", "-l", "probe", "--", "/job"}).status, 0);
    EXPECT_EQ(box.read("sim/launchd/probe"), "running\n");
    // The submission may return before the job has done its work, so the test waits for the file
    // instead of looking once.
    EXPECT_TRUE(test::within([&] { return std::filesystem::exists(box / "ran"); }));

    // With no root, or the machine's own, the job would run on this machine: it is refused before
    // launchd holds it. The tool runs as an account that cannot write there, so that a stand-in
    // which failed to refuse could not leave anything on this machine either.
    std::filesystem::permissions(box.path(), std::filesystem::perms(0755));
    // "/." is the machine's root spelled differently: comparing the text with "/" alone would let
    // it through.
    for (const std::string root : {"", "/", "/."}) {
        SCOPED_TRACE("root \"" + root + "\"");
        test::WorkerProcess tool({launchctl, "submit", "-l", "outside-probe", "--", "/bin/true"},
                                 {{"QUINDLE_SIM_ROOT", root}, {"PATH", "/usr/bin:/bin"}}, nobody);
        tool.closeInput();
        EXPECT_EQ(tool.rest(), "");
        EXPECT_EQ(tool.wait(), 1);
        // The message quotes the root as it was given, so the empty one reads "launchctl: :
        // outside the simulated root".
        EXPECT_EQ(tool.err(), "launchctl: " + root + ": outside the simulated root\n");
    }
}

}  // namespace
}  // namespace quindle::Setup
