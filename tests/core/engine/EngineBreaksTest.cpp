// Breaks at run time: time away credited from the display, idle time and presence reports, the
// warning, the forced lock, grace periods and relocks, and the status line. The steps are driven
// as the periodic step drives them: every 5 s, with the previous step's time as `lastTick`.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

struct Breaks : test::EngineFixture {
    Date t;  ///< the time of the last step

    Breaks() {
        settings = Settings::defaults("alice");
        settings.breaks.enabled = true;  // 15 min in 2 hours, warn 5 min, idle 3 min, grace 3, 2, 1 min
        t = at(2026, 3, 4, 9, 0);
    }

    /// One break step at `when`, then the step's own bookkeeping of `lastTick`.
    void step(Date when) {
        Engine& e = engine();
        t = when;
        e.now = when;
        e.breaksTick(when, e.state.lastTick);
        e.state.lastTick = when;
    }
    /// Steps every 5 s after `t` up to and including `end`.
    void runUntil(Date end) {
        while (t + 5.0 <= end) step(t + 5.0);
    }
    void report(int64_t idle, bool locked, Date when, std::optional<std::string> front = std::nullopt) {
        engine().reportPresence(idle, locked, front, when);
    }
    State& st() { return engine().state; }
    std::string status() { return engine().breaksStatus(t).value_or("(none)"); }
    int64_t credit() { return BreakLedger::credit(st().breakIntervals, t, settings.breaks.window); }
    /// Log lines that begin, after the stamp, with `prefix`.
    std::vector<std::string> logged(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const auto& line : fake.logLines)
            if (line.size() > 18 && line.compare(18, prefix.size(), prefix) == 0) out.push_back(line);
        return out;
    }
    std::vector<std::string> eventsText() const {
        std::vector<std::string> out;
        for (const auto& ev : fake.eventLog)
            out.push_back(std::string(toString(ev.kind)) + " " + local(ev.time) + " " +
                          std::to_string(ev.minutes.value_or(-1)) + (ev.set || ev.note ? " +extra" : ""));
        return out;
    }
};

// A working morning: the full break credited when breaks came on runs out of the window, the
// warning, the last-minute notice, the lock, three early returns with shrinking grace periods, a
// lock during the last grace period, a return with the grace spent, and the break's end.
TEST_F(Breaks, SimulatedMorningFromWarningToBreakOver) {
    step(t);
    EXPECT_EQ(fake.logLines, std::vector<std::string>{"2026-03-04 09:00  breaks on: starting with a full break credited"});
    EXPECT_EQ(status(), "Breaks: 15 min of 15 min away in the last 2 hours. Next break: 15 min away by 10:46.");

    // Working without pause: the credit falls below 15 min less the 1 min slack just after 10:46.
    runUntil(at(2026, 3, 4, 10, 46, 0));
    EXPECT_TRUE(fake.notifications.empty());
    EXPECT_FALSE(st().breakGraceAt);
    step(at(2026, 3, 4, 10, 46, 5));
    EXPECT_EQ(local(st().breakGraceAt), "2026-03-04 10:46");
    EXPECT_EQ(fake.logLines.back(),
              "2026-03-04 10:46  break due: 15 min owed, locking in 5 min; display on, idle 0 s (threshold 180), "
              "no presence report, credit 14 min of 15 min in 2 hours, recent away: 08:45-09:00");
    EXPECT_EQ(status(), "Breaks: 14 min of 15 min away in the last 2 hours. Next break: 15 min away by 10:46.");

    runUntil(at(2026, 3, 4, 10, 51, 0));
    EXPECT_TRUE(st().breakWarned);
    EXPECT_TRUE(fake.callsStartingWith("sleepDisplay").empty());
    step(at(2026, 3, 4, 10, 51, 5));
    EXPECT_TRUE(st().breakEnforcing);
    EXPECT_FALSE(fake.awake);
    EXPECT_EQ(fake.logLines.back(),
              "2026-03-04 10:51  break forced: 15 min owed; display on, idle 0 s (threshold 180), "
              "no presence report, credit 9 min of 15 min in 2 hours, recent away: 08:50-09:00");

    // Back 15 s after the lock, typing: the first grace period.
    runUntil(at(2026, 3, 4, 10, 51, 15));
    fake.awake = true;
    report(3, false, at(2026, 3, 4, 10, 51, 20), "com.apple.Safari");
    step(at(2026, 3, 4, 10, 51, 20));
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:51  break: back 15 s after the lock; 3 min to finish up, 2 more grace after this");
    EXPECT_EQ(local(st().breakGraceUntil), "2026-03-04 10:54");
    runUntil(at(2026, 3, 4, 10, 52, 0));
    EXPECT_EQ(status(), "Break in progress, 7 min to go. Your screen locks again at 10:54.");

    // Still at the keyboard when it runs out: locked again, with the break still owed.
    runUntil(at(2026, 3, 4, 10, 54, 15));
    EXPECT_EQ(fake.callsStartingWith("sleepDisplay").size(), 1u);
    step(at(2026, 3, 4, 10, 54, 20));
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:54  break: screen locked again (grace over); 10 min still to take");
    EXPECT_EQ(status(), "Break in progress, 10 min to go. Your screen stays locked until then.");

    // Back 20 s later: the second grace period, then locked again at its end.
    runUntil(at(2026, 3, 4, 10, 54, 35));
    fake.awake = true;
    step(at(2026, 3, 4, 10, 54, 40));
    runUntil(at(2026, 3, 4, 10, 56, 40));
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:56  break: screen locked again (grace over); 12 min still to take");

    // The third and last grace period, cut short by locking the screen; coming back then finds
    // every grace period used.
    runUntil(at(2026, 3, 4, 10, 56, 55));
    fake.awake = true;
    step(at(2026, 3, 4, 10, 57, 0));
    runUntil(at(2026, 3, 4, 10, 57, 25));
    report(0, true, at(2026, 3, 4, 10, 57, 30), "-");
    step(at(2026, 3, 4, 10, 57, 30));
    EXPECT_FALSE(st().breakGraceUntil);
    EXPECT_EQ(local(st().breakLockedAt), "2026-03-04 10:57");
    runUntil(at(2026, 3, 4, 10, 57, 45));
    report(1, false, at(2026, 3, 4, 10, 57, 50), "com.apple.Safari");
    step(at(2026, 3, 4, 10, 57, 50));
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:57  break: screen locked again (grace spent); 12 min still to take");
    EXPECT_EQ(st().frontmost, "com.apple.safari");

    // Away for good now: the break ends once 15 min lie in the window, not a step earlier.
    runUntil(at(2026, 3, 4, 11, 11, 40));
    EXPECT_TRUE(st().breakEnforcing);
    step(at(2026, 3, 4, 11, 11, 45));
    EXPECT_FALSE(st().breakEnforcing);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 11:11  break over (20 min locked)");
    EXPECT_EQ(status(), "Breaks: 15 min of 15 min away in the last 2 hours. Next break: 15 min away by 12:57.");
    EXPECT_FALSE(st().breakForcedAt || st().breakLockedAt || st().breakReturns || st().breakGraceUntil || st().breakGraceAt);
    EXPECT_FALSE(st().breakWarned);

    EXPECT_EQ(fake.notifications, (std::vector<std::string>{
        "Time for a 15 min break. Your screen locks in 5 min unless you lock it first.",
        "Your screen locks in 1 min for a 15 min break.",
        "Your screen is locked for a 15 min break. It stays locked until the break is over.",
        "Back already? You have 3 min to finish up, then your screen locks again. 2 more grace periods after this.",
        "Time's up. Your screen is locked for the rest of the break, 10 min.",
        "Back already? You have 2 min to finish up, then your screen locks again. 1 more grace period after this.",
        "Time's up. Your screen is locked for the rest of the break, 12 min.",
        "Back already? You have 1 min to finish up, then your screen locks again. This is your last grace period.",
        "Break over. Thanks for taking it.",
    }));
    EXPECT_EQ(fake.callsStartingWith("sleepDisplay").size(), 4u);
    EXPECT_EQ(logged("break: back"), (std::vector<std::string>{
        "2026-03-04 10:51  break: back 15 s after the lock; 3 min to finish up, 2 more grace after this",
        "2026-03-04 10:54  break: back 20 s after the lock; 2 min to finish up, 1 more grace after this",
        "2026-03-04 10:57  break: back 20 s after the lock; 1 min to finish up, 0 more grace after this",
    }));
    EXPECT_EQ(eventsText(), (std::vector<std::string>{
        "breakWarned 2026-03-04 10:46 15",
        "breakForced 2026-03-04 10:51 15",
        "breakEnded 2026-03-04 11:11 20",
    }));
    EXPECT_EQ(fake.eventLog.back().time, at(2026, 3, 4, 11, 11, 45));
}

TEST_F(Breaks, GapsBetweenStepsCountAsAwayEvenWithBreaksOff) {
    settings.breaks.enabled = false;
    step(t);
    step(t + 15.0);  // an ordinary late step
    EXPECT_TRUE(st().breakIntervals.empty());
    Date before = t;
    step(t + 20.0);  // the Mac slept
    EXPECT_EQ(st().breakIntervals, (std::vector<Interval>{{before, t}}));
    EXPECT_FALSE(st().breaksWereOn);
    EXPECT_TRUE(fake.logLines.empty());

    // A daemon restart: the new engine takes the persisted state, and the outage is time away.
    state = st();
    state.breakIntervals.clear();
    remake();
    step(t + 600.0);
    EXPECT_EQ(st().breakIntervals, (std::vector<Interval>{{t - 600.0, t}}));
}

TEST_F(Breaks, TurningOnCreditsAFullBreakAndTurningOffStopsEnforcementSilently) {
    step(t);
    EXPECT_EQ(st().breakIntervals, (std::vector<Interval>{{t - 900.0, t}}));
    EXPECT_EQ(credit(), 900);

    // Turned off in the middle of a forced break: no event, no notification, no lock.
    st().breakEnforcing = true;
    st().breakForcedAt = t;
    engine().changeSettings().breaks.enabled = false;
    step(t + 5.0);
    EXPECT_FALSE(st().breakEnforcing);
    EXPECT_FALSE(st().breaksWereOn);
    EXPECT_TRUE(fake.notifications.empty());
    EXPECT_TRUE(fake.eventLog.empty());
    EXPECT_EQ(status(), "(none)");

    // On again: another full break, ending now.
    engine().changeSettings().breaks.enabled = true;
    st().breakIntervals.clear();
    step(t + 5.0);
    EXPECT_EQ(logged("breaks on").size(), 2u);
    EXPECT_EQ(credit(), 900);
    EXPECT_TRUE(fake.notifications.empty());
}

TEST_F(Breaks, WhatCountsAsAwayAtOneStep) {
    struct Case {
        const char* what;
        bool awake;
        int64_t systemIdle;
        std::optional<int64_t> reportAge;  ///< seconds before the step; absent: no report
        bool reportLocked;
        double away;  ///< seconds credited by the step
    };
    const std::vector<Case> cases = {
        {"working", true, 0, std::nullopt, false, 0},
        {"display asleep", false, 0, std::nullopt, false, 5},
        {"fresh report: screen locked", true, 0, 10, true, 5},
        {"stale report's lock flag", true, 0, 45, true, 0},
        {"idle just under the threshold", true, 179, std::nullopt, false, 0},
        {"idle at the threshold: the whole stretch", true, 180, std::nullopt, false, 180},
        {"fresh report raises the idle time", true, 0, 20, false, 200},  // reported 180 s idle 20 s ago
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state = State{};
        state.breaksWereOn = true;
        Date now = at(2026, 3, 4, 12, 0);
        state.lastTick = now - 5.0;
        if (c.reportAge) {
            state.humanIdle = 180;
            state.humanIdleAt = now - static_cast<double>(*c.reportAge);
            state.screenLocked = c.reportLocked;
            if (c.reportLocked) state.humanIdle = 0;
        }
        fake.awake = c.awake;
        fake.idle = c.systemIdle;
        remake();
        step(now);
        double total = 0;
        for (const auto& i : st().breakIntervals) total += i.end - i.start;
        EXPECT_EQ(total, c.away);
    }
}

TEST_F(Breaks, NoWarningWhileIdleAtTheThresholdOrAwayOrWithinTheSlack) {
    // 14 min 30 s credited: within the slack of 1 min, nothing is due.
    state.breaksWereOn = true;
    Date now = at(2026, 3, 4, 12, 0);
    state.breakIntervals = {{now - 3600.0, now - 3600.0 + 870.0}};
    step(now);
    EXPECT_TRUE(fake.notifications.empty());

    // Below the threshold but idle for 3 min: the idle stretch itself is credited, no warning.
    st().breakIntervals = {{now - 3600.0, now - 3600.0 + 600.0}};
    fake.idle = 180;
    step(now + 5.0);
    EXPECT_TRUE(fake.notifications.empty());
    EXPECT_FALSE(st().breakGraceAt);

    // Away with the display asleep: nothing either.
    fake.idle = 0;
    fake.awake = false;
    st().breakIntervals = {{now - 3600.0, now - 3600.0 + 600.0}};
    step(now + 10.0);
    EXPECT_TRUE(fake.notifications.empty());

    // Back at the keyboard: now it is due.
    fake.awake = true;
    step(now + 15.0);
    EXPECT_EQ(fake.notifications.size(), 1u);
}

TEST_F(Breaks, LockingDuringTheWarningAndStayingAwayIsNeverForced) {
    state.breaksWereOn = true;
    Date now = at(2026, 3, 4, 12, 0);
    state.breakIntervals = {{now - 3600.0, now - 3600.0 + 600.0}};  // 10 min credited
    step(now);
    ASSERT_EQ(fake.notifications.size(), 1u);
    runUntil(now + 25.0);
    report(0, true, now + 30.0);
    step(now + 30.0);
    // Keeps reporting the lock every 10 s; the step credits each 5 s.
    while (credit() < 900) {
        if (static_cast<int64_t>(t - now) % 10 == 0) report(0, true, t);
        step(t + 5.0);
    }
    EXPECT_FALSE(st().breakEnforcing);
    EXPECT_FALSE(st().breakGraceAt);
    EXPECT_EQ(fake.notifications.size(), 1u);  // only the warning: no lock, no "Break over"
    EXPECT_TRUE(fake.callsStartingWith("sleepDisplay").empty());
    EXPECT_EQ(eventsText(), std::vector<std::string>{"breakWarned 2026-03-04 12:00 5"});
}

TEST_F(Breaks, ComingBackTooEarlyDuringTheWarningIsLockedAtItsEnd) {
    state.breaksWereOn = true;
    Date now = at(2026, 3, 4, 12, 0);
    state.breakIntervals = {{now - 3600.0, now - 3600.0 + 600.0}};
    settings.breaks.warn = 120;
    step(now);
    fake.awake = false;  // away for a minute, which is not enough
    step(now + 60.0);
    step(now + 125.0);   // the warning ran out while away: still nothing
    EXPECT_FALSE(st().breakEnforcing);
    // The one-minute notice went out at no step: the only present steps were before and after.
    fake.awake = true;
    step(now + 130.0);
    EXPECT_TRUE(st().breakEnforcing);
    EXPECT_EQ(fake.notifications.back(), "Your screen is locked for a 3 min break. It stays locked until the break is over.");
    EXPECT_EQ(fake.notifications.size(), 2u);
}

TEST_F(Breaks, TheLastMinuteNoticeGoesOutOnceAndIsSkippedWhenTheLockComesFirst) {
    state.breaksWereOn = true;
    Date now = at(2026, 3, 4, 12, 0);
    state.breakIntervals = {{now - 3600.0, now - 3600.0 + 600.0}};
    step(now);
    runUntil(now + 235.0);
    EXPECT_EQ(fake.notifications.size(), 1u);
    runUntil(now + 290.0);
    EXPECT_EQ(fake.notifications, (std::vector<std::string>{
        "Time for a 5 min break. Your screen locks in 5 min unless you lock it first.",
        "Your screen locks in 1 min for a 5 min break.",
    }));

    // A warning shorter than the step: locked with no notice first.
    fake.notifications.clear();
    settings.breaks.warn = 5;
    state.breakIntervals = {{now - 3600.0, now - 3600.0 + 600.0}};
    state.lastTick.reset();
    remake();
    step(now);
    step(now + 5.0);
    ASSERT_EQ(fake.notifications.size(), 2u);
    EXPECT_EQ(fake.notifications[1], "Your screen is locked for a 5 min break. It stays locked until the break is over.");
}

/// A forced break in progress, locked at `lockedAt`, with a ledger far short of the break.
struct Enforced : Breaks {
    Date lockedAt = at(2026, 3, 4, 12, 0);
    Enforced() {
        state.breaksWereOn = true;
        state.breakEnforcing = true;
        state.breakForcedAt = lockedAt;
        state.breakLockedAt = lockedAt;
        state.lastTick = lockedAt;
        t = lockedAt;
    }
};

TEST_F(Enforced, ReturnsLateOrWithoutGraceStepsAreLockedAgainWithoutANotification) {
    fake.awake = false;
    runUntil(lockedAt + 35.0);
    fake.awake = true;
    step(lockedAt + 40.0);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 12:00  break: screen locked again (back after 40 s); 15 min still to take");
    EXPECT_TRUE(fake.notifications.empty());
    EXPECT_EQ(*st().breakLockedAt, lockedAt + 40.0);

    settings.breaks.grace = {};
    state = st();
    fake.calls.clear();
    fake.awake = true;
    remake();
    step(lockedAt + 45.0);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 12:00  break: screen locked again (grace spent); 15 min still to take");
    EXPECT_EQ(fake.calls, std::vector<std::string>{"sleepDisplay"});
}

TEST_F(Enforced, OnlySomeoneTypingAfterTheLockIsBack) {
    // Display woken, but the fresh report from before the lock says nothing about now.
    state.humanIdle = 0;
    state.humanIdleAt = lockedAt - 5.0;
    step(lockedAt + 10.0);
    EXPECT_TRUE(fake.calls.empty());
    // Idle for 30 s or more: the display is on but nobody is typing.
    fake.idle = 30;
    step(lockedAt + 50.0);
    EXPECT_TRUE(fake.calls.empty());
    // A report after the lock: back (too late for grace).
    fake.idle = 0;
    report(2, false, lockedAt + 54.0);
    step(lockedAt + 55.0);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"sleepDisplay"});
}

TEST_F(Enforced, AGracePeriodEndsQuietlyForSomeoneWhoWalkedAway) {
    fake.awake = false;
    step(lockedAt + 5.0);
    fake.awake = true;
    step(lockedAt + 10.0);  // back at once
    ASSERT_EQ(local(st().breakGraceUntil), "2026-03-04 12:03");
    // Walked off without locking: the display stays on and idle climbs; no lock at the grace's
    // end, and the idle stretch is credited once it reaches the threshold.
    fake.idle = 60;
    runUntil(lockedAt + 190.0);
    EXPECT_EQ(fake.callsStartingWith("sleepDisplay").size(), 0u);
    EXPECT_TRUE(st().breakGraceUntil);
    fake.idle = 200;
    step(lockedAt + 195.0);
    EXPECT_EQ(fake.callsStartingWith("sleepDisplay").size(), 0u);
    EXPECT_EQ(credit(), 200);
    // The display sleeps: the grace period ends and the lock clock starts again from here.
    fake.awake = false;
    step(lockedAt + 200.0);
    EXPECT_FALSE(st().breakGraceUntil);
    EXPECT_EQ(*st().breakLockedAt, lockedAt + 200.0);
    // Back 5 s after that: the second grace period.
    fake.awake = true;
    fake.idle = 0;
    step(lockedAt + 205.0);
    EXPECT_EQ(st().breakReturns, 2);
    EXPECT_EQ(fake.notifications.back(),
              "Back already? You have 2 min to finish up, then your screen locks again. 1 more grace period after this.");
}

TEST_F(Enforced, StatusWhileEnforcing) {
    state.breakIntervals = {{lockedAt - 300.0, lockedAt}};
    state.breakGraceUntil = lockedAt + 120.0;
    t = lockedAt + 60.0;
    EXPECT_EQ(status(), "Break in progress, 10 min to go. Your screen locks again at 12:02.");
    t = lockedAt + 120.0;  // the grace period's end has come
    EXPECT_EQ(status(), "Break in progress, 10 min to go. Your screen stays locked until then.");
    st().breakIntervals = {{lockedAt - 1000.0, lockedAt}};
    EXPECT_EQ(status(), "Break in progress, 0 min to go. Your screen stays locked until then.");
}

TEST_F(Breaks, StatusLineOmitsTheNextBreakWhenNoneFallsDueWithinTheWindow) {
    Date now = at(2026, 3, 4, 12, 0);
    t = now;
    state.breakIntervals = {{now - 1200.0, now}};
    EXPECT_EQ(status(), "Breaks: 20 min of 15 min away in the last 2 hours. Next break: 15 min away by 13:46.");
    // Time away recorded ahead of the clock (it was set back) keeps the credit up for a whole
    // window: nothing falls due.
    settings.breaks.window = 1800;
    settings.breaks.required = 300;
    state.breakIntervals = {{now - 1800.0, now + 1800.0}};
    remake();
    EXPECT_EQ(status(), "Breaks: 30 min of 5 min away in the last 30 min.");
    // Short already: due now.
    state.breakIntervals = {};
    remake();
    EXPECT_EQ(status(), "Breaks: 0 min of 5 min away in the last 30 min. Next break: 5 min away by 12:00.");
    // And the status text carries the line after an empty line.
    std::string whole = engine().status(now);
    EXPECT_NE(whole.find("\n\nBreaks: 0 min of 5 min away in the last 30 min. Next break: 5 min away by 12:00."), std::string::npos);
    settings.breaks.enabled = false;
    remake();
    EXPECT_EQ(engine().status(now).find("Break"), std::string::npos);
}

TEST_F(Breaks, PresenceReports) {
    Date now = at(2026, 3, 4, 12, 0);
    report(-5, true, now, "Com.Apple.Safari");
    EXPECT_EQ(st().humanIdle, 0);
    EXPECT_EQ(st().humanIdleAt, now);
    EXPECT_TRUE(st().screenLocked);
    EXPECT_EQ(st().frontmost, "com.apple.safari");
    EXPECT_EQ(st().frontmostAt, now);
    for (std::optional<std::string> none : {std::optional<std::string>{}, std::optional<std::string>{""}, std::optional<std::string>{"-"}}) {
        report(12, false, now + 10.0, none);
        EXPECT_EQ(st().humanIdle, 12);
        EXPECT_FALSE(st().screenLocked);
        EXPECT_EQ(st().frontmost, "com.apple.safari");
        EXPECT_EQ(st().frontmostAt, now);
    }
}

TEST_F(Breaks, EffectiveIdle) {
    Date now = at(2026, 3, 4, 12, 0);
    Engine& e = engine();
    fake.idle = std::nullopt;
    EXPECT_EQ(e.effectiveIdle(now), 0);
    fake.idle = 40;
    EXPECT_EQ(e.effectiveIdle(now), 40);
    e.reportPresence(100, false, std::nullopt, now - 10.5);
    EXPECT_EQ(e.effectiveIdle(now), 110);  // the report's age in whole seconds
    e.reportPresence(0, false, std::nullopt, now - 1.0);
    EXPECT_EQ(e.effectiveIdle(now), 40);   // never lowers the system's figure
    e.reportPresence(500, false, std::nullopt, now - 45.0);
    EXPECT_EQ(e.effectiveIdle(now), 40);   // too old to count
    e.reportPresence(INT64_MAX, false, std::nullopt, now - 5.0);
    EXPECT_EQ(e.effectiveIdle(now), INT64_MAX);
}

TEST_F(Breaks, DeskFactors) {
    Engine& e = engine();
    Date now = at(2026, 3, 4, 12, 0);
    e.now = now;
    EXPECT_EQ(e.deskFactors(true, 7, 0),
              "display on, idle 7 s (threshold 180), no presence report, credit 0 min of 15 min in 2 hours, recent away: none");
    e.state.breakIntervals = {{now - 7000.0, now - 6900.0}, {now - 3600.0, now - 3000.0}, {now - 1800.0, now - 1750.0},
                              {now - 65.0, now - 5.0}};
    e.reportPresence(12, true, std::nullopt, now - 44.0);
    EXPECT_EQ(e.deskFactors(false, 12, 710),
              "display off, idle 12 s (threshold 180), human idle 12 s, screen locked, credit 12 min of 15 min in 2 hours, "
              "recent away: 11:00-11:10 11:30-11:30 11:58-11:59");
    e.now = now + 1.0;
    EXPECT_EQ(e.deskFactors(true, 0, 60),
              "display on, idle 0 s (threshold 180), no recent presence report, credit 1 min of 15 min in 2 hours, "
              "recent away: 11:00-11:10 11:30-11:30 11:58-11:59");
}

}  // namespace
}  // namespace quindle
