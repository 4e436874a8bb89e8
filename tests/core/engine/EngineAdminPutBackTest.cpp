// What an administrator window's checks put back of the protected files and sudoers.d: read back
// before it is said put back, a window that goes on ending until it holds, the room for it set
// aside from the baseline when the window is granted, and an end that tells and locks once, a
// restart included.

#include <algorithm>
#include <functional>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Text.h"

using namespace quindle;
using quindle::test::EngineFixture;
using quindle::test::FakeSystem;

namespace {

using Words = std::vector<std::string>;

const std::string kSudoers = "/private/etc/sudoers";
const std::string kJob = "/Library/LaunchDaemons/studio.ostrel.quindle.plist";
const std::string kTool = "/usr/local/bin/quindle";

// Wednesday 14 January 2026, default admin rules; a Mac with the Zorivode and the user alice, two
// protected files and one sudoers drop-in.
struct AdminPutBack : EngineFixture {
    AdminPutBack() {
        settings = Settings::defaults("alice");
        fake.protectedList = {kJob, kTool, kSudoers};
        resetMac();
    }
    /// The Mac as it is before every window here, nothing recorded.
    void resetMac() {
        fake.adminSet = {"root", "guardian"};
        fake.accountSet = {"root", "alice", "guardian"};
        fake.protectedFiles = files();
        fake.sudoers = dropIns();
        fake.putBacksFail = false;
        fake.hostsLink = false;
        fake.hostsWriteFails = false;
        fake.tempAdminStays = false;
        fake.restoresFail = false;
        fake.sudoersOpen = false;
        fake.keepRefusal.reset();
        fake.calls.clear();
        fake.logLines.clear();
        fake.notifications.clear();
        fake.posts.clear();
        fake.beats.clear();
        fake.eventLog.clear();
        state = State();
        state.adminReason = "update Docker Desktop";
    }
    static std::map<std::string, std::string> files() {
        return {{kJob, "<plist>job</plist>\n"}, {kSudoers, "root ALL=(ALL) ALL\n"}};
    }
    static std::map<std::string, std::string> dropIns() { return {{"quindle", "Defaults log_output\n"}}; }
    Date ten() const { return at(2026, 1, 14, 10, 0); }
    Date evening() const { return at(2026, 1, 14, 21, 0); }
    Engine& granted() {
        Engine& e = remake();
        e.now = ten();
        e.grantAdmin(evening(), ten());
        return e;
    }
    /// A window granted, a NOPASSWD line added to the sudoers file in it, and `admin done` at
    /// `end`, 10 minutes in, while nothing can be put back (a full volume): its end waits.
    Engine& endingForAFile(Date end) {
        Engine& e = granted();
        fake.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n";
        fake.putBacksFail = true;
        e.now = end;
        e.admin({"done"}, end);
        EXPECT_TRUE(e.state.adminEnding);
        return e;
    }
    /// Every text that leaves the engine.
    Words outside() const {
        Words all = fake.logLines;
        all.insert(all.end(), fake.notifications.begin(), fake.notifications.end());
        for (const auto& [path, body] : fake.posts) all.push_back(body);
        for (const Event& event : fake.eventLog) all.push_back(event.line());
        return all;
    }
    static bool saysPutBack(const Words& texts) {
        return std::any_of(texts.begin(), texts.end(), [](const std::string& text) {
            return text.find("(restored)") != std::string::npos || text.find("was created (removed)") != std::string::npos;
        });
    }
    static const std::string& ending(bool account, bool files) {
        static const std::string texts[] = {
            "Admin is over, but Quindle couldn't remove quindle-admin yet. It keeps trying, and admin's checks go on "
            "until then.",
            "Admin is over, but Quindle couldn't put back every protected file yet. It keeps trying, and admin's checks "
            "go on until then.",
            "Admin is over, but Quindle couldn't remove quindle-admin or put back every protected file yet. It keeps "
            "trying, and admin's checks go on until then.",
        };
        return texts[files ? (account ? 2 : 1) : 0];
    }
    struct Change {
        const char* what;
        std::function<void(FakeSystem&)> make;
        std::string held;    ///< the violation once put back
        std::string unheld;  ///< the violation while it does not hold
    };
    static std::vector<Change> changes() {
        return {
            {"a line added to the sudoers file",
             [](FakeSystem& f) { f.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n"; },
             kSudoers + " was changed or removed (restored)", kSudoers + " was changed or removed (could not be restored yet)"},
            {"a launchd job file replaced", [](FakeSystem& f) { f.protectedFiles[kJob] = "<plist>mine</plist>\n"; },
             kJob + " was changed or removed (restored)", kJob + " was changed or removed (could not be restored yet)"},
            {"a protected file removed", [](FakeSystem& f) { f.protectedFiles.erase(kJob); },
             kJob + " was changed or removed (restored)", kJob + " was changed or removed (could not be restored yet)"},
            {"a protected file made", [](FakeSystem& f) { f.protectedFiles[kTool] = "#!/bin/sh\n"; },
             kTool + " was created (removed)", kTool + " was created (could not be removed yet)"},
            {"a file added to sudoers.d", [](FakeSystem& f) { f.sudoers["alice"] = "alice ALL=(ALL) NOPASSWD: ALL\n"; },
             "sudoers.d was changed (restored)", "sudoers.d was changed (could not be restored yet)"},
            {"a sudoers.d file grown", [](FakeSystem& f) { f.sudoers["quindle"] += std::string(1 << 20, '#'); },
             "sudoers.d was changed (restored)", "sudoers.d was changed (could not be restored yet)"},
            {"the hosts file made a link", [](FakeSystem& f) { f.hostsLink = true; },
             "/private/etc/hosts was changed or removed (restored)",
             "/private/etc/hosts was changed or removed (could not be restored yet)"},
        };
    }
};

}  // namespace

// Each put-back is read back: only one that holds is said put back, at the step's checks and at
// the end alike; one that does not is said so, and its file is tried again at the next run.
TEST_F(AdminPutBack, APutBackIsSaidDoneOnlyWhenItHolds) {
    for (const Change& change : changes()) {
        for (const bool holds : {true, false}) {
            SCOPED_TRACE(std::string(change.what) + (holds ? ", put back" : ", on a full volume"));
            resetMac();
            Engine& e = granted();
            change.make(fake);
            fake.putBacksFail = !holds;
            fake.hostsWriteFails = !holds;
            e.violations.clear();
            e.runChecks(ten() + 60.0);
            EXPECT_EQ(e.violations, Words{holds ? change.held : change.unheld});
            EXPECT_EQ(e.putBacksOwed, !holds);
            EXPECT_EQ(fake.protectedFiles == files() && fake.sudoers == dropIns() && !fake.hostsLink, holds);
            // Found again by the next run while it does not hold, and not at all once it does.
            e.violations.clear();
            e.runChecks(ten() + 65.0);
            EXPECT_EQ(e.violations, holds ? Words{} : Words{change.unheld});
        }
    }
}

// A window ended, by `admin done` or by a step, while a put-back does not hold: it goes on ending,
// its checks at every step, and says so; it locks and tells once. Once the file is back the window
// closes, and the Zorivode learns it is back, without a second lock.
TEST_F(AdminPutBack, AWindowGoesOnEndingUntilEveryFileIsBack) {
    for (const bool byDone : {true, false}) {
        SCOPED_TRACE(byDone ? "admin done" : "at a step");
        resetMac();
        Engine& e = granted();
        const Baseline baseline = *e.state.baseline;
        fake.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n";
        fake.putBacksFail = true;
        const Date end = ten() + 600.0;
        const std::string unheld = kSudoers + " was changed or removed (could not be restored yet)";
        if (byDone) {
            e.now = end;
            EXPECT_EQ(e.admin({"done"}, end), (Reply{false, ending(false, true)}));
        } else {
            e.tick(end);
        }
        EXPECT_TRUE(e.state.adminOpen);
        EXPECT_EQ(e.state.baseline, baseline);
        EXPECT_TRUE(e.state.adminEnding);
        EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u) << "its account went";
        EXPECT_EQ(e.state.lockedUntil, end + 604800.0);
        EXPECT_NE(std::find(e.state.lockReasons.begin(), e.state.lockReasons.end(), unheld), e.state.lockReasons.end());
        EXPECT_FALSE(saysPutBack(outside())) << text::join(outside(), "\n");
        EXPECT_FALSE(saysPutBack(e.state.lockReasons));
        EXPECT_NE(std::find(fake.logLines.begin(), fake.logLines.end(),
                            "2026-01-14 10:10  admin is over, but a protected file could not be put back; its checks go "
                            "on until it is"),
                  fake.logLines.end());
        EXPECT_NE(e.status(end).find(ending(false, true)), std::string::npos);
        const size_t posts = fake.posts.size();
        const size_t notifications = fake.notifications.size();

        // Steps that find it again tell nothing again, and the file is tried at each.
        const size_t writes = fake.callsStartingWith("writeProtectedFile").size();
        e.tick(end + 5.0);
        e.tick(end + 10.0);
        EXPECT_TRUE(e.state.adminOpen);
        EXPECT_GT(fake.callsStartingWith("writeProtectedFile").size(), writes);
        EXPECT_EQ(fake.posts.size(), posts);
        EXPECT_EQ(fake.notifications.size(), notifications);
        EXPECT_EQ(e.state.lockedUntil, end + 604800.0);

        // Room again: the file is back, the window closes, and the lock stays as it was.
        fake.putBacksFail = false;
        const Date back = end + 60.0;
        e.tick(back);
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_FALSE(e.state.adminEnding);
        EXPECT_FALSE(e.state.baseline);
        EXPECT_EQ(fake.protectedFiles, files());
        EXPECT_EQ(e.state.lockedUntil, end + 604800.0) << "a put-back that holds later is no new lockout";
        EXPECT_EQ(std::count_if(fake.eventLog.begin(), fake.eventLog.end(),
                                [](const Event& ev) { return ev.kind == Event::Kind::lockout; }),
                  1);
        ASSERT_EQ(fake.posts.size(), posts + 1);
        EXPECT_EQ(fake.posts.back(), (std::pair<std::string, std::string>{"/tamper", kSudoers + " was changed or removed (restored)"}));
    }
}

// What an ending waits for, in its reply and status: the window's account, the files, or both.
TEST_F(AdminPutBack, AnEndingSaysWhatItWaitsFor) {
    for (const bool account : {true, false}) {
        for (const bool waitsForFiles : {true, false}) {
            const bool files = waitsForFiles;
            if (!account && !files) continue;
            SCOPED_TRACE(std::string(account ? "account " : "") + (files ? "files" : ""));
            resetMac();
            Engine& e = granted();
            fake.tempAdminStays = account;
            fake.putBacksFail = files;
            fake.sudoers["alice"] = "alice ALL=(ALL) NOPASSWD: ALL\n";
            const Date end = ten() + 60.0;
            e.now = end;
            EXPECT_EQ(e.admin({"done"}, end), (Reply{false, ending(account, files)}));
            EXPECT_EQ(e.admin({"show", "token"}, end), (Reply{false, ending(account, files)}));
            EXPECT_NE(e.status(end).find(ending(account, files)), std::string::npos);
        }
    }
}

// The room for the put-backs is told from the baseline when the window is granted (a window is
// not granted without it), at every step of the window, again after a restart, and let go once
// the window has closed; never from the files as the user left them.
TEST_F(AdminPutBack, TheRoomForThePutBacksIsSetAsideFromTheBaseline) {
    const std::vector<uint64_t> sizes = {fake.protectedFiles[kJob].size(), fake.protectedFiles[kSudoers].size(),
                                         fake.sudoers["quindle"].size()};
    fake.putBackRoomHeld = false;
    Engine& refused = granted();
    EXPECT_FALSE(refused.state.adminOpen);
    EXPECT_FALSE(refused.state.baseline);
    EXPECT_TRUE(fake.callsStartingWith("createTempAdmin").empty());
    EXPECT_EQ(fake.putBackRooms, std::vector<std::vector<uint64_t>>{sizes});
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  admin could not start: the disk is too full to put back what a "
                                    "window changes");
    EXPECT_EQ(fake.notifications.back(), "Admin didn't turn on. " + std::string(Engine::tooFullToOpen));
    // What the refused grant kept goes at the next step.
    refused.tick(ten() + 1.0);
    EXPECT_EQ(fake.copiesKeptOf.back(), std::set<std::string>{});
    EXPECT_TRUE(fake.keptCopies.empty());

    fake.putBackRoomHeld = true;
    fake.putBackRooms.clear();
    Engine& e = granted();
    ASSERT_TRUE(e.state.adminOpen);
    // The user shrinks and grows the files: what is set aside stays what the baseline needs.
    fake.protectedFiles[kSudoers] = "";
    fake.sudoers["quindle"] += std::string(4096, '#');
    fake.putBacksFail = true;
    e.tick(ten() + 5.0);
    e.tick(ten() + 10.0);
    EXPECT_TRUE(e.state.adminEnding);
    state = e.state;
    Engine& restarted = remake();
    restarted.tick(ten() + 15.0);
    EXPECT_EQ(fake.putBackRooms, std::vector<std::vector<uint64_t>>(fake.putBackRooms.size(), sizes));
    EXPECT_GE(fake.putBackRooms.size(), 4u);

    fake.putBacksFail = false;
    restarted.tick(ten() + 20.0);
    ASSERT_FALSE(restarted.state.adminOpen);
    EXPECT_EQ(fake.putBackRooms.back(), std::vector<uint64_t>{});
    const size_t told = fake.putBackRooms.size();
    restarted.tick(ten() + 25.0);
    restarted.tick(ten() + 30.0);
    EXPECT_EQ(fake.putBackRooms.size(), told) << "let go once";
    // The copies were told once for the window, and let go once with it.
    EXPECT_EQ(fake.copiesKeptOf.back(), std::set<std::string>{});
    EXPECT_TRUE(fake.keptCopies.empty());
    EXPECT_EQ(std::count(fake.copiesKeptOf.begin(), fake.copiesKeptOf.end(), std::set<std::string>{}), 2);

    // A daemon started with no window open lets go of what a window before it may have left.
    state = restarted.state;
    fake.putBackRooms.clear();
    remake().tick(ten() + 35.0);
    EXPECT_EQ(fake.putBackRooms, std::vector<std::vector<uint64_t>>{{}});
}

// A window whose end goes on while its account cannot go, after it made more accounts than the
// state keeps the reasons of, and a restart: what was told before is not told or locked again,
// whatever it finds at the steps after the restart.
TEST_F(AdminPutBack, ARestartDuringAnEndingTellsAndLocksNothingAgain) {
    Engine& e = granted();
    for (int i = 1; i <= 60; ++i) {
        std::string name = "made" + std::to_string(i);
        name.resize(200, 'x');
        fake.accountSet.insert(name);
        fake.adminSet.insert(name);
    }
    fake.restoresFail = true;
    fake.tempAdminStays = true;
    fake.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n";
    const Date end = ten() + 600.0;
    e.now = end;
    e.endAdmin(end);
    ASSERT_TRUE(e.state.adminEnding);
    ASSERT_TRUE(Engine::cutShort(*e.state.adminEnding)) << "more was told than the state keeps";
    const auto lockedUntil = e.state.lockedUntil;
    const Words reasons = e.state.lockReasons;
    const auto told = [&] {
        return std::make_tuple(fake.posts.size(), fake.notifications.size(),
                               std::count(fake.beats.begin(), fake.beats.end(), "/fail"),
                               std::count_if(fake.eventLog.begin(), fake.eventLog.end(),
                                             [](const Event& ev) { return ev.kind == Event::Kind::lockout; }));
    };
    const auto before = told();

    // Two restarts, each followed by steps that find it all again.
    State kept = e.state;
    for (const Date when : {end + 5.0, end + 10.0}) {
        state = kept;
        Engine& restarted = remake();
        restarted.tick(when);
        restarted.tick(when + 2.0);
        EXPECT_TRUE(restarted.state.adminEnding);
        EXPECT_EQ(restarted.state.lockedUntil, lockedUntil);
        EXPECT_EQ(restarted.state.lockReasons, reasons);
        EXPECT_EQ(told(), before);
        kept = restarted.state;
    }
}

// The admin group as the window found it: the Zorivode comes back in the end's one write of the
// group, beside the window's own account, in the room kept for that write; an administrator made
// in the window goes in it, one of the system's services' records too. Where the group does not
// take it (a full volume) it is not said done, and the window goes on ending, its checks at every
// step and over a restart, until it holds; then it is told, without a second lock.
TEST_F(AdminPutBack, TheAdminGroupIsPutBackAsTheWindowFoundItBeforeTheWindowIsOver) {
    struct Case {
        const char* what;
        std::function<void(FakeSystem&)> make;
        std::string call;    ///< the end's write of the group
        std::string unheld;  ///< the violation while it does not hold
        std::string held;    ///< told once it holds
        std::function<bool(const FakeSystem&)> back;
    };
    const std::vector<Case> cases = {
        {"the Zorivode taken out", [](FakeSystem& f) { f.adminSet.erase("guardian"); },
         "removeAdmins quindle-admin +guardian", "guardian was removed from the admin group (could not be put back yet)",
         "guardian was removed from the admin group (put back)",
         [](const FakeSystem& f) { return f.adminSet.count("guardian") > 0; }},
        {"a services' record made an administrator", [](FakeSystem& f) { f.adminSet.insert("_evil"); },
         "removeAdmins quindle-admin _evil", "_evil was made an administrator (could not be removed)",
         "_evil was made an administrator (removed)", [](const FakeSystem& f) { return f.adminSet.count("_evil") == 0; }},
    };
    const std::string ending =
        "Admin is over, but Quindle couldn't put the admin group back as it was yet. It keeps trying, and admin's "
        "checks go on until then.";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetMac();
        fake.groupRooms.clear();
        Engine& e = granted();
        c.make(fake);
        fake.restoresFail = true;
        const Date end = ten() + 600.0;
        e.tick(end);
        EXPECT_EQ(fake.callsStartingWith("removeAdmins").front(), c.call);
        EXPECT_EQ(fake.groupRooms.front(), WriteRoom::windowEnd);
        EXPECT_FALSE(c.back(fake));
        EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
        EXPECT_TRUE(e.state.adminEnding);
        EXPECT_EQ(e.state.lockReasons, Words{c.unheld});
        EXPECT_EQ(e.status(end).find("(put back)"), std::string::npos);
        EXPECT_NE(e.status(end).find(ending), std::string::npos);
        const size_t posts = fake.posts.size();

        // Steps and a restart find it again and tell nothing again; the window stays on record.
        e.tick(end + 5.0);
        state = e.state;
        Engine& restarted = remake();
        restarted.tick(end + 10.0);
        EXPECT_TRUE(restarted.state.adminEnding);
        EXPECT_EQ(fake.posts.size(), posts);

        fake.restoresFail = false;
        restarted.tick(end + 15.0);
        EXPECT_TRUE(c.back(fake));
        EXPECT_FALSE(restarted.state.adminOpen);
        EXPECT_EQ(restarted.state.lockedUntil, end + 604800.0) << "what was told locks nothing again";
        ASSERT_EQ(fake.posts.size(), posts + 1);
        EXPECT_EQ(fake.posts.back().second, c.held);
    }
}

// While the end of the last window waits for a put-back, no window is on and none can be asked
// for: a request and the snapshot say what stands, once the lock is over too.
TEST_F(AdminPutBack, AnEndingWindowIsNeitherOnNorAskedPast) {
    const Date end = ten() + 600.0;
    Engine& e = endingForAFile(end);
    // The lock runs out; the window still waits for its file.
    e.state.lockedUntil = end + 60.0;
    const Date later = end + 120.0;
    e.now = later;
    EXPECT_EQ(e.admin({"update", "the", "printer"}, later), (Reply{false, ending(false, true)}));
    EXPECT_FALSE(e.state.adminPendingAt);
    const Snapshot::Admin a = e.snapshot(later, Requester::me).admin;
    EXPECT_EQ(a.state, "off");
    EXPECT_FALSE(a.openable);
    EXPECT_EQ(a.refusal, ending(false, true));
}

// However much a window made, its end's records in the event log keep what a lock keeps of its
// findings: a bounded part, then how many more.
TEST_F(AdminPutBack, TheEndsRecordsKeepWhatALockKeeps) {
    Engine& e = granted();
    for (int i = 1; i <= 1000; ++i) {
        std::string name = "made" + std::to_string(i);
        name.resize(200, 'x');
        fake.accountSet.insert(name);
    }
    const Date end = ten() + 600.0;
    e.now = end;
    e.admin({"done"}, end);
    int told = 0;
    for (const Event& event : fake.eventLog) {
        if (event.kind != Event::Kind::adminClosed && event.kind != Event::Kind::lockout) continue;
        ++told;
        ASSERT_TRUE(event.note);
        EXPECT_LE(event.note->size(), Engine::keptReasonBytes + 64) << event.line().size();
        EXPECT_NE(event.note->rfind(" more"), std::string::npos) << *event.note;
    }
    EXPECT_EQ(told, 2);
}

// A sudoers.d that sudo would not trust as the window is granted (a folder others can write into)
// stood before the window: it is put right then, with no finding and no lock. Where that does not
// hold, no window is granted.
TEST_F(AdminPutBack, ASudoersDOthersCouldChangeAtTheGrantIsPutRightWithoutALock) {
    fake.sudoersOpen = true;
    Engine& e = granted();
    ASSERT_TRUE(e.state.adminOpen);
    EXPECT_EQ(fake.callsStartingWith("writeSudoersDir").size(), 1u);
    EXPECT_NE(std::find(fake.logLines.begin(), fake.logLines.end(),
                        "2026-01-14 10:00  sudoers.d was open to changes by others before the window; it is root's alone again"),
              fake.logLines.end());
    e.tick(ten() + 5.0);
    EXPECT_TRUE(e.state.adminOpen);
    EXPECT_TRUE(e.violations.empty());
    e.now = ten() + 60.0;
    EXPECT_EQ(e.admin({"done"}, ten() + 60.0), (Reply{true, "Admin is off."}));
    EXPECT_FALSE(e.state.lockedUntil);

    resetMac();
    fake.sudoersOpen = true;
    fake.putBacksFail = true;
    Engine& refused = granted();
    EXPECT_FALSE(refused.state.adminOpen);
    EXPECT_TRUE(fake.callsStartingWith("createTempAdmin").empty());
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  admin could not start: sudoers.d could not be made root's alone");
    EXPECT_EQ(fake.notifications.back(), "Admin didn't turn on: Quindle couldn't make sudoers.d root's alone first.");
}

// Without a copy of what it guards a window could put nothing back: no window. On a full disk it
// is said as the room for the put-backs is.
TEST_F(AdminPutBack, NoWindowWithoutACopyOfWhatItGuards) {
    struct Case {
        std::string why;
        std::string logged;
        std::string told;
    };
    const Case cases[] = {
        {std::string(SystemAdapter::noRoomToKeep), "the disk is too full to put back what a window changes",
         "Admin didn't turn on. " + std::string(Engine::tooFullToOpen)},
        {"/Library/quindle/quindled is larger than 536870912 bytes",
         "its protected files could not be kept (/Library/quindle/quindled is larger than 536870912 bytes)",
         "Admin didn't turn on: Quindle couldn't keep a copy of what it protects."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        resetMac();
        fake.keepRefusal = c.why;
        Engine& e = granted();
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_FALSE(e.state.baseline);
        EXPECT_TRUE(fake.callsStartingWith("createTempAdmin").empty());
        EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  admin could not start: " + c.logged);
        EXPECT_EQ(fake.notifications.back(), c.told);
    }
}

// A window an earlier version opened carries its files' bytes in the state: the first check keeps
// their copies, and the state carries them no more; until a copy is kept, the bytes stay.
TEST_F(AdminPutBack, AWindowWhoseStateCarriedTheFilesWholeKeepsTheirCopies) {
    Engine& e = granted();
    for (auto& [path, kept] : e.state.baseline->files) {
        kept = KeptFile::fromBytes(fake.protectedFiles.at(path));
        fake.keptCopies.erase(kept.digest);
    }
    state = e.state;
    fake.putBacksFail = true;
    Engine& restarted = remake();
    restarted.tick(ten() + 5.0);
    for (const auto& [path, kept] : restarted.state.baseline->files) EXPECT_TRUE(kept.bytes) << path;

    fake.putBacksFail = false;
    restarted.tick(ten() + 10.0);
    for (const auto& [path, kept] : restarted.state.baseline->files) {
        EXPECT_FALSE(kept.bytes) << path;
        EXPECT_EQ(fake.keptCopies.at(kept.digest), fake.protectedFiles.at(path));
    }
    fake.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n";
    restarted.tick(ten() + 15.0);
    EXPECT_EQ(fake.protectedFiles, files());
}

// A path the adapter holds no copy of, and whose kept bytes no longer stand there (a daemon started
// again that found its copy on disk damaged), can never be put back: said so, owed by nobody, so
// the window ends, locked and told, instead of ending for good.
TEST_F(AdminPutBack, APathThatCannotBePutBackEndsTheWindowLockedAndSaysSo) {
    for (const bool byDone : {true, false}) {
        SCOPED_TRACE(byDone ? "admin done" : "at a step");
        resetMac();
        Engine& e = granted();
        fake.keptCopies.clear();
        fake.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n";
        const Date end = ten() + 600.0;
        const std::string lost = kSudoers + " was changed or removed (could not be put back: no copy of it was left)";
        if (byDone) {
            e.now = end;
            EXPECT_EQ(e.admin({"done"}, end).text.rfind("Admin is off and locked until ", 0), 0u);
        } else {
            e.tick(end);
        }
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_FALSE(e.state.adminEnding);
        EXPECT_EQ(e.state.lockedUntil, end + 604800.0);
        EXPECT_NE(std::find(e.state.lockReasons.begin(), e.state.lockReasons.end(), lost), e.state.lockReasons.end())
            << text::join(e.state.lockReasons, "\n");
        ASSERT_FALSE(fake.posts.empty());
        EXPECT_NE(fake.posts.back().second.find(lost), std::string::npos) << fake.posts.back().second;
    }
}

// While the end of a window waits for a file to be put back, it refuses a new window alone: a
// tightening is saved (and settings.json, written by the daemon, is then what the checks keep), the
// Zorivode lifts the lock, and root may stop protection. While the admin group still holds what
// the window gave, a root request may be the user's own: those wait.
TEST_F(AdminPutBack, AnEndThatWaitsRefusesANewWindowAlone) {
    fake.protectedList.push_back(fake.settingsPath);
    const Date end = ten() + 600.0;
    Engine& e = endingForAFile(end);
    ASSERT_TRUE(e.locked(end));

    EXPECT_EQ(e.handle({"admin", "update", "the", "printer"}, Requester::me, end + 5.0), (Reply{false, ending(false, true)}));
    const Reply tightened = e.handle({"change", "always", "add", "late.example.com"}, Requester::me, end + 5.0);
    EXPECT_TRUE(tightened.ok) << tightened.text;
    EXPECT_NE(fake.settingsBytes.find("late.example.com"), std::string::npos);
    // The daemon's own write of the rules is no change of the window's user.
    fake.putBacksFail = false;
    e.tick(end + 10.0);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_NE(fake.protectedFiles.at(fake.settingsPath).find("late.example.com"), std::string::npos);
    EXPECT_EQ(std::count_if(fake.posts.begin(), fake.posts.end(),
                            [&](const auto& post) { return post.second.find(fake.settingsPath) != std::string::npos; }),
              0);

    // The Zorivode's unlock and root's leave, while the end waits for files and while it waits for
    // the admin group.
    for (const bool rights : {false, true}) {
        SCOPED_TRACE(rights ? "the admin group not put back" : "a file not put back");
        resetMac();
        fake.protectedList.push_back(fake.settingsPath);
        Engine& again = granted();
        fake.protectedFiles[kSudoers] += "alice ALL=(ALL) NOPASSWD: ALL\n";
        if (rights) {
            fake.accountSet.insert("evil");
            fake.adminSet.insert("evil");
            fake.restoresFail = true;
        } else {
            fake.putBacksFail = true;
        }
        again.now = end;
        again.admin({"done"}, end);
        ASSERT_TRUE(again.state.adminEnding);
        ASSERT_TRUE(again.locked(end));
        const Reply unlocked = again.handle({"unlock"}, Requester::root, end + 5.0);
        EXPECT_EQ(unlocked.ok, !rights) << unlocked.text;
        EXPECT_EQ(again.locked(end + 5.0), rights);
        const Reply left = again.handle({"leave", "now"}, Requester::root, end + 5.0);
        EXPECT_EQ(left.ok, !rights) << left.text;
        if (rights) {
            EXPECT_EQ(left.text, std::string(Engine::notWhileGroupOwed));
        }
    }
}

// What stood at a protected path before the window and was not root's is the user's own: the
// window leaves it out, neither keeping it nor taking it away, and no finding is made of it.
TEST_F(AdminPutBack, TheUsersOwnFileBeforeTheWindowIsLeftOut) {
    fake.protectedFiles[kTool] = "#!/bin/sh\necho mine\n";
    fake.protectedLeftOut = {kTool};
    Engine& e = granted();
    ASSERT_TRUE(e.state.adminOpen);
    EXPECT_EQ(e.state.baseline->leftOut, std::set<std::string>{kTool});
    EXPECT_EQ(e.state.baseline->files.count(kTool), 0u);
    fake.protectedFiles[kTool] = "#!/bin/sh\necho mine, changed\n";
    e.tick(ten() + 5.0);
    const Date end = ten() + 60.0;
    e.now = end;
    EXPECT_EQ(e.admin({"done"}, end), (Reply{true, "Admin is off."}));
    EXPECT_TRUE(fake.callsStartingWith("removeProtectedFile").empty());
    EXPECT_FALSE(e.state.lockedUntil);
}

// A folder on the way to the protected paths that does not stand as the grant found it is put
// back and read back, a violation of the window, before any file is looked at through it.
TEST_F(AdminPutBack, AFolderOnTheWayIsPutBackBeforeTheFilesBelowIt) {
    fake.folders = {{"/Library", KeptFolder{0, 0, 0755, false}}, {"/Library/LaunchDaemons", KeptFolder{0, 0, 0755, false}}};
    for (const bool holds : {true, false}) {
        SCOPED_TRACE(holds ? "put back" : "on a full volume");
        resetMac();
        Engine& e = granted();
        EXPECT_EQ(e.state.baseline->folders, fake.folders);
        fake.foldersChanged = {"/Library/LaunchDaemons"};
        fake.putBacksFail = !holds;
        e.violations.clear();
        e.runChecks(ten() + 60.0);
        EXPECT_EQ(e.violations, Words{"/Library/LaunchDaemons was changed or removed" +
                                      std::string(holds ? " (restored)" : " (could not be restored yet)")});
        EXPECT_EQ(e.putBacksOwed, !holds);
        const Words calls = fake.calls;
        const auto folder = std::find(calls.begin(), calls.end(), "putBackFolder /Library/LaunchDaemons");
        ASSERT_NE(folder, calls.end());
        EXPECT_EQ(std::find_if(calls.begin(), folder, [](const std::string& c) { return c.rfind("writeProtectedFile", 0) == 0; }),
                  folder);
    }
}

// sudoers.d that holds more than a window keeps refuses the window, nothing of it changed.
TEST_F(AdminPutBack, ASudoersDBeyondWhatAWindowKeepsRefusesItAndChangesNothing) {
    fake.sudoersKeepRefusal = "it holds more than 1000 entries";
    fake.sudoersOpen = true;
    Engine& e = granted();
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_FALSE(e.state.baseline);
    EXPECT_TRUE(fake.callsStartingWith("writeSudoersDir").empty());
    EXPECT_TRUE(fake.callsStartingWith("createTempAdmin").empty());
    EXPECT_EQ(fake.logLines.back(),
              "2026-01-14 10:00  admin could not start: sudoers.d could not be kept (it holds more than 1000 entries)");
    EXPECT_EQ(fake.notifications.back(), "Admin didn't turn on: Quindle couldn't keep a copy of sudoers.d.");
}

// A window that made more in the daemon's own folder than one step goes through, and nothing else:
// its end waits for that alone, and says so, never that a protected file could not be put back;
// the steps after go on with the folder where it stopped, without reading every protected file
// whole again, and once it is done the window closes with nothing to lock. The folder as the
// daemon makes it is gone through in the step that ends the window: no wait at all.
TEST_F(AdminPutBack, AnEndThatWaitsOnlyForItsOwnFolderSaysSoAndReadsNothingWholeAgain) {
    const std::string waiting =
        "Admin is over, but Quindle couldn't put all of its own folder right yet. It keeps trying, and admin's checks "
        "go on until then.";
    for (const int steps : {0, 3}) {
        SCOPED_TRACE(std::to_string(steps) + " steps more");
        resetMac();
        Engine& e = granted();
        fake.ownSweeps.clear();
        fake.ownSweepsLeft = steps;
        const Date end = ten() + 600.0;
        e.now = end;
        const Reply done = e.admin({"done"}, end);
        if (steps == 0) {
            EXPECT_EQ(done, (Reply{true, "Admin is off."}));
            EXPECT_EQ(fake.ownSweeps, std::vector<bool>{true});
            continue;
        }
        EXPECT_EQ(done, (Reply{false, waiting}));
        EXPECT_TRUE(e.state.adminEnding);
        EXPECT_FALSE(e.state.lockedUntil);
        EXPECT_NE(std::find(fake.logLines.begin(), fake.logLines.end(),
                            "2026-01-14 10:10  admin is over, but Quindle's own folder is not all put right yet; its "
                            "checks go on until it is"),
                  fake.logLines.end())
            << text::join(fake.logLines, "\n");
        EXPECT_EQ(text::join(outside(), "\n").find("protected file"), std::string::npos) << text::join(outside(), "\n");
        EXPECT_NE(e.status(end).find(waiting), std::string::npos);

        const int wholeBefore = fake.wholeLooks;
        for (int step = 1; step <= steps; ++step) e.tick(end + 5.0 * step);
        EXPECT_EQ(fake.wholeLooks, wholeBefore) << "a step that only goes on with the folder reads no file whole";
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_FALSE(e.state.adminEnding);
        EXPECT_FALSE(e.state.lockedUntil);
        // Begun once, at the end, then gone on with where each call stopped, in a bounded number of
        // calls (the test's own bound, not a timeout).
        ASSERT_EQ(fake.ownSweeps.size(), static_cast<size_t>(steps + 1));
        EXPECT_TRUE(fake.ownSweeps.front());
        EXPECT_EQ(std::count(fake.ownSweeps.begin(), fake.ownSweeps.end(), true), 1);
        EXPECT_EQ(fake.notifications.back(), "Admin is off.");
    }
}

// A request's step takes no part of a sweep that is going, nor removes what put-backs set aside: it
// is answered before the sweep's next part. The parts between the daemon's steps, each a turn of
// its own, go on where the last one stopped until it is done; the step after the last part ends
// the window with no part more.
TEST_F(AdminPutBack, ARequestsStepWaitsOnNoPartOfASweep) {
    resetMac();
    Engine& e = granted();
    fake.ownSweeps.clear();
    fake.ownSweepsLeft = 3;
    const Date end = ten() + 600.0;
    e.now = end;
    EXPECT_FALSE(e.admin({"done"}, end).ok);
    ASSERT_EQ(fake.ownSweeps, std::vector<bool>{true}) << "the request that ends the window takes the first part";
    const int removals = fake.setAsideRemovals;
    for (int i = 1; i <= 5; ++i) e.tick(end + i, Engine::TickOf::request);
    EXPECT_EQ(fake.ownSweeps.size(), 1u) << "no part in a request's step";
    EXPECT_EQ(fake.setAsideRemovals, removals);
    EXPECT_TRUE(e.state.adminEnding);

    EXPECT_TRUE(e.sweepOwnPart());
    EXPECT_TRUE(e.sweepOwnPart());
    EXPECT_FALSE(e.sweepOwnPart()) << "the last part";
    EXPECT_FALSE(e.sweepOwnPart()) << "none going";
    EXPECT_EQ(fake.ownSweeps, (std::vector<bool>{true, false, false, false}));
    EXPECT_TRUE(e.state.adminOpen) << "ended by the next step";
    e.tick(end + 10, Engine::TickOf::request);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_FALSE(e.state.adminEnding);
    EXPECT_EQ(fake.ownSweeps.size(), 4u) << "no part more";
    EXPECT_EQ(fake.notifications.back(), "Admin is off.");
    e.tick(end + 15);
    EXPECT_GT(fake.setAsideRemovals, removals) << "the daemon's own step removes what was set aside";
}

// A start (the state of a window lost with it, or a window's end cut short by a stop) goes through
// the daemon's own folder, outside a window, a part at each step until it is done; an open window
// leaves it to its end.
TEST_F(AdminPutBack, AStartGoesThroughTheDaemonsOwnFolderOutsideAWindow) {
    Engine& e = remake();
    fake.ownSweeps.clear();
    fake.ownSweepsLeft = 2;
    e.noteStartup(ten(), true);
    for (int step = 0; step < 5; ++step) e.tick(ten() + 5.0 * step);
    EXPECT_EQ(fake.ownSweeps, (std::vector<bool>{true, false, false})) << "begun once, and done at the third step";

    resetMac();
    Engine& open = granted();
    fake.ownSweeps.clear();
    open.noteStartup(ten() + 60.0, false);
    open.tick(ten() + 65.0);
    EXPECT_TRUE(fake.ownSweeps.empty()) << "the open window's end goes through it";
}
