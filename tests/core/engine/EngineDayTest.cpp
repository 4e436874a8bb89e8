#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

using Counts = std::map<std::string, int64_t>;

struct DayRollOver : EngineFixture {
    DayRollOver() {
        SiteSet daily("daily", {"daily.example"}, 900, 2, 3600, 300, 0);
        daily.budget = 3600;
        SiteSet weekly("weekly", {"weekly.example"}, 900, 2, 3600, 300, 0);
        weekly.budget = 7200;
        weekly.budgetWeekly = true;
        SiteSet plain("plain", {"plain.example"}, 900, 2, 3600, 300, 0);
        settings.sets = {daily, weekly, plain};
    }

    /// Counters as if the day had been busy.
    void spend(Engine& e) {
        e.state.used = {{"daily", 2}, {"plain", 1}};
        e.state.totalUsed = 1800;
        e.state.adminUsed = 3;
        e.state.setBudgetUsed({{"daily", 600}, {"weekly", 1200}});
    }
};

}  // namespace

TEST_F(DayRollOver, ANewStateTakesThePresentKeys) {
    Engine& e = engine();
    e.rollDay(at(2026, 2, 4, 10, 0));  // a Wednesday
    EXPECT_EQ(e.state.day, "2026-02-04");
    EXPECT_EQ(e.state.budgetWeek, "2026-02-02");
    EXPECT_TRUE(e.state.used.empty());
    EXPECT_EQ(e.state.totalUsed, 0);
    EXPECT_EQ(e.state.adminUsed, 0);
    EXPECT_EQ(e.state.budgetUsed(), (Counts{{"daily", 0}, {"weekly", 0}}));
    ASSERT_TRUE(e.state.earnedPool);
    EXPECT_EQ(e.state.earnedPool->periodKey, "2026-02-04");
    EXPECT_EQ(e.state.earnedPool->sessionsDay, "2026-02-04");
    EXPECT_TRUE(fake.logLines.empty() && fake.calls.empty() && fake.eventLog.empty());

    // Within the same day and week nothing moves.
    State before = e.state;
    e.rollDay(at(2026, 2, 4, 23, 59, 59));
    EXPECT_EQ(e.state, before);
}

TEST_F(DayRollOver, MidnightStartsTheDayButNotTheWeek) {
    Engine& e = engine();
    e.rollDay(at(2026, 2, 4, 23, 59));
    spend(e);
    e.state.openSet = "plain";
    e.state.openEnd = at(2026, 2, 5, 0, 10);
    e.rollDay(at(2026, 2, 5, 0, 1));
    EXPECT_EQ(e.state.day, "2026-02-05");
    EXPECT_TRUE(e.state.used.empty());
    EXPECT_EQ(e.state.totalUsed, 0);
    EXPECT_EQ(e.state.adminUsed, 0);
    EXPECT_EQ(e.state.budgetUsed(), (Counts{{"daily", 0}, {"weekly", 1200}}));
    EXPECT_EQ(e.state.openSet, "plain");  // an access over midnight goes on

    // Sunday night into Monday: the week starts afresh too.
    e.rollDay(at(2026, 2, 8, 23, 59));
    spend(e);
    e.rollDay(at(2026, 2, 9, 0, 1));
    EXPECT_EQ(e.state.budgetWeek, "2026-02-09");
    EXPECT_EQ(e.state.budgetUsed(), (Counts{{"daily", 0}, {"weekly", 0}}));
}

TEST_F(DayRollOver, ClockOrZoneMovedBackKeepsTheDay) {
    // Counters only move forward: a day key that went back (the clock or the zone set back)
    // would otherwise start the present day's counts afresh.
    Engine& e = engine();
    e.rollDay(at(2026, 2, 5, 10, 0));
    spend(e);
    const State spent = e.state;
    e.rollDay(at(2026, 2, 4, 10, 0));
    EXPECT_EQ(e.state, spent);

    // 23:30 in London is already tomorrow in Tokyo. Without a count of the time that passed
    // (a Mac whose monotonic clock cannot be read) the key moving on is all there is to go by.
    Engine following(settings, e.state, fake);
    following.currentZone = [] { return std::string("Asia/Tokyo"); };
    following.calendar = Calendar("Europe/London");
    following.state.day = "2026-02-04";
    following.state.totalUsed = 900;
    Date late = at(2026, 2, 4, 23, 30);
    following.followZone();
    following.rollDay(late);
    EXPECT_EQ(following.state.day, "2026-02-05");
    EXPECT_EQ(following.state.totalUsed, 0);
}

TEST_F(DayRollOver, StaleEntriesKeepTheirValue) {
    Engine& e = engine();
    e.rollDay(at(2026, 2, 4, 10, 0));
    e.state.setBudgetUsed({{"daily", 600}, {"weekly", 1200}, {"gone", 99}});
    // The daily set loses its budget; another day of the same week comes.
    e.changeSettings().sets[0].budget.reset();
    e.rollDay(at(2026, 2, 5, 10, 0));
    EXPECT_EQ(e.state.budgetUsed(), (Counts{{"daily", 600}, {"weekly", 1200}, {"gone", 99}}));
    EXPECT_EQ(e.budgetLeft(e.settings.sets[0]), std::nullopt);
}

TEST_F(DayRollOver, DaylightSavingDaysAreOneDay) {
    for (const char* z : {"Europe/London", "America/New_York"}) {
        zone = z;
        Engine& e = remake();
        int day = zone == "Europe/London" ? 29 : 8;
        e.rollDay(at(2026, 3, day, 0, 30));
        spend(e);
        e.rollDay(at(2026, 3, day, 23, 30));
        EXPECT_EQ(e.state.totalUsed, 1800) << z;
        EXPECT_EQ(e.state.budgetWeek, zone == "Europe/London" ? "2026-03-23" : "2026-03-02") << z;
    }
}

TEST_F(DayRollOver, EarnedPoolFollowsItsPeriodAndDay) {
    settings.earned.period = EarnedSettings::Period::week;
    settings.earned.resetDay = 3;  // Wednesday
    Engine& e = engine();
    e.rollDay(at(2026, 2, 3, 10, 0));  // Tuesday: the period began last Wednesday
    State::EarnedPool& pool = *e.state.earnedPool;
    EXPECT_EQ(pool.periodKey, "2026-01-28");
    pool.earned = 600;
    pool.spent = 60;
    pool.unsentEarn = 300;
    pool.unsentSpend = -5;
    pool.sessionsToday = 2;
    pool.lastSessionEnd = at(2026, 2, 3, 9, 0);
    pool.focusStart = at(2026, 2, 3, 9, 30);

    State::EarnedPool kept = pool;
    e.rollEarned(at(2026, 2, 3, 22, 0));
    EXPECT_EQ(*e.state.earnedPool, kept);

    // Wednesday: a new period and a new day.
    e.rollDay(at(2026, 2, 4, 8, 0));
    const State::EarnedPool& next = *e.state.earnedPool;
    EXPECT_EQ(next.periodKey, "2026-02-04");
    EXPECT_EQ(next.earned, 0);
    EXPECT_EQ(next.spent, 0);
    EXPECT_FALSE(next.unsentEarn || next.unsentSpend);
    EXPECT_EQ(next.sessionsDay, "2026-02-04");
    EXPECT_EQ(next.sessionsToday, 0);
    EXPECT_EQ(next.lastSessionEnd, kept.lastSessionEnd);  // the session bookkeeping stays
    EXPECT_EQ(next.focusStart, kept.focusStart);

    // Thursday: same period, a new day only.
    e.state.earnedPool->earned = 120;
    e.state.earnedPool->sessionsToday = 1;
    e.rollDay(at(2026, 2, 5, 8, 0));
    EXPECT_EQ(e.state.earnedPool->earned, 120);
    EXPECT_EQ(e.state.earnedPool->sessionsToday, 0);
}

namespace {

/// The day roll on a Mac whose time is counted: `pass` lets time really pass, the zone is
/// followed from `zoneNow` as the system's would be.
struct CountedDay : DayRollOver {
    std::string zoneNow = "Europe/London";
    Date wall;

    Engine& start(Date when) {
        fake.uptimeNow = 1000;
        wall = when;
        Engine& e = remake();
        e.currentZone = [this] { return zoneNow; };
        e.tick(wall);
        return e;
    }
    void pass(double seconds) {
        wall += seconds;
        *fake.uptimeNow += seconds;
    }
};

}  // namespace

TEST_F(CountedDay, TheZoneRoundTripLeavesTheDaysCountsAsTheyWere) {
    // Sunday 14:00 in London is already Monday 04:00 in Kiritimati: a new day and a new week.
    Engine& e = start(at(2026, 2, 8, 14, 0));
    spend(e);
    e.state.earnedPool->sessionsToday = 2;
    const State spent = e.state;

    zoneNow = "Pacific/Kiritimati";
    e.tick(wall);
    EXPECT_EQ(e.calendar.zoneID(), "Pacific/Kiritimati");
    EXPECT_EQ(e.state.day, "2026-02-08");
    EXPECT_EQ(e.state.used, spent.used);
    EXPECT_EQ(e.state.totalUsed, 1800);
    EXPECT_EQ(e.state.adminUsed, 3);
    EXPECT_EQ(e.state.budgetUsed(), spent.budgetUsed());
    EXPECT_EQ(e.state.budgetWeek, "2026-02-02");
    EXPECT_EQ(e.state.earnedPool, spent.earnedPool);
    // A command rolls the day too, and holds it the same way.
    e.handle({"version"}, Requester::me, wall);
    EXPECT_EQ(e.state.totalUsed, 1800);

    zoneNow = "Europe/London";
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-08");
    EXPECT_EQ(e.state.used, spent.used);
    EXPECT_EQ(e.state.budgetUsed(), spent.budgetUsed());

    // Monday comes in London when the day has really passed.
    pass(10 * 3600.0 - 5);
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-08");
    pass(10);
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-09");
    EXPECT_TRUE(e.state.used.empty());
    EXPECT_EQ(e.state.budgetUsed(), (Counts{{"daily", 0}, {"weekly", 0}}));
    EXPECT_EQ(e.state.budgetWeek, "2026-02-09");
}

TEST_F(CountedDay, ADayThatReallyPassedStartsAfresh) {
    struct Case {
        const char* what;
        Date from;      ///< five seconds into the day
        double length;  ///< of the day, in seconds
    };
    const Case cases[] = {
        {"an ordinary day", at(2026, 2, 4, 0, 0, 5), 24 * 3600.0},
        {"the day the clocks go forward", at(2026, 3, 29, 0, 0, 5), 23 * 3600.0},
        {"the day the clocks go back", at(2026, 10, 25, 0, 0, 5), 25 * 3600.0},
    };
    for (const Case& c : cases) {
        Engine& e = start(c.from);
        const std::string first = e.state.day;
        spend(e);
        pass(c.length - 10);
        e.tick(wall);
        EXPECT_EQ(e.state.day, first) << c.what;
        EXPECT_EQ(e.state.totalUsed, 1800) << c.what;
        pass(10);
        e.tick(wall);
        EXPECT_NE(e.state.day, first) << c.what;
        EXPECT_EQ(e.state.totalUsed, 0) << c.what;
    }
}

TEST_F(CountedDay, AMacOffOvernightStartsTheNewDayAtOnce) {
    // The calendar goes on while the Mac is off, so the night counts for the day's end, though
    // it counts for no wait.
    Engine& e = start(at(2026, 2, 4, 9, 0));
    spend(e);
    pass(12 * 3600.0);
    e.tick(wall);
    wall = at(2026, 2, 5, 9, 0);
    fake.uptimeNow = 40;
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-05");
    EXPECT_EQ(e.state.totalUsed, 0);

    // A zone moved on and a restart a minute later: only the minute off counts.
    e.state.totalUsed = 600;
    zoneNow = "Pacific/Kiritimati";  // 09:05 in London is 23:05 there
    pass(300);
    e.tick(wall);
    wall += 60;
    fake.uptimeNow = 30;
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-05");
    EXPECT_EQ(e.state.totalUsed, 600);
}

TEST_F(CountedDay, TravellingEastTheDayStartsNoSoonerThanAtHome) {
    Engine& e = start(at(2026, 2, 4, 18, 0));
    spend(e);
    zoneNow = "Asia/Tokyo";  // already 03:00 on Thursday there
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-04");
    pass(6 * 3600.0 + 5);  // midnight at home, 09:00 in Tokyo
    e.tick(wall);
    EXPECT_EQ(e.state.day, "2026-02-05");
    EXPECT_EQ(e.state.totalUsed, 0);
}
