/*
 * Pins how a week's hours are put into words, and how one day's hours are painted, copied to other
 * days and given back. A WeekEdit holds the edited day, the ticked days that share its hours and
 * the hours those days had before; the caller owns the week and its saved form. The edit counts
 * days from 0 for Monday but the Week's index starts at 1, so day 5 is week[6]. Painted half-hour
 * flags end up as ranges of minutes since midnight.
 */
#include "changes/WeekEdit.h"

#include <gtest/gtest.h>

using namespace quindle;

namespace {

// Both ends are included, one flag per half hour: flags(18, 23) covers 18 * 30 = 540 to 24 * 30 =
// 720, so 09:00 to 12:00. Both must lie within 0 to 47.
std::vector<bool> flags(int from, int to) {
    std::vector<bool> out(48, false);
    for (int i = from; i <= to; ++i) out[static_cast<size_t>(i)] = true;
    return out;
}

Week weekOf(std::vector<std::vector<TimeRange>> days) { return Week::fromDays(std::move(days)); }

const std::vector<TimeRange> nine{{540, 1020}};
const std::vector<TimeRange> morning{{540, 720}};

}  // namespace

TEST(WeekWords, TimesHoursAndLists) {
    EXPECT_EQ(WeekWords::time(0), "00:00");
    EXPECT_EQ(WeekWords::time(30), "00:30");
    EXPECT_EQ(WeekWords::time(545), "09:05");
    // The end of the day must not wrap to 00:00, or a range reaching it would seem to end where
    // the day starts.
    EXPECT_EQ(WeekWords::time(1440), "24:00");
    EXPECT_EQ(WeekWords::hours({}), "Closed");
    EXPECT_EQ(WeekWords::hours({{540, 720}, {840, 1020}}), "09:00 to 12:00, 14:00 to 17:00");
    EXPECT_EQ(WeekWords::list({}), "");
    EXPECT_EQ(WeekWords::list({"Monday"}), "Monday");
    EXPECT_EQ(WeekWords::list({"Monday", "Tuesday", "Friday"}), "Monday, Tuesday and Friday");
}

TEST(WeekWords, Days) {
    // Three or more days in a row are joined with "to", while a pair such as Saturday and Sunday
    // is listed.
    const std::vector<std::pair<std::vector<int>, std::string>> cases = {
        {{0, 1, 2, 3, 4}, "Mon to Fri"},
        {{5, 6}, "Sat, Sun"},
        {{0, 2, 4}, "Mon, Wed, Fri"},
        {{0, 1, 2, 4, 5}, "Mon to Wed, Fri, Sat"},
        {{}, ""},
        {{0, 1, 2, 3, 4, 5, 6}, "Every day"},
        {{0, 0, 0, 0, 0, 0, 0}, "Every day"},
    };
    for (const auto& [days, text] : cases) EXPECT_EQ(WeekWords::days(days), text);
}

TEST(WeekWords, Lines) {
    auto workWeek = weekOf({nine, nine, nine, nine, nine, {}, {}});
    EXPECT_EQ(WeekWords::lines(workWeek), (std::vector<std::string>{"Mon to Fri: 09:00 to 17:00", "Sat, Sun: Closed"}));
    EXPECT_EQ(WeekWords::lines(Week()), std::vector<std::string>{"Every day: Closed"});
    EXPECT_EQ(WeekWords::lines(weekOf({nine, nine, nine, nine, nine, nine, nine})),
              std::vector<std::string>{"Every day: 09:00 to 17:00"});
    auto closedMonday = weekOf({{}, nine, nine, nine, nine, nine, nine});
    EXPECT_EQ(WeekWords::lines(closedMonday), (std::vector<std::string>{"Mon: Closed", "Tue to Sun: 09:00 to 17:00"}));
}

TEST(WeekWords, RunsAndRanges) {
    // A run is its start and its length: two flags from 1, one from 4. The last run touches the
    // end of the list, so it has to be closed without a false after it.
    EXPECT_EQ(WeekWords::runs({false, true, true, false, true}),
              (std::vector<WeekWords::Run>{{1, 2}, {4, 1}}));
    EXPECT_TRUE(WeekWords::ranges(std::vector<bool>(48, false)).empty());
    EXPECT_EQ(WeekWords::ranges(std::vector<bool>(48, true)), (std::vector<TimeRange>{{0, 1440}}));
    EXPECT_EQ(WeekWords::ranges(flags(18, 23)), (std::vector<TimeRange>{{540, 720}}));
}

TEST(WeekEdit, MakeAndMove) {
    // Making an edit clamps the day, 9 to 6 and -3 to 0, while go wraps round the week, 13 to 6
    // and 7 to 0.
    EXPECT_EQ(WeekEdit(9).day, 6);
    EXPECT_EQ(WeekEdit(-3).day, 0);
    WeekEdit edit(2);
    for (auto [target, day] : std::vector<std::pair<int, int>>{{7, 0}, {-1, 6}, {13, 6}, {3, 3}}) {
        edit.go(target);
        EXPECT_EQ(edit.day, day);
    }
}

TEST(WeekEdit, ToggleKeepsAndGivesBackHours) {
    const auto saved = weekOf({nine, nine, nine, nine, nine, {}, {}});
    auto week = saved;
    WeekEdit edit(0);

    const auto before = week;
    edit.toggle(0, week, saved);
    edit.toggle(7, week, saved);
    EXPECT_EQ(week, before);
    EXPECT_TRUE(edit.ticked.empty());

    // Saturday takes Monday's hours, and gets its own back when unticked.
    edit.paint(flags(18, 23), week);
    edit.toggle(5, week, saved);
    EXPECT_EQ(week[6], morning);
    // Saturday was closed, so an empty list is kept; that is not the same as no entry, which falls
    // back to the saved hours.
    EXPECT_EQ(edit.kept.at(5), std::vector<TimeRange>{});
    edit.toggle(5, week, saved);
    EXPECT_EQ(week[6], std::vector<TimeRange>{});
    EXPECT_TRUE(edit.ticked.empty());
    EXPECT_TRUE(edit.kept.empty());

    // Painting reaches every ticked day; after go, the kept hours are gone.
    edit.toggle(1, week, saved);
    edit.toggle(6, week, saved);
    edit.paint(flags(36, 39), week);
    EXPECT_EQ(week[1], (std::vector<TimeRange>{{1080, 1200}}));
    EXPECT_EQ(week[2], (std::vector<TimeRange>{{1080, 1200}}));
    EXPECT_EQ(week[7], (std::vector<TimeRange>{{1080, 1200}}));
    EXPECT_EQ(week[3], nine);
    edit.go(0);
    EXPECT_TRUE(edit.kept.empty());
    // Without a kept list, unticking gives the saved hours.
    edit.toggle(1, week, saved);
    // This holds only because go dropped the ticks as well: otherwise the call above would have
    // unticked Tuesday, and the next would tick it and give it Monday's hours.
    edit.kept.clear();
    edit.toggle(1, week, saved);
    EXPECT_EQ(week[2], nine);
}

TEST(WeekEdit, UntickingGivesBackTheEditedHoursNotTheSavedOnes) {
    const auto saved = weekOf({nine, nine, nine, nine, nine, {}, {}});
    auto week = saved;
    WeekEdit edit(1);
    edit.paint(flags(20, 21), week);  // Tuesday edited to 10:00-11:00, saved 09:00-17:00
    edit.go(0);
    // Ticking keeps what the week holds at that moment, 600 to 660, before Monday's hours replace
    // it.
    edit.toggle(1, week, saved);
    EXPECT_EQ(week[2], nine);
    edit.toggle(1, week, saved);
    EXPECT_EQ(week[2], (std::vector<TimeRange>{{600, 660}}));
}

TEST(WeekEdit, Note) {
    const auto saved = weekOf({nine, nine, nine, nine, nine, {}, {}});
    auto week = saved;
    WeekEdit edit(0);
    EXPECT_EQ(edit.note(week, saved), std::nullopt);

    edit.toggle(1, week, saved);  // Tuesday saved with Monday's hours
    EXPECT_EQ(edit.note(week, saved), std::nullopt);

    edit.forgetTicks();
    edit.toggle(5, week, saved);
    // Saturday already holds Monday's hours in week, so the difference has to be found against
    // saved.
    EXPECT_EQ(edit.note(week, saved), "Saturday has different hours now. Saving gives it Monday's.");
    edit.toggle(6, week, saved);
    EXPECT_EQ(edit.differing(week, saved), (std::vector<int>{5, 6}));
    EXPECT_EQ(edit.note(week, saved), "Saturday and Sunday have different hours now. Saving gives them Monday's.");
}
