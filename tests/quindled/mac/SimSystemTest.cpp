/*
 * Checks the simulated Mac, whose state is a set of text files in a sim folder below a temporary
 * root. A test writes lists, numbers or marker files there, calls the system, then reads back its
 * answers and the files it changed, among them logs such as events and posts. Held secrets are the
 * exception: they stay in the object, and just their kind reaches a file. The last two tests turn
 * to the clock shift kept in that folder and to the watch that reports changes there.
 */
#include "mac/SimSystem.h"
#include "mac/DiskReserve.h"
#include "mac/SimClock.h"
#include "mac/SimWatch.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "SimRoot.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;

// Files go in at /sim below the root and come back through SimSystem::folder(), so both must name
// one folder. A missing file reads as empty text; simExists tells the two apart.
class SimSystemTest : public test::SimRoot {
protected:
    std::string sim(std::string_view file) { return read(SimSystem::folder() + "/" + std::string(file)); }
    void putSim(std::string_view file, std::string_view text) { put("/sim/" + std::string(file), text); }
    bool simExists(std::string_view file) { return exists(SimSystem::folder() + "/" + std::string(file)); }

    // Constructed before SetUp sets RealSystem::root, so it must look its paths up when called;
    // one kept from construction would miss the sandbox.
    SimSystem system;
};

// SetUp makes no sim folder, so these are the answers for missing files. Missing differs from
// unreadable: without a clock file the offset is 0, with "ten" in it nullopt.
TEST_F(SimSystemTest, AnEmptyFolderIsAQuietMacWithNobodyOnIt) {
    EXPECT_TRUE(system.accounts().empty());
    EXPECT_TRUE(system.admins().empty());
    EXPECT_TRUE(system.desktopUsers().empty());
    EXPECT_EQ(system.clockOffset(), 0);
    EXPECT_EQ(system.idleSeconds(), 0);
    EXPECT_TRUE(system.displayAwake());
    EXPECT_EQ(system.guardianPrint("guardian"), "");
    EXPECT_TRUE(system.heldSecrets().empty());
    EXPECT_FALSE(system.uidInUse(401));
}

// A leading underscore or an empty line keeps a record out of accounts(). Number 401 counts as in
// use just while quindle-admin is listed in users.
TEST_F(SimSystemTest, AccountsLeaveOutSystemNamesAndOnlyTheTemporaryAdministratorHoldsANumber) {
    putSim("users", "_spotlight\nanna\n\nquindle-admin\n");
    EXPECT_EQ(system.accounts(), (std::set<std::string>{"anna", "quindle-admin"}));
    EXPECT_TRUE(system.uidInUse(401));
    EXPECT_FALSE(system.uidInUse(402));
    putSim("users", "_spotlight\nanna\n");
    EXPECT_FALSE(system.uidInUse(401));
}

TEST_F(SimSystemTest, CreatingTheTemporaryAdministratorAddsItEverywhereAndNotesThePassword) {
    putSim("users", "anna\n");
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "pear-plum-fig-07"), 401u);
    EXPECT_EQ(sim("users"), "anna\nquindle-admin\n");
    EXPECT_EQ(sim("admins"), "quindle-admin\n");
    EXPECT_TRUE(fs::is_directory(at("/private/var/quindle-admin")));
    EXPECT_EQ(sim("events"), "created quindle-admin with password pear-plum-fig-07\n");
}

TEST_F(SimSystemTest, WhileCreationFailsNothingChanges) {
    putSim("users", "anna\n");
    // The marker works by being there, even empty. A refusal must come before the first write, or
    // part of an account would remain.
    putSim("create_fails", "");
    EXPECT_EQ(system.createTempAdmin("quindle-admin", "secret"), std::nullopt);
    EXPECT_EQ(sim("users"), "anna\n");
    EXPECT_FALSE(simExists("admins"));
    EXPECT_FALSE(simExists("events"));
    EXPECT_FALSE(exists(at("/private/var/quindle-admin")));
}

TEST_F(SimSystemTest, DeletingTheTemporaryAdministratorRemovesItsNameNumbersAndHome) {
    putSim("users", "anna\nquindle-admin\n");
    putSim("admins", "quindle-admin\nanna\n");
    putSim("gui", "quindle-admin\n");
    putSim("procs", "501\n401\n777\n");
    put("/private/var/quindle-admin/notes.txt", "x");
    // The number passed is 501, yet 401 leaves procs too, being the temporary administrator's own
    // number here; 777 is neither and stays.
    EXPECT_TRUE(system.deleteTempAdmin("quindle-admin", 501));
    // Each record blanked where it stood.
    EXPECT_EQ(sim("users"), "anna\n             \n");
    // Thirteen spaces cover the thirteen bytes of quindle-admin, so the file keeps its length and
    // anna's record its offset. Readers must take such a record for no name.
    EXPECT_EQ(sim("admins"), "             \nanna\n");
    EXPECT_EQ(sim("gui"), "             \n");
    EXPECT_EQ(sim("procs"), "   \n   \n777\n");
    EXPECT_EQ(system.accounts(), std::set<std::string>{"anna"});
    EXPECT_EQ(system.admins(), std::set<std::string>{"anna"});
    EXPECT_TRUE(system.desktopUsers().empty());
    EXPECT_FALSE(system.processesRunning(501));
    EXPECT_TRUE(system.processesRunning(777));
    EXPECT_FALSE(exists(at("/private/var/quindle-admin")));
    EXPECT_EQ(sim("events"), "deleted quindle-admin\n");
}

// The temporary administrator leaves as one record: its name's bytes in place, whatever the lists
// hold beside it, so a full volume's own blocks take the write; a list written whole afterwards
// leaves the blank places out. A volume with no room even there keeps it.
TEST_F(SimSystemTest, TheTemporaryAdministratorLeavesAsOneRecordWhateverTheListsHold) {
    std::string users = "anna\n", admins = "anna\n";
    // Each name fills 255 bytes plus a newline, so the record to blank starts 5 + 300 * 256 =
    // 76,805 bytes into users.
    for (int i = 0; i < 300; ++i) {
        std::string name = "made" + std::to_string(i) + " with spaces, \xc3\xa9 and more";
        name.resize(255, 'x');
        users += name + "\n";
    }
    users += "quindle-admin\nzed\n";
    admins += "quindle-admin\n";
    putSim("users", users);
    putSim("admins", admins);
    putSim("disk-full", "");
    SimSystem::simulateFullDisk();
    EXPECT_FALSE(system.deleteTempAdmin("quindle-admin", 401)) << "no room at all";
    EXPECT_EQ(sim("users"), users);

    // The empty marker refused even a write in place; this text lets one through, without a second
    // simulateFullDisk(). The unchanged size shows the record was overwritten, not cut out.
    putSim("disk-full", "refilled");
    const auto size = fs::file_size(at("/sim/users"));
    EXPECT_TRUE(system.deleteTempAdmin("quindle-admin", 401));
    EXPECT_EQ(fs::file_size(at("/sim/users")), size);
    EXPECT_EQ(system.accounts().count("quindle-admin"), 0u);
    // anna, 300 made names and zed make 302; the blanked record counts for nobody.
    EXPECT_EQ(system.accounts().size(), 302u);
    EXPECT_EQ(system.admins(), std::set<std::string>{"anna"});
    fs::remove(at("/sim/disk-full"));

    system.setAdmin("bob", true);
    EXPECT_EQ(sim("admins"), "anna\nbob\n");
    system.deleteAccount("zed");
    EXPECT_EQ(sim("users").find("   \n"), std::string::npos);
    // These hooks outlive the fixture and SimRoot's TearDown does not reset them; left set, they
    // would carry the full disk into later tests.
    DiskReserve::gaveBack = nullptr;
    DiskReserve::volumeFull = nullptr;
    DiskReserve::inPlaceFault = nullptr;
}

// Joined to /private/var, the empty name and "." give that folder itself, ".." and "a/../.." its
// parent, hence a file to keep at both levels. What counts for a deletion is that these files
// survive it.
TEST_F(SimSystemTest, ANameThatIsNoAccountNameNeverBecomesAFolderToDelete) {
    put("/private/var/keep", "x");
    put("/private/keep", "x");
    for (const std::string name : {"", "..", ".", "a/../..", "-rf"}) {
        system.deleteTempAdmin(name, 0);
        EXPECT_EQ(system.createTempAdmin(name, "p"), std::nullopt) << name;
    }
    EXPECT_TRUE(exists(at("/private/var/keep")));
    EXPECT_TRUE(exists(at("/private/keep")));
}

// Both files follow one rule: an optional sign, digits, perhaps a closing newline. The last case
// is one above the largest int64_t and must give nullopt, not a wrapped or clamped number.
TEST_F(SimSystemTest, NumberFilesReadWholeNumbersOnly) {
    const struct {
        std::string text;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"600\n", 600}, {"ten\n", std::nullopt}, {" \n", std::nullopt}, {"-3601\n", -3601},
        {"+42", 42},    {"4.5", std::nullopt},   {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        putSim("idle", c.text);
        putSim("clock", c.text);
        EXPECT_EQ(system.idleSeconds(), c.seconds) << c.text;
        EXPECT_EQ(system.clockOffset(), c.seconds) << c.text;
    }
}

TEST_F(SimSystemTest, FixingTheClockSetsItRightAndSaysSo) {
    putSim("clock", "-90\n");
    system.fixClock();
    EXPECT_EQ(sim("clock"), "0\n");
    EXPECT_EQ(system.clockOffset(), 0);
    EXPECT_EQ(sim("events"), "clock reset\n");
}

TEST_F(SimSystemTest, TheDisplaySleepsUntilTheMarkerIsDeleted) {
    system.sleepDisplay();
    // Asked twice, because a reading must not use the marker up.
    EXPECT_FALSE(system.displayAwake());
    EXPECT_FALSE(system.displayAwake());
    EXPECT_EQ(sim("events"), "display put to sleep\n");
    fs::remove(SimSystem::folder() + "/display_asleep");
    EXPECT_TRUE(system.displayAwake());
}

TEST_F(SimSystemTest, PostsNoteOnlyTheFirstLineOfTheBody) {
    system.post("/stats", "{\"week\":1}\nsecond line\n");
    // Leading empty lines are passed over, so "report head" is noted. An empty body still leaves a
    // record, ending in a colon and a space.
    system.post("/log", "\n\nreport head\nmore");
    system.post("/tamper", "");
    EXPECT_EQ(sim("posts"), "/stats: {\"week\":1}\n/log: report head\n/tamper: \n");
}

TEST_F(SimSystemTest, BeatsNoteTheirPathAndAnEmptyPathIsAPing) {
    system.beat("");
    system.beat("/fail");
    system.beat("/unguarded chrome");
    EXPECT_EQ(sim("beats"), "ping\n/fail\n/unguarded chrome\n");
}

// A second value of one kind replaces the first, but each holdSecret() call adds a line, so
// password stands twice in held. Forgetting adds none, even for a kind never held.
TEST_F(SimSystemTest, HeldSecretsStayInMemoryAndOnlyTheirKindIsNoted) {
    system.holdSecret("password", "hunter2-secret");
    system.holdSecret("recoveryKey", "ABCD-EFGH");
    system.holdSecret("password", "replaced-secret");
    EXPECT_EQ(system.heldSecrets(),
              (std::map<std::string, std::string>{{"password", "replaced-secret"}, {"recoveryKey", "ABCD-EFGH"}}));
    system.forgetHeld("password");
    system.forgetHeld("recoveryKey");
    system.forgetHeld("never-held");
    EXPECT_TRUE(system.heldSecrets().empty());
    EXPECT_EQ(sim("held"), "password\nrecoveryKey\npassword\n");

    // No file below the root holds a value, and a fresh simulated Mac holds nothing.
    system.holdSecret("password", "hunter2-secret");
    // The value was held again just before, so the search runs while it is in memory; otherwise
    // finding nothing would prove little.
    for (const auto& entry : fs::recursive_directory_iterator(box.path())) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read(entry.path()).find("hunter2"), std::string::npos) << entry.path();
        }
    }
    EXPECT_TRUE(SimSystem().heldSecrets().empty());
}

TEST_F(SimSystemTest, ListsAreWrittenSortedOnceEachAndChangedByTheAccountOperations) {
    putSim("admins", "zed\nanna\nzed\n");
    system.setAdmin("bob", true);
    EXPECT_EQ(sim("admins"), "anna\nbob\nzed\n");
    system.setAdmin("zed", false);
    system.setAdmin("nobody", false);
    EXPECT_EQ(system.admins(), (std::set<std::string>{"anna", "bob"}));

    putSim("users", "anna\nbob\n");
    putSim("gui", "anna\nbob\n");
    system.deleteAccount("bob");
    EXPECT_EQ(sim("users"), "anna\n");
    EXPECT_EQ(sim("admins"), "anna\n");
    system.endSessions("anna");
    // gui began with anna and bob, and just anna's session was ended, so an empty list also shows
    // that deleteAccount() took bob out.
    EXPECT_TRUE(system.desktopUsers().empty());

    putSim("procs", "450\n501\n");
    EXPECT_TRUE(system.processesRunning(450));
    system.endProcesses(450);
    EXPECT_FALSE(system.processesRunning(450));
    EXPECT_TRUE(system.processesRunning(501));
    EXPECT_EQ(sim("events"), "deleted account bob\nended session of anna\nended processes of 450\n");
}

// An identity needs both a readable line and a name listed in users: anna lacks the first, ghost
// the second.
TEST_F(SimSystemTest, IdentitiesComeFromTheirFile) {
    putSim("users", "anna\nzori\n");
    putSim("identities", "zori 501 9F2C-0001\nanna five 1\nghost 502 77AA\n");
    EXPECT_EQ(system.accountIdentity("zori"), (AccountIdentity{501, "9F2C-0001"}));
    EXPECT_EQ(system.accountIdentity("anna"), std::nullopt);   // its line does not read
    EXPECT_EQ(system.accountIdentity("ghost"), std::nullopt);  // no such account
}

TEST_F(SimSystemTest, TheRestIsNotedWithoutActing) {
    putSim("guardian", "print as stored\n");
    EXPECT_EQ(system.guardianPrint("anyone"), "print as stored\n");
    system.endRootShells({"anna"});
    system.cutConnections("chrome.*--type=renderer");
    system.flushDNS();
    system.notify("Break starts now.");
    system.installAdminRight();
    system.stopProtecting("anna", "keyholder", GuardianLink{}, false);
    system.stopProtecting("anna", "keyholder", GuardianLink{}, true);
    EXPECT_EQ(sim("events"), "ended root shells\ncut browser connections\nflushed dns\n");
    EXPECT_EQ(sim("notifications"), "Break starts now.\n");
    EXPECT_EQ(sim("log"), "admin right installed (simulated)\n");
    EXPECT_EQ(sim("left"),
              "anna admin again, keyholder removed, management released, the app stays\n"
              "anna admin again, keyholder removed, management released, uninstall would run\n");
    // The token must match exactly, with no trimming and no folding of case.
    EXPECT_TRUE(system.verifyAdminGrant("dry-go"));
    for (const std::string token : {"", "dry-go ", "DRY-GO", "dry-no"}) EXPECT_FALSE(system.verifyAdminGrant(token));
}

// The shift file is read when the clock is made and at each refresh (once per tick and per
// request), never at a reading; what is not a whole number is no shift.
TEST_F(SimSystemTest, TheClocksShiftIsReadAtARefreshNotAtEveryReading) {
    put("/sim/time-shift", "3600\n");
    SimClock clock(at("/sim/time-shift"));
    EXPECT_EQ(clock.shift(), 3600);
    put("/sim/time-shift", "7200\n");
    EXPECT_EQ(clock.shift(), 3600);
    // Read between two readings of the system's clock, however long the machine takes over them.
    const Date before = SystemClock().now();
    // This reading falls between before and after, so it is at least the shift past the one and at
    // most the shift past the other, give or take rounding. The file already says 7200; had now()
    // read it, the second check would fail.
    const Date read = clock.now();
    const Date after = SystemClock().now();
    EXPECT_GE(read - before, 3600 - 0.001);
    EXPECT_LE(read - after, 3600 + 0.001);
    clock.refresh();
    EXPECT_EQ(clock.shift(), 7200);
    // The shift stood at 7200, so 0 shows that unusable text does not keep the last good value.
    for (const char* unusable : {"", "soon\n", "12.5\n", "-"}) {
        put("/sim/time-shift", unusable);
        clock.refresh();
        EXPECT_EQ(clock.shift(), 0) << unusable;
    }
}

// The shifts are read again only when their folder says something changed; a write made before
// the question is always seen, whether the folder was there from the start, made later, or
// replaced.
TEST_F(SimSystemTest, TheWatchSaysWhenTheSimFolderChanged) {
    const std::string root = at("");
    // The sim folder does not exist yet, so the watch must cope with its absence and notice it
    // being made.
    SimWatch watch(root);
    EXPECT_TRUE(watch.changed());  // the first question reads
    EXPECT_FALSE(watch.changed());

    put("/sim/time-shift", "60\n");  // the folder made, then the file
    // Asking uses the change up: folder and file are two changes, but one question covers both and
    // the next says false.
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    for (const char* step : {"rewritten", "renamed over", "removed"}) {
        const std::string file = at("/sim/time-shift");
        if (std::string(step) == "rewritten") {
            put("/sim/time-shift", "120\n");
        } else if (std::string(step) == "renamed over") {
            put("/sim/uptime-shift.new", "5\n");
            std::filesystem::rename(at("/sim/uptime-shift.new"), at("/sim/uptime-shift"));
        } else {
            std::filesystem::remove(file);
        }
        EXPECT_TRUE(watch.changed()) << step;
        EXPECT_FALSE(watch.changed()) << step;
    }
    // The whole folder replaced: the new one is watched from then on.
    std::filesystem::remove_all(at("/sim"));
    EXPECT_TRUE(watch.changed());
    put("/sim/time-shift", "1\n");
    EXPECT_TRUE(watch.changed());
    EXPECT_FALSE(watch.changed());
    // The true after the previous write could come from the folder's return alone; this one needs
    // the new folder's contents to be watched.
    put("/sim/time-shift", "2\n");
    EXPECT_TRUE(watch.changed());
}

}  // namespace
}  // namespace quindle
