/*
 * Checks the drafts behind the rule editing forms and the command words they turn into. A draft is
 * made from a snapshot, edited, checked with problem(), which gives the first message that
 * applies, and then compared with the old draft by commands(), which returns word lists for the
 * differences. When the snapshot moves on during an edit, rebased(from, onto) keeps the edited
 * fields and takes the others from the new base. The cases also cover the text helpers for
 * durations, days, hours and site names, which the drafts' words and typed input depend on.
 */
#include "changes/RuleEdits.h"

#include <gtest/gtest.h>

#include "base/TextEscape.h"

using namespace quindle;
using namespace quindle::RuleEdits;

namespace {

// Days are numbered from 1 for Monday to 7 for Sunday, and each listed day gets the same hours.
Week weekOf(std::set<int> days, std::vector<TimeRange> hours) { return Week::fromDaysHours(days, hours); }

// Ranges are in minutes from midnight: 9 * 60 = 540 and 17 * 60 = 1020.
const TimeRange nineToFive{540, 1020};

// The arguments after the week are the reason length, the budget, its weekly flag and earned, so
// these drafts start with no reason, no budget and no earned time.
SetDraft draft(int64_t access, int64_t perDay, int64_t cooldown, int64_t pause) {
    return SetDraft("News", access, perDay, cooldown, pause, weekOf({1, 2, 3, 4, 5}, {nineToFive}), 0, std::nullopt,
                    false, false);
}

}  // namespace

TEST(RuleEditsWords, Seconds) {
    // The word uses the largest unit that divides the value exactly, so nothing is rounded. 90000
    // is not a whole number of days and gives 25h; 5400 is not a whole number of hours and gives
    // 90m. Zero is written as 0m.
    const std::vector<std::pair<int64_t, std::string>> cases = {
        {86400, "1d"}, {90000, "25h"}, {5400, "90m"}, {3600, "1h"}, {90, "90s"}, {0, "0m"}, {604800, "7d"}, {7200, "2h"},
    };
    for (const auto& [seconds, expected] : cases) EXPECT_EQ(word(seconds), expected) << seconds;
}

// Monday to Friday, the weekend and the full week have words of their own. Other selections are
// listed day by day in week order, and an empty selection gives no words.
TEST(RuleEditsWords, Days) {
    EXPECT_EQ(daysWords({1, 2, 3, 4, 5}), Words{"mon-fri"});
    EXPECT_EQ(daysWords({6, 7}), Words{"weekend"});
    EXPECT_EQ(daysWords({1, 2, 3, 4, 5, 6, 7}), Words{"all"});
    EXPECT_EQ(daysWords({5, 1, 3}), (Words{"mon", "wed", "fri"}));
    EXPECT_EQ(daysWords({}), Words{});
}

TEST(RuleEditsWords, HoursAndDaysFromText) {
    // A range may end at 1440, which is written 24:00 rather than 00:00.
    EXPECT_EQ(hoursWords({{540, 720}, {1320, 1440}}), (Words{"09:00-12:00", "22:00-24:00"}));
    // Pieces that don't parse are skipped without spoiling the rest, and so are ranges that run
    // backwards or have no length, such as 18:00-17:00 and 24:00-24:00.
    EXPECT_EQ(parseHours("09:00-12:00  14:00-17:00 junk 18:00-17:00 24:00-24:00"),
              (std::vector<TimeRange>{{540, 720}, {840, 1020}}));
    EXPECT_EQ(parseHours("09:00-10:00-11:00 -"), std::vector<TimeRange>{});
    // Matching ignores case. Text that names no days gives an empty set, not an error.
    EXPECT_EQ(parseDays("Mon-Fri"), (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(parseDays("nonsense"), std::set<int>{});
}

TEST(RuleEditsWords, WeekFromSnapshot) {
    // Six rows are not a full week, so they are ignored and the week is built from the hours and
    // days text, just as when there are no rows.
    Snapshot::WeekRows six(6, std::vector<std::string>{"08:00-09:00"});
    EXPECT_EQ(week(six, "09:00-17:00", "weekend"), weekOf({6, 7}, {nineToFive}));
    EXPECT_EQ(week(std::nullopt, "09:00-17:00", "mon-fri"), weekOf({1, 2, 3, 4, 5}, {nineToFive}));

    // Seven rows win over the text. Row 0 is Monday, which the Week indexes as 1; its ranges come
    // out sorted, with the unreadable and the backwards one dropped.
    Snapshot::WeekRows seven(7);
    seven[0] = {"12:00-13:00", "09:00-10:00", "bad", "13:00-12:00"};
    Week w = week(seven, "ignored", "all");
    EXPECT_EQ(w[1], (std::vector<TimeRange>{{540, 600}, {720, 780}}));
    EXPECT_TRUE(w[2].empty());
}

TEST(RuleEditsSetDraft, MadeFromSnapshot) {
    Snapshot::SetInfo info;
    info.name = "Video";
    info.access = 600;
    info.perDay = 3;
    info.cooldown = 120;
    info.pause = 30;
    info.hours = "09:00-17:00";
    info.days = "Mon-Fri";
    info.reasonMin = 12;
    info.budget = 2700;
    info.budgetWeekly = true;
    info.earned = true;
    // The days text and hours text are turned into a Week, while the other fields are carried over
    // as they are.
    EXPECT_EQ(SetDraft(info), SetDraft("Video", 600, 3, 120, 30, weekOf({1, 2, 3, 4, 5}, {nineToFive}), 12, 2700,
                                       true, true));
}

// A level is recognised from the four numbers together, except closed, which needs no more than a
// count of 0. One second of extra access (901 against 900) is enough for patient to no longer
// match.
TEST(RuleEditsSetDraft, LevelDialAndHow) {
    auto d = draft(1800, 0, 900, 60);
    EXPECT_EQ(d.level(), SetLevel::closed);
    EXPECT_EQ(draft(1800, 6, 900, 60).level(), SetLevel::gentle);
    EXPECT_EQ(draft(900, 2, 3600, 300).level(), SetLevel::patient);
    EXPECT_EQ(draft(901, 2, 3600, 300).level(), std::nullopt);

    d.budget = 1200;
    // Setting a level writes the four numbers and leaves the budget alone.
    d.set(SetLevel::patient);
    EXPECT_EQ(std::tie(d.access, d.perDay, d.cooldown, d.pause), std::make_tuple(900, 2, 3600, 300));
    EXPECT_EQ(d.budget, 1200);
    // Closed changes the count and nothing else, so the access, cooldown and pause left by patient
    // remain.
    d.set(SetLevel::closed);
    EXPECT_EQ(std::tie(d.access, d.perDay, d.cooldown, d.pause), std::make_tuple(900, 0, 3600, 300));

    // how() is 0 for no limit, 1 for a daily budget, 2 for a weekly budget and 3 for earned time.
    auto h = draft(600, 3, 0, 0);
    EXPECT_EQ(h.how(), 0);
    // With no budget yet, the weekly choice starts at 10800 s, or 3 hours.
    h.setHow(2);
    EXPECT_EQ(h.budget, 10800);
    EXPECT_TRUE(h.budgetWeekly);
    EXPECT_EQ(h.how(), 2);
    h.budget = 1800;
    h.budgetWeekly = false;
    EXPECT_EQ(h.how(), 1);
    // An amount that is already there is kept when the choice changes: 1800 stays and only the
    // flag flips.
    h.setHow(2);
    EXPECT_EQ(h.budget, 1800);
    EXPECT_TRUE(h.budgetWeekly);
    // Earned time and a budget exclude each other, so this clears the amount and the weekly flag.
    h.setHow(3);
    EXPECT_EQ(h.budget, std::nullopt);
    EXPECT_FALSE(h.budgetWeekly);
    EXPECT_TRUE(h.earned);
    EXPECT_EQ(h.how(), 3);
    // The amount was cleared by the step before, so the daily choice fills in its own start of
    // 2700 s, or 45 minutes.
    h.setHow(1);
    EXPECT_EQ(h.budget, 2700);
    EXPECT_FALSE(h.earned);
}

TEST(RuleEditsSetDraft, ProblemsInOrder) {
    auto ok = draft(600, 3, 0, 0);
    EXPECT_EQ(ok.problem(), std::nullopt);
    struct Case {
        std::function<void(SetDraft&)> edit;
        std::string message;
    };
    // Several edits break two rules at once, which pins the order of the checks: access, then the
    // count, then the week, then the budget. 59 is one second under the minute and 100 is one over
    // the highest count.
    const std::vector<Case> cases = {
        {[](SetDraft& d) { d.access = 59; d.perDay = 100; }, "Open for at least a minute."},
        {[](SetDraft& d) { d.perDay = -1; }, "Times a day: 0 to 99."},
        {[](SetDraft& d) { d.perDay = 100; d.week = Week(); }, "Times a day: 0 to 99."},
        {[](SetDraft& d) { d.week = Week(); d.budget = 10; }, "Open it on at least one day."},
        {[](SetDraft& d) { d.budget = 59; }, "A budget needs at least a minute."},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next.
        auto d = ok;
        c.edit(d);
        EXPECT_EQ(d.problem(), c.message);
    }
}

TEST(RuleEditsSetDraft, CommandWords) {
    // Each command is complete by itself, so every expected one repeats the set words and the name
    // in front.
    const Words N = {"set", "News"};
    auto with = [&](Words rest) {
        Words w = N;
        w.insert(w.end(), rest.begin(), rest.end());
        return w;
    };
    // These numbers match no level, so changes from here can be sent as single numbers.
    auto custom = draft(600, 3, 120, 30);

    EXPECT_TRUE(commands(custom, custom).empty());

    // Custom numbers to exactly gentle's: one level command, no number words.
    EXPECT_EQ(commands(custom, draft(1800, 6, 900, 60)), std::vector<Words>{with({"level", "gentle"})});
    // A gentle set whose access alone changes is no longer a level: just the access.
    EXPECT_EQ(commands(draft(1800, 6, 900, 60), draft(600, 6, 900, 60)), std::vector<Words>{with({"access", "10m"})});
    // Custom numbers, each changed.
    EXPECT_EQ(commands(custom, draft(660, 4, 60, 90)),
              (std::vector<Words>{with({"access", "11m"}), with({"per-day", "4"}), with({"cooldown", "1m"}),
                                  with({"pause", "90s"})}));

    // Two gentle drafts that differ only in their weeks send only week words.
    auto gentle = draft(1800, 6, 900, 60);
    auto gentleAllWeek = gentle;
    gentleAllWeek.week = weekOf({1, 2, 3, 4, 5, 6, 7}, {nineToFive});
    EXPECT_EQ(commands(gentle, gentleAllWeek), std::vector<Words>{with({"days", "all"})});

    // Budgets.
    auto daily = custom;
    daily.budget = 2700;
    auto weekly = daily;
    weekly.budgetWeekly = true;
    // The budget command holds both amount and period, so a change of period alone repeats the
    // 45m.
    EXPECT_EQ(commands(daily, weekly), std::vector<Words>{with({"budget", "45m", "week"})});
    EXPECT_EQ(commands(custom, daily), std::vector<Words>{with({"budget", "45m", "day"})});
    EXPECT_EQ(commands(daily, custom), std::vector<Words>{with({"budget", "off"})});
    // Without an amount the weekly flag has no meaning, so it makes no command.
    auto flagOnly = custom;
    flagOnly.budgetWeekly = true;
    EXPECT_TRUE(commands(custom, flagOnly).empty());

    // Reason and earned time, after everything else.
    auto reasoned = custom;
    // A reason length of 0 means no reason is asked, and going back to it is sent as none.
    reasoned.reasonMin = 20;
    EXPECT_EQ(commands(reasoned, custom), std::vector<Words>{with({"reason", "none"})});
    EXPECT_EQ(commands(custom, reasoned), std::vector<Words>{with({"reason", "20"})});
    auto all = reasoned;
    all.earned = true;
    all.access = 900;
    EXPECT_EQ(commands(custom, all),
              (std::vector<Words>{with({"access", "15m"}), with({"reason", "20"}), with({"earned", "on"})}));

    // The old draft's name is used even when the new one was renamed.
    auto renamed = custom;
    renamed.name = "Other";
    renamed.perDay = 5;
    EXPECT_EQ(commands(custom, renamed), std::vector<Words>{with({"per-day", "5"})});
}

// Reaching zero is sent as a level rather than as per-day 0. Numbers are then compared one by one:
// access 600 to 300 gives 5m and cooldown 120 to 7200 gives 2h, while the unchanged pause of 30
// sends nothing.
TEST(RuleEditsSetDraft, CountToZeroKeepsTheOtherEditedNumbers) {
    const Words N = {"set", "News"};
    auto with = [&](Words rest) {
        Words w = N;
        w.insert(w.end(), rest.begin(), rest.end());
        return w;
    };
    auto custom = draft(600, 3, 120, 30);

    // Only the count: the level alone.
    EXPECT_EQ(commands(custom, draft(600, 0, 120, 30)), std::vector<Words>{with({"level", "closed"})});
    // The count and other numbers: the level sets the count alone, so the edited ones follow.
    EXPECT_EQ(commands(custom, draft(300, 0, 7200, 30)),
              (std::vector<Words>{with({"level", "closed"}), with({"access", "5m"}), with({"cooldown", "2h"})}));
    // Already closed: a change of another number is a plain number change.
    EXPECT_EQ(commands(draft(600, 0, 120, 30), draft(300, 0, 120, 30)), std::vector<Words>{with({"access", "5m"})});
    // The dial set to closed keeps the set's own numbers, so only the level is sent.
    auto dialled = custom;
    dialled.set(SetLevel::closed);
    EXPECT_EQ(std::tie(dialled.access, dialled.perDay, dialled.cooldown, dialled.pause), std::make_tuple(600, 0, 120, 30));
    EXPECT_EQ(commands(custom, dialled), std::vector<Words>{with({"level", "closed"})});
}

// When the days that are open share the same hours, the week is sent as hours and days, each only
// if it changed. Any other week is sent as one command naming all seven days.
TEST(RuleEditsWeek, Commands) {
    const Words p = {"admin-rule"};
    auto weekdays = weekOf({1, 2, 3, 4, 5}, {nineToFive});
    EXPECT_TRUE(weekCommands(p, weekdays, weekdays).empty());
    EXPECT_EQ(weekCommands(p, weekdays, weekOf({1, 2, 3, 4, 5, 6, 7}, {nineToFive})),
              (std::vector<Words>{{"admin-rule", "days", "all"}}));
    EXPECT_EQ(weekCommands(p, weekdays, weekOf({1, 2, 3, 4, 5}, {{540, 720}})),
              (std::vector<Words>{{"admin-rule", "hours", "09:00-12:00"}}));
    // Both parts changed here, and the hours come before the days.
    EXPECT_EQ(weekCommands(p, weekdays, weekOf({6, 7}, {{540, 720}, {780, 840}})),
              (std::vector<Words>{{"admin-rule", "hours", "09:00-12:00", "13:00-14:00"},
                                  {"admin-rule", "days", "weekend"}}));

    // A closed day is still listed, with nothing after its equals sign, so that the command states
    // the whole week.
    auto uneven = Week::fromDays({{{540, 720}}, {{780, 840}}, {}, {}, {}, {}, {}});
    EXPECT_EQ(weekCommands(p, weekdays, uneven),
              (std::vector<Words>{{"admin-rule", "week", "mon=09:00-12:00", "tue=13:00-14:00", "wed=", "thu=", "fri=",
                                   "sat=", "sun="}}));
    // A week with no open day has no hours to name, so it takes the seven-day form too.
    EXPECT_EQ(weekCommands(p, weekdays, Week()),
              (std::vector<Words>{{"admin-rule", "week", "mon=", "tue=", "wed=", "thu=", "fri=", "sat=", "sun="}}));
    // From a non-uniform week to a uniform one: both hours and days.
    EXPECT_EQ(weekCommands(p, uneven, weekdays),
              (std::vector<Words>{{"admin-rule", "hours", "09:00-17:00"}, {"admin-rule", "days", "mon-fri"}}));
}

TEST(RuleEditsAdmin, DraftProblemsAndWords) {
    Snapshot::Admin admin;
    admin.minutes = 900;
    admin.pause = 300;
    admin.perDay = 2;
    admin.hours = "09:00-17:00";
    // The days text may also be words such as every day, which gives all seven.
    admin.days = "every day";
    AdminDraft base(admin);
    EXPECT_EQ(base.week, weekOf({1, 2, 3, 4, 5, 6, 7}, {nineToFive}));
    EXPECT_EQ(base.problem(), std::nullopt);

    auto edited = base;
    edited.minutes = 1800;
    edited.pause = 60;
    edited.perDay = 3;
    edited.week = weekOf({1, 2, 3, 4, 5}, {nineToFive});
    // The window, pause and count come first and the week last, each with a command of its own.
    EXPECT_EQ(commands(base, edited),
              (std::vector<Words>{{"admin-rule", "window", "30m"},
                                  {"admin-rule", "pause", "1m"},
                                  {"admin-rule", "per-day", "3"},
                                  {"admin-rule", "days", "mon-fri"}}));

    // Two rules are broken so that mending the first brings out the second. The count of 0 set
    // later is within range, which leaves the empty week as the problem.
    auto bad = base;
    bad.minutes = 30;
    bad.perDay = 100;
    EXPECT_EQ(bad.problem(), "An admin window needs at least a minute.");
    bad.minutes = 60;
    EXPECT_EQ(bad.problem(), "Windows per day: 0 to 99.");
    bad.perDay = 0;
    bad.week = Week();
    EXPECT_EQ(bad.problem(), "Open it on at least one day.");
}

TEST(RuleEditsBreaks, DraftProblemsAndWords) {
    Snapshot::Breaks b;
    b.enabled = true;
    b.window = 7200;
    b.required = 900;
    b.warn = 300;
    b.idle = 180;
    // The grace steps are a list whose order is kept, both in the draft and in the words.
    b.grace = {180, 120, 60};
    BreaksDraft base(b);
    EXPECT_TRUE(base.enabled);
    EXPECT_EQ(std::tie(base.window, base.required, base.warn, base.idle), std::make_tuple(7200, 900, 300, 180));
    EXPECT_EQ(base.grace, (std::vector<int64_t>{180, 120, 60}));

    auto edited = base;
    // The window and the needed break share one command, so changing the break from 15 to 10
    // minutes repeats the unchanged 2h.
    edited.required = 600;
    EXPECT_EQ(commands(base, edited), (std::vector<Words>{{"breaks", "every", "2h", "need", "10m"}}));
    edited = base;
    // An empty list can't be sent as bare words, so it becomes off.
    edited.grace.clear();
    EXPECT_EQ(commands(base, edited), (std::vector<Words>{{"breaks", "grace", "off"}}));
    edited = base;
    // Switching breaks off doesn't hold back the other edits. The window and the needed break are
    // unchanged, so they send nothing.
    edited.enabled = false;
    edited.warn = 60;
    edited.idle = 90;
    edited.grace = {60, 30};
    EXPECT_EQ(commands(base, edited), (std::vector<Words>{{"breaks", "off"},
                                                          {"breaks", "warn", "1m"},
                                                          {"breaks", "idle", "90s"},
                                                          {"breaks", "grace", "1m", "30s"}}));

    // The needed 900 s no longer fits in a window of 600 s. The grace step of 10 s is wrong as
    // well, but the window is checked first.
    auto bad = base;
    bad.window = 600;
    bad.grace = {10};
    EXPECT_EQ(bad.problem(), "The break can't be longer than the time it's measured in.");
    const std::string steps = "Up to three grace steps, each between 30 s and 5 min.";
    // One step too short, one a second too long, and four steps that are each within range but one
    // too many.
    for (auto grace : std::vector<std::vector<int64_t>>{{10}, {301}, {60, 60, 60, 60}}) {
        bad = base;
        bad.grace = grace;
        EXPECT_EQ(bad.problem(), steps);
    }
    // Both limits are allowed values, and a later step may be longer than an earlier one.
    bad.grace = {30, 300};
    EXPECT_EQ(bad.problem(), std::nullopt);
}

TEST(RuleEditsEarned, DraftProblemsAndWords) {
    Snapshot::EarnedInfo info;
    info.period = "day";
    info.resetDay = 1;
    info.cap = 3600;
    info.focusFor = 1800;
    info.earns = 600;
    info.sessionMin = 900;
    info.sessionMax = 3600;
    info.gap = 300;
    info.perDay = 4;
    info.hours = "09:00-17:00";
    info.days = "mon-fri";
    EarnedDraft base(info);
    EXPECT_EQ(base.week, weekOf({1, 2, 3, 4, 5}, {nineToFive}));
    EXPECT_EQ(base.problem(), std::nullopt);

    auto edited = base;
    // Period and reset day go out as one command. The day is a weekday name for a week (3 is wed)
    // and a plain number for a month.
    edited.period = "week";
    edited.resetDay = 3;
    EXPECT_EQ(commands(base, edited), (std::vector<Words>{{"earned", "period", "week", "wed"}}));
    edited.period = "month";
    edited.resetDay = 15;
    EXPECT_EQ(commands(base, edited), (std::vector<Words>{{"earned", "period", "month", "15"}}));
    edited.period = "week";
    // A day left over from a month can be too high for a week. It is held at the last day, so 9
    // becomes sun.
    edited.resetDay = 9;
    EXPECT_EQ(commands(base, edited), (std::vector<Words>{{"earned", "period", "week", "sun"}}));

    // Values that belong together are sent in pairs: the rate repeats the unchanged 30m of focus,
    // and the session repeats its shortest length of 15m. A gap of zero is still sent, as 0m.
    edited = base;
    edited.cap = 7200;
    edited.earns = 300;
    edited.sessionMax = 2700;
    edited.gap = 0;
    edited.perDay = 2;
    // The earned week is written out day by day even though its days are all alike, unlike the
    // admin rule, which would send days all.
    edited.week = weekOf({1, 2, 3, 4, 5, 6, 7}, {nineToFive});
    EXPECT_EQ(commands(base, edited),
              (std::vector<Words>{{"earned", "cap", "2h"},
                                  {"earned", "rate", "30m", "5m"},
                                  {"earned", "session", "15m", "45m"},
                                  {"earned", "gap", "0m"},
                                  {"earned", "sessions", "2"},
                                  {"earned", "week", "mon=09:00-17:00", "tue=09:00-17:00", "wed=09:00-17:00",
                                   "thu=09:00-17:00", "fri=09:00-17:00", "sat=09:00-17:00", "sun=09:00-17:00"}}));

    // Both faults are present: the longest session of 600 s is under the shortest of 900 s, and
    // 3600 s earned exceeds 1800 s of focus. Equal session lengths are allowed, so 900 clears the
    // first message and shows the second.
    auto bad = base;
    bad.sessionMax = 600;
    bad.earns = 3600;
    EXPECT_EQ(bad.problem(), "A session's shortest length can't be more than its longest.");
    bad.sessionMax = 900;
    EXPECT_EQ(bad.problem(), "A minute of focus can't earn more than a minute.");
}

TEST(RuleEditsBlocking, WordsAndRebase) {
    Snapshot s;
    s.dns = true;
    s.safeSearch = true;
    s.blocklist = false;
    BlockingDraft base(s);
    EXPECT_EQ(base, BlockingDraft(true, true, false));
    // Each switch has its own command, sent in a fixed order when it differs from the base.
    EXPECT_EQ(commands(base, BlockingDraft(false, false, true)),
              (std::vector<Words>{{"dns", "off"}, {"safesearch", "off"}, {"blocklist", "on"}}));

    // DNS edited off; a new snapshot turns Safe Search off: the edit stays, the rest follows.
    auto edited = BlockingDraft(false, true, false);
    auto newer = BlockingDraft(true, false, false);
    auto rebased = edited.rebased(base, newer);
    EXPECT_EQ(rebased, BlockingDraft(false, false, false));
    // Comparing with the newer base matters: against the old one, Safe Search would look like an
    // edit and be sent as well.
    EXPECT_EQ(commands(newer, rebased), (std::vector<Words>{{"dns", "off"}}));
}

// The three values are the delay in seconds, the guardian-only flag and whether that choice is
// available.
TEST(RuleEditsWaiting, WordsViewAndRebase) {
    Snapshot s;
    s.looseningDelay = 21600;
    s.guardianOnly = false;
    s.guardianOnlyAvailable = true;
    WaitingDraft base(s);
    EXPECT_EQ(base, WaitingDraft(21600, false, true));

    // Available: turning Zorivode-only on sends only that, even with a delay change.
    EXPECT_EQ(commands(base, WaitingDraft(3600, true, true)), (std::vector<Words>{{"delay", "guardian"}}));
    // While the flag stays on, the changed delay is not sent.
    EXPECT_TRUE(commands(WaitingDraft(21600, true, true), WaitingDraft(3600, true, true)).empty());
    // Turning it off with the delay unchanged still sends the delay.
    EXPECT_EQ(commands(WaitingDraft(21600, true, true), WaitingDraft(21600, false, true)),
              (std::vector<Words>{{"delay", "6h"}}));
    EXPECT_EQ(commands(base, WaitingDraft(3600, false, true)), (std::vector<Words>{{"delay", "1h"}}));
    EXPECT_TRUE(commands(base, base).empty());
    // Not available: the flag alone plays no part.
    EXPECT_TRUE(commands(WaitingDraft(21600, false, false), WaitingDraft(21600, true, false)).empty());
    // With the choice unavailable the delay is sent as usual, even though the flag is on.
    EXPECT_EQ(commands(WaitingDraft(21600, true, false), WaitingDraft(7200, true, false)),
              (std::vector<Words>{{"delay", "2h"}}));

    // The switch is shown when the choice is available. The delay is hidden only when the choice
    // is both available and on, so the same zero delay and flag show it again once availability
    // goes.
    EXPECT_TRUE(base.showsSwitch());
    EXPECT_TRUE(base.showsDelay());
    EXPECT_FALSE(base.paused());
    EXPECT_FALSE(WaitingDraft(0, true, true).showsDelay());
    EXPECT_TRUE(WaitingDraft(0, true, false).paused());
    EXPECT_TRUE(WaitingDraft(0, true, false).showsDelay());
    EXPECT_FALSE(WaitingDraft(0, true, false).showsSwitch());

    // Rebase keeps the edited delay and takes availability from the new base.
    auto edited = WaitingDraft(3600, false, true);
    // The delay differs from the old base (3600 against 21600) and stays. The flag was not edited,
    // so it becomes true with the new base.
    auto rebased = edited.rebased(base, WaitingDraft(7200, true, false));
    EXPECT_EQ(rebased, WaitingDraft(3600, true, false));
}

// Commas, spaces and line breaks all separate names. Names are lower-cased before repeats are
// dropped, so the two spellings of the first site count as one, and the order of typing is kept.
TEST(RuleEditsSites, FromTypedText) {
    auto two = sites("News.Example.com, news.example.com\nvideo.example.org");
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(two));
    EXPECT_EQ(std::get<std::vector<std::string>>(two), (std::vector<std::string>{"news.example.com", "video.example.org"}));

    // Text made of separators alone counts as empty and gives the same message.
    for (std::string_view empty : {"", "  , ,\n"}) {
        auto none = sites(empty);
        ASSERT_TRUE(std::holds_alternative<Message>(none));
        // Searching backwards from position 0 can only match at the start, so this checks the
        // beginning and leaves the example at the end of the message free.
        EXPECT_EQ(std::get<Message>(none).text.rfind("Name at least one site, such as ", 0), 0u);
    }

    // One bad word rejects the whole list, including the good names around it, and the message
    // quotes that word.
    auto bad = sites("good.example.com bad_name good2.example.com");
    ASSERT_TRUE(std::holds_alternative<Message>(bad));
    EXPECT_EQ(std::get<Message>(bad).text.rfind("'bad_name' is not a site name or a page under one, like ", 0), 0u);

    // A word pasted by the megabyte is quoted cut short, its controls escaped.
    auto huge = sites("good.example.com \x1b" + std::string(10 * 1024, 'b'));
    ASSERT_TRUE(std::holds_alternative<Message>(huge));
    // The limit counts characters before escaping: the control character uses one, which leaves
    // echoLimit - 1 of the letters, and an ellipsis marks the cut.
    EXPECT_EQ(std::get<Message>(huge).text.rfind("'\\u{001B}" + std::string(text::echoLimit - 1, 'b') +
                                                     "\u2026' is not a site name or a page under one, like ",
                                                 0),
              0u)
        << std::get<Message>(huge).text.substr(0, 100);
}

// Pins the size and both ends of each list of choices: one minute to one day for the short one,
// half an hour to seven days for the long one.
TEST(RuleEdits, DurationChoices) {
    EXPECT_EQ(std::size(shortDurations), 17u);
    EXPECT_EQ(shortDurations[0], 60);
    EXPECT_EQ(shortDurations[16], 86400);
    EXPECT_EQ(std::size(longDurations), 12u);
    EXPECT_EQ(longDurations[0], 1800);
    EXPECT_EQ(longDurations[11], 604800);
}

TEST(RuleEditsRebase, FormDraftsKeepEditsAndFollowTheRest) {
    // Admin: the window length edited; the daemon then changes the pause and the week underneath.
    AdminDraft adminFrom;
    adminFrom.minutes = 900, adminFrom.pause = 300, adminFrom.perDay = 2, adminFrom.week = weekOf({1, 2, 3}, {nineToFive});
    AdminDraft adminEdited = adminFrom;
    adminEdited.minutes = 1800;
    AdminDraft adminOnto = adminFrom;
    adminOnto.pause = 600, adminOnto.week = weekOf({6, 7}, {nineToFive});
    // The expected draft is the new base plus the one edit: a pause of 600 and the weekend from
    // the base, 1800 from the user.
    AdminDraft adminWant = adminOnto;
    adminWant.minutes = 1800;
    EXPECT_EQ(adminEdited.rebased(adminFrom, adminOnto), adminWant);
    // A cancelled change the user never touched is not asked for again.
    EXPECT_EQ(commands(adminOnto, adminEdited.rebased(adminFrom, adminOnto)),
              (std::vector<Words>{{"admin-rule", "window", "30m"}}));

    // Breaks: grace edited; the window and warning follow.
    BreaksDraft breaksFrom{};
    breaksFrom.enabled = true, breaksFrom.window = 3600, breaksFrom.required = 300, breaksFrom.warn = 60,
    breaksFrom.idle = 120, breaksFrom.grace = {60};
    BreaksDraft breaksEdited = breaksFrom;
    breaksEdited.grace = {60, 120};
    BreaksDraft breaksOnto = breaksFrom;
    // The on/off switch changes underneath as well, and it follows the new base because the user
    // didn't touch it.
    breaksOnto.window = 7200, breaksOnto.warn = 30, breaksOnto.enabled = false;
    BreaksDraft breaksWant = breaksOnto;
    breaksWant.grace = {60, 120};
    EXPECT_EQ(breaksEdited.rebased(breaksFrom, breaksOnto), breaksWant);

    // Earned: the cap edited; the period and its reset day move together from the new base.
    EarnedDraft earnedFrom{};
    earnedFrom.period = "week", earnedFrom.resetDay = 1, earnedFrom.cap = 3600, earnedFrom.focusFor = 1800,
    earnedFrom.earns = 600, earnedFrom.sessionMin = 900, earnedFrom.sessionMax = 3600, earnedFrom.gap = 300,
    earnedFrom.perDay = 4, earnedFrom.week = weekOf({1, 2, 3, 4, 5}, {nineToFive});
    EarnedDraft earnedEdited = earnedFrom;
    earnedEdited.cap = 7200;
    EarnedDraft earnedOnto = earnedFrom;
    earnedOnto.period = "month", earnedOnto.resetDay = 15, earnedOnto.gap = 600;
    EarnedDraft earnedWant = earnedOnto;
    earnedWant.cap = 7200;
    EXPECT_EQ(earnedEdited.rebased(earnedFrom, earnedOnto), earnedWant);
    // With the reset day edited, the edited period comes with it.
    EarnedDraft dayEdited = earnedFrom;
    // Taking the day alone would give day 3 of a month, which nobody chose. The two move as a
    // pair, while the untouched gap becomes 600.
    dayEdited.resetDay = 3;
    auto dayRebased = dayEdited.rebased(earnedFrom, earnedOnto);
    EXPECT_EQ(dayRebased.period, "week");
    EXPECT_EQ(dayRebased.resetDay, 3);
    EXPECT_EQ(dayRebased.gap, 600);
}

// The amount, the weekly flag and earned form one group: an edit to one of them keeps the user's
// version of all three.
TEST(RuleEditsRebase, SetBudgetPeriodAndEarnedMoveAsOne) {
    SetDraft from = draft(900, 2, 3600, 300);
    from.budget = 2700;

    // The weekly flag edited: the budget's amount comes with it, even though the base changed it.
    SetDraft edited = from;
    edited.budgetWeekly = true;
    SetDraft onto = from;
    // If the flag moved alone, the result would be 1200 a week, a mix of both sides. The access is
    // outside the group and unedited, so it follows to 1800.
    onto.budget = 1200, onto.access = 1800, onto.name = "News";
    auto rebased = edited.rebased(from, onto);
    EXPECT_EQ(rebased.budget, std::optional<int64_t>(2700));
    EXPECT_TRUE(rebased.budgetWeekly);
    EXPECT_EQ(rebased.access, 1800);

    // Only the count edited: the whole budget group follows the base, earned included.
    SetDraft countEdited = from;
    countEdited.perDay = 5;
    SetDraft earnedOnto = from;
    // The new base has swapped its budget for earned time. Keeping the old 2700 beside it would
    // join two limits that setHow() keeps apart.
    earnedOnto.budget.reset(), earnedOnto.earned = true;
    auto followed = countEdited.rebased(from, earnedOnto);
    EXPECT_EQ(followed.perDay, 5);
    EXPECT_FALSE(followed.budget);
    EXPECT_TRUE(followed.earned);
    // Measured against the new base, the count is the one difference left, so the budget that was
    // dropped there is not asked for again.
    EXPECT_EQ(commands(earnedOnto, followed), (std::vector<Words>{{"set", "News", "per-day", "5"}}));
}
