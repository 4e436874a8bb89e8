#include <gtest/gtest.h>

#include "EngineFixture.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

struct EngineCalendar : EngineFixture {};

Week weekOf(std::vector<std::vector<TimeRange>> days) {
    Week w;
    w.days = std::move(days);  // as read from a document: not padded, not sorted
    return w;
}

}  // namespace

TEST_F(EngineCalendar, MomentsOfADay) {
    Engine& e = engine();
    Engine::Moment m = e.moment(at(2026, 1, 31, 23, 59, 59));
    EXPECT_EQ(m.day, "2026-01-31");
    EXPECT_EQ(m.weekday, 6);
    EXPECT_EQ(m.minute, 1439);
    EXPECT_EQ(m.midnight, at(2026, 1, 31));
    EXPECT_EQ(e.moment(at(2026, 2, 1, 0, 0, 30)).minute, 0);
    EXPECT_EQ(e.moment(at(2026, 2, 1, 12)).weekday, 7);   // Sunday
    EXPECT_EQ(e.moment(at(2026, 2, 2, 12)).weekday, 1);   // Monday
    EXPECT_EQ(e.moment(at(987, 3, 4)).day, "0987-03-04");  // four-digit year, always
    // On the days of the changes, midnight is still the start of the calendar day.
    EXPECT_EQ(e.moment(at(2026, 3, 29, 12)).midnight, Date::since1970(1774742400));  // 00:00 GMT
    EXPECT_EQ(e.moment(at(2026, 10, 25, 12)).midnight, Date::since1970(1792882800));  // 00:00 BST
    EXPECT_EQ(e.moment(at(2026, 3, 29, 3, 0)).minute, 180);
}

TEST_F(EngineCalendar, AMomentAskedAgainAgreesWithTheCalendarAcrossMinutesMidnightsAndChanges) {
    Engine& e = engine();
    auto expect = [&](Date d, const std::string& where) {
        const Calendar c(e.calendar.pinnedZone().value_or(zone));
        const DateParts p = c.parts(d);
        const Engine::Moment m = e.moment(d);
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", p.year, p.month, p.day);
        EXPECT_EQ(m.day, day) << where;
        EXPECT_EQ(m.weekday, p.weekday) << where;
        EXPECT_EQ(m.minute, p.hour * 60 + p.minute) << where;
        EXPECT_EQ(m.midnight, c.startOfDay(d)) << where;
    };
    // Walks in steps that land inside, on and just after minute ends: across a midnight, and across
    // both changes (01:00 GMT becomes 02:00 BST; 02:00 BST becomes 01:00 GMT).
    for (Date start : {at(2026, 1, 31, 23, 58, 30), Date::since1970(1774745910), Date::since1970(1792889910)})
        for (double step : {0.0, 0.25, 29.5, 59.75, 60.0, 60.5, 89.999, 90.0, 119.999, 150.0})
            expect(start + step, e.stamp(start) + " + " + std::to_string(step));
    // Back in time, and to the same instant again.
    expect(at(2026, 1, 31, 23, 59, 59), "back");
    expect(at(2026, 1, 31, 23, 59, 0), "back to the minute's start");
    expect(at(2026, 1, 31, 23, 58, 59) + 0.5, "back over the minute's start");
    // A calendar in another zone answers in its own zone at once, also within the same minute.
    const Date d = at(2026, 6, 1, 12, 0, 10);
    expect(d, "London");
    e.calendar = Calendar("Asia/Tokyo");
    expect(d + 1, "Tokyo");
    EXPECT_EQ(e.moment(d + 1).minute, 20 * 60);
}

TEST_F(EngineCalendar, WeekKeysAreMondaysAcrossBothChanges) {
    struct Case {
        const char* zone;
        int y, mo, d, h, mi;
        const char* key;
    };
    const Case cases[] = {
        {"Europe/London", 2026, 2, 2, 0, 0, "2026-02-02"},    // a Monday is its own key
        {"Europe/London", 2026, 2, 8, 23, 59, "2026-02-02"},  // Sunday: six days back
        {"Europe/London", 2026, 3, 29, 0, 30, "2026-03-23"},  // spring forward, before the change
        {"Europe/London", 2026, 3, 29, 23, 30, "2026-03-23"},
        {"Europe/London", 2026, 3, 30, 0, 10, "2026-03-30"},
        {"Europe/London", 2026, 10, 25, 1, 30, "2026-10-19"},  // fall back, inside the repeated hour
        {"Europe/London", 2026, 10, 25, 23, 59, "2026-10-19"},
        {"Europe/London", 2026, 1, 1, 12, 0, "2025-12-29"},   // the week began last year
        {"America/New_York", 2026, 3, 8, 3, 0, "2026-03-02"},
        {"America/New_York", 2026, 3, 9, 0, 0, "2026-03-09"},
        {"America/New_York", 2026, 11, 1, 1, 30, "2026-10-26"},
        {"America/New_York", 2026, 11, 1, 23, 0, "2026-10-26"},
        // Clocks that go forward mid-week (on a Friday): the week is five calendar days back
        // from Saturday, not five times 86,400 s, which ends on the Sunday before.
        {"Asia/Jerusalem", 2026, 3, 27, 12, 0, "2026-03-23"},
        {"Asia/Jerusalem", 2026, 3, 28, 0, 30, "2026-03-23"},
        {"Asia/Jerusalem", 2026, 3, 29, 23, 30, "2026-03-23"},
    };
    for (const Case& c : cases) {
        zone = c.zone;
        Engine& e = remake();
        EXPECT_EQ(e.weekKey(at(c.y, c.mo, c.d, c.h, c.mi)), c.key) << c.zone << " " << c.mo << "-" << c.d;
    }
}

TEST_F(EngineCalendar, EarnedPeriodKeys) {
    using P = EarnedSettings::Period;
    struct Case {
        P period;
        int64_t resetDay;
        int y, mo, d;
        const char* key;
    };
    const Case cases[] = {
        {P::day, 3, 2026, 1, 13, "2026-01-13"},
        {P::week, 3, 2026, 1, 7, "2026-01-07"},   // on the reset Wednesday itself
        {P::week, 3, 2026, 1, 13, "2026-01-07"},  // the Tuesday after
        {P::week, 1, 2026, 3, 29, "2026-03-23"},  // Sunday of the spring change
        {P::week, 7, 2026, 3, 29, "2026-03-29"},
        {P::week, 0, 2026, 1, 13, "2026-01-11"},  // out-of-range reset days count modulo 7
        {P::week, -12, 2026, 1, 13, "2026-01-13"},
        {P::month, 15, 2026, 1, 10, "2025-12-15"},
        {P::month, 15, 2026, 1, 15, "2026-01-15"},
        {P::month, 31, 2026, 2, 27, "2026-01-28"},  // 31 behaves as 28
        {P::month, 31, 2026, 2, 28, "2026-02-28"},
        {P::month, 0, 2026, 3, 1, "2026-03-01"},
        {P::month, 29, 2026, 3, 29, "2026-03-28"},
    };
    for (const Case& c : cases) {
        settings.earned.period = c.period;
        settings.earned.resetDay = c.resetDay;
        Engine& e = remake();
        EXPECT_EQ(e.earnedPeriodKey(at(c.y, c.mo, c.d, 12)), c.key)
            << EarnedSettings::rawValue(c.period) << " " << c.resetDay << " " << c.mo << "-" << c.d;
    }
}

TEST_F(EngineCalendar, ClockTimesAcrossGapsAndRepeats) {
    struct Case {
        const char* zone;
        int mo, d;
        int64_t minute;
        double utc;  // the expected instant
    };
    const Case cases[] = {
        {"Europe/London", 3, 29, 0, 1774742400},        // 00:00 GMT
        {"Europe/London", 3, 29, 60, 1774746000},       // 01:00 is skipped: the gap's end, 02:00 BST
        {"Europe/London", 3, 29, 90, 1774746000},       // 01:30 likewise
        {"Europe/London", 3, 29, 150, 1774747800},      // 02:30 BST
        {"Europe/London", 3, 29, 1440, 1774825200},     // the next midnight, 23 hours on
        {"Europe/London", 10, 25, 90, 1792888200},      // 01:30 twice: the first, in BST
        {"Europe/London", 10, 25, 150, 1792895400},     // 02:30 GMT
        {"Europe/London", 10, 25, 1440, 1792972800},    // the next midnight, 25 hours on
        {"America/New_York", 3, 8, 150, 1772953200},    // 02:30 is skipped: 03:00 EDT
        {"America/New_York", 11, 1, 90, 1793511000},    // 01:30 EDT, the first of two
        {"America/New_York", 11, 1, 1439, 1793595540},  // 23:59 EST
    };
    for (const Case& c : cases) {
        zone = c.zone;
        Engine& e = remake();
        Date midnight = e.moment(at(2026, c.mo, c.d, 12)).midnight;
        EXPECT_EQ(e.clockTime(midnight, c.minute), Date::since1970(c.utc))
            << c.zone << " " << c.mo << "-" << c.d << " minute " << c.minute << " gave "
            << e.clockTime(midnight, c.minute).secondsSince1970;
    }
}

TEST_F(EngineCalendar, WindowEnds) {
    Engine& e = engine();
    // Saturday 31 January 2026.
    Week week = weekOf({{}, {}, {}, {}, {}, {{540, 720}, {1320, 1440}}, {{0, 60}}});
    EXPECT_EQ(local(e.windowEnd(week, at(2026, 1, 31, 9, 0))), "2026-01-31 12:00");
    EXPECT_EQ(local(e.windowEnd(week, at(2026, 1, 31, 11, 59, 59))), "2026-01-31 12:00");
    EXPECT_FALSE(e.windowEnd(week, at(2026, 1, 31, 12, 0)));
    EXPECT_FALSE(e.windowEnd(week, at(2026, 1, 31, 8, 59, 59)));
    // A range to 24:00 ends at midnight, though Sunday opens at 00:00.
    EXPECT_EQ(local(e.windowEnd(week, at(2026, 1, 31, 23, 0))), "2026-02-01 00:00");
    EXPECT_FALSE(e.windowEnd(week, at(2026, 1, 30, 10, 0)));

    // Ranges ending inside and after the autumn repeat (Sunday 25 October).
    Week sunday = weekOf({{}, {}, {}, {}, {}, {}, {{0, 90}, {120, 1440}}});
    EXPECT_EQ(e.windowEnd(sunday, at(2026, 10, 25, 0, 30)), Date::since1970(1792888200));  // first 01:30
    EXPECT_EQ(local(e.windowEnd(sunday, at(2026, 10, 25, 3, 0))), "2026-10-26 00:00");
}

TEST_F(EngineCalendar, NextOpenings) {
    Engine& e = engine();
    Week weekdays = Week::fromDaysHours({1, 2, 3, 4, 5}, {{540, 720}});
    EXPECT_EQ(local(e.nextOpening(weekdays, at(2026, 2, 2, 8, 59))), "2026-02-02 09:00");
    EXPECT_FALSE(e.nextOpening(weekdays, at(2026, 2, 2, 9, 0)));  // open now
    EXPECT_EQ(local(e.nextOpening(weekdays, at(2026, 2, 2, 12, 30))), "2026-02-03 09:00");
    EXPECT_EQ(local(e.nextOpening(weekdays, at(2026, 2, 6, 12, 30))), "2026-02-09 09:00");  // Friday to Monday
    EXPECT_FALSE(e.nextOpening(Week{}, at(2026, 2, 2, 8, 0)));

    // The only range is today's and over: the same weekday a week on.
    Week mondays = Week::fromDaysHours({1}, {{540, 600}});
    EXPECT_EQ(local(e.nextOpening(mondays, at(2026, 2, 2, 11, 0))), "2026-02-09 09:00");
    // Ranges stored out of order: the earliest start still ahead counts.
    Week unsorted = weekOf({{{900, 960}, {600, 660}}, {}, {}, {}, {}, {}, {}});
    EXPECT_EQ(local(e.nextOpening(unsorted, at(2026, 2, 2, 8, 0))), "2026-02-02 10:00");
    // Across the spring change: Sunday's 01:30 does not exist, the gap's end is taken.
    Week earlySunday = weekOf({{}, {}, {}, {}, {}, {}, {{90, 180}}});
    EXPECT_EQ(e.nextOpening(earlySunday, at(2026, 3, 28, 12, 0)), Date::since1970(1774746000));
}

TEST_F(EngineCalendar, ShortWeeksNeverFail) {
    Engine& e = engine();
    Week shortWeek = weekOf({{{540, 720}}, {}});  // Monday and Tuesday only
    Week none = weekOf({});
    for (int d = 1; d <= 7; ++d) {
        Date t = at(2026, 2, 1 + d, 10, 0);  // Monday 2 February onwards
        EXPECT_EQ(e.windowEnd(shortWeek, t).has_value(), d == 1);
        EXPECT_FALSE(e.windowEnd(none, t));
        EXPECT_FALSE(e.nextOpening(none, t));
    }
    EXPECT_EQ(local(e.nextOpening(shortWeek, at(2026, 2, 4, 10, 0))), "2026-02-09 09:00");
}

TEST_F(EngineCalendar, BudgetsAndEarnedTime) {
    SiteSet set("news", {"news.example.org"}, 900, 2, 3600, 300, 0);
    Engine& e = engine();
    EXPECT_FALSE(e.budgetLeft(set));
    set.budget = 3600;
    EXPECT_EQ(e.budgetLeft(set), 3600);
    e.state.setBudgetUsed({{"news", 1000}});
    EXPECT_EQ(e.budgetLeft(set), 2600);
    e.state.setBudgetUsed({{"news", 5000}});
    EXPECT_EQ(e.budgetLeft(set), 0);
    set.budgetWeekly = true;
    EXPECT_EQ(e.budgetLeft(set), 0);  // the roll-over settles which period the entry covers
    set.budget = 0;
    e.state.setBudgetUsed({});
    EXPECT_EQ(e.budgetLeft(set), 0);

    EXPECT_EQ(e.earnedLeft(), 0);
    e.state.earnedPool = State::EarnedPool{};
    e.state.earnedPool->earned = 600;
    e.state.earnedPool->spent = 100;
    EXPECT_EQ(e.earnedLeft(), 500);
    e.state.earnedPool->spent = 700;
    EXPECT_EQ(e.earnedLeft(), 0);
}

TEST_F(EngineCalendar, EarnedHint) {
    settings.earned.sessionMin = 1500;
    settings.earned.earns = 300;
    settings.earned.focusFor = 1500;
    settings.earned.cap = 7200;
    EXPECT_EQ(engine().earnedHint() + ".",
              "Focus sessions of 25 min or more earn 5 min for every 25 min, up to 2 hours a day.");
    settings.earned.period = EarnedSettings::Period::month;
    settings.earned.cap = 86400;
    EXPECT_EQ(remake().earnedHint(), "Focus sessions of 25 min or more earn 5 min for every 25 min, up to 1 day a month");
}
