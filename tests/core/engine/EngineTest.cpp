/*
 * Checks what an Engine holds after construction, how its constructor adjusts the settings it is
 * given, and how it writes times, log lines, the startup report and a change of time zone. Tests
 * edit the fixture's `settings`, `state` or `fake`, build an engine from them and compare its
 * members, or the calls and log lines that the fake system recorded. After a later edit they call
 * `remake()`, because an engine works on its own copy of the settings. Time is set by hand through
 * `now` or passed in, so expected texts don't depend on the clock.
 */
#include <cstdlib>

#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

struct EngineObject : EngineFixture {};

// Meets all the conditions for raised delays at once: the escrow address, an accepted status and a
// key. The test below breaks one of them at a time and expects the settings to stay as they were.
GuardianLink escrowLink() {
    GuardianLink link;
    link.installID = "install";
    link.installKey = "key";
    link.status = "accepted";
    link.guardianEmail = std::string(escrowGuardianEmail);
    return link;
}

}  // namespace

TEST(Requester, Text) {
    EXPECT_EQ(toString(Requester::me), "me");
    EXPECT_EQ(toString(Requester::root), "root");
    EXPECT_EQ(toString(Requester::other), "other");
}

TEST_F(EngineObject, StartsWithTheInitialValues) {
    // Read before the engine is made. Together with the reading further down it brackets `now`,
    // which comes from the real clock and so has no exact expected value.
    Date before = SystemClock().now();
    Engine& e = engine();
    EXPECT_EQ(e.tempHomeBase, "/private/var");
    EXPECT_FALSE(e.settingsChanged || e.stoppedWhileOpen || e.askingAccount || e.leftoverKept ||
                 e.guardianChangedSinceShare);
    EXPECT_TRUE(e.violations.empty() && e.appNotified.empty() && e.categoryCounts.empty());
    EXPECT_FALSE(e.refusedAccountOpening || e.categoryLookup || e.categoryNames || e.currentZone);
    EXPECT_EQ(e.blocklistInfo, "");
    EXPECT_GE(e.now, before);
    EXPECT_LE(e.now, SystemClock().now());
    EXPECT_EQ(e.settings, settings);
    EXPECT_EQ(e.state, state);
    EXPECT_EQ(Engine::tickInterval, 5.0);
    EXPECT_EQ(Engine::newSetGrace, 900.0);
    e.settingsChanged = true;
    e.clearSettingsChanged();
    EXPECT_FALSE(e.settingsChanged);
    // Building an engine, and clearing its settings mark, must have no side effects: no system
    // call and no log line.
    EXPECT_TRUE(fake.calls.empty() && fake.logLines.empty());
}

TEST_F(EngineObject, ServiceAsZorivodeRaisesTheDelaysItPromises) {
    settings.guardianService = escrowLink();
    settings.admin.pause = 900;
    settings.looseningDelay = 3600;
    settings.guardianOnly = true;
    Engine& e = engine();
    // With no escrow delays given, a day (86400 s) is the floor for both times, so 900 and 3600
    // are both raised to it.
    EXPECT_EQ(e.settings.admin.pause, 86400);
    EXPECT_EQ(e.settings.looseningDelay, 86400);
    EXPECT_FALSE(e.settings.guardianOnly);

    // Two days already exceed the floor and stay, which shows that it is a minimum and not a fixed
    // value. The admin delay of 600 s then replaces the day as the floor, so the 900 s still held
    // in the fixture's settings pass unchanged.
    settings.looseningDelay = 2 * 86400;
    settings.guardianService.escrowDelays = {{"admin", 600}};
    EXPECT_EQ(remake().settings.looseningDelay, 2 * 86400);
    EXPECT_EQ(engine().settings.admin.pause, 900);  // the service's own, lower, time is the floor

    // A person as Zorivode, or a link not yet accepted or registered: taken unchanged.
    for (auto change : {+[](GuardianLink& l) { l.guardianEmail = "pat@example.com"; },
                        +[](GuardianLink& l) { l.status = "invited"; },
                        +[](GuardianLink& l) { l.installKey.clear(); }}) {
        // Each pass starts from fresh defaults, as `change` edits the link in place.
        // `guardianOnly` is set because an accepted escrow link would clear it, so a wrongly
        // applied raise shows up in the comparison.
        settings = Settings::defaults("ann");
        settings.guardianService = escrowLink();
        settings.guardianOnly = true;
        change(settings.guardianService);
        EXPECT_EQ(remake().settings, settings);
    }
}

TEST_F(EngineObject, TimeTextsInBothZones) {
    for (const char* z : {"Europe/London", "America/New_York"}) {
        zone = z;
        Engine& e = remake();
        // The 59 seconds are cut off, not rounded: 07:05:59 must read 07:05. January and July
        // dates together cover winter and summer time in both zones.
        Date d = at(2026, 1, 31, 7, 5, 59);
        EXPECT_EQ(e.hhmm(d), "07:05") << z;
        EXPECT_EQ(e.stamp(d), "2026-01-31 07:05") << z;
        EXPECT_EQ(e.when(d), "Sat 31 Jan 07:05") << z;
        EXPECT_EQ(e.hhmm(at(2026, 7, 4, 23, 59)), "23:59") << z;
    }
}

TEST_F(EngineObject, LogLinesCarryTheStoredTimeNotTheClock) {
    Engine& e = engine();
    // Set by hand to a past date; a log line that asked the clock would carry today's date
    // instead.
    e.now = at(2026, 1, 31, 7, 5);
    e.log("one");
    e.log("two");
    EXPECT_EQ(fake.logLines, (std::vector<std::string>{"2026-01-31 07:05  one", "2026-01-31 07:05  two"}));
}

TEST_F(EngineObject, StartupAfterAGapInRunning) {
    Date start = at(2026, 3, 2, 9, 0);
    struct Case {
        // Seconds between the last tick and the start; empty when there has never been a tick.
        std::optional<double> lastTickAgo;
        bool adminOpen;
        std::string line;
        bool stoppedWhileOpen;
    };
    // The limit lies between 180 s, which is no gap, and 181 s, which is. A started minute counts
    // in full, so 181 s reads as 4 min, while the extra 0.9 s after two hours adds nothing.
    const Case cases[] = {
        {std::nullopt, false, "quindled started", false},
        {180, false, "quindled started", false},
        {180, true, "quindled started", false},
        {181, false, "Quindle started after 4 min without running", false},
        {7200.9, false, "Quindle started after 2 hours without running", false},
        {181, true, "Quindle was not running for 4 min during an admin window", true},
        // A last tick in the future (the clock went back) is not a gap.
        {-3600, false, "quindled started", false},
    };
    for (const Case& c : cases) {
        state = State{};
        if (c.lastTickAgo) state.lastTick = start - *c.lastTickAgo;
        state.adminOpen = c.adminOpen;
        fake.logLines.clear();
        Engine& e = remake();
        e.noteStartup(start, false);
        EXPECT_EQ(e.now, start);
        EXPECT_EQ(fake.logLines, std::vector<std::string>{"2026-03-02 09:00  " + c.line});
        EXPECT_EQ(e.stoppedWhileOpen, c.stoppedWhileOpen) << c.line;
    }
    // Startup only writes to the log in these cases; even the gap during an admin window sends no
    // notification and no beat.
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(EngineObject, StateLostDuringAnAdminWindowLocksAdmin) {
    // The temporary account still being there is what gives the open window away, since the state
    // that recorded it is gone.
    fake.accountSet = {"ann", "guardian", "quindle-admin"};
    state.lockReasons = {"old reason"};
    Engine& e = engine();
    Date start = at(2026, 3, 2, 9, 0);
    // The second argument says that the saved state was missing. The same call with false, in the
    // test above, judges by the last tick instead.
    e.noteStartup(start, true);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "deleteTempAdmin quindle-admin 0",
                              "notify Admin is locked for 7 days because Quindle's records were deleted while admin was on.",
                              "beat /fail"}));
    // 7 days of 86400 s are 604800 s, counted from the start time passed in. The new reason below
    // replaces the old one rather than joining it.
    EXPECT_EQ(e.state.lockedUntil, start + 604800.0);
    EXPECT_EQ(e.state.lockReasons,
              std::vector<std::string>{"Quindle's state was deleted while an admin window was open"});
    EXPECT_EQ(fake.logLines, std::vector<std::string>{
                                 "2026-03-02 09:00  VIOLATION: Quindle's state was deleted while an admin window "
                                 "was open; admin locked for 7 days"});

    // The same missing file without a left-over account is no finding.
    fake.calls.clear();
    fake.logLines.clear();
    fake.accountSet = {"ann"};
    state = State{};
    remake().noteStartup(start, true);
    EXPECT_EQ(fake.logLines, std::vector<std::string>{"2026-03-02 09:00  quindled started"});
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(engine().state.lockedUntil);
}

TEST_F(EngineObject, AGivenCalendarKeepsItsZone) {
    Engine& e = engine();
    // The fixture's engine is given a calendar, which leaves `currentZone` empty, and `followZone`
    // then has nothing to compare with and changes nothing.
    EXPECT_FALSE(e.currentZone);
    e.followZone();
    EXPECT_EQ(e.calendar.zoneID(), "Europe/London");
    EXPECT_TRUE(fake.logLines.empty());
}

TEST_F(EngineObject, FollowsTheSystemZoneAndLogsTheChangeOnce) {
    Engine e(settings, state, fake);  // no calendar: follows the system (tests run in Europe/London)
    ASSERT_TRUE(e.currentZone);
    EXPECT_EQ(e.calendar.zoneID(), "Europe/London");
    std::string systemZone = "Europe/London";
    // Replaces the reader with one that returns a local variable, so the zone can change in
    // mid-test without touching the process environment.
    e.currentZone = [&] { return systemZone; };
    // A fixed instant rather than a wall-clock time: the same moment must read 02:05 in New York,
    // five hours behind UTC in January.
    e.now = Date::since1970(1769843100);  // 2026-01-31 07:05 UTC
    e.followZone();
    EXPECT_TRUE(fake.logLines.empty());

    systemZone = "America/New_York";
    // Called twice on purpose: the first call takes over the new zone, so the second finds no
    // difference and adds no line.
    e.followZone();
    e.followZone();
    EXPECT_EQ(fake.logLines,
              std::vector<std::string>{"2026-01-31 02:05  the time zone is now America/New_York, was Europe/London"});
    EXPECT_EQ(e.hhmm(e.now), "02:05");
    EXPECT_EQ(e.moment(e.now).day, "2026-01-31");
}

TEST(EngineZone, SystemZoneIsReadAfresh) {
    const char* old = std::getenv("TZ");
    // Copied before `setenv`, which may invalidate the pointer that `getenv` returned.
    std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    std::string seen = Engine::systemZone();
    if (old) {
        setenv("TZ", saved.c_str(), 1);
        EXPECT_EQ(Engine::systemZone(), saved);
    } else {
        // Removes the variable again instead of leaving it empty, because an empty TZ is not the
        // same as none.
        unsetenv("TZ");
    }
    EXPECT_EQ(seen, "America/New_York");
}
