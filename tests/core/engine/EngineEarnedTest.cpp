// Earned time: which focus sessions count and what they earn, and the exchange of the pool's
// unsent amounts with the member account.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Pool = State::EarnedPool;

// settle() puts a session into the pool by hand and closes it, so no focus command or step is
// involved; a test that needs other rules changes them in settings before it calls settle().
struct Earned : test::EngineFixture {
    Earned() {
        // 25 min of focus earns 5 min; sessions count from 15 min, up to 1 hour; 2 hours a day.
        settings.earned.focusFor = 1500;
        // Together with focusFor this is one second earned for every five of focus: 3600 s x 300 /
        // 1500 = 720 s.
        settings.earned.earns = 300;
        settings.earned.sessionMin = 900;
        settings.earned.sessionMax = 3600;
        settings.earned.cap = 7200;
    }
    Date ten = at(2026, 3, 4, 10, 0);

    /// Rolls the pool to `start`'s day and settles a session from `start` to `end`.
    Pool settle(Date start, Date end) {
        auto& e = engine();
        e.now = end;
        // The roll has to come first: the pool is an optional that can still be empty, and
        // focusStart is written through it.
        e.rollEarned(start);
        e.state.earnedPool->focusStart = start;
        e.settleFocus(end);
        return *e.state.earnedPool;
    }
    std::string lastLog() const {
        const std::string& line = fake.logLines.back();
        return line.substr(line.find("  ") + 2);
    }
};

TEST_F(Earned, ATwoHourSessionIsCreditedForTheLongestSessionOnly) {
    Pool pool = settle(ten, ten + 7200.0);
    // The 7200 s are cut to sessionMax: 3600 x 300 / 1500 = 720 s, the 12 min of the event and the
    // notification.
    EXPECT_EQ(pool.earned, 720);
    EXPECT_EQ(pool.unsentEarn, 720);
    EXPECT_EQ(pool.sessionsToday, 1);
    // Only the credit is cut; the session's end stays the real one, two hours after it began, and
    // a gap is measured from there.
    EXPECT_EQ(pool.lastSessionEnd, ten + 7200.0);
    EXPECT_FALSE(pool.focusStart);
    ASSERT_EQ(fake.eventLog.size(), 1u);
    const Event& ev = fake.eventLog[0];
    EXPECT_EQ(ev.kind, Event::Kind::earned);
    EXPECT_EQ(ev.time, ten + 7200.0);
    EXPECT_FALSE(ev.set);
    EXPECT_EQ(ev.minutes, 12);
    EXPECT_EQ(ev.note, "1 hour of focus");
    EXPECT_EQ(lastLog(), "focus session counted: 1 hour earned 12 min");
    EXPECT_EQ(fake.notifications, (std::vector<std::string>{"Focus session counted. You earned 12 min and have 12 min to spend."}));
}

TEST_F(Earned, TheDefaultRulesEarnOneMinuteForEveryFiveOfFocus) {
    settings.earned = EarnedSettings{};
    EXPECT_EQ(settle(ten, ten + 7200.0).earned, 1440);
}

TEST_F(Earned, ThePoolStopsAtTheCapButTheSessionStillCounts) {
    state.earnedPool = Pool{};
    // The key is the day of the session, so the roll inside settle() keeps these amounts instead
    // of starting an empty pool.
    state.earnedPool->periodKey = "2026-03-04";
    state.earnedPool->earned = 7000;
    state.earnedPool->spent = 6500;
    Pool pool = settle(ten, ten + 3600.0);
    // An hour would earn 720 s, but 7000 leaves room for 200. The texts round up: 200 s is told as
    // 4 min, and the 7200 - 6500 = 700 s left as 12 min.
    EXPECT_EQ(pool.earned, 7200);
    EXPECT_EQ(fake.notifications.back(), "Focus session counted. You earned 4 min and have 12 min to spend.");

    fake.eventLog.clear();
    pool = settle(ten + 3900.0, ten + 7500.0);
    EXPECT_EQ(pool.earned, 7200);
    EXPECT_EQ(pool.unsentEarn, 200);
    EXPECT_EQ(pool.sessionsToday, 2);
    EXPECT_EQ(pool.lastSessionEnd, ten + 7500.0);
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0].minutes, 0);
    EXPECT_EQ(fake.notifications.back(), "Focus session counted, but you've already earned this day's 2 hours.");
}

TEST_F(Earned, SessionsThatDoNotCountAreOnlyLogged) {
    struct Case {
        const char* what;
        void (*rules)(EarnedSettings&);
        double startHour;  ///< hours after 10:00
        double seconds;
        std::string log;   ///< empty: the session counts
    };
    // 899 s is a second under the minimum, yet its text says 15 min because lengths are rounded up
    // there. With perDay at 0 even the first session is one too many.
    const std::vector<Case> cases = {
        {"shortest", [](EarnedSettings&) {}, 0, 900, ""},
        {"a second short", [](EarnedSettings&) {}, 0, 899, "focus session of 15 min earned nothing: under 15 min"},
        {"begun before the hours", [](EarnedSettings&) {}, -4.25, 3600,  // 05:45 to 06:45
         "focus session of 1 hour earned nothing: begun outside the hours when sessions count"},
        {"no counted sessions a day", [](EarnedSettings& r) { r.perDay = 0; }, 0, 1800,
         "focus session of 30 min earned nothing: the day's 0 counted sessions are used"},
        {"no hours at all", [](EarnedSettings& r) { r.week = Week::fromDays(std::vector<std::vector<TimeRange>>(7)); },
         0, 1800, "focus session of 30 min earned nothing: begun outside the hours when sessions count"},
    };
    for (const Case& c : cases) {
        // Settings and engine are both made afresh, so neither a changed rule nor a counted
        // session reaches the next case. The defaults replace the fixture's values, so sessionMin
        // is set again.
        settings = Settings::defaults("ann");
        settings.earned.sessionMin = 900;
        c.rules(settings.earned);
        remake();
        fake.logLines.clear();
        fake.eventLog.clear();
        fake.notifications.clear();
        const Date start = ten + c.startHour * 3600.0;
        Pool pool = settle(start, start + c.seconds);
        // The start is cleared for refused sessions too, so the same session cannot be settled a
        // second time.
        EXPECT_FALSE(pool.focusStart) << c.what;
        if (c.log.empty()) {
            EXPECT_EQ(pool.sessionsToday, 1) << c.what;
            EXPECT_EQ(fake.eventLog.size(), 1u) << c.what;
            continue;
        }
        EXPECT_EQ(lastLog(), c.log) << c.what;
        EXPECT_EQ(pool.sessionsToday, 0) << c.what;
        EXPECT_EQ(pool.earned, 0) << c.what;
        // With no end kept, a refused session does not hold back the next one through the gap.
        EXPECT_FALSE(pool.lastSessionEnd) << c.what;
        EXPECT_TRUE(fake.eventLog.empty()) << c.what;
        EXPECT_TRUE(fake.notifications.empty()) << c.what;
    }
}

TEST_F(Earned, TheGapRunsFromTheLastSessionsEndToThisOnesStart) {
    settings.earned.gap = 600;
    settle(ten, ten + 1800.0);
    // Begun 599 s after the last one ended.
    Pool pool = settle(ten + 2399.0, ten + 4200.0);
    EXPECT_EQ(lastLog(), "focus session of 31 min earned nothing: within 10 min of the last");
    EXPECT_EQ(pool.sessionsToday, 1);
    // Exactly 600 s is enough. The refused session ended at ten + 4200; had it been kept as the
    // last one, this start would fall before its end.
    pool = settle(ten + 2400.0, ten + 4200.0);
    EXPECT_EQ(pool.sessionsToday, 2);
}

TEST_F(Earned, AFocusForOfZeroCountsAsOne) {
    settings.earned.focusFor = 0;
    settings.earned.earns = 1;
    settings.earned.cap = 100000;
    // The rate divides by focusFor, so 0 is taken as 1: 1000 s x 1 / 1 = 1000 s.
    EXPECT_EQ(settle(ten, ten + 1000.0).earned, 1000);
}

TEST_F(Earned, SettlingWithoutASessionChangesNothing) {
    auto& e = engine();
    e.settleFocus(ten);
    EXPECT_FALSE(e.state.earnedPool);
    e.rollEarned(ten);
    const Pool before = *e.state.earnedPool;
    e.settleFocus(ten);
    EXPECT_EQ(*e.state.earnedPool, before);
    EXPECT_TRUE(fake.logLines.empty());
    EXPECT_TRUE(fake.eventLog.empty());
}

TEST_F(Earned, UnsentAmountsAreToldToTheAccountAndAcknowledged) {
    auto& e = engine();
    EXPECT_FALSE(e.earnedToSend());
    e.state.earnedPool = Pool{};
    e.state.earnedPool->unsentEarn = 300;
    EXPECT_FALSE(e.earnedToSend()) << "a pool without a period key has nothing to tell";

    e.rollEarned(ten);
    const std::string key = e.state.earnedPool->periodKey;
    // The 300 put into the pool without a key did not survive the roll, so it is set again below.
    EXPECT_FALSE(e.earnedToSend());
    e.state.earnedPool->unsentEarn = 300;
    e.state.earnedPool->unsentSpend = -60;  // spending handed back counts too
    EXPECT_EQ(e.earnedToSend(), (Engine::EarnedUnsent{key, 300, -60}));

    // Another period's acknowledgement is ignored.
    e.earnedSent("2026-03-03", 300, -60);
    EXPECT_EQ(e.state.earnedPool->unsentEarn, 300);

    // More earned time acknowledged than was unsent leaves none; more spent leaves a negative amount.
    e.state.earnedPool->unsentSpend = 100;
    // Earned: 300 - 400 is held at nothing. Spent: 100 - 160 = -60 is kept, as a negative amount
    // is spending handed back and has to be told in turn.
    e.earnedSent(key, 400, 160);
    EXPECT_FALSE(e.state.earnedPool->unsentEarn);
    EXPECT_EQ(e.state.earnedPool->unsentSpend, -60);
    e.earnedSent(key, 0, -60);
    EXPECT_FALSE(e.state.earnedPool->unsentSpend);
    EXPECT_FALSE(e.earnedToSend());

    // Time earned while the amounts were on their way stays unsent.
    e.state.earnedPool->unsentEarn = 500;
    e.earnedSent(key, 300, 0);
    EXPECT_EQ(e.state.earnedPool->unsentEarn, 200);
}

TEST_F(Earned, TheAccountsPoolIsTakenWithWhatThisMacHasNotToldIt) {
    auto& e = engine();
    e.rollEarned(ten);
    const std::string key = e.state.earnedPool->periodKey;
    e.state.earnedPool->earned = 50;
    e.state.earnedPool->unsentEarn = 120;
    e.state.earnedPool->unsentSpend = 60;
    // The account's totals replace this Mac's, so the 50 is dropped, and the unsent amounts go on
    // top: 1000 + 120 = 1120 earned, 400 + 60 = 460 spent, 660 left.
    e.takeAccountPool(key, 1000, 400);
    EXPECT_EQ(e.state.earnedPool->earned, 1120);
    EXPECT_EQ(e.state.earnedPool->spent, 460);
    EXPECT_EQ(e.earnedLeft(), 660);

    // The day before, the day after and an empty key: an answer is taken only for the pool's own
    // period.
    for (const std::string other : {"2026-03-03", "2026-03-05", ""}) {
        e.takeAccountPool(other, 9000, 0);
        EXPECT_EQ(e.state.earnedPool->earned, 1120) << other;
    }
}

}  // namespace
}  // namespace quindle
