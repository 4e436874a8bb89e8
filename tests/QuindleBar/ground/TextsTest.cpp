// The interface's texts for durations, time left and dates.

#include <gtest/gtest.h>

#include "base/Time.h"
#include "ground/Model.h"

namespace quindle {
namespace {

// The largest unit that divides the seconds exactly wins: 90000 is no whole number of days but 25
// hours, and 3660 no whole number of hours, so 61m. Zero stays "0m" although every unit divides
// it.
TEST(CliDuration, WholeDaysThenWholeHoursThenMinutesRoundedUp) {
    const std::pair<int64_t, const char*> cases[] = {
        {86400, "1d"}, {172800, "2d"}, {90000, "25h"}, {3600, "1h"}, {7200, "2h"}, {3660, "61m"},
        {5400, "90m"}, {61, "2m"},     {60, "1m"},     {1, "1m"},    {0, "0m"},
    };
    for (const auto& [seconds, word] : cases) EXPECT_EQ(cliDuration(seconds), word) << seconds;
}

// Only seconds round up: 59.5 becomes 60 and so "1 min", while 3599 stays "59 min". Hours run on
// past a day, as 93600 shows.
TEST(Countdown, RoundsUpAndNeverGoesBelowZero) {
    const Date from = Date::since1970(1'700'000'000);
    const std::pair<double, const char*> cases[] = {
        {0.2, "1 s"},          {45, "45 s"},          {59.5, "1 min"},  {-5, "0 s"},
        {0, "0 s"},            {60, "1 min"},         {3599, "59 min"}, {3600, "1 h 00 min"},
        {3900, "1 h 05 min"},  {93600, "26 h 00 min"},
    };
    for (const auto& [ahead, text] : cases) EXPECT_EQ(countdown(from + ahead, from), text) << ahead;
}

TEST(WhenText, TimeAloneForTodayElseDayDateAndTime) {
    const Calendar london("Europe/London");
    // Tuesday 14 November 2023, 14:05 in London (GMT); "now" is 09:00 the same day.
    const Date when = london.date(2023, 11, 14, 14, 5);
    const Date now = london.date(2023, 11, 14, 9, 0);
    EXPECT_EQ(whenText(when, london, now), "14:05");
    EXPECT_EQ(whenText(when, london, london.date(2023, 11, 14, 23, 59)), "14:05");
    // The calendar day decides, not the distance: this "now" is under ten hours after the event.
    EXPECT_EQ(whenText(when, london, london.date(2023, 11, 15, 0, 0)), "Tue 14 Nov 14:05");
    EXPECT_EQ(whenText(when, london, london.date(2023, 11, 13, 23, 59)), "Tue 14 Nov 14:05");
    // Summer time: the wall clock of the zone, not UTC.
    const Date summer = london.date(2023, 7, 4, 0, 30);
    // 00:30 in London is 23:30 UTC on 3 July, so a UTC day would fail both lines.
    EXPECT_EQ(whenText(summer, london, london.date(2023, 7, 4, 12, 0)), "00:30");
    EXPECT_EQ(whenText(summer, london, london.date(2023, 7, 3, 23, 0)), "Tue 4 Jul 00:30");
}

}  // namespace
}  // namespace quindle
