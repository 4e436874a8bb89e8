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

TEST_F(DayRollOver, ClockOrZoneMovedBackStartsAfreshAgain) {
    Engine& e = engine();
    e.rollDay(at(2026, 2, 5, 10, 0));
    spend(e);
    e.rollDay(at(2026, 2, 4, 10, 0));
    EXPECT_EQ(e.state.day, "2026-02-04");
    EXPECT_EQ(e.state.totalUsed, 0);
    EXPECT_EQ(e.state.budgetUsed().at("daily"), 0);
    EXPECT_EQ(e.state.budgetUsed().at("weekly"), 1200);  // same week

    // 23:30 in London is already tomorrow in Tokyo.
    Engine following(settings, e.state, fake);
    following.currentZone = [] { return std::string("Asia/Tokyo"); };
    following.calendar = Calendar("Europe/London");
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
    e.settings.sets[0].budget.reset();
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
