// The set-up worker's account operations: the protected user, the guest account, the admin group,
// hiding and removing accounts, and the Zorivode's administrator account and its password.

#include <algorithm>
#include <csignal>
#include <filesystem>

#include <gtest/gtest.h>

#include "WorkerFixture.h"
#include "engine/Engine.h"
#include "link/LocalPasswords.h"
#include "setup/SetupWorker.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

// These build the whole reply, so comparing with them also fails when a reply carries an extra
// field, such as a password.
Json failed(const std::string& text) { return Json{{"ok", false}, {"text", text}}; }
Json done(const std::string& text) { return Json{{"ok", true}, {"text", text}}; }

// Relative to the sandbox. The file holds an account name, and goes when that account is removed.
const std::string marker = "Library/Application Support/quindle/left-guardian";

// Starts each test with two accounts: anna (501), an administrator whose password is
// adminPassword, and bob (502), a standard user with a password of his own. The helpers read the
// simulation's files and the log, so a test can compare what the worker says with what it did.
class WorkerAccountsTest : public WorkerTest {
protected:
    void SetUp() override {
        WorkerTest::SetUp();
        // A skip in the base class's SetUp returns from that function alone, so this one has to
        // stop by itself.
        if (IsSkipped()) return;
        account("anna", 501, "Anna", adminPassword);
        list("admins", "anna");
        account("bob", 502, "Bob", "bob's own");
    }

    bool called(const std::string& tool) const {
        const auto all = calls();
        return std::any_of(all.begin(), all.end(), [&](const auto& c) { return !c.empty() && c[0] == tool; });
    }
    std::string log() const { return box.read("Library/quindle/quindle.log"); }
    // The prefix and the line feed are part of the search, so a longer line that merely begins
    // with these words doesn't count.
    bool logged(const std::string& line) const { return log().find("  setup: " + line + "\n") != std::string::npos; }
    // Compares whole lines, so "bob" is not found in a longer name.
    bool listed(const std::string& file, const std::string& name) const {
        const auto names = lines("sim/" + file);
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    /// No trace of the secret in the log or in anything the worker printed.
    void expectKept(const std::string& secret) {
        // An empty string is found at position 0 of any text, so a missing password has to fail
        // here and not as a supposed leak.
        ASSERT_FALSE(secret.empty());
        EXPECT_EQ(log().find(secret), std::string::npos);
        EXPECT_EQ(worker().err().find(secret), std::string::npos);
    }

    const std::string adminPassword = "open sesame";
};

// ---- names from requests -----------------------------------------------------------------------

TEST_F(WorkerAccountsTest, NamesThatAreNotLoginAccountsAreRefusedBeforeAnyToolRuns) {
    store(rules());
    // The inode shows whether the settings file was replaced, even by one with the same contents.
    const ino_t before = settingsInode();
    // Besides empty and root, these are names a tool could take for an option or a path, names
    // with white space inside, and values that are not strings. All of them get the same answer.
    const std::vector<Json> names = {"", "root", "-rf", "a b", "../bob", "bob/x", "bob\tx", 5, Json(), Json::array()};
    for (const std::string op : {"protect", "makeAdmin", "makeStandard", "hide"}) {
        for (const auto& name : names) {
            EXPECT_EQ(ask({{"op", op}, {"user", name}}), failed("No such account.")) << op << " " << name.dump();
        }
    }
    // The simulated tools record their calls in this file, so its absence means that none has run.
    EXPECT_FALSE(fs::exists(box / "sim/calls")) << box.read("sim/calls");
    EXPECT_EQ(ask({{"op", "removeAccount"}, {"user", "root"}, {"adminUser", "anna"}, {"adminPassword", adminPassword}}),
              failed("No such account."));
    // A malformed administrator's name gets the answer for a wrong password, not the one for an
    // unknown account.
    EXPECT_EQ(ask({{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", "-anna"}, {"adminPassword", adminPassword}}),
              failed("That is not an administrator's name and password."));
    EXPECT_FALSE(fs::exists(box / "sim/calls")) << box.read("sim/calls");

    // Names that pass the test but are no login account of this Mac: the listing decides.
    for (const std::string name : {"nobody", "daemon", "_spotlight", "zed"}) {
        EXPECT_EQ(ask({{"op", "makeAdmin"}, {"user", name}}), failed("No such account.")) << name;
        EXPECT_EQ(ask({{"op", "protect"}, {"user", name}}), failed("No such account.")) << name;
    }
    // A change to a group is recorded as dseditgroup, -o, edit, so the third word tells it from a
    // mere query.
    for (const auto& call : calls()) EXPECT_FALSE(call.size() > 2 && call[2] == "edit") << text::join(call, " ");
    EXPECT_EQ(settingsInode(), before);
    EXPECT_EQ(stored().me, "anna");
}

// ---- protect, guestOff, hide -------------------------------------------------------------------

TEST_F(WorkerAccountsTest, ProtectNamesTheAccountInTheSettings) {
    // No settings have been stored yet, and protect does not create them.
    EXPECT_EQ(ask({{"op", "protect"}, {"user", "bob"}}), failed("Quindle is not installed (no settings)."));
    store(rules());
    // Spaces around a name are trimmed before it is checked; a space inside it, as in "a b" above,
    // is refused.
    EXPECT_EQ(ask({{"op", "protect"}, {"user", " bob "}}), done("Quindle now protects bob."));
    EXPECT_EQ(stored().me, "bob");
    EXPECT_TRUE(logged("Quindle now protects bob"));
}

TEST_F(WorkerAccountsTest, GuestOffAsksTheMacAfterwards) {
    box.write("sim/guest", "1");
    EXPECT_EQ(ask({{"op", "guestOff"}}), done("Guest account is off."));
    EXPECT_TRUE(logged("guest account turned off"));

    box.write("sim/guest", "1");
    // A rule starting with "exit 0: " makes the matching call report success and change nothing.
    // Both ways of turning the guest account off are covered, so the worker can learn the truth
    // only by asking for the state again.
    refuse("exit 0: sysadminctl -guestAccount");
    refuse("exit 0: defaults write");
    // The first half has already logged the success line, which the last check would find if the
    // log were not emptied.
    box.write("Library/quindle/quindle.log", "");
    EXPECT_EQ(ask({{"op", "guestOff"}}), failed("The guest account is still on."));
    // Nor does the log say otherwise.
    EXPECT_FALSE(logged("guest account turned off"));
}

TEST_F(WorkerAccountsTest, HideHidesALoginAccount) {
    EXPECT_EQ(ask({{"op", "hide"}, {"user", "bob"}}), done("Hidden. Administrator prompts and sudo still accept it."));
    EXPECT_TRUE(listed("hidden", "bob"));
    EXPECT_TRUE(logged("bob hidden from the login window"));
}

// ---- makeAdmin, makeStandard -------------------------------------------------------------------

TEST_F(WorkerAccountsTest, TheAdminGroupIsReadAfterTheChange) {
    EXPECT_EQ(ask({{"op", "makeAdmin"}, {"user", "bob"}}), done("'bob' is an administrator."));
    EXPECT_TRUE(listed("admins", "bob"));
    EXPECT_TRUE(logged("bob made an administrator"));
    EXPECT_EQ(ask({{"op", "makeStandard"}, {"user", "bob"}}), done("'bob' is now standard."));
    EXPECT_FALSE(listed("admins", "bob"));
    EXPECT_TRUE(logged("bob made a standard account"));

    // The group tool fails, or says it succeeded and changed nothing: either way the group tells.
    refuse("dseditgroup -o edit -a bob");
    // Here the tool itself reports a failure; in the next case it reports success but leaves anna
    // in the group. The reply is the same.
    EXPECT_EQ(ask({{"op", "makeAdmin"}, {"user", "bob"}}), failed("macOS did not make that change."));
    refuse("exit 0: dseditgroup -o edit -d anna");
    EXPECT_EQ(ask({{"op", "makeStandard"}, {"user", "anna"}}), failed("macOS did not make that change."));
    EXPECT_FALSE(listed("admins", "bob"));
    EXPECT_TRUE(listed("admins", "anna"));
    EXPECT_FALSE(logged("anna made a standard account"));
}

// ---- removeAccount -----------------------------------------------------------------------------

TEST_F(WorkerAccountsTest, RemoveAccountNeedsAllThreeBeforeAnyToolRuns) {
    // An empty password, none at all, one that is a number, an administrator's name of nothing but
    // a space, and no account: each counts as missing.
    const std::vector<Json> requests = {
        {{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", "anna"}, {"adminPassword", ""}},
        {{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", "anna"}},
        {{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", "anna"}, {"adminPassword", 12}},
        {{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", " "}, {"adminPassword", adminPassword}},
        {{"op", "removeAccount"}, {"adminUser", "anna"}, {"adminPassword", adminPassword}},
    };
    for (const auto& request : requests)
        EXPECT_EQ(ask(request), failed("The account, and an administrator's name and password, are needed."))
            << request.dump();
    EXPECT_FALSE(fs::exists(box / "sim/calls")) << box.read("sim/calls");
}

TEST_F(WorkerAccountsTest, RemoveAccountChecksTheApprovalBeforeEndingAnything) {
    // 502 is bob's user id, so the simulation has him logged in with processes running.
    box.write("sim/procs", "502\n");
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"anna", "open sesame!"},  // a wrong password
        {"bob", "bob's own"},      // a right password, but no administrator
        {"zed", "whatever"},       // no account
    };
    for (const auto& [admin, password] : refused) {
        EXPECT_EQ(ask({{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", admin}, {"adminPassword", password}}),
                  failed("That is not an administrator's name and password."))
            << admin;
    }
    // A refused approval must not cost bob his session: his processes are ended only after the
    // administrator's name and password have been accepted.
    EXPECT_FALSE(called("pkill"));
    for (const auto& call : calls()) EXPECT_FALSE(call.size() > 1 && call[1] == "-deleteUser") << text::join(call, " ");
    EXPECT_TRUE(listed("procs", "502"));
    EXPECT_TRUE(listed("users", "bob"));
}

TEST_F(WorkerAccountsTest, RemovingTheMarkedZorivodeAccountTakesTheMarkerAway) {
    box.write("sim/procs", "502\n");
    // The marker names carl, so removing bob first shows that the name in the file is compared,
    // and not just that some account was removed.
    box.write(marker, "carl\n");
    account("carl", 503, "Carl");
    const Json removeBob = {{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", "anna"}, {"adminPassword", adminPassword}};
    EXPECT_EQ(ask(removeBob), done("'bob' is gone."));
    EXPECT_FALSE(listed("users", "bob"));
    // Removing the account also ended the processes that ran under its user id.
    EXPECT_FALSE(listed("procs", "502"));
    EXPECT_TRUE(logged("account bob removed"));
    EXPECT_EQ(box.read(marker), "carl\n") << "another account's marker stays";

    EXPECT_EQ(ask({{"op", "removeAccount"}, {"user", "carl"}, {"adminUser", "anna"}, {"adminPassword", adminPassword}}),
              done("'carl' is gone."));
    EXPECT_FALSE(fs::exists(box / marker));
    expectKept(adminPassword);
    // The password reached the tool on its standard input, never as an argument.
    for (const auto& call : calls())
        for (const auto& word : call) EXPECT_EQ(word.find(adminPassword), std::string::npos);
}

TEST_F(WorkerAccountsTest, RemoveAccountReportsTheToolsLastWords) {
    // Only the deletion is refused; the approval before it still succeeds, so the failure below
    // comes from the tool itself.
    refuse("sysadminctl -deleteUser bob");
    Json reply = ask({{"op", "removeAccount"}, {"user", "bob"}, {"adminUser", "anna"}, {"adminPassword", adminPassword}});
    EXPECT_EQ(reply["ok"], false);
    const std::string text = reply["text"];
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with these words.
    EXPECT_EQ(text.rfind("macOS did not remove it: ", 0), 0u) << text;
    EXPECT_EQ(text, "macOS did not remove it: sysadminctl: refused (simulated)");
    EXPECT_TRUE(listed("users", "bob"));
}

// ---- createGuardian ----------------------------------------------------------------------------

class WorkerGuardianTest : public WorkerAccountsTest {
protected:
    // A hand-over arrives as four words: "handover", "password", the password itself and the
    // account's name. The tests below take the password from index 2.
    std::vector<StandInDaemon::Words> handovers() const { return daemon.requests("handover"); }
};

TEST_F(WorkerGuardianTest, AnExistingAccountIsNotMadeAgain) {
    // Without stored settings there is no account name to work with, so the request ends here.
    EXPECT_EQ(ask({{"op", "createGuardian"}}), failed("not installed"));
    Settings s = unlinked();
    // The name of the account to make comes from the settings, not from the request; here it is
    // one that the Mac already has.
    s.guardian = "bob";
    store(s);
    EXPECT_EQ(ask({{"op", "createGuardian"}}), failed("The account 'bob' already exists."));
    EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(WorkerGuardianTest, RootOrAServiceAccountFromTheSettingsIsRefused) {
    // The stored name is tested as well, since settings could hold anything: root is refused by
    // its name and _x as a service account, which macOS marks with a leading underscore.
    for (const auto& [name, why] : std::vector<std::pair<std::string, std::string>>{
             {"root", "'root' is a system account"}, {"_x", "'_x' is a system account"}}) {
        Settings s = unlinked();
        s.guardian = name;
        store(s);
        EXPECT_EQ(ask({{"op", "createGuardian"}}), failed("The Zorivode account can't be made: " + why + "."));
    }
    // The refusal comes before the daemon hears of anything.
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_FALSE(listed("users", "root") || listed("users", "_x"));
}

TEST_F(WorkerGuardianTest, UnlinkedThePasswordIsShownOnceAndNeverHandedOver) {
    store(unlinked());
    Json reply = ask({{"op", "createGuardian"}, {"inPerson", "yes"}});  // not a boolean: no
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["text"], "Created.");
    // A reply without a password gives an empty string here, which expectKept below refuses.
    const std::string password = reply.value("password", "");
    EXPECT_TRUE(LocalPasswords::works("zori", password));
    EXPECT_TRUE(listed("admins", "zori"));
    EXPECT_TRUE(handovers().empty());
    EXPECT_TRUE(logged("Zorivode account zori created; password shown once"));
    expectKept(password);
    // Making one account asks about that one alone: the Mac's other accounts are only listed.
    for (const auto& call : calls())
        for (const auto& word : call)
            EXPECT_TRUE(word.find("anna") == std::string::npos && word.find("bob") == std::string::npos)
                << text::join(call, " ");
}

TEST_F(WorkerGuardianTest, LinkedThePasswordGoesToTheZorivodesPageEvenAskedInPerson) {
    // Asked in person or not, the Zorivode the service knows gets it, and this screen never does.
    for (const Json& request : {Json{{"op", "createGuardian"}}, Json{{"op", "createGuardian"}, {"inPerson", true}}}) {
        SCOPED_TRACE(request.dump());
        store(linked());
        Json reply = ask(request);
        // The reply is compared whole, so a password field in it would fail the test.
        EXPECT_EQ(reply, done("Created. The password is on its way to your Zorivode's page."));
        ASSERT_EQ(handovers().size(), 1u);
        // A copy, because handovers() returns a temporary and a reference into it would not
        // outlive this line.
        const auto words = handovers()[0];
        ASSERT_EQ(words.size(), 4u);
        EXPECT_EQ(words[1], "password");
        EXPECT_EQ(words[3], "zori");
        EXPECT_TRUE(LocalPasswords::works("zori", words[2]));
        EXPECT_TRUE(logged("Zorivode account zori created and its password handed over"));
        expectKept(words[2]);
        // The next round makes the account afresh.
        ASSERT_EQ(ask({{"op", "removeAccount"}, {"user", "zori"}, {"adminUser", "anna"}, {"adminPassword", adminPassword}}),
                  done("'zori' is gone."));
        // Forgets the first round's hand-over, so that the count of one holds in the second round
        // too.
        daemon.clear();
    }
}

TEST_F(WorkerGuardianTest, UnlinkedInPersonTheDaemonKeepsThePasswordForTheHandOver) {
    store(unlinked());
    Json reply = ask({{"op", "createGuardian"}, {"inPerson", true}});
    EXPECT_EQ(reply["text"], "Created.");
    ASSERT_EQ(handovers().size(), 1u);
    // In person the same password goes both ways: into the reply for the screen and to the daemon.
    EXPECT_EQ(handovers()[0], (StandInDaemon::Words{"handover", "password", reply.value("password", ""), "zori"}));
}

TEST_F(WorkerGuardianTest, WithTheDaemonDownAWantedHandOverUndoesTheAccount) {
    store(linked());
    // A second worker, separate from the fixture's own, whose socket path leads nowhere. The rest
    // of its environment is the fixture's, so it works on the same simulated Mac.
    WorkerProcess alone({builtQuindle(), "setup-worker"},
                        [&] {
                            auto e = env();
                            e["QUINDLE_SOCKET"] = (box / "nobody-listens.sock").string();
                            return e;
                        }());
    EXPECT_EQ(alone.ask({{"op", "createGuardian"}}),
              failed("Quindle did not take the password; the account was removed. Is the daemon running?"));
    // Kept, the account would be an administrator whose password had reached nobody.
    EXPECT_FALSE(listed("users", "zori"));
    // The reply gives the outcome, while the message about the daemon goes to the worker's
    // standard error.
    EXPECT_NE(alone.err().find("  Quindle did not take the administrator password."), std::string::npos) << alone.err();
}

TEST_F(WorkerGuardianTest, ASignalWhileThePasswordIsHandedOverRemovesTheHalfMadeAccount) {
    store(linked());
    daemon.hold("handover");  // the hand-over is under way until the worker is told to end
    // Sent without waiting for an answer, since the worker is ended before it gives one.
    ASSERT_TRUE(worker().send(R"({"op":"createGuardian"})"));
    ASSERT_TRUE(within([&] { return daemon.held() != 0; }));
    ASSERT_EQ(daemon.held(), 1u);
    ASSERT_TRUE(listed("admins", "zori")) << "half made: an administrator already";

    worker().signal(SIGTERM);
    // 128 + 15: the worker undoes its work first and still reports that SIGTERM ended it.
    EXPECT_EQ(worker().wait(), 143);
    EXPECT_EQ(worker().rest(), "") << "no reply for an operation that was cut off";
    for (const char* file : {"users", "admins", "hidden"}) EXPECT_FALSE(listed(file, "zori")) << file;
    // The log names the step that was interrupted, here handOver.
    EXPECT_NE(log().find("  setup: Zorivode account zori not created, at handOver: "), std::string::npos) << log();
    EXPECT_NE(log().find("ended by a signal"), std::string::npos) << log();
}

TEST_F(WorkerGuardianTest, ASignalDuringAStepLetsTheStepEndAndThenRemovesTheAccount) {
    store(unlinked());  // nothing to hand over: once a step is past, the making would finish at once
    // The step that makes the account an administrator lasts until the test lets it end.
    std::filesystem::create_directories(box / "real");
    // The simulated tool stays reachable under its own name in another directory, so the script
    // that takes its place can pass calls on to it.
    std::filesystem::create_symlink(test::macToolsProgram(), box / "real/dseditgroup");
    std::filesystem::remove(box / "usr/sbin/dseditgroup");
    // A call containing "-a zori " creates the file "adding" and then waits for the file "go"; any
    // other call goes straight through. Either way exec hands the unchanged arguments to the
    // simulated tool, so the group is really edited.
    box.write("usr/sbin/dseditgroup", "#!/bin/sh\n"
                                      "case \"$*\" in *\"-a zori \"*)\n"
                                      "  touch '" + (box / "adding").string() + "'\n"
                                      "  while [ ! -f '" + (box / "go").string() + "' ]; do sleep 0.05; done;;\n"
                                      "esac\n"
                                      "exec '" + (box / "real/dseditgroup").string() + "' \"$@\"\n");
    std::filesystem::permissions(box / "usr/sbin/dseditgroup", std::filesystem::perms::owner_all);

    ASSERT_TRUE(worker().send(R"({"op":"createGuardian"})"));
    // From here on the worker is known to be inside the step that adds zori to the administrators.
    ASSERT_TRUE(within([&] { return std::filesystem::exists(box / "adding"); }));
    worker().signal(SIGTERM);
    // The signal must have been taken by the worker before the tool may end. If "go" came first,
    // the making could finish before the signal arrived, and the test would prove nothing.
    ASSERT_TRUE(within([&] { return !worker().signalPending(); }));
    box.write("go", "");  // the tool ends, and the account is an administrator for a moment

    EXPECT_EQ(worker().wait(), 143);
    EXPECT_EQ(worker().rest(), "");
    for (const char* file : {"users", "admins", "hidden"}) EXPECT_FALSE(listed(file, "zori")) << file;
    // The step itself succeeded, yet the worker must not carry on and report a finished account.
    EXPECT_FALSE(logged("Zorivode account zori created; password shown once"));
}

TEST_F(WorkerGuardianTest, AStoredStopIsClearedOnlyWhenTheAccountBecomesAnAdministrator) {
    Settings s = unlinked();
    s.stopped = true;
    s.stoppedGuardian = "old";
    store(s);
    // macOS makes no account, so it never comes near the admin group.
    refuse("sysadminctl -addUser");
    refuse("dscl . -create /Users/zori");
    EXPECT_EQ(ask({{"op", "createGuardian"}})["ok"], false);
    EXPECT_TRUE(stored().stopped);
    EXPECT_EQ(stored().stoppedGuardian, "old");
    EXPECT_FALSE(listed("users", "zori"));

    // refuse adds to this file, so it is emptied to let the account be made this time.
    box.write("sim/fail", "");
    // About to become an administrator, whether or not it then does.
    refuse("dseditgroup -o edit -a zori");
    EXPECT_EQ(ask({{"op", "createGuardian"}}),
              failed("The account was made but macOS would not make it an administrator, so it was removed again."));
    // The stop is cleared before the group is changed, so it stays cleared although that change
    // failed and the account was removed again.
    EXPECT_FALSE(stored().stopped);
    EXPECT_EQ(stored().stoppedGuardian, "");
}

TEST_F(WorkerGuardianTest, AnAccountMacOSWouldNotMakeIsReportedWithTheSupportAddress) {
    store(unlinked());
    refuse("sysadminctl -addUser");
    refuse("dscl . -create /Users/zori");
    Json reply = ask({{"op", "createGuardian"}});
    EXPECT_EQ(reply["ok"], false);
    const std::string text = reply["text"];
    // Only the start and the end of the message are fixed; what stands between them is whatever
    // the tools said.
    EXPECT_EQ(text.rfind("macOS didn't make the Zorivode account. What it said: ", 0), 0u) << text;
    const std::string end = ". Try again, and if it says the same, send this to " +
                            std::string(supportAddress) + ".";
    // The length is compared first because the subtraction is unsigned: with a shorter text it
    // would wrap round and substr would throw.
    EXPECT_TRUE(text.size() > end.size() && text.substr(text.size() - end.size()) == end) << text;
}

// ---- newGuardianPassword -----------------------------------------------------------------------

TEST_F(WorkerGuardianTest, NewGuardianPasswordOnlyWhileTheInPersonHandOverWaits) {
    store(linked());
    // On a linked Mac the settings alone decide, and the daemon is not asked.
    EXPECT_EQ(ask({{"op", "newGuardianPassword"}}), failed("Your Zorivode gets the password on their page."));
    EXPECT_TRUE(daemon.requests().empty());

    store(unlinked());
    // The daemon answers, but without the line for a password waiting to be handed over in person,
    // which the worker takes as already confirmed.
    daemon.answer([](const auto&) { return Reply{true, "Nothing waits."}; });
    EXPECT_EQ(ask({{"op", "newGuardianPassword"}}),
              failed("Your Zorivode has already confirmed the administrator password."));

    // Now the line is there, so the request gets one check further and finds that the Mac has no
    // such account.
    daemon.answer([](const auto&) { return Reply{true, std::string(Engine::inPersonPasswordLine)}; });
    EXPECT_EQ(ask({{"op", "newGuardianPassword"}}), failed("The Zorivode account 'zori' isn't on this Mac."));

    WorkerProcess alone({builtQuindle(), "setup-worker"}, [&] {
        auto e = env();
        e["QUINDLE_SOCKET"] = (box / "nobody-listens.sock").string();
        return e;
    }());
    // Silence from the daemon is not taken for "nothing waits": the reply says that the check
    // could not be made.
    EXPECT_EQ(alone.ask({{"op", "newGuardianPassword"}}),
              failed("Quindle isn't answering, so this can't be checked now."));
}

TEST_F(WorkerGuardianTest, NewGuardianPasswordGivesTheNewOneAndHandsItToTheDaemon) {
    store(unlinked());
    account("zori", 503, "Zorivode", "the old one");
    list("admins", "zori");
    // Two different requests reach the daemon: "waiting", whose answer holds the expected line
    // below another one, and then the hand-over of the new password.
    daemon.answer([](const auto& words) {
        if (words[0] == "waiting") return Reply{true, "Waiting:\n" + std::string(Engine::inPersonPasswordLine)};
        return Reply{true, ""};
    });
    Json reply = ask({{"op", "newGuardianPassword"}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["text"], "");
    // This operation returns the password as "newPassword", not as "password" like the others.
    const std::string fresh = reply.value("newPassword", "");
    EXPECT_TRUE(LocalPasswords::works("zori", fresh));
    // Comparing the whole list also shows that there was exactly one hand-over, with the password
    // that was shown.
    EXPECT_EQ(handovers(), (std::vector<StandInDaemon::Words>{{"handover", "password", fresh, "zori"}}));
    EXPECT_TRUE(logged("Zorivode account zori: a new password shown to the Zorivode in person"));
    expectKept(fresh);
}

// ---- changeGuardianPassword --------------------------------------------------------------------

TEST_F(WorkerGuardianTest, ChangeGuardianPasswordChecksCurrentOnlyWithASecureToken) {
    store(unlinked());
    EXPECT_EQ(ask({{"op", "changeGuardianPassword"}, {"current", "x"}}), failed("There is no Zorivode account yet."));
    account("zori", 503, "Zorivode", "the old one");
    list("admins", "zori");

    // The account has no secure token yet, so a wrong current password does not stop the change.
    Json reply = ask({{"op", "changeGuardianPassword"}, {"current", "not it at all"}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["text"], "Changed.");
    const std::string first = reply.value("password", "");
    EXPECT_TRUE(LocalPasswords::works("zori", first));
    EXPECT_FALSE(LocalPasswords::works("zori", "the old one"));
    EXPECT_TRUE(logged("Zorivode password replaced; shown once"));

    // With a token the current password has to be right. "the old one" was replaced a moment ago
    // and no longer is, and leaving it out gets the same answer.
    list("tokens", "zori");
    EXPECT_EQ(ask({{"op", "changeGuardianPassword"}, {"current", "the old one"}}),
              failed("That is not the current Zorivode password."));
    EXPECT_EQ(ask({{"op", "changeGuardianPassword"}}), failed("That is not the current Zorivode password."));
    // The refused attempts left the password as it was.
    EXPECT_TRUE(LocalPasswords::works("zori", first));

    reply = ask({{"op", "changeGuardianPassword"}, {"current", first}});
    EXPECT_EQ(reply["text"], "Changed.");
    EXPECT_TRUE(LocalPasswords::works("zori", reply.value("password", "")));
    // This password also travelled in a request, as the current one, and must not have been logged
    // from there either.
    expectKept(first);
}

TEST_F(WorkerGuardianTest, ChangeGuardianPasswordOnALinkedMacSendsTheNewOneToThePage) {
    store(linked());
    account("zori", 503, "Zorivode", "the old one");
    // No current password is given, and none is needed because zori is not on the tokens list.
    Json reply = ask({{"op", "changeGuardianPassword"}});
    EXPECT_EQ(reply,
              done("Changed. The new password is on its way to your Zorivode's page; the old one no longer works."));
    ASSERT_EQ(handovers().size(), 1u);
    // What the daemon received is the password now in force, so the page will not show one that
    // fails.
    EXPECT_TRUE(LocalPasswords::works("zori", handovers()[0][2]));
    EXPECT_TRUE(logged("Zorivode password replaced; the new one goes to the Zorivode's page"));
}

}  // namespace
}  // namespace quindle::test
