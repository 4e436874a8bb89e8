/*
 * These tests cover time as the rules see it, from the smallest piece up: durations, minutes of a
 * day, ranges, weekdays and whole weeks. Each layer is tested for reading text, for writing it and
 * for the input it refuses, mostly through tables in which nullopt marks a refusal. A week is
 * seven lists of ranges from Monday to Sunday, sorted by start, and the later tests treat it as a
 * set of open minutes that can be compared, intersected, cut into half hours and stored as JSON.
 * Two short helpers build the expected values through the parser and the factories, so a fault in
 * those shows up in many tests at once.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "base/Text.h"
#include "rules/Week.h"

using namespace quindle;

namespace {

using Ranges = std::vector<TimeRange>;

// Reports text that does not parse as a test failure and goes on with a default range, because
// reading an empty optional would be undefined.
TimeRange R(const char* text) {
    auto r = TimeRange::parse(text);
    EXPECT_TRUE(r) << text;
    return r.value_or(TimeRange{});
}

// A week from (day number, ranges) pairs; other days closed.
Week W(std::initializer_list<std::pair<int, std::vector<const char*>>> days) {
    // Day numbers must lie from 1 to 7: day - 1 is used as an index without a check, so 0 or 8
    // would reach outside the seven lists. Days not named keep an empty list, which means closed.
    std::vector<Ranges> lists(7);
    for (const auto& [day, texts] : days)
        for (const char* t : texts) lists[static_cast<size_t>(day - 1)].push_back(R(t));
    // Passes through fromDays and is therefore sorted, so the ranges may be written in any order
    // in the tables below.
    return Week::fromDays(lists);
}

}  // namespace

TEST(Duration, ParsesWordsWithMinutesAsDefault) {
    struct Case { std::string text; std::optional<int64_t> seconds; };
    // A bare number counts minutes, so "45" is 45 * 60 = 2700. The upper limit is the same in
    // every unit: 5270400m, 3660d and 316224000s all equal maxDuration, and one more unit is
    // refused. For 106751991167301d the product with 86400 is 9223372036854806400, just over the
    // int64 maximum, so the multiplication has to be guarded before the limit is compared. "-0"
    // passes as zero while "-5" is refused.
    const Case cases[] = {
        {"45", 2700}, {"30s", 30}, {"2H", 7200}, {" 7d\t", 604800}, {"0", 0}, {"+5", 300}, {"-0", 0},
        {"12m", 720}, {"\u00a03h\u2003", 10800},  // other space separators are blanks too
        {"5270400m", maxDuration}, {"3660d", maxDuration}, {"316224000s", maxDuration},
        {"-5", std::nullopt}, {"5 m", std::nullopt}, {"1.5h", std::nullopt}, {"m", std::nullopt},
        {"", std::nullopt}, {"   ", std::nullopt}, {"5mm", std::nullopt}, {"+", std::nullopt},
        {"5270401m", std::nullopt}, {"3661d", std::nullopt}, {"316224001s", std::nullopt},
        {"1,000", std::nullopt}, {"5\n", std::nullopt},  // a line break is not trimmed
        {"106751991167301d", std::nullopt},              // the product overflows
        {"99999999999999999999999", std::nullopt},       // the number itself does not fit
        {"\uff15", std::nullopt},                          // a full-width digit is no digit here
        {"5\xff", std::nullopt}, {"\xc3", std::nullopt},  // invalid UTF-8
        {std::string(100000, '9'), std::nullopt},
    };
    // Prints at most 40 bytes of the input, since one case is 100000 digits long.
    for (const auto& c : cases) EXPECT_EQ(parseDuration(c.text), c.seconds) << "[" << c.text.substr(0, 40) << "]";
}

TEST(Duration, DefaultUnitAppliesOnlyToBareNumbers) {
    // The second argument supplies a unit only when the text has none: 45 hours are 162000
    // seconds, but "2d" stays 172800 whatever the default is.
    EXPECT_EQ(parseDuration("45", 's'), 45);
    EXPECT_EQ(parseDuration("45", 'h'), 162000);
    EXPECT_EQ(parseDuration("2d", 's'), 172800);
    // An unknown default unit gives no result; it does not fall back to minutes.
    EXPECT_EQ(parseDuration("45", 'x'), std::nullopt);
}

TEST(Duration, TextForPeople) {
    struct Case { int64_t seconds; const char* text; };
    // Picks the largest unit that divides evenly: 172800 is 2 days, 90000 is 25 hours and 5400 is
    // 90 min. Other values are rounded up to minutes, so 1 second reads "1 min" and 61 read "2
    // min". For the int64 maximum, rounding up by first adding 59 would overflow, so the last case
    // needs a way that divides first.
    const Case cases[] = {
        {0, "0 min"}, {1, "1 min"}, {59, "1 min"}, {60, "1 min"}, {61, "2 min"}, {5400, "90 min"},
        {3600, "1 hour"}, {7200, "2 hours"}, {86400, "1 day"}, {172800, "2 days"}, {90000, "25 hours"},
        {93600, "26 hours"}, {86460, "1441 min"}, {maxDuration, "3660 days"},
        {std::numeric_limits<int64_t>::max(), "153722867280912931 min"},
    };
    for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

TEST(TimeRange, MinutesOfTheDay) {
    struct Case { const char* text; std::optional<int64_t> minute; };
    // 24:00 is allowed as the end of a day and gives 1440, but 24:01 is not. Leading zeros are
    // optional and a plus sign is accepted, so "9:5" and "09:+5" are both 545. Blanks, a third
    // part and a missing part are refused.
    const Case cases[] = {
        {"00:00", 0}, {"09:30", 570}, {"24:00", 1440}, {"9:5", 545}, {"+9:00", 540}, {"09:+5", 545},
        {"23:59", 1439}, {"-0:00", 0},
        {"24:01", std::nullopt}, {"25:00", std::nullopt}, {"12:60", std::nullopt}, {":30", std::nullopt},
        {"12:", std::nullopt}, {"12:00:00", std::nullopt}, {" 9:00", std::nullopt}, {"-1:00", std::nullopt},
        {"12:-1", std::nullopt}, {"1200", std::nullopt}, {"", std::nullopt}, {"a:00", std::nullopt},
        {"99999999999999999999:00", std::nullopt}, {"9\xff:00", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeRange::minutes(c.text), c.minute) << c.text;
}

TEST(TimeRange, RangesAndTheirText) {
    struct Case { const char* text; std::optional<TimeRange> range; };
    // The start must be smaller than the end, so an empty range is refused, and so is one that
    // crosses midnight. An evening that runs on into the next day needs one range on each day.
    const Case cases[] = {
        {"09:00-12:00", TimeRange{540, 720}}, {"00:00-24:00", TimeRange{0, 1440}},
        {"22:00-24:00", TimeRange{1320, 1440}}, {"9:0-9:1", TimeRange{540, 541}},
        {"09:00-09:00", std::nullopt}, {"12:00-09:00", std::nullopt}, {"23:00-01:00", std::nullopt},
        {"09:00--12:00", std::nullopt}, {"09:00", std::nullopt}, {"09:00-", std::nullopt},
        {"09:00-12:00-13:00", std::nullopt}, {"09:00-24:01", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeRange::parse(c.text), c.range) << c.text;

    // Both parts are padded to two digits, and an end of 1440 is written as 24:00 and not 00:00,
    // which would read back as a range with no length.
    EXPECT_EQ((TimeRange{540, 1440}).text(), "09:00-24:00");
    EXPECT_EQ((TimeRange{5, 65}).text(), "00:05-01:05");
    // The start belongs to the range and the end does not, so 719 is the last minute of 540 to
    // 720. Ranges that meet at 720 therefore share no minute.
    TimeRange r{540, 720};
    EXPECT_TRUE(r.contains(540));
    EXPECT_TRUE(r.contains(719));
    EXPECT_FALSE(r.contains(720));
    EXPECT_FALSE(r.contains(539));
}

TEST(Weekday, OneDayWord) {
    struct Case { const char* word; std::optional<int> day; };
    // A word counts when it begins with a three-letter day name, so "tues" and even "month" are
    // accepted, or when it is a number from 1 to 7. Fewer than three letters are refused. Case is
    // left to the caller here, whereas Weekday::parse handles it.
    const Case cases[] = {
        {"mon", 1}, {"monday", 1}, {"1", 1}, {"month", 1}, {"tues", 2}, {"thurs", 4}, {"sunday", 7},
        {"7", 7}, {"+3", 3},
        {"0", std::nullopt}, {"8", std::nullopt}, {"m", std::nullopt}, {"mo", std::nullopt}, {"t", std::nullopt},
        {"Mon", std::nullopt},  // callers lower-case first
        {"", std::nullopt}, {"xmon", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Weekday::one(c.word), c.day) << c.word;
}

TEST(Weekday, DayWordLists) {
    using Days = std::set<int>;
    struct Case { std::vector<std::string> words; std::optional<Days> days; };
    // A range may run past Sunday, so "fri-mon" is 5, 6, 7 and 1. The words day and days add
    // nothing to a day word beside them, as in "weekend days", but alone they name no day and the
    // list is refused. One unknown word spoils the whole list, and an empty list has no answer
    // either.
    const Case cases[] = {
        {{"weekdays"}, Days{1, 2, 3, 4, 5}}, {{"weekend"}, Days{6, 7}}, {{"Weekends"}, Days{6, 7}},
        {{"every"}, Days{1, 2, 3, 4, 5, 6, 7}}, {{"every", "day"}, Days{1, 2, 3, 4, 5, 6, 7}},
        {{"all"}, Days{1, 2, 3, 4, 5, 6, 7}}, {{"DAILY"}, Days{1, 2, 3, 4, 5, 6, 7}},
        {{"everyday"}, Days{1, 2, 3, 4, 5, 6, 7}},
        {{"fri-mon"}, Days{5, 6, 7, 1}}, {{"sat-sun"}, Days{6, 7}}, {{"mon--fri"}, Days{1, 2, 3, 4, 5}},
        {{"sun-sun"}, Days{7}}, {{"7-1"}, Days{7, 1}}, {{"mon", "WED", "6"}, Days{1, 3, 6}},
        {{"weekend", "days", "mon"}, Days{1, 6, 7}},
        {{"mon-"}, std::nullopt}, {{"mon-tue-wed"}, std::nullopt}, {{"day"}, std::nullopt},
        {{"days", "day"}, std::nullopt}, {{"weekday"}, std::nullopt}, {{}, std::nullopt},
        {{"mon", "funday"}, std::nullopt}, {{"mon-8"}, std::nullopt}, {{"-"}, std::nullopt},
        {{"mon\xff"}, Days{1}},  // the word begins with a day name; the rest is not examined
        {{"\xff"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Weekday::parse(c.words), c.days) << text::join(c.words, " ");
}

TEST(Weekday, TextForPeople) {
    struct Case { std::set<int> days; const char* text; };
    // Only the full week and Monday to Friday have a short form; Monday to Saturday is spelled out
    // day by day. Numbers outside 1 to 7 are ignored, so {0, 1, 2, 3, 4, 5, 9} still reads
    // "Mon-Fri".
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, "every day"}, {{1, 2, 3, 4, 5}, "Mon-Fri"}, {{1, 2, 3, 4, 5, 6}, "Mon Tue Wed Thu Fri Sat"},
        {{6, 7}, "Sat Sun"}, {{1, 3, 6}, "Mon Wed Sat"}, {{}, ""}, {{0, 1, 2, 3, 4, 5, 9}, "Mon-Fri"},
    };
    for (const auto& c : cases) EXPECT_EQ(Weekday::text(c.days), c.text);
}

TEST(Week, ParseWords) {
    struct Case { std::vector<std::string> words; std::optional<Week> week; };
    // A day given twice keeps the later list and does not merge the two. Nothing after the equals
    // sign closes the day, and empty pieces between commas are skipped. The left side must be a
    // single day, so "weekdays=" and "mon-fri=" are refused, and one bad word rejects all the
    // words.
    const Case cases[] = {
        {{"mon=09:00-12:00,14:00-17:00", "sat="}, W({{1, {"09:00-12:00", "14:00-17:00"}}})},
        {{"mon=10:00-11:00", "mon=12:00-13:00"}, W({{1, {"12:00-13:00"}}})},
        {{"mon=14:00-17:00,09:00-12:00"}, W({{1, {"09:00-12:00", "14:00-17:00"}}})},
        {{"MONDAY=09:00-10:00", "7=,20:00-24:00,"}, W({{1, {"09:00-10:00"}}, {7, {"20:00-24:00"}}})},
        {{"tue=09:00-12:00,10:00-11:00"}, W({{2, {"09:00-12:00", "10:00-11:00"}}})},  // overlaps stay
        {{"weekdays=09:00-17:00"}, std::nullopt}, {{"mon"}, std::nullopt}, {{}, std::nullopt},
        {{"mon-fri=09:00-17:00"}, std::nullopt}, {{"mon=09:00-17:00", "bad=09:00-10:00"}, std::nullopt},
        {{"mon=09:00-17:00=x"}, std::nullopt}, {{"mon=24:00-24:01"}, std::nullopt},
        {{"mon=09:00"}, std::nullopt}, {{"=09:00-10:00"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Week::parse(c.words), c.week) << text::join(c.words, " ");
}

TEST(Week, WordsRoundTrip) {
    // Covers the awkward cases for a round trip: a week with no open time, ranges of one minute,
    // overlapping ranges and an end at 24:00.
    const Week weeks[] = {
        Week{}, W({{1, {"09:00-12:00", "14:00-17:00"}}, {6, {"00:00-24:00"}}}),
        W({{1, {"00:05-00:06"}}, {2, {"08:00-09:00"}}, {3, {"08:00-09:00"}}, {4, {"08:00-09:00"}}, {5, {"23:59-24:00"}},
           {6, {"01:00-02:00", "01:30-03:00"}}, {7, {"12:00-13:00"}}}),
    };
    // words() names all seven days, closed ones included. This is what lets an empty week survive,
    // because parsing an empty list of words is refused.
    for (const auto& w : weeks) EXPECT_EQ(Week::parse(w.words()), w) << w.text();
    EXPECT_EQ(W({{1, {"09:00-12:00", "14:00-17:00"}}}).words(),
              (std::vector<std::string>{"mon=09:00-12:00,14:00-17:00", "tue=", "wed=", "thu=", "fri=", "sat=", "sun="}));
}

TEST(Week, TextForPeople) {
    const std::vector<const char*> work = {"09:00-12:00", "14:00-17:00"};
    struct Case { Week week; const char* text; };
    // Neighbouring days with equal ranges are joined into one group, while Monday and Wednesday
    // with equal hours stay apart. Groups do not wrap around the end of the week, so Saturday,
    // Sunday and Monday give two groups with Monday first.
    const Case cases[] = {
        {Week{}, "never"},
        {W({{1, work}, {2, work}, {3, work}, {4, work}, {5, work}}), "Mon-Fri 09:00-12:00 14:00-17:00"},
        {Week::fromDaysHours({1, 2, 3, 4, 5, 6, 7}, {R("20:00-22:00")}), "every day 20:00-22:00"},
        {W({{1, {"09:00-17:00"}}, {2, {"09:00-17:00"}}, {3, {"09:00-17:00"}}, {6, {"10:00-12:00"}}}),
         "Mon Tue Wed 09:00-17:00; Sat 10:00-12:00"},
        {W({{1, {"09:00-10:00"}}, {3, {"09:00-10:00"}}}), "Mon 09:00-10:00; Wed 09:00-10:00"},
        {W({{6, {"09:00-10:00"}}, {7, {"09:00-10:00"}}, {1, {"09:00-10:00"}}}), "Mon 09:00-10:00; Sat Sun 09:00-10:00"},
        {W({{1, {"09:00-10:00"}}, {2, {"09:00-11:00"}}}), "Mon 09:00-10:00; Tue 09:00-11:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.week.text(), c.text);
}

TEST(Week, ConstructionNormalises) {
    // Lists past the seventh are dropped, missing ones closed, ranges sorted stably by start.
    std::vector<Ranges> lists = {{TimeRange{600, 700}, TimeRange{60, 120}, TimeRange{60, 90}}};
    // Fills positions two to nine with a range that is easy to recognise, which gives nine lists
    // where a week has room for seven.
    lists.resize(9, Ranges{TimeRange{0, 10}});
    Week w = Week::fromDays({{TimeRange{600, 700}, TimeRange{60, 120}, TimeRange{60, 90}}});
    EXPECT_EQ(w.days.size(), 7u);
    // Both 60-120 and 60-90 start at 60 and keep the order in which they were given. Sorting by
    // end as well would swap them and make this week unequal to one built the same way.
    EXPECT_EQ(w.days[0], (Ranges{{60, 120}, {60, 90}, {600, 700}}));
    EXPECT_EQ(Week::fromDays(lists).days.size(), 7u);

    // Day 9 is dropped without an error, and both remaining days receive the same list, sorted
    // once more by start.
    Week byDays = Week::fromDaysHours({2, 7, 9}, {TimeRange{600, 660}, TimeRange{60, 120}});
    EXPECT_EQ(byDays.openDays(), (std::set<int>{2, 7}));
    EXPECT_EQ(byDays[2], (Ranges{{60, 120}, {600, 660}}));
}

TEST(Week, DayLookupClampsAndSurvivesShortWeeks) {
    Week w = W({{1, {"09:00-10:00"}}, {7, {"20:00-21:00"}}});
    // Numbers below 1 read as Monday and numbers above 7 as Sunday, so a lookup cannot reach
    // outside the week. 1200 to 1260 is 20:00 to 21:00.
    EXPECT_EQ(w[0], w[1]);
    EXPECT_EQ(w[-50], w[1]);
    EXPECT_EQ(w[8], w[7]);
    EXPECT_EQ(w[1000], (Ranges{{1200, 1260}}));
    Week shorter;
    // The days member is public and can be given another length, so code that reads a week must
    // not count on seven lists. Missing days are treated as closed.
    shorter.days.resize(2);
    EXPECT_TRUE(shorter[7].empty());
    EXPECT_TRUE(shorter.isSubset(w));
    EXPECT_EQ(shorter.text(), "never");
}

TEST(Week, Slots) {
    // A row has 48 flags of 30 minutes. 09:10 is minute 550 and 550 / 30 is 18, so this ten-minute
    // range sets flag 18 alone.
    auto slots = W({{1, {"09:10-09:20"}}}).slots();
    ASSERT_EQ(slots.size(), 7u);
    for (size_t i = 0; i < 48; ++i) EXPECT_EQ(slots[0][i], i == 18) << i;
    // A range that ends or starts exactly on a half hour touches no half hour beyond it.
    auto halves = W({{1, {"09:00-09:30"}}, {2, {"10:30-11:00"}}}).slots();
    // 09:30 is minute 570, the first minute of slot 19, and the end of a range is excluded, so 19
    // stays off. 10:30 is minute 630 and starts slot 21 exactly.
    for (size_t i = 0; i < 48; ++i) {
        EXPECT_EQ(halves[0][i], i == 18) << i;
        EXPECT_EQ(halves[1][i], i == 21) << i;
    }

    std::vector<std::vector<bool>> rows(1, std::vector<bool>(48, false));
    // Flags 18 to 23 join into one range from 18 * 30 = 540 to 24 * 30 = 720. With only one row
    // given, the other six days are closed.
    for (size_t i = 18; i <= 23; ++i) rows[0][i] = true;
    EXPECT_EQ(Week::fromSlots(rows), W({{1, {"09:00-12:00"}}}));

    // Runs at both ends of a row, a short row, and flags past the 48th ignored.
    std::vector<std::vector<bool>> edges = {std::vector<bool>(50, true), {false, true, true}};
    // Splits the row: slots 0 to 9 end at 300, or 05:00, and slots 11 to 47 run from 330 to 1440.
    // In the short second row slots 1 and 2 give 30 to 90.
    edges[0][10] = false;
    EXPECT_EQ(Week::fromSlots(edges), W({{1, {"00:00-05:00", "05:30-24:00"}}, {2, {"00:30-01:30"}}}));

    // Through slots every range widens to whole half hours.
    Week odd = W({{3, {"09:10-09:50", "23:45-24:00"}}});
    // 09:10-09:50 touches slots 18 and 19 and becomes 09:00-10:00, while 23:45 lies in slot 47,
    // which begins at 23:30. Going through slots can add open time but does not remove any.
    EXPECT_EQ(Week::fromSlots(odd.slots()), W({{3, {"09:00-10:00", "23:30-24:00"}}}));
}

TEST(Week, UniformOpenDaysAndEmptiness) {
    // There is no uniform answer when two open days have different hours. Closed days are left out
    // of the comparison, as the week open on days 2 and 4 shows below.
    EXPECT_EQ(W({{1, {"09:00-12:00"}}, {2, {"09:00-11:00"}}}).uniform(), std::nullopt);
    // A week that never opens still has an answer, made of no days and no hours, so a caller must
    // tell this apart from nullopt.
    auto empty = Week{}.uniform();
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->first.empty());
    EXPECT_TRUE(empty->second.empty());
    auto shared = W({{2, {"09:00-12:00", "13:00-14:00"}}, {4, {"09:00-12:00", "13:00-14:00"}}}).uniform();
    ASSERT_TRUE(shared);
    EXPECT_EQ(shared->first, (std::set<int>{2, 4}));
    EXPECT_EQ(shared->second, (Ranges{{540, 720}, {780, 840}}));

    EXPECT_TRUE(Week{}.isEmpty());
    EXPECT_FALSE(W({{7, {"00:00-00:01"}}}).isEmpty());
    EXPECT_EQ(W({{7, {"00:00-00:01"}}, {3, {"01:00-02:00"}}}).openDays(), (std::set<int>{3, 7}));
}

TEST(Week, SubsetIsByMinutes) {
    struct Case { Week inner; Week outer; bool subset; };
    // Coverage is judged minute by minute and not range by range: two adjoining outer ranges cover
    // one inner range, but a gap at minute 600 between 10:00 and 10:01 breaks it. Days are
    // compared one to one, so a full Monday does not cover a Saturday. A closed inner week fits
    // into anything, even another closed week.
    const Case cases[] = {
        {W({{1, {"09:00-12:00"}}}), W({{1, {"09:00-10:00", "10:00-12:00"}}}), true},
        {W({{1, {"09:00-12:00"}}}), W({{1, {"10:00-12:00", "08:00-10:00"}}}), true},
        {W({{1, {"09:00-12:00"}}}), W({{1, {"09:00-10:00", "10:01-12:00"}}}), false},
        {W({{6, {"10:00-11:00"}}}), W({{1, {"00:00-24:00"}}}), false},
        {Week{}, W({{1, {"09:00-10:00"}}}), true},
        {Week{}, Week{}, true},
        {W({{1, {"09:00-10:00", "09:30-11:00"}}}), W({{1, {"08:00-12:00"}}}), true},
        {W({{1, {"09:00-10:00"}}, {2, {"09:00-10:00"}}}), W({{1, {"00:00-24:00"}}}), false},
        {W({{1, {"09:00-11:00"}}}), W({{1, {"09:00-12:00"}}, {2, {"09:00-12:00"}}}), true},
        {W({{1, {"00:00-24:00"}}}), W({{1, {"00:00-12:00", "11:00-23:59"}}}), false},
    };
    for (const auto& c : cases) EXPECT_EQ(c.inner.isSubset(c.outer), c.subset) << c.inner.text() << " in " << c.outer.text();
}

TEST(Week, Intersection) {
    // Each pair of ranges on a day yields its common part: 540-1020 with 480-600 gives 540-600,
    // and with 960-1080 gives 960-1020.
    EXPECT_EQ(W({{1, {"09:00-17:00"}}}).intersection(W({{1, {"08:00-10:00", "16:00-18:00"}}})),
              W({{1, {"09:00-10:00", "16:00-17:00"}}}));
    // The ranges meet at 12:00 but share no minute, so the result is closed and holds no range of
    // zero length.
    EXPECT_EQ(W({{1, {"10:00-12:00"}}}).intersection(W({{1, {"12:00-14:00"}}})), Week{});
    EXPECT_EQ(W({{1, {"10:00-12:00"}}}).intersection(W({{2, {"10:00-12:00"}}})), Week{});
    // Pieces are not merged and come out sorted.
    EXPECT_EQ(W({{3, {"12:00-18:00", "08:00-13:00"}}}).intersection(W({{3, {"00:00-24:00"}}})),
              W({{3, {"08:00-13:00", "12:00-18:00"}}}));
}

TEST(Week, JsonForms) {
    EXPECT_EQ(json::write(toJson(TimeRange{540, 720}), json::Style::compact), R"({"end":720,"start":540})");
    Week w = W({{1, {"09:00-12:00"}}, {7, {"20:00-24:00"}}});
    Json doc = toJson(w);
    // Closed days are written as empty lists, because the position in the array is the only thing
    // that tells which day a list belongs to.
    EXPECT_EQ(json::write(doc, json::Style::compact),
              R"({"days":[[{"end":720,"start":540}],[],[],[],[],[],[{"end":1440,"start":1200}]]})");
    Week back;
    decode(json::parse(json::write(doc)), back, {});
    EXPECT_EQ(back, w);

    // A short, unsorted list of days is read into seven sorted days; an unknown key is ignored.
    Week read;
    decode(json::parse(R"({"days":[[{"start":600,"end":660},{"start":60,"end":90,"x":1}]],"extra":true})"), read, {});
    EXPECT_EQ(read, Week::fromDays({{TimeRange{60, 90}, TimeRange{600, 660}}}));
    // Reading does not check the order of start and end.
    TimeRange reversed;
    decode(json::parse(R"({"start":700,"end":600})"), reversed, {});
    EXPECT_EQ(reversed, (TimeRange{700, 600}));
}

TEST(Week, JsonRefusals) {
    // All of these are valid JSON, so the exception comes from decode and not from the parser.
    // They cover a missing or null list, wrong types at each depth, a range without its start or
    // its end, and a fraction where whole minutes are needed.
    const char* bad[] = {
        R"({})", R"({"days":null})", R"({"days":{}})", R"({"days":[[{"start":1}]]})",
        R"({"days":[[{"end":1}]]})", R"({"days":[[{"start":"1","end":2}]]})",
        R"({"days":[[{"start":1.5,"end":2}]]})", R"({"days":[[1]]})", R"([])",
    };
    for (const char* doc : bad) {
        Week w;
        EXPECT_THROW(decode(json::parse(doc), w, {}), JsonError) << doc;
    }
}

TEST(Week, EqualWeeksHashEqually) {
    // The two weeks are built in different ways, through fromDays and through parse, yet are equal
    // and so must share a hash for unordered containers to work.
    Week a = W({{1, {"09:00-12:00"}}});
    Week b = *Week::parse({"mon=09:00-12:00"});
    EXPECT_EQ(std::hash<Week>{}(a), std::hash<Week>{}(b));
    // a and b fall together, which leaves Monday, Tuesday and the closed week. For ranges the
    // order of the two numbers matters, so {1, 2} and {2, 1} stay separate entries.
    std::unordered_set<Week> set = {a, b, W({{2, {"09:00-12:00"}}}), Week{}};
    EXPECT_EQ(set.size(), 3u);
    std::unordered_set<TimeRange> ranges = {TimeRange{1, 2}, TimeRange{1, 2}, TimeRange{2, 1}};
    EXPECT_EQ(ranges.size(), 2u);
}
