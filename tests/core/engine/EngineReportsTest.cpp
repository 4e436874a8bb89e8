// The report text, the `report` command and the weekly report's timing, file and posts.

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "engine/Report.h"

namespace quindle {
namespace {

using Kind = Event::Kind;
using Words = std::vector<std::string>;

// Fills in just the two fields that a set's line in the report shows: the name and the "allowed N
// a day" figure. The other fields keep their defaults.
SiteSet named(const std::string& name, int64_t perDay) {
    SiteSet s;
    s.name = name;
    s.perDay = perDay;
    return s;
}

// Tests put events in the fake's log and then read the report in one of three ways: straight from
// Report::text, through the `report` command, or through the weekly tick. The sets are News and
// then Games, and the expected texts list them in that order.
struct EngineReports : test::EngineFixture {
    EngineReports() { settings.sets = {named("News", 2), named("Games", 1)}; }
    Date now = at(2026, 3, 9, 12, 0);  // a Monday

    // `ago` counts seconds back from `now`. Events added with the default hour share one time, so
    // their order in the log is the order of the calls. The tests that expect the latest notes
    // depend on that order.
    void add(Kind kind, std::optional<std::string> set = std::nullopt, std::optional<int64_t> minutes = std::nullopt,
             std::optional<std::string> note = std::nullopt, double ago = 3600) {
        fake.eventLog.push_back(Event{now - ago, kind, std::move(set), minutes, std::move(note)});
    }
    // Also gives the expected value in the tests of the command and the weekly report. Those tests
    // therefore check timing and delivery, while the wording itself is checked against the literal
    // texts here.
    std::string reportText(Date from, Date to) {
        return Report::text(fake.events(from), from, to, engine().settings, engine().calendar);
    }
    /// One periodic step's report work at `t`.
    void tickAt(Date t) {
        // The engine's own clock is moved together with the argument, so that both tell the same
        // time during the tick.
        engine().now = t;
        engine().weeklyReportTick(t);
    }
    // Counts the saves recorded in the fake, so a test that runs several cases has to clear
    // `fake.calls` between them.
    size_t reportsMade() const { return fake.callsStartingWith("saveReport").size(); }
};

// The whole text is compared, so the order of the blocks, the indents, the empty lines and the
// plurals all count. News shows 45 + 45 = 90 min, and its third opening raises the count though it
// has no note.
TEST_F(EngineReports, TheTextOfAWeekWithSomethingOfEveryKind) {
    // Without this the Breaks block is left out, whatever the log holds.
    settings.breaks.enabled = true;
    add(Kind::accessOpened, "News", std::nullopt, "lunch");
    add(Kind::accessOpened, "News", std::nullopt, "");  // an empty reason adds none
    add(Kind::accessOpened, "News");
    add(Kind::accessClosed, "News", 45);
    add(Kind::accessClosed, "News", 45);
    add(Kind::accessRefused, "News", std::nullopt, "outside its hours");
    add(Kind::accessRefused, "Games", std::nullopt, "per-day limit reached");
    add(Kind::accessRefused, "Games", std::nullopt, "outside its hours");
    // Counted in the common refusals line but in no set's line: News has 1 and Games 2, while the
    // common line adds up to 4. The two reasons with one refusal each are expected in the order
    // they were logged.
    add(Kind::accessRefused, "Old", std::nullopt, "cooling down until");  // a set no longer in the rules
    add(Kind::accessOpened, "Games", std::nullopt, "chess");
    add(Kind::accessClosed, "Games", 120);
    add(Kind::appQuit, "Games", std::nullopt, "Steam");
    add(Kind::adminOpened, std::nullopt, std::nullopt, "update Xcode");
    add(Kind::adminOpened, std::nullopt, std::nullopt, "");  // present though empty: it counts
    add(Kind::adminOpened);
    // The "1 windows, 30 min" of the Admin line match this one closing, not the three openings
    // above it.
    add(Kind::adminClosed, std::nullopt, 30);
    add(Kind::lockout, std::nullopt, std::nullopt, "zori was removed from the admin group outside a window (put back)");
    add(Kind::adminDenied, std::nullopt, std::nullopt, "late night");
    add(Kind::looseningQueued, std::nullopt, std::nullopt, "news: 3 a day");
    // A queued change without a note still gives an "asked:" line, with nothing after it. An admin
    // opening without a note adds no reason at all.
    add(Kind::looseningQueued);
    add(Kind::looseningApplied, std::nullopt, std::nullopt, "news: 3 a day");
    add(Kind::looseningCancelled);
    add(Kind::ruleTightened);
    add(Kind::ruleTightened);
    add(Kind::breakWarned, std::nullopt, 5);
    add(Kind::breakWarned, std::nullopt, 5);
    add(Kind::breakForced, std::nullopt, 15);
    add(Kind::breakForced, std::nullopt, 5);
    // The 14 minutes of the ended break stay out of the total: 15 + 5 from the two forced locks
    // make the 20 min.
    add(Kind::breakEnded, std::nullopt, 14);
    add(Kind::freeze, std::nullopt, std::nullopt, "Mon 9 Mar 18:00");
    add(Kind::focus, std::nullopt, 25);
    add(Kind::focusEnded, std::nullopt, 25, "Xcode 20, Safari 5");
    // Neither ended session raises the session count, which is 1 from the single focus event. The
    // empty note here also gives no line of its own.
    add(Kind::focusEnded, std::nullopt, 10, "");

    EXPECT_EQ(reportText(now - 7 * 86400, now),
              "quindle report, Mon 2 Mar to Mon 9 Mar\n"
              "\n"
              "Sites\n"
              "  News: opened 3 times, 90 min in 7 days (allowed 2 a day), 1 refused\n"
              "    reasons: lunch\n"
              "  Games: opened 1 time, 2 hours in 7 days (allowed 1 a day), 2 refused\n"
              "    reasons: chess\n"
              "  refusals: 2 outside its hours, 1 per-day limit reached, 1 cooling down until\n"
              "\n"
              "Admin\n"
              "  1 windows, 30 min in total, 1 lockouts\n"
              "  reasons: update Xcode; \n"
              "  1 denied by the Zorivode: late night\n"
              "\n"
              "Rules\n"
              "  2 made stricter, 2 relaxing changes asked for, 1 applied, 1 cancelled\n"
              "    asked: news: 3 a day\n"
              "    asked: \n"
              "\n"
              "Breaks\n"
              "  2 warnings, 2 forced locks totalling 20 min\n"
              "\n"
              "On demand\n"
              "  1 freezes, 1 focus sessions\n"
              "    focus 25 min: Xcode 20, Safari 5\n");
}

// Each set keeps its line even with nothing logged, as do the Admin and Rules totals. The reasons,
// refusals, denials, "asked" lines, Breaks and On demand appear only when they have something to
// show.
TEST_F(EngineReports, AnEmptyLogGivesZerosAndNoOptionalLines) {
    add(Kind::breakForced, std::nullopt, 15);  // breaks are off: no block, even with break events
    EXPECT_EQ(reportText(now - 86400, now),
              "quindle report, Sun 8 Mar to Mon 9 Mar\n"
              "\n"
              "Sites\n"
              "  News: opened 0 times, 0 min in 1 days (allowed 2 a day), 0 refused\n"
              "  Games: opened 0 times, 0 min in 1 days (allowed 1 a day), 0 refused\n"
              "\n"
              "Admin\n"
              "  0 windows, 0 min in total, 0 lockouts\n"
              "\n"
              "Rules\n"
              "  0 made stricter, 0 relaxing changes asked for, 0 applied, 0 cancelled\n");
}

// A part of a day counts as a whole one and the least is 1. So 36 hours give 2 days, 86400 s
// exactly 1 and 86401 s already 2, while an empty or a backward period gives 1.
TEST_F(EngineReports, PeriodDaysAndDurationsAsPeopleReadThem) {
    struct Case {
        double seconds;
        const char* days;
    };
    for (const Case& c : {Case{0, " in 1 days "}, Case{36 * 3600, " in 2 days "}, Case{86400, " in 1 days "},
                          Case{86401, " in 2 days "}, Case{-5, " in 1 days "}}) {
        std::string text = reportText(now - c.seconds, now);
        EXPECT_NE(text.find(c.days), std::string::npos) << c.seconds << "\n" << text;
    }
    struct Minutes {
        int64_t minutes;
        const char* shown;
    };
    // The largest unit that divides the minutes evenly is used: 1440 is "1 day" and not "24
    // hours", 120 is "2 hours", and 90 stays "90 min". A count of one takes the singular.
    for (const Minutes& m : {Minutes{90, "90 min"}, Minutes{120, "2 hours"}, Minutes{1440, "1 day"},
                             Minutes{60, "1 hour"}, Minutes{2880, "2 days"}}) {
        // The log is replaced for each case, so that the minutes of earlier cases do not add up. A
        // closing alone adds time but no opening, hence "opened 0 times".
        fake.eventLog = {Event{now - 60, Kind::accessClosed, "News", m.minutes, std::nullopt}};
        EXPECT_NE(reportText(now - 86400, now).find("  News: opened 0 times, " + std::string(m.shown) + " in 1 days"),
                  std::string::npos)
            << m.minutes;
    }
}

// Each list has its own limit, and the test logs more than that: 6 of 8 set reasons, 8 of 9 admin
// reasons, 4 of 5 denials, 6 of 7 queued changes and 5 refusal texts. Notes are cut from the
// oldest end, refusals from the rarest.
TEST_F(EngineReports, ReasonsAndRefusalsKeepOnlyTheLatestAndMostFrequent) {
    for (int i = 1; i <= 8; ++i) add(Kind::accessOpened, "News", std::nullopt, "r" + std::to_string(i));
    for (int i = 1; i <= 9; ++i) add(Kind::adminOpened, std::nullopt, std::nullopt, "a" + std::to_string(i));
    for (int i = 1; i <= 5; ++i) add(Kind::adminDenied, std::nullopt, std::nullopt, "d" + std::to_string(i));
    add(Kind::adminDenied);  // counted, but has no note to show
    for (int i = 1; i <= 7; ++i) add(Kind::looseningQueued, std::nullopt, std::nullopt, "q" + std::to_string(i));
    // Seven different refusals; the five most frequent are shown.
    const std::vector<std::pair<std::string, int>> refusals = {{"g", 1}, {"a", 6}, {"b", 5}, {"c", 4},
                                                               {"d", 3}, {"e", 2}, {"f", 1}};
    // "g" is logged first but only once, so a list that kept the log's order would wrongly begin
    // with it.
    for (const auto& [note, n] : refusals)
        for (int i = 0; i < n; ++i) add(Kind::accessRefused, "Games", std::nullopt, note);
    // This group has one refusal, as "g" and "f" do. The fifth and last place goes to "e" with
    // two, so the result does not hang on how ties are broken.
    add(Kind::accessRefused, "Games");  // no note: grouped under the empty text

    const std::string text = reportText(now - 7 * 86400, now);
    // The four blanks before "reasons:" mark a set's line; the admin reasons below are looked for
    // with two. The line feed in front keeps the two searches apart.
    EXPECT_NE(text.find("\n    reasons: r3; r4; r5; r6; r7; r8\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  refusals: 6 a, 5 b, 4 c, 3 d, 2 e\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  reasons: a2; a3; a4; a5; a6; a7; a8; a9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  6 denied by the Zorivode: d2; d3; d4; d5\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("asked: q1\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    asked: q2\n    asked: q3\n    asked: q4\n    asked: q5\n    asked: q6\n    asked: q7\n"),
              std::string::npos)
        << text;
}

// Events are matched to a set by the name they were logged with. What was logged as "Play"
// therefore does not reach the line of Games, but its refusal still counts in the common line.
TEST_F(EngineReports, ARenamedSetShowsOnlyItsNewNameAndARemovedSetHasNoLine) {
    add(Kind::accessOpened, "Games");
    add(Kind::accessRefused, "Play", std::nullopt, "outside its hours");  // its name before the rename
    add(Kind::accessOpened, "Play");
    const std::string text = reportText(now - 7 * 86400, now);
    EXPECT_NE(text.find("  Games: opened 1 time, 0 min in 7 days (allowed 1 a day), 0 refused\n"), std::string::npos);
    EXPECT_EQ(text.find("  Play:"), std::string::npos);
    EXPECT_NE(text.find("  refusals: 1 outside its hours\n"), std::string::npos);
}

// Seven sessions have a note and six are shown, so "Mail 1", the oldest, drops out.
TEST_F(EngineReports, FocusSessionsShowTheLastSixWithANoteAndAbsentMinutesAsZero) {
    add(Kind::focus, std::nullopt, 25);
    add(Kind::focusEnded, std::nullopt, std::nullopt, "Mail 1");
    for (int i = 1; i <= 6; ++i) add(Kind::focusEnded, std::nullopt, 60, "Xcode " + std::to_string(i));
    // These two come last but have no note to show. Were the last six taken before such sessions
    // are passed over, "Xcode 1" and "Xcode 2" would be missing too.
    add(Kind::focusEnded, std::nullopt, 5, "");
    add(Kind::focusEnded, std::nullopt, 5);
    const std::string text = reportText(now - 7 * 86400, now);
    EXPECT_NE(text.find("On demand\n  0 freezes, 1 focus sessions\n    focus 1 hour: Xcode 1\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("Mail 1"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("    focus 1 hour: Xcode 5\n    focus 1 hour: Xcode 6\n")) << text;

    // An ended session does not bring up the On demand block by itself. With the freeze added
    // below, the block appears and the same session is listed, its absent minutes shown as 0.
    fake.eventLog = {Event{now - 60, Kind::focusEnded, std::nullopt, std::nullopt, "Mail 1"}};
    EXPECT_EQ(reportText(now - 86400, now).find("On demand"), std::string::npos);  // no freeze and no focus
    fake.eventLog = {Event{now - 60, Kind::freeze}, Event{now - 50, Kind::focusEnded, std::nullopt, std::nullopt, "Mail 1"}};
    EXPECT_NE(reportText(now - 86400, now).find("    focus 0 min: Mail 1\n"), std::string::npos);
}

TEST_F(EngineReports, DatesAreWrittenInTheEnginesZone) {
    // 00:30 on Thursday in summer time is still Wednesday in UTC; a week earlier was winter time.
    const Date t = at(2026, 4, 2, 0, 30);
    // Seven times 86400 s before 00:30 summer time is 23:30 winter time on the Wednesday, because
    // the clocks went forward in between. In UTC the last day would read Wed 1 Apr.
    EXPECT_TRUE(reportText(t - 7 * 86400, t).starts_with("quindle report, Wed 25 Mar to Thu 2 Apr\n"));
}

// A first word that is no whole number, or one too large for 64 bits, falls back to 7 days. A
// number that can be read but lies outside 1 to 90 is refused, so the largest 64-bit value is
// refused while the 20-digit one gives 7.
TEST_F(EngineReports, TheReportCommandReadsItsDaysFromTheFirstWord) {
    struct Case {
        Words words;
        int64_t days;  ///< 0: refused
    };
    const std::vector<Case> cases = {
        {{}, 7},         {{""}, 7},         {{"soon"}, 7},  {{"+30"}, 30},     {{"30", "junk"}, 30},
        {{"1"}, 1},      {{"90"}, 90},      {{"+-3"}, 7},   {{"+"}, 7},        {{"3.5"}, 7},
        {{" 3"}, 7},     {{"99999999999999999999"}, 7},     {{"0"}, 0},        {{"91"}, 0},
        {{"-3"}, 0},     {{"-0"}, 0},       {{"9223372036854775807"}, 0},      {{"-9223372036854775808"}, 0},
    };
    for (const Case& c : cases) {
        // One event lies exactly on the start of the period and one a second before it. A count of
        // 1 below shows that the start itself belongs to the period.
        fake.eventLog = {Event{now - static_cast<double>(c.days) * 86400, Kind::accessOpened, "News"},
                         Event{now - static_cast<double>(c.days) * 86400 - 1, Kind::accessOpened, "News"}};
        Reply reply = engine().report(c.words, now);
        if (c.days == 0) {
            EXPECT_EQ(reply, (Reply{false, "quindle report [days]  (1 to 90)"})) << c.words.size();
            continue;
        }
        const Date from = now - static_cast<double>(c.days) * 86400;
        EXPECT_EQ(reply, (Reply{true, reportText(from, now) + "\n"})) << (c.words.empty() ? "" : c.words[0]);
        // Only the event at the period's very start is counted.
        EXPECT_NE(reply.text.find("  News: opened 1 time, 0 min in " + std::to_string(c.days) + " days"),
                  std::string::npos)
            << reply.text;
    }
    // Without a break status the reply ends with two line feeds.
    fake.eventLog.clear();
    // The report text ends with a line feed of its own and the command adds another.
    EXPECT_TRUE(engine().report({}, now).text.ends_with("\n\n"));
}

TEST_F(EngineReports, WithBreaksOnTheReplyEndsWithTheBreakStatus) {
    settings.breaks.enabled = true;
    auto& e = engine();
    e.now = now;
    // Read for the same moment as the report below, so that the status in the reply can be
    // compared word for word.
    const std::optional<std::string> status = e.breaksStatus(now);
    ASSERT_TRUE(status);
    EXPECT_EQ(e.report({"2"}, now), (Reply{true, reportText(now - 2 * 86400, now) + "\n" + *status}));
}

TEST_F(EngineReports, TheWeeklyReportIsMadeOnMondayFromEightOnceAndSavedAndSent) {
    // Two days back from Monday noon is Saturday noon, inside the week that ends on Monday at
    // 08:00. The default of one hour would give 11:00, after the report is made.
    add(Kind::accessOpened, "News", std::nullopt, "lunch", 2 * 86400);
    add(Kind::focusEnded, std::nullopt, 20, "Xcode 20", 2 * 86400);
    add(Kind::freeze, std::nullopt, std::nullopt, std::nullopt, 9 * 86400);  // older than the week
    state.dnsBlocked = 5;
    auto& e = engine();

    const Date monday = at(2026, 3, 9, 7, 59);
    tickAt(monday);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(e.state.lastReport);

    const Date eight = at(2026, 3, 9, 8, 0);
    tickAt(eight);
    // The file is saved first, then the statistics are posted, then the text. The list is exact,
    // so any further call in this tick would fail the test.
    EXPECT_EQ(fake.calls, (Words{"saveReport 2026-03-09", "post /stats", "post /log"}));
    EXPECT_EQ(e.state.lastReport, eight);
    const std::string text = reportText(eight - 7 * 86400, eight);
    EXPECT_EQ(fake.reports["2026-03-09"], text);
    ASSERT_EQ(fake.posts.size(), 2u);
    EXPECT_EQ(fake.posts[1], (std::pair<std::string, std::string>{"/log", text}));
    // The posted body is read back and compared with the engine's own figures for 7 days. The
    // freeze of nine days ago must therefore be missing from it.
    Snapshot::Stats sent;
    decode(Json::parse(fake.posts[0].second), sent, JsonContext{});
    EXPECT_EQ(sent, e.stats(eight, 7));
    EXPECT_EQ(sent.days, 7);
    EXPECT_EQ(sent.freezes, 0);
    EXPECT_EQ(sent.dnsBlocked, 5);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-09 08:00  weekly report saved and sent"}));

    // Later ticks the same day, and the rest of the week, do nothing.
    for (Date t = eight + 5; t < at(2026, 3, 16, 8, 0); t += 3600) tickAt(t);
    EXPECT_EQ(reportsMade(), 1u);
    tickAt(at(2026, 3, 16, 8, 0, 3));
    EXPECT_EQ(reportsMade(), 2u);
    EXPECT_TRUE(fake.reports.count("2026-03-16"));
}

TEST_F(EngineReports, EightOClockIsTheEnginesLocalTime) {
    // In summer time 08:00 in London is 07:00 UTC.
    const Date mondayMorning = at(2026, 6, 1, 8, 0);
    // One minute early by local time. A rule kept in UTC would make nothing at the next tick
    // either, since that is 07:00 UTC.
    tickAt(mondayMorning - 60);
    EXPECT_EQ(reportsMade(), 0u);
    tickAt(mondayMorning);
    EXPECT_EQ(fake.calls.front(), "saveReport 2026-06-01");
}

// Ticks every five minutes start on a Wednesday with no report made yet, so the first one has to
// wait for Monday. The later ones must stay at 08:00 without drifting.
TEST_F(EngineReports, OnlyOneReportAWeekOverThreeWeeksOfTicks) {
    std::vector<std::string> made;
    for (Date t = at(2026, 3, 4, 0, 0); t < at(2026, 3, 25, 0, 0); t += 300) {
        const size_t before = reportsMade();
        tickAt(t);
        if (reportsMade() != before) made.push_back(local(t));
    }
    EXPECT_EQ(made, (Words{"2026-03-09 08:00", "2026-03-16 08:00", "2026-03-23 08:00"}));
}

// The cases fit one rule: a Monday from 08:00 will do once at least 6 days have passed since the
// last report, and any day will do after 8. From Tuesday 3 March 09:00, Monday the 9th is only 5
// days 23 hours on, so the report waits for Wednesday the 11th at 09:00.
TEST_F(EngineReports, AMissedMondayIsMadeUpAndTheNextOneFollows) {
    struct Case {
        Date last;
        std::vector<Date> quiet;  ///< ticks that make nothing
        Date next;                ///< the tick that makes the next report
    };
    const std::vector<Case> cases = {
        // Made late on a Monday: the next Monday at 08:00 is 6 days 23 hours on.
        {at(2026, 3, 2, 9, 0), {at(2026, 3, 9, 7, 59)}, at(2026, 3, 9, 8, 0)},
        // Made up on a Tuesday or a Wednesday: the next Monday is under 6 days away, so the next
        // report comes 8 days on.
        {at(2026, 3, 3, 9, 0), {at(2026, 3, 9, 8, 0), at(2026, 3, 11, 8, 59)}, at(2026, 3, 11, 9, 0)},
        {at(2026, 3, 4, 9, 0), {at(2026, 3, 9, 8, 0), at(2026, 3, 10, 8, 0), at(2026, 3, 12, 8, 59)},
         at(2026, 3, 12, 9, 0)},
    };
    for (const Case& c : cases) {
        state.lastReport = c.last;
        // The new engine starts from the changed `lastReport`; the calls are then cleared so that
        // only this case's saves are counted.
        remake();
        fake.calls.clear();
        for (Date t : c.quiet) tickAt(t);
        EXPECT_EQ(reportsMade(), 0u) << local(c.last);
        tickAt(c.next);
        EXPECT_EQ(fake.callsStartingWith("saveReport"), Words{"saveReport " + local(c.next).substr(0, 10)})
            << local(c.last);
        // The time of the tick itself is kept, not the Monday it stands for, and the next wait is
        // counted from it.
        EXPECT_EQ(engine().state.lastReport, c.next);
    }

    // Without any report yet, the first waits for a Monday.
    state.lastReport.reset();
    remake();
    fake.calls.clear();
    tickAt(at(2026, 3, 15, 20, 0));
    EXPECT_EQ(reportsMade(), 0u);
}

TEST_F(EngineReports, StatisticsThatCannotBeWrittenLeaveOutOnlyTheirPost) {
    // JSON has no form for a value that is not a number, so the statistics cannot be encoded. The
    // file, the text's post and the log line still come as usual.
    state.protectedSince = Date::since1970(std::nan(""));
    tickAt(at(2026, 3, 9, 8, 0));
    EXPECT_EQ(fake.calls, (Words{"saveReport 2026-03-09", "post /log"}));
    EXPECT_EQ(fake.logLines, (Words{"2026-03-09 08:00  weekly report saved and sent"}));
}

}  // namespace
}  // namespace quindle
