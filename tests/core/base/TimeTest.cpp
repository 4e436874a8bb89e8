/*
 * Checks how Calendar turns instants into local dates and back, above all on the two days a year
 * when London's clocks change. Instants are given as seconds since 1970, so the expected texts
 * follow from the zone each calendar names, except in the test that sets TZ itself. One test mixes
 * zones and wall-time policies on a single thread, because the calendars kept there are shared by
 * successive queries. The manual and system clocks are checked at the end.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/Time.h"

using namespace quindle;

TEST(Calendar, LocalDayAcrossDaylightSavingInLondon) {
    Calendar cal("Europe/London");
    // 2026-03-29: clocks go forward at 01:00 GMT. 00:30 GMT and 02:30 BST are the same day.
    Date beforeGap = Date::since1970(1774744200);  // 2026-03-29 00:30 UTC
    Date afterGap = beforeGap + 3600;               // 01:30 UTC = 02:30 BST
    EXPECT_EQ(cal.format(beforeGap, "yyyy-MM-dd HH:mm"), "2026-03-29 00:30");
    EXPECT_EQ(cal.format(afterGap, "yyyy-MM-dd HH:mm"), "2026-03-29 02:30");
    EXPECT_EQ(cal.startOfDay(afterGap), cal.startOfDay(beforeGap));
    EXPECT_EQ(cal.startOfDay(afterGap), Date::since1970(1774742400));
    // That day has only 23 hours.
    EXPECT_EQ(cal.addingDays(cal.startOfDay(beforeGap), 1) - cal.startOfDay(beforeGap), 23 * 3600);
    EXPECT_EQ(cal.parts(afterGap).weekday, 7);  // a Sunday
    // 23:30 on 2026-10-24 BST is still the 24th locally although it is the 24th 22:30 UTC.
    Date lateAutumn = Date::since1970(1792881000);
    EXPECT_EQ(cal.stamp(lateAutumn), "2026-10-24 23:30");
    EXPECT_EQ(cal.parts(lateAutumn).day, 24);
}

TEST(Calendar, SkippedAndRepeatedWallTimes) {
    Calendar cal("Europe/London");
    // 01:30 does not exist on this day. The later choice reads it with the offset before the gap,
    // so 01:30 GMT shows as 02:30 BST; the earlier one uses the offset after it, so 01:30 BST
    // shows as 00:30 GMT.
    Date later = cal.date(2026, 3, 29, 1, 30, 0, WallTime::later);
    Date earlier = cal.date(2026, 3, 29, 1, 30, 0, WallTime::earlier);
    EXPECT_EQ(cal.stamp(later), "2026-03-29 02:30");
    EXPECT_EQ(cal.stamp(earlier), "2026-03-29 00:30");
    Date next = cal.date(2026, 3, 29, 1, 30, 0, WallTime::nextValid);
    EXPECT_EQ(cal.stamp(next), "2026-03-29 02:00");
    // 01:00 is itself inside the gap, so it lands on the same first valid instant as 01:30, which
    // is 02:00 BST.
    EXPECT_EQ(next, cal.date(2026, 3, 29, 1, 0, 0, WallTime::nextValid));
    // A repeated time is valid, so nextValid skips nothing and takes the first of the two.
    EXPECT_EQ(cal.date(2026, 10, 25, 1, 30, 0, WallTime::nextValid), cal.date(2026, 10, 25, 1, 30, 0, WallTime::earlier));
    // 01:30 on 2026-10-25 happens twice.
    Date first = cal.date(2026, 10, 25, 1, 30, 0, WallTime::earlier);
    Date second = cal.date(2026, 10, 25, 1, 30, 0, WallTime::later);
    EXPECT_EQ(second - first, 3600);
    EXPECT_EQ(cal.utcOffset(first), 3600);
    EXPECT_EQ(cal.utcOffset(second), 0);
}

// Each thread keeps one ICU calendar per zone: a query must not inherit the wall-time choice or the
// zone of the query before it.
TEST(Calendar, AKeptCalendarAnswersEachQueryAsAFreshOneWould) {
    const Calendar london("Europe/London");
    const Calendar newYork("America/New_York");
    const Date dayBefore = Date::since1970(1774661400);  // 2026-03-28 01:30 GMT
    const Date intoTheGap = Calendar("Europe/London").addingDays(dayBefore, 1);
    EXPECT_EQ(london.stamp(intoTheGap), "2026-03-29 02:30");
    for (WallTime policy : {WallTime::earlier, WallTime::nextValid, WallTime::later}) {
        // The result is dropped on purpose: the call only leaves its policy behind on the kept
        // calendar, which the next line must not pick up.
        london.date(2026, 3, 29, 1, 30, 0, policy);
        EXPECT_EQ(london.addingDays(dayBefore, 1), intoTheGap);
        EXPECT_EQ(london.date(2026, 3, 29, 1, 30), london.date(2026, 3, 29, 1, 30, 0, WallTime::later));
        EXPECT_EQ(newYork.stamp(dayBefore), "2026-03-27 21:30");
        EXPECT_EQ(london.stamp(dayBefore), "2026-03-28 01:30");
        EXPECT_EQ(london.format(dayBefore, "EEE d MMM"), "Sat 28 Mar");
        EXPECT_EQ(newYork.format(dayBefore, "EEE d MMM"), "Fri 27 Mar");
    }
    // Another thread keeps calendars of its own and gets the same answers.
    Date fromThread;
    // The join comes before the read of fromThread, which the other thread writes through a
    // reference.
    std::thread([&] { fromThread = london.addingDays(dayBefore, 1); }).join();
    EXPECT_EQ(fromThread, intoTheGap);
}

TEST(Calendar, EnglishTextsAndRollOver) {
    Calendar cal("America/New_York");
    Date d = cal.date(2026, 1, 31, 7, 5);
    EXPECT_EQ(cal.stamp(d), "2026-01-31 07:05");
    EXPECT_EQ(cal.shortText(d), "Sat 31 Jan 07:05");
    EXPECT_EQ(cal.date(2026, 1, 32), cal.date(2026, 2, 1));
    EXPECT_EQ(cal.zoneID(), "America/New_York");
    Calendar unknown("Nowhere/Else");
    EXPECT_EQ(unknown.utcOffset(d), 0);
}

TEST(Calendar, FollowsTheSystemZone) {
    const char* old = getenv("TZ");
    // The value is copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = old ? old : "";
    Calendar cal;
    // The calendar already exists when TZ changes, so a zone fixed at construction would fail
    // here.
    setenv("TZ", "Asia/Tokyo", 1);
    Date d = Date::since1970(0);
    EXPECT_EQ(cal.stamp(d), "1970-01-01 09:00");
    setenv("TZ", "UTC", 1);
    EXPECT_EQ(cal.stamp(d), "1970-01-01 00:00");
    if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
}

TEST(Clock, ManualClockMoves) {
    ManualClock clock(Date::since1970(100));
    clock.advance(5.5);
    EXPECT_EQ(clock.now(), Date::since1970(105.5));
    EXPECT_GT(SystemClock().now(), Date::since1970(1700000000));
}
