// The checks of an administrator window against the baseline taken when it opened.

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Digest.h"

using namespace quindle;
using quindle::test::EngineFixture;
using quindle::test::FakeSystem;

namespace {

using Words = std::vector<std::string>;

const std::string kSudoers = "/private/etc/sudoers";
const std::string kSettings = "/Library/quindle/settings.json";
const std::string kTool = "/usr/local/bin/quindle";

// A window is open on a Mac with the Zorivode, the user alice and another user bob; the baseline
// is taken as the grant takes it, with the temporary administrator already there (a leftover).
struct AdminChecks : EngineFixture {
    AdminChecks() {
        settings = Settings::defaults("alice");
        resetMac();
    }
    void resetMac() {
        fake.adminSet = {"root", "guardian", "quindle-admin"};
        fake.accountSet = {"root", "alice", "guardian", "bob", "quindle-admin"};
        fake.protectedList = {kSettings, kSudoers, kTool};
        fake.protectedFiles = {{kSettings, "{\"sets\":[]}"}, {kSudoers, "root ALL=(ALL) ALL\n"}};
        fake.protectedModes = {{kSudoers, 0440}};
        fake.protectedOthers.clear();
        fake.sudoers = {};
        fake.offset = 0;
        fake.prints.clear();
        fake.chromeIsLocked = true;
        fake.stoppedFlag = false;
        fake.calls.clear();
        fake.logLines.clear();
    }
    Date ten() const { return at(2026, 1, 14, 10, 0); }
    Engine& opened() {
        Engine& e = remake();
        e.now = ten();
        e.takeBaseline();
        e.state.adminOpen = true;
        e.state.adminEnd = at(2026, 1, 14, 10, 30);
        e.state.lastClock.reset();
        return e;
    }
    /// One step's run of the checks at `when`, as the periodic step makes it.
    Words check(Engine& e, Date when) {
        e.violations.clear();
        fake.calls.clear();
        e.now = when;
        e.runChecks(when);
        return e.violations;
    }
};

}  // namespace

TEST_F(AdminChecks, BaselineLeavesOutTheTemporaryAdministrator) {
    fake.sudoers = {{"quindle", "alice ALL=(root) /usr/local/bin/quindle\n"}};
    fake.chromeIsLocked = false;
    fake.prints["guardian"] = "g-1";
    Engine& e = opened();
    ASSERT_TRUE(e.state.baseline);
    const Baseline& b = *e.state.baseline;
    // Each file by what identifies it, its bytes kept apart.
    std::map<std::string, KeptFile> kept;
    for (const auto& [path, bytes] : fake.protectedFiles)
        kept.emplace(path, KeptFile{fake.modeOf(path), bytes.size(), digest::sha256Hex(bytes), std::nullopt});
    EXPECT_EQ(b.files, kept);
    for (const auto& [path, bytes] : fake.protectedFiles) EXPECT_EQ(fake.keptCopies.at(kept.at(path).digest), bytes);
    EXPECT_EQ(b.sudoersDir, fake.sudoers);
    EXPECT_EQ(b.admins, (std::set<std::string>{"root", "guardian"}));
    EXPECT_EQ(b.accounts, (std::set<std::string>{"root", "alice", "guardian", "bob"}));
    EXPECT_EQ(b.guardianPrint, "g-1");
    EXPECT_FALSE(b.chromeLocked);
    // A second baseline replaces the first whole.
    fake.protectedFiles.erase(kSettings);
    e.takeBaseline();
    EXPECT_EQ(e.state.baseline->files.count(kSettings), 0u);
    // Nothing changed: nothing found, nothing done, and the temporary administrator is never reported.
    EXPECT_EQ(check(e, ten()), Words{});
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(AdminChecks, EachCheckFindsPutsBackAndReports) {
    struct Case {
        const char* what;
        std::function<void(FakeSystem&)> change;
        Words violations;
        Words calls;
        bool foundAgain;  ///< nothing can be put back, so the next run finds it once more
        /// Out of the admin group afterwards: a made administrator ends the window in this turn,
        /// so the window's own account leaves with it, in the same write.
        bool windowsAccountGoes = false;
    };
    const Case cases[] = {
        {"a protected file changed by one byte",
         [](FakeSystem& f) { f.protectedFiles[kSudoers].back() = ' '; },
         {kSudoers + " was changed or removed (restored)"}, {"writeProtectedFile " + kSudoers}, false},
        {"a protected file removed", [](FakeSystem& f) { f.protectedFiles.erase(kSettings); },
         {kSettings + " was changed or removed (restored)"}, {"writeProtectedFile " + kSettings}, false},
        {"a protected file created", [](FakeSystem& f) { f.protectedFiles[kTool] = "#!/bin/sh\n"; },
         {kTool + " was created (removed)"}, {"removeProtectedFile " + kTool}, false},
        {"a protected file opened to all, its bytes as they were", [](FakeSystem& f) { f.protectedModes[kSudoers] = 0666; },
         {kSudoers + " was changed or removed (restored)"}, {"writeProtectedFile " + kSudoers}, false},
        {"a protected file made a link to a copy", [](FakeSystem& f) { f.protectedOthers.insert(kSettings); },
         {kSettings + " was changed or removed (restored)"}, {"writeProtectedFile " + kSettings}, false},
        {"a folder where the grant found nothing", [](FakeSystem& f) { f.protectedOthers.insert(kTool); },
         {kTool + " was created (removed)"}, {"removeProtectedFile " + kTool}, false},
        {"a file put into the empty sudoers.d", [](FakeSystem& f) { f.sudoers["alice"] = "alice ALL=(ALL) NOPASSWD: ALL"; },
         {"sudoers.d was changed (restored)"}, {"writeSudoersDir"}, false},
        {"the Zorivode taken out of the admin group", [](FakeSystem& f) { f.adminSet.erase("guardian"); },
         {"guardian was removed from the admin group (put back)"}, {"removeAdmins quindle-admin +guardian"}, false, true},
        {"a user made an administrator", [](FakeSystem& f) { f.adminSet.insert("bob"); },
         {"bob was made an administrator (removed)"}, {"removeAdmins quindle-admin bob"}, false, true},
        {"the protected user made an administrator", [](FakeSystem& f) { f.adminSet.insert("alice"); },
         {"alice was made an administrator (removed)"}, {"removeAdmins quindle-admin alice"}, false, true},
        {"an account created", [](FakeSystem& f) { f.accountSet.insert("eve"); },
         {"the account eve was created (deleted)"}, {"deleteAccount eve"}, false},
        {"the Zorivode's password changed", [](FakeSystem& f) { f.prints["guardian"] = "new hash"; },
         {"the guardian account or its password was changed"}, {}, true},
        {"the Chrome lockdown removed", [](FakeSystem& f) { f.chromeIsLocked = false; },
         {"the Chrome lockdown profile was removed"}, {}, true},
        {"the daemon stopped", [](FakeSystem& f) { f.stoppedFlag = true; },
         {"Quindle was stopped during an admin window"}, {}, false},
        {"the clock moved forward", [](FakeSystem& f) { f.offset = 301; },
         {"the clock was moved (set back to network time)"}, {"fixClock"}, false},
        {"the clock moved back", [](FakeSystem& f) { f.offset = -3600; },
         {"the clock was moved (set back to network time)"}, {"fixClock"}, false},
    };
    for (const Case& c : cases) {
        resetMac();
        Engine& e = opened();
        const std::map<std::string, std::string> filesBefore = fake.protectedFiles;
        const std::map<std::string, uint32_t> modesBefore = fake.protectedModes;
        const std::map<std::string, std::string> sudoersBefore = fake.sudoers;
        std::set<std::string> adminsBefore = fake.adminSet;
        const std::set<std::string> accountsBefore = fake.accountSet;
        if (c.windowsAccountGoes) adminsBefore.erase("quindle-admin");
        c.change(fake);
        EXPECT_EQ(check(e, ten()), c.violations) << c.what;
        EXPECT_EQ(fake.calls, c.calls) << c.what;
        if (c.windowsAccountGoes) {
            EXPECT_EQ(fake.groupRooms.back(), WriteRoom::windowEnd) << c.what;
        }
        for (const std::string& v : c.violations)
            EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  VIOLATION: " + v) << c.what;
        // Whatever could be put back is as it was.
        EXPECT_EQ(fake.protectedFiles, filesBefore) << c.what;
        EXPECT_EQ(fake.protectedModes, modesBefore) << c.what;
        EXPECT_TRUE(fake.protectedOthers.empty()) << c.what;
        EXPECT_EQ(fake.sudoers, sudoersBefore) << c.what;
        EXPECT_EQ(fake.adminSet, adminsBefore) << c.what;
        EXPECT_EQ(fake.accountSet, accountsBefore) << c.what;
        EXPECT_EQ(fake.offset, 0) << c.what;
        EXPECT_FALSE(fake.stoppedFlag) << c.what;
        // A minute later only what could not be put back is found again.
        EXPECT_EQ(check(e, ten() + 60.0), c.foundAgain ? c.violations : Words{}) << c.what;
    }
}

TEST_F(AdminChecks, TheUserMayStayAnAdministratorWhenTheMacNeedsOne) {
    struct Case {
        const char* what;
        bool trial;
        bool guardianGone;
        Words violations;
        bool aliceStays;
    };
    const Case cases[] = {
        {"protected", false, false, {"alice was made an administrator (removed)"}, false},
        {"in rehearsal", true, false, {}, true},
        {"without the Zorivode's account", false, true, {"the guardian account or its password was changed"}, true},
    };
    for (const Case& c : cases) {
        settings.trial = c.trial;
        resetMac();
        Engine& e = opened();
        fake.adminSet.insert("alice");
        if (c.guardianGone) {
            fake.accountSet.erase("guardian");
            fake.adminSet.erase("guardian");
            fake.prints["guardian"] = "";
        }
        EXPECT_EQ(check(e, ten()), c.violations) << c.what;
        EXPECT_EQ(fake.adminSet.count("alice") == 1, c.aliceStays) << c.what;
    }
}

TEST_F(AdminChecks, TheClockIsMeasuredAtMostOnceAMinute) {
    Engine& e = opened();
    EXPECT_EQ(check(e, ten()), Words{});
    EXPECT_EQ(e.state.lastClock, ten());
    // Exactly 300 s off is allowed.
    fake.offset = 300;
    EXPECT_EQ(check(e, ten() + 60.0), Words{});
    fake.offset = -300;
    EXPECT_EQ(check(e, ten() + 120.0), Words{});
    // Thirty seconds on, the clock is not asked.
    fake.offset = 5000;
    EXPECT_EQ(check(e, ten() + 150.0), Words{});
    EXPECT_EQ(e.state.lastClock, ten() + 120.0);
    EXPECT_EQ(check(e, ten() + 180.0), Words{"the clock was moved (set back to network time)"});
    // An offset that cannot be measured is skipped, and waits a minute all the same.
    fake.offset = std::nullopt;
    EXPECT_EQ(check(e, ten() + 240.0), Words{});
    EXPECT_EQ(e.state.lastClock, ten() + 240.0);
    // A clock set back an hour does not put off its own check.
    fake.offset = -3600;
    EXPECT_EQ(check(e, ten() - 3600.0), Words{"the clock was moved (set back to network time)"});
}

TEST_F(AdminChecks, AStoppedDaemonIsReportedOnceAndBothFlagsAreUsedUp) {
    Engine& e = opened();
    e.stoppedWhileOpen = true;
    fake.stoppedFlag = true;
    EXPECT_EQ(check(e, ten()), Words{"Quindle was stopped during an admin window"});
    EXPECT_FALSE(e.stoppedWhileOpen);
    EXPECT_FALSE(fake.stoppedFlag);
    EXPECT_EQ(check(e, ten() + 5.0), Words{});
}

TEST_F(AdminChecks, WhatTheEndFindsAgainIsToldOnce) {
    // The step's run finds it and ends the window; the end's own run finds it again, and it is one
    // finding: in the lock's reasons, the window's record and the log.
    Engine& e = opened();
    fake.prints["guardian"] = "changed during the window";
    Words found = check(e, ten() + 30.0);
    ASSERT_EQ(found.size(), 1u);
    fake.logLines.clear();
    e.endAdmin(ten() + 30.0);
    EXPECT_EQ(e.state.lockReasons, found);
    EXPECT_EQ(fake.eventLog.back().note, found[0]);
    EXPECT_EQ(std::count(fake.logLines.begin(), fake.logLines.end(), "2026-01-14 10:00  VIOLATION: " + found[0]), 0);

    // A restore the Mac does not take is found by every run, the end's included, and never said
    // done; the window goes on ending, its finding told once.
    fake.prints.clear();
    Engine& f = opened();
    fake.restoresFail = true;
    fake.protectedFiles[kSudoers] = "alice ALL=(ALL) NOPASSWD: ALL\n";
    const Words unheld = {kSudoers + " was changed or removed (could not be restored yet)"};
    EXPECT_EQ(check(f, ten()), unheld);
    EXPECT_EQ(check(f, ten() + 5.0), unheld);
    const int wholeLooks = fake.wholeLooks;
    f.endAdmin(ten() + 5.0);
    EXPECT_EQ(f.state.lockReasons, unheld);
    EXPECT_EQ(f.state.adminEnding, unheld);
    EXPECT_EQ(fake.callsStartingWith("writeProtectedFile").size(), 2u);
    EXPECT_EQ(fake.wholeLooks, wholeLooks + 1) << "the end reads every file whole";
}

TEST_F(AdminChecks, NamesFromTheMacCannotForgeLines) {
    Engine& e = opened();
    fake.accountSet.insert("eve\n2026-01-14 10:00  admin off");
    fake.adminSet.insert("mallory\r");
    Words found = check(e, ten());
    EXPECT_EQ(found, (Words{"mallory\\r was made an administrator (removed)",
                            "the account eve\\n2026-01-14 10:00  admin off was created (deleted)"}));
    for (const std::string& line : fake.logLines) EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
    // The Mac is acted on under the real names.
    EXPECT_EQ(fake.calls, (Words{"removeAdmins quindle-admin mallory\r", "deleteAccount eve\n2026-01-14 10:00  admin off"}));
}

TEST_F(AdminChecks, WithoutABaselineNothingIsChecked) {
    Engine& e = remake();
    e.state.adminOpen = true;
    fake.accountSet.insert("eve");
    fake.stoppedFlag = true;
    fake.offset = 9999;
    EXPECT_EQ(check(e, ten()), Words{});
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(fake.stoppedFlag);
    EXPECT_FALSE(e.state.lastClock);
}

// Folders on the way to the protected paths, changed one inside the other, are put back from the
// top down in one run: a folder put back below one still the user's could be moved away with it,
// so put back bottom-up, the lower ones would not hold until later runs.
TEST_F(AdminChecks, NestedFoldersArePutBackFromTheTopDownInOneRun) {
    const KeptFolder root{0, 0, 0755, false};
    fake.folders = {{"/Library", root},
                    {"/Library/LaunchDaemons", root},
                    {"/Library/quindle", root},
                    {"/Library/quindle/state", KeptFolder{0, 0, 0700, false}}};
    Engine& e = opened();
    ASSERT_EQ(e.state.baseline->folders, fake.folders);
    fake.foldersChanged = {"/Library", "/Library/quindle", "/Library/quindle/state"};
    EXPECT_EQ(check(e, ten() + 60.0), (Words{"/Library was changed or removed (restored)",
                                             "/Library/quindle was changed or removed (restored)",
                                             "/Library/quindle/state was changed or removed (restored)"}));
    EXPECT_FALSE(e.putBacksOwed);
    EXPECT_TRUE(fake.foldersChanged.empty());
}

namespace {

/// A window granted by the periodic step, as on the Mac: asked for, its pause served, then
/// granted with the baseline taken by the grant itself.
struct GrantedWindow : AdminChecks {
    GrantedWindow() {
        settings.admin.hours = {{0, 1440}};
        fake.adminSet = {"root", "guardian"};
        fake.accountSet = {"root", "alice", "guardian", "bob"};
    }
    Date wall = at(2026, 1, 14, 10, 0);
    std::string zoneNow = "Europe/London";

    /// Time really passes: the monotonic clock (when the fake Mac has one) moves with the wall clock.
    void pass(double seconds) {
        wall += seconds;
        if (fake.uptimeNow) *fake.uptimeNow += seconds;
    }
    Engine& granted() {
        Engine& e = remake();
        e.currentZone = [this] { return zoneNow; };
        e.tick(wall);
        EXPECT_TRUE(e.handle({"admin", "update Docker Desktop"}, Requester::me, wall).ok);
        pass(static_cast<double>(settings.admin.pause));
        e.tick(wall);
        EXPECT_TRUE(e.state.adminOpen);
        EXPECT_TRUE(e.state.baseline);
        return e;
    }
};

}  // namespace

TEST_F(GrantedWindow, TheUserMadeAnAdministratorIsCaughtByTheAdminGroupCheck) {
    Engine& e = granted();
    fake.adminSet.insert("alice");
    wall += 5;
    e.tick(wall);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(e.state.lockReasons, Words{"alice was made an administrator (removed)"});
    EXPECT_EQ(fake.adminSet.count("alice"), 0u);
    EXPECT_EQ(e.state.lockedUntil, wall + static_cast<double>(settings.admin.lockout));
}

TEST_F(GrantedWindow, TheDaemonDownDuringAWindowIsCaughtWithoutTheWatchersFlag) {
    Engine& e = granted();
    // The daemon is gone for five minutes and comes back; the watcher left no flag.
    State saved = e.state;
    wall += 300;
    state = saved;
    Engine& again = remake();
    again.noteStartup(wall, false);
    EXPECT_TRUE(again.stoppedWhileOpen);
    EXPECT_FALSE(fake.stoppedFlag);
    again.tick(wall);
    EXPECT_FALSE(again.state.adminOpen);
    EXPECT_EQ(again.state.lockReasons, Words{"Quindle was stopped during an admin window"});
    EXPECT_FALSE(again.stoppedWhileOpen);
}

TEST_F(GrantedWindow, AZoneChangedDuringTheWindowIsAViolationAtItsEnd) {
    struct Case {
        const char* what;
        std::vector<std::string> zones;  ///< the system's zone at each step of the window
        Words violations;
    };
    const Case cases[] = {
        {"kept", {"Europe/London"}, {}},
        {"changed and back", {"Pacific/Kiritimati", "Europe/London"}, {}},
        {"changed", {"Pacific/Kiritimati"}, {"the time zone was changed from Europe/London to Pacific/Kiritimati"}},
    };
    for (const Case& c : cases) {
        resetMac();
        fake.adminSet = {"root", "guardian"};
        zoneNow = "Europe/London";
        wall = at(2026, 1, 14, 10, 0);
        Engine& e = granted();
        EXPECT_EQ(e.state.baseline->zone, "Europe/London") << c.what;
        for (const std::string& zone : c.zones) {
            zoneNow = zone;
            wall += 5;
            e.tick(wall);
            EXPECT_TRUE(e.state.adminOpen) << c.what;  // judged when the window ends
        }
        wall += 5;
        e.handle({"admin", "done"}, Requester::me, wall);
        EXPECT_FALSE(e.state.adminOpen) << c.what;
        EXPECT_EQ(e.state.lockReasons, c.violations) << c.what;
    }
}

TEST_F(GrantedWindow, AClockTheWaitClockSawMovingIsAViolationWithoutNetworkTime) {
    struct Case {
        const char* what;
        double moved;                   ///< the wall clock set on (or back) during the window
        std::optional<int64_t> offset;  ///< what network time says afterwards
        Words violations;
    };
    const Case cases[] = {
        {"set on, network time out of reach", 6 * 3600, std::nullopt, {"the clock was moved"}},
        {"set back, network time out of reach", -3600, std::nullopt, {"the clock was moved"}},
        {"set on, network time measures it", 6 * 3600, 6 * 3600, {"the clock was moved (set back to network time)"}},
        {"set right, network time agrees", 6 * 3600, 2, {}},
        {"a few minutes, within what network time allows", 240, std::nullopt, {}},
    };
    for (const Case& c : cases) {
        resetMac();
        fake.adminSet = {"root", "guardian"};
        fake.uptimeNow = 1000;
        wall = at(2026, 1, 14, 10, 0);
        Engine& e = granted();
        pass(10);
        e.tick(wall);  // within the minute: the clock is not measured again by itself
        pass(5);
        wall += c.moved;
        fake.offset = c.offset;
        e.tick(wall);
        EXPECT_EQ(e.violations, c.violations) << c.what;
        EXPECT_EQ(e.state.lockReasons, c.violations) << c.what;
    }
}

TEST_F(GrantedWindow, AClockMovedBeforeTheWindowIsNoViolationOfIt) {
    fake.uptimeNow = 1000;
    Engine& e = remake();
    e.tick(wall);
    // Moved while no window was open (the Zorivode may), then a window is asked for and granted.
    wall += 6 * 3600;
    e.tick(wall);
    fake.offset = std::nullopt;
    EXPECT_TRUE(e.handle({"admin", "update Docker Desktop"}, Requester::me, wall).ok);
    pass(static_cast<double>(settings.admin.pause));
    e.tick(wall);
    ASSERT_TRUE(e.state.adminOpen);
    pass(65);
    e.tick(wall);
    EXPECT_TRUE(e.violations.empty());
    EXPECT_TRUE(e.state.adminOpen);
}

TEST_F(GrantedWindow, AHostsFileMadeALinkIsPutBackAndEndsTheWindow) {
    Engine& e = granted();
    fake.hostsLink = true;
    fake.hosts = "what the link points at\n";
    wall += 5;
    e.tick(wall);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(e.state.lockReasons, Words{"/private/etc/hosts was changed or removed (restored)"});
    EXPECT_FALSE(fake.hostsLink);
    EXPECT_EQ(fake.hosts.find("what the link points at"), std::string::npos);
    EXPECT_NE(fake.hosts.find("# >>> Quindle >>>"), std::string::npos);
    // Inside a window the lockout tells it: no separate tampering note.
    EXPECT_EQ(fake.posts.size(), 1u);
}

TEST_F(GrantedWindow, ALinkPutBackBetweenStepsOfTheWindowIsRecordedAtItsNextChecks) {
    Engine& e = granted();
    fake.hostsLink = true;
    wall += 2;
    e.applyHosts();  // as after a command, between two steps
    EXPECT_FALSE(fake.hostsLink);
    EXPECT_TRUE(e.state.adminOpen);
    wall += 3;
    e.tick(wall);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(e.state.lockReasons, Words{"/private/etc/hosts was changed or removed (restored)"});
}

TEST_F(GrantedWindow, AnAccessOpenedAfterAMovedClockEndsWhenTheClockCheckFires) {
    SiteSet news;
    news.name = "News";
    news.sites = {"news.example"};
    news.days = {1, 2, 3, 4, 5, 6, 7};
    news.hours = {{9 * 60, 19 * 60}};
    news.pause = 0;
    news.cooldown = 0;
    news.reasonMin = 0;
    news.access = 3600;
    news.perDay = 5;
    settings.sets = {news};
    struct Case {
        const char* what;
        bool openedBefore;              ///< the set was open before the window
        double moved;                   ///< the wall clock set on during the window
        std::optional<int64_t> offset;  ///< what network time says afterwards
        bool closed;
        Words violations;
    };
    const Case cases[] = {
        {"opened after the clock was set on", false, 8 * 3600, 8 * 3600, true,
         {"the clock was moved (set back to network time)", "News was opened during the window (closed)"}},
        {"network time out of reach", false, 8 * 3600, std::nullopt, true,
         {"the clock was moved", "News was opened during the window (closed)"}},
        {"open since before the window", true, 8 * 3600, 8 * 3600, false,
         {"the clock was moved (set back to network time)"}},
        {"the clock left alone", false, 0, 0, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetMac();
        fake.adminSet = {"root", "guardian"};
        fake.uptimeNow = 1000;
        fake.eventLog.clear();
        wall = at(2026, 1, 14, 10, 0);
        state = State{};
        if (c.openedBefore) {
            state.openSet = "News";
            state.openStart = wall - 600.0;
            state.openEnd = wall + 20 * 3600.0;
        }
        Engine& e = granted();
        pass(5);
        wall += c.moved;
        fake.offset = c.offset;
        if (!c.openedBefore) {
            ASSERT_TRUE(e.handle({"open", "News"}, Requester::me, wall).ok);
        }
        e.tick(wall);
        EXPECT_EQ(e.state.openSet.has_value(), !c.closed);
        EXPECT_EQ(e.state.lockReasons, c.violations);
        EXPECT_EQ(e.state.adminOpen, c.violations.empty());
        const bool closedEvent = std::any_of(fake.eventLog.begin(), fake.eventLog.end(), [](const Event& ev) {
            return ev.kind == Event::Kind::accessClosed && ev.set == std::optional<std::string>("News");
        });
        EXPECT_EQ(closedEvent, c.closed);
    }
}

// The records of the system's own services ("_" first) hold the admin right like any account, so
// one made an administrator in the window is taken out; one that was always in the group stays,
// also in a window whose facts an earlier version took without those records.
TEST_F(AdminChecks, AServicesRecordMadeAnAdministratorGoesAndOneAlwaysThereStays) {
    struct Case {
        const char* what;
        bool earlierVersion;  ///< the baseline left the services' records out and does not say it counts them
        bool made;            ///< "_evil" is put in the group during the window
        Words violations;
    };
    const Case cases[] = {
        {"one made in the window", false, true, {"_evil was made an administrator (removed)"}},
        {"none made", false, false, {}},
        {"a window an earlier version opened", true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        resetMac();
        fake.adminSet.insert("_role");
        Engine& e = opened();
        ASSERT_TRUE(e.state.baseline);
        EXPECT_EQ(e.state.baseline->serviceRecords, std::optional<bool>(true));
        if (c.earlierVersion) {
            e.state.baseline->admins.erase("_role");
            e.state.baseline->serviceRecords.reset();
        }
        if (c.made) fake.adminSet.insert("_evil");
        EXPECT_EQ(check(e, ten()), c.violations);
        EXPECT_TRUE(fake.adminSet.count("_role"));
        EXPECT_FALSE(fake.adminSet.count("_evil"));
    }
}
