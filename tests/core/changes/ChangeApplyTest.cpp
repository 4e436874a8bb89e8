/*
 * Checks what each settings change does to a rules document, and with which words it is refused.
 * Nearly every test starts from rules(), alters it where needed, and runs the change through
 * apply() or refusal(); both also check that the document passed in stayed as it was. Results are
 * mostly compared as whole documents, so an edit to an unrelated field fails too. Refusals come
 * either from the change itself, such as a missing set, or from the validation of the finished
 * document, whose messages are joined into one text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "changes/Change.h"
#include "rules/ApplyError.h"
#include "rules/RulesDoc.h"
#include "rules/Settings.h"

using namespace quindle;

namespace {

using SC = SettingsChange;
using Strings = std::vector<std::string>;
using Edit = std::function<void(Settings&)>;
using Period = EarnedSettings::Period;

// The starting document (set "x") with a second set, Evening.
Settings rules() {
    // The defaults already hold the set x at index 0, which puts Evening at index 1. The refusal
    // tests also rely on the default x holding x.com and on grok.com being always blocked.
    Settings s = Settings::defaults("ann");
    // 900, 2, 3600 and 300 are the numbers of the patient level, so a test for another level sees
    // them change.
    s.sets.push_back(SiteSet("Evening", {"example.com"}, 900, 2, 3600, 300, 0));
    s.sets.back().apps = {"com.example.game"};
    s.sets.back().categories = {"games"};
    return s;
}

// Goes by position, so it is valid only while Evening is the second set; after a removal look the
// sets up by index and name instead.
SiteSet& evening(Settings& s) { return s.sets[1]; }
// Temporaries bind to this overload, as in evening(apply(...)).sites. The reference then lives
// only to the end of that expression and must not be kept.
const SiteSet& evening(const Settings& s) { return s.sets[1]; }

// Tuesday 10:00-11:00 and Thursday 14:00-16:00: no two open days alike.
const Week unevenWeek = Week::fromDays({{}, {{600, 660}}, {}, {{840, 960}}, {}, {}, {}});
// Monday to Friday 09:00-17:00.
const Week officeWeek = Week::fromDaysHours({1, 2, 3, 4, 5}, {{540, 1020}});

// Applies the change and checks that the given document was not touched.
Settings apply(const SettingsChange& change, const Settings& to) {
    const Settings before = to;
    // An ApplyError is not caught here, so a change that is refused unexpectedly fails the calling
    // test.
    Settings after = change.applied(to);
    EXPECT_EQ(to, before) << change.description();
    return after;
}

// Holds copies of the kind and the text, since the exception is gone once its handler ends.
struct Refusal {
    ApplyError::Kind kind;
    std::string text;
};

// The error of applying the change, after checking the given document was not touched.
std::optional<Refusal> refusal(const SettingsChange& change, const Settings& to) {
    const Settings before = to;
    // Stays empty when the change is accepted, so callers must check for a value before they read
    // the refusal.
    std::optional<Refusal> out;
    try {
        change.applied(to);
    } catch (const ApplyError& e) {
        out = Refusal{e.kind, e.what()};
    }
    EXPECT_EQ(to, before) << change.description();
    return out;
}

}  // namespace

// Every case that stores its payload: the result is the document with exactly that edit.
TEST(ApplyChange, StoresThePayloadAndNothingElse) {
    // The edit states the expected result by hand instead of reading it back from the change.
    struct Case {
        SettingsChange change;
        Edit expected;
    };
    // Some cases are here for what they leave alone. A budget without seconds drops its weekly
    // flag, so that edit is empty. The closed level writes the count alone, while gentle writes
    // all four numbers: 1800, 6, 900 and 60.
    const Case cases[] = {
        // The set is found without regard to letter case.
        {SC::SetAccess{"evening", 600}, [](Settings& s) { evening(s).access = 600; }},
        {SC::SetPerDay{"EVENING", 5}, [](Settings& s) { evening(s).perDay = 5; }},
        {SC::SetCooldown{"Evening", 7200}, [](Settings& s) { evening(s).cooldown = 7200; }},
        {SC::SetPause{"Evening", 60}, [](Settings& s) { evening(s).pause = 60; }},
        {SC::SetReasonMin{"Evening", 20}, [](Settings& s) { evening(s).reasonMin = 20; }},
        {SC::SetEarnedOn{"Evening", true}, [](Settings& s) { evening(s).earned = true; }},
        {SC::SetDailyTotal{3600}, [](Settings& s) { s.dailyTotal = 3600; }},
        {SC::SetAdminMinutes{900}, [](Settings& s) { s.admin.minutes = 900; }},
        {SC::SetAdminPause{1200}, [](Settings& s) { s.admin.pause = 1200; }},
        {SC::SetAdminPerDay{2}, [](Settings& s) { s.admin.perDay = 2; }},
        {SC::SetAdminLockout{86400}, [](Settings& s) { s.admin.lockout = 86400; }},
        {SC::SetAdminReasonMin{0}, [](Settings& s) { s.admin.reasonMin = 0; }},
        {SC::SetHeartbeat{"https://beat.example/ping"}, [](Settings& s) { s.heartbeatURL = "https://beat.example/ping"; }},
        {SC::SetEarnedCap{3600}, [](Settings& s) { s.earned.cap = 3600; }},
        {SC::SetEarnedRate{600, 120}, [](Settings& s) { s.earned.focusFor = 600, s.earned.earns = 120; }},
        {SC::SetEarnedGap{900}, [](Settings& s) { s.earned.gap = 900; }},
        {SC::SetEarnedPerDay{3}, [](Settings& s) { s.earned.perDay = 3; }},
        {SC::SetBreaks{true}, [](Settings& s) { s.breaks.enabled = true; }},
        {SC::SetBreakRule{3600, 600}, [](Settings& s) { s.breaks.window = 3600, s.breaks.required = 600; }},
        {SC::SetBreakWarn{60}, [](Settings& s) { s.breaks.warn = 60; }},
        {SC::SetBreakIdle{240}, [](Settings& s) { s.breaks.idleThreshold = 240; }},
        {SC::SetBreakGrace{{300, 60}}, [](Settings& s) { s.breaks.grace = {300, 60}; }},
        {SC::SetBreakGrace{{}}, [](Settings& s) { s.breaks.grace.clear(); }},
        {SC::SetDNSProxy{false}, [](Settings& s) { s.dnsProxy = false; }},
        {SC::SetSafeSearch{false}, [](Settings& s) { s.safeSearch = false; }},
        {SC::SetShareFocusApps{true}, [](Settings& s) { s.shareFocusApps = true; }},
        {SC::SetFocusShortcut{true, "Deep work"}, [](Settings& s) { s.focusStartShortcut = "Deep work"; }},
        {SC::SetFocusShortcut{false, "Wind down"}, [](Settings& s) { s.focusEndShortcut = "Wind down"; }},
        {SC::SetBlocklist{false}, [](Settings& s) { s.blocklist = false; }},
        {SC::SetBlocklistURL{"https://lists.example/adult.txt"},
         [](Settings& s) { s.blocklistURL = "https://lists.example/adult.txt"; }},
        // Levels set the four numbers and nothing else.
        {SC::SetLevel{"Evening", SetLevel::gentle},
         [](Settings& s) { evening(s).access = 1800, evening(s).perDay = 6, evening(s).cooldown = 900, evening(s).pause = 60; }},
        {SC::SetLevel{"Evening", SetLevel::closed}, [](Settings& s) { evening(s).perDay = 0; }},
        // Budget: weekly only with seconds.
        {SC::SetBudget{"Evening", 1800, true}, [](Settings& s) { evening(s).budget = 1800, evening(s).budgetWeekly = true; }},
        {SC::SetBudget{"Evening", 1800, false}, [](Settings& s) { evening(s).budget = 1800; }},
        {SC::SetBudget{"Evening", std::nullopt, true}, [](Settings&) {}},
        // Approval: a delay turns Zorivode-only approval off; the approval keeps the delay.
        {SC::SetLooseningDelay{43200}, [](Settings& s) { s.looseningDelay = 43200; }},
        {SC::SetGuardianOnly{}, [](Settings& s) { s.guardianOnly = true; }},
        // Earned-time sessions: equal lengths are allowed.
        {SC::SetEarnedSession{600, 600}, [](Settings& s) { s.earned.sessionMin = 600, s.earned.sessionMax = 600; }},
    };
    const Settings given = rules();
    for (const auto& c : cases) {
        // Each case starts again from the untouched document, so no case depends on the ones
        // before it.
        Settings expected = given;
        c.expected(expected);
        EXPECT_EQ(apply(c.change, given), expected) << c.change.description();
    }
}

TEST(ApplyChange, ClearingValues) {
    // Each value is set first, since clearing one that is already empty would prove nothing.
    Settings s = rules();
    s.dailyTotal = 7200;
    s.heartbeatURL = "https://beat.example/ping";
    s.focusStartShortcut = "Deep work";
    s.guardianOnly = true;
    evening(s).budget = 1800;
    evening(s).budgetWeekly = true;

    EXPECT_EQ(apply(SC::SetDailyTotal{std::nullopt}, s).dailyTotal, std::nullopt);
    EXPECT_EQ(apply(SC::SetHeartbeat{""}, s).heartbeatURL, "");
    EXPECT_EQ(apply(SC::SetFocusShortcut{true, ""}, s).focusStartShortcut, "");
    // The weekly flag is passed as true and still ends up false, because a weekly budget has no
    // meaning without seconds.
    Settings noBudget = apply(SC::SetBudget{"Evening", std::nullopt, true}, s);
    EXPECT_EQ(evening(noBudget).budget, std::nullopt);
    EXPECT_FALSE(evening(noBudget).budgetWeekly);
    // Setting a delay also switches off guardianOnly, which was turned on above; the two ways of
    // approval exclude each other in this direction.
    Settings delayed = apply(SC::SetLooseningDelay{43200}, s);
    EXPECT_FALSE(delayed.guardianOnly);
    EXPECT_EQ(delayed.looseningDelay, 43200);
}

TEST(ApplyChange, SetLevelLeavesHoursBudgetAndReason) {
    Settings s = rules();
    evening(s).budget = 1800;
    evening(s).reasonMin = 12;
    // An uneven week is set as well, so that closing a set by its level would be caught if it
    // rewrote the opening hours.
    evening(s).week = unevenWeek;
    Settings closed = apply(SC::SetLevel{"Evening", SetLevel::closed}, s);
    Settings expected = s;
    evening(expected).perDay = 0;
    EXPECT_EQ(closed, expected);
}

TEST(ApplyChange, ClosingASetSetsItsCountAloneWhateverItsNumbers) {
    // Its own numbers, none of them a level's: closing keeps every one but the count, so the
    // result is stricter than the rules in force in every number.
    Settings s = rules();
    evening(s).access = 600;
    evening(s).cooldown = 7200;
    evening(s).pause = 900;
    Settings closed = apply(SC::SetLevel{"evening", SetLevel::closed}, s);
    Settings expected = s;
    evening(expected).perDay = 0;
    EXPECT_EQ(closed, expected);
    // level() reports closed from the count of 0 although the other three numbers belong to no
    // level.
    EXPECT_EQ(evening(closed).level(), SetLevel::closed);

    // The other levels still write all four numbers.
    Settings patient = apply(SC::SetLevel{"Evening", SetLevel::patient}, closed);
    EXPECT_EQ(std::make_tuple(evening(patient).access, evening(patient).perDay, evening(patient).cooldown,
                              evening(patient).pause),
              std::make_tuple(900, 2, 3600, 300));
}

TEST(ApplyChange, EarnedPeriodClampsTheResetDay) {
    struct Case {
        Period period;
        int64_t reset;
        int64_t stored;
    };
    // A day period always stores 1, a week keeps 1 to 7 and a month 1 to 28, a day that every
    // month has. So a reset of 31 in a month becomes 28, and 0 becomes 1. The two extreme values
    // show that the clamp works on the full 64-bit range.
    const Case cases[] = {
        {Period::day, 5, 1},    {Period::day, -3, 1},  {Period::week, 9, 7},    {Period::week, 0, 1},
        {Period::week, 3, 3},   {Period::month, 31, 28}, {Period::month, 0, 1}, {Period::month, 15, 15},
        {Period::month, INT64_MIN, 1}, {Period::week, INT64_MAX, 7},
    };
    for (const auto& c : cases) {
        // An out-of-range reset day is corrected, not refused, so apply() has to succeed for each
        // case.
        Settings after = apply(SC::SetEarnedPeriod{c.period, c.reset}, rules());
        EXPECT_EQ(after.earned.period, c.period);
        EXPECT_EQ(after.earned.resetDay, c.stored) << EarnedSettings::rawValue(c.period) << " " << c.reset;
    }
}

TEST(ApplyChange, AddSetAppendsANewPatientSet) {
    const Settings given = rules();
    Settings after = apply(SC::AddSet{"Night", {"b.example", "a.example", "b.example"}}, given);
    ASSERT_EQ(after.sets.size(), 3u);
    EXPECT_EQ(after.sets[0], given.sets[0]);
    EXPECT_EQ(after.sets[1], given.sets[1]);
    // The new set takes the patient numbers, and the repeated b.example is kept: within one new
    // set, duplicates are not refused. AddSites is stricter and refuses a site given twice.
    SiteSet expected("Night", {"b.example", "a.example", "b.example"}, 900, 2, 3600, 300, 0);
    EXPECT_EQ(after.sets[2], expected);  // duplicates and order kept; days 1-5, 09-12 and 14-17
    EXPECT_EQ(after.sets[2].createdAt, std::nullopt);

    // A set may be created without sites, to be filled later by other changes.
    Settings empty = apply(SC::AddSet{"Quiet", {}}, given);
    EXPECT_TRUE(empty.sets.back().sites.empty());
}

TEST(ApplyChange, RemoveSetKeepsTheOthersInOrder) {
    Settings s = rules();
    // With a third set behind it, Evening is removed from the middle, so a wrong index or a
    // changed order shows.
    s.sets.push_back(SiteSet("Night", {"night.example"}, 900, 2, 3600, 300, 0));
    Settings after = apply(SC::RemoveSet{"EVENING"}, s);
    // An assertion rather than an expectation, because the next lines index into the list.
    ASSERT_EQ(after.sets.size(), 2u);
    EXPECT_EQ(after.sets[0].name, "x");
    EXPECT_EQ(after.sets[1].name, "Night");
}

TEST(ApplyChange, AddingToASetsLists) {
    const Settings given = rules();
    // The set is named in lower case but found, and new items go to the end in the order given,
    // unsorted.
    Settings sites = apply(SC::AddSites{"evening", {"b.example", "a.example"}}, given);
    EXPECT_EQ(evening(sites).sites, (Strings{"example.com", "b.example", "a.example"}));
    Settings apps = apply(SC::AddApps{"Evening", {"com.example.chat"}}, given);
    EXPECT_EQ(evening(apps).apps, (Strings{"com.example.game", "com.example.chat"}));
    // allapps is accepted in a set, while the always-blocked categories refuse it, as the refusal
    // cases show.
    Settings categories = apply(SC::AddCategories{"Evening", {"social", "allapps"}}, given);
    EXPECT_EQ(evening(categories).categories, (Strings{"games", "social", "allapps"}));
}

TEST(ApplyChange, AddingToTheDocumentsListsPassesOverHeldItems) {
    Settings s = rules();
    s.desktopUsers = {"bob"};
    s.allowed = {"ok.example"};
    s.alwaysApps = {"com.example.a"};
    s.alwaysCategories = {"gambling"};

    // The document's lists skip what they hold instead of refusing it. grok.com is there by
    // default, and the second new.example is skipped because the first has already been added. The
    // lists of a set refuse such items.
    EXPECT_EQ(apply(SC::AddAlways{{"grok.com", "new.example", "new.example"}}, s).alwaysBlocked,
              (Strings{"grok.com", "www.grok.com", "new.example"}));
    // A change made up wholly of held items is accepted and leaves an equal document.
    EXPECT_EQ(apply(SC::AddAlways{{"grok.com"}}, s), s);
    EXPECT_EQ(apply(SC::AddAlwaysApps{{"com.example.b", "com.example.a"}}, s).alwaysApps,
              (Strings{"com.example.a", "com.example.b"}));
    EXPECT_EQ(apply(SC::AddDesktopUsers{{"bob", "carol"}}, s).desktopUsers, (Strings{"bob", "carol"}));
    EXPECT_EQ(apply(SC::AddAllowed{{"ok.example", "fine.example"}}, s).allowed, (Strings{"ok.example", "fine.example"}));
    EXPECT_EQ(apply(SC::AddAlwaysCategories{{"news", "gambling", "news"}}, s).alwaysCategories,
              (Strings{"gambling", "news"}));
}

TEST(ApplyChange, RemovingTakesEveryEqualElementAndIgnoresTheRest) {
    Settings s = rules();
    evening(s).sites = {"a.example", "b.example", "a.example", "c.example"};
    evening(s).apps = {"com.example.a", "com.example.b"};
    evening(s).categories = {"games", "news"};
    s.alwaysBlocked = {"grok.com", "www.grok.com", "grok.com"};
    s.alwaysApps = {"com.example.z"};
    s.alwaysCategories = {"gambling", "dating"};
    s.desktopUsers = {"bob", "carol"};
    s.allowed = {"ok.example", "fine.example"};

    // zz.example is not in the set and is passed over, while both copies of a.example go.
    EXPECT_EQ(evening(apply(SC::RemoveSites{"evening", {"a.example", "zz.example"}}, s)).sites,
              (Strings{"b.example", "c.example"}));
    EXPECT_EQ(evening(apply(SC::RemoveApps{"Evening", {"com.example.a"}}, s)).apps, Strings{"com.example.b"});
    EXPECT_EQ(evening(apply(SC::RemoveCategories{"Evening", {"news"}}, s)).categories, Strings{"games"});
    EXPECT_EQ(apply(SC::RemoveAlways{{"grok.com"}}, s).alwaysBlocked, Strings{"www.grok.com"});
    EXPECT_EQ(apply(SC::RemoveAlwaysApps{{"com.example.z"}}, s).alwaysApps, Strings{});
    EXPECT_EQ(apply(SC::RemoveAlwaysCategories{{"dating"}}, s).alwaysCategories, Strings{"gambling"});
    EXPECT_EQ(apply(SC::RemoveDesktopUsers{{"carol"}}, s).desktopUsers, Strings{"bob"});
    EXPECT_EQ(apply(SC::RemoveAllowed{{"ok.example"}}, s).allowed, Strings{"fine.example"});

    // Items the list does not hold, and empty lists, change nothing.
    const SettingsChange idle[] = {
        SC::RemoveSites{"Evening", {"zz.example"}}, SC::RemoveAlways{{"zz.example"}}, SC::RemoveAllowed{{}},
        SC::AddSites{"Evening", {}},           SC::AddApps{"Evening", {}},          SC::AddCategories{"Evening", {}},
        SC::AddAlwaysCategories{{}},           SC::AddDesktopUsers{{}},             SC::RemoveCategories{"Evening", {}},
    };
    // Each of these must be accepted, not refused: apply() would let an ApplyError through and
    // fail the test.
    for (const auto& change : idle) EXPECT_EQ(apply(change, s), s) << change.description();
}

TEST(ApplyChange, WeeksHoursAndDaysOfASet) {
    Settings s = rules();

    // A week of one shared list of ranges becomes days and hours.
    Settings office = apply(SC::SetWeek{"Evening", officeWeek}, s);
    EXPECT_EQ(evening(office).days, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(evening(office).hours, (std::vector<TimeRange>{{540, 1020}}));
    EXPECT_EQ(evening(office).week, std::nullopt);

    // Saturday different: the week is kept beside the old days and hours.
    Week saturday = officeWeek;
    // Index 5 is Saturday, day 6. Its 10:00 to 12:00 differs from the other days, so the week
    // can't be reduced to one list of ranges.
    saturday.days[5] = {{600, 720}};
    Settings kept = apply(SC::SetWeek{"Evening", saturday}, s);
    EXPECT_EQ(evening(kept).week, saturday);
    EXPECT_EQ(evening(kept).days, evening(s).days);
    EXPECT_EQ(evening(kept).hours, evening(s).hours);

    // From here on the changes meet a set that already has a week. This must stay below the checks
    // above, which compare with the set before it had one.
    evening(s).week = unevenWeek;
    // Days: the hours of the lowest open day (Tuesday), the week gone.
    Settings days = apply(SC::SetDays{"Evening", {1, 3}}, s);
    EXPECT_EQ(evening(days).hours, (std::vector<TimeRange>{{600, 660}}));
    EXPECT_EQ(evening(days).days, (std::set<int>{1, 3}));
    EXPECT_EQ(evening(days).week, std::nullopt);
    // Hours: the week's open days become the set's days.
    Settings hours = apply(SC::SetHours{"Evening", {{1200, 1320}}}, s);
    EXPECT_EQ(evening(hours).days, (std::set<int>{2, 4}));
    EXPECT_EQ(evening(hours).hours, (std::vector<TimeRange>{{1200, 1320}}));
    EXPECT_EQ(evening(hours).week, std::nullopt);

    // Days on a uniform week take its shared ranges.
    evening(s).week = saturday;
    // Saturday now has the same 540 to 1020 as the weekdays, so the week is uniform over six days.
    evening(s).week->days[5] = {{540, 1020}};
    Settings uniformDays = apply(SC::SetDays{"Evening", {6}}, s);
    EXPECT_EQ(evening(uniformDays).hours, (std::vector<TimeRange>{{540, 1020}}));

    // Without a week, days and hours are set as given.
    Settings plain = apply(SC::SetDays{"x", {6, 7}}, s);
    EXPECT_EQ(plain.sets[0].days, (std::set<int>{6, 7}));
    EXPECT_EQ(plain.sets[0].hours, SiteSet::defaultHours());
}

TEST(ApplyChange, WeeksHoursAndDaysOfTheAdminAndEarnedRules) {
    Settings s = rules();
    Settings admin = apply(SC::SetAdminWeek{unevenWeek}, s);
    EXPECT_EQ(admin.admin.week, unevenWeek);
    EXPECT_EQ(admin.admin.days, s.admin.days);
    // Applied to the result that holds the uneven week, not to s, so the hours come from Tuesday
    // just as they do for a set.
    Settings adminDays = apply(SC::SetAdminDays{{5}}, admin);
    EXPECT_EQ(adminDays.admin.hours, (std::vector<TimeRange>{{600, 660}}));
    EXPECT_EQ(adminDays.admin.days, std::set<int>{5});
    EXPECT_EQ(adminDays.admin.week, std::nullopt);
    Settings adminHours = apply(SC::SetAdminHours{{{0, 60}}}, admin);
    EXPECT_EQ(adminHours.admin.days, (std::set<int>{2, 4}));
    EXPECT_EQ(adminHours.admin.hours, (std::vector<TimeRange>{{0, 60}}));
    // A week with no open day is uniform: no days, no ranges.
    Settings closedAdmin = apply(SC::SetAdminWeek{Week()}, s);
    EXPECT_TRUE(closedAdmin.admin.days.empty());
    EXPECT_TRUE(closedAdmin.admin.hours.empty());
    EXPECT_EQ(closedAdmin.admin.week, std::nullopt);

    Settings earned = apply(SC::SetEarnedWeek{officeWeek}, s);
    EXPECT_EQ(earned.earned.days, (std::set<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(earned.earned.hours, (std::vector<TimeRange>{{540, 1020}}));
    // The earned rules follow the same steps as sets and admin: an uneven week is kept whole, and
    // later days or hours replace it.
    Settings earnedWeek = apply(SC::SetEarnedWeek{unevenWeek}, s);
    EXPECT_EQ(earnedWeek.earned.week, unevenWeek);
    EXPECT_EQ(apply(SC::SetEarnedDays{{1}}, earnedWeek).earned.hours, (std::vector<TimeRange>{{600, 660}}));
    Settings earnedHours = apply(SC::SetEarnedHours{{{60, 120}}}, earnedWeek);
    EXPECT_EQ(earnedHours.earned.days, (std::set<int>{2, 4}));
    EXPECT_EQ(earnedHours.earned.hours, (std::vector<TimeRange>{{60, 120}}));
    EXPECT_EQ(earnedHours.earned.week, std::nullopt);
}

TEST(ApplyChange, AccountRules) {
    Settings s = rules();
    // The revision starts at 3 so that the 7 and 8 below can only come from the change.
    s.rulesRevision = 3;
    RulesDoc doc = s.rulesDoc();
    doc.looseningDelay = 43200;
    doc.sets[1].access = 600;

    // Without a base the document is put in as it is.
    Settings taken = apply(SC::AccountRules{doc, 7, "Laptop", std::nullopt}, s);
    // applying() puts in the rules, and the revision is set by hand on top, since it comes from
    // the change and not from the rules document.
    Settings expected = s.applying(doc);
    expected.rulesRevision = 7;
    EXPECT_EQ(taken, expected);
    EXPECT_EQ(taken.rulesDoc(), doc);

    // With a base, what this Mac changed since the base stays: here its own access of Evening.
    RulesDoc base = s.rulesDoc();
    // Three versions meet here: the base, the incoming document with an access of 600 and this
    // Mac's copy with 300. The local 300 differs from the base and wins; the delay was changed
    // only in the incoming document, so its 43200 is taken.
    Settings mine = s;
    evening(mine).access = 300;
    Settings landed = apply(SC::AccountRules{doc, 8, "Laptop", base}, mine);
    EXPECT_EQ(evening(landed).access, 300);
    EXPECT_EQ(landed.looseningDelay, 43200);
    EXPECT_EQ(landed.rulesRevision, 8);
    // The same result built from its parts: landing() merges the document with the current rules
    // against the base, and applying() puts the merge in.
    Settings viaLanding = mine.applying(doc.landing(mine.rulesDoc(), base));
    viaLanding.rulesRevision = 8;
    EXPECT_EQ(landed, viaLanding);
}

TEST(ApplyChange, Refusals) {
    struct Case {
        const char* what;
        SettingsChange change;
        Edit prepare;
        ApplyError::Kind kind;
        std::string text;
    };
    using K = ApplyError::Kind;
    // For cases that need no preparation beyond rules().
    const Edit asIs = [](Settings&) {};
    // An access of 10 is under the minimum. It arrives inside a whole document instead of a single
    // change, to show that the final validation covers that way in too.
    RulesDoc shortAccess = rules().rulesDoc();
    shortAccess.sets[1].access = 10;
    // A file address passes the validation of the document itself, so it has to be refused by the
    // change that brings it.
    RulesDoc localList = rules().rulesDoc();
    localList.blocklistURL = "file:///etc/shadow";
    // Lists the categories in the order the message gives them; adding or moving one means
    // changing this text.
    const std::string catalogue =
        "Categories: web, allapps, social, streaming, news, shopping, dating, games, gambling, sports, forums.";
    // A missing set is named as the change wrote it, while a set that holds an item is named as
    // stored. The final validation looks at the whole document, so a fault that was there before
    // also refuses an unrelated change. The last case uses 4294967297, which is 2 to the power 32
    // plus 1: cut to 32 bits it would become day 1 and pass, so it has to be refused before it is
    // narrowed.
    const Case cases[] = {
        {"missing set, named as written", SC::SetAccess{"morning", 600}, asIs, K::noSuchSet,
         "there is no set called morning."},
        {"missing set on removal", SC::RemoveSet{"Morning"}, asIs, K::noSuchSet, "there is no set called Morning."},
        {"missing set on a list change", SC::RemoveSites{"Morning", {}}, asIs, K::noSuchSet,
         "there is no set called Morning."},
        {"missing set for a week", SC::SetWeek{"Morning", officeWeek}, asIs, K::noSuchSet,
         "there is no set called Morning."},
        {"existing set in other case", SC::AddSet{"EVENING", {}}, asIs, K::setExists,
         "there is already a set called EVENING."},
        {"new set with a site of another set", SC::AddSet{"Night", {"new.example", "example.com"}}, asIs, K::invalid,
         "example.com is already in set Evening; remove it there first."},
        {"new set with an always-blocked site", SC::AddSet{"Night", {"grok.com"}}, asIs, K::invalid,
         "grok.com is on the always blocked list."},
        {"site already in the set, stored name", SC::AddSites{"evening", {"new.example", "example.com"}}, asIs,
         K::invalid, "example.com is already in set Evening."},
        {"site of another set", SC::AddSites{"Evening", {"x.com"}}, asIs, K::invalid,
         "x.com is already in set x; remove it there first."},
        {"same site twice in one change", SC::AddSites{"Evening", {"new.example", "new.example"}}, asIs, K::invalid,
         "new.example is already in set Evening."},
        {"app already in the set", SC::AddApps{"Evening", {"com.example.game"}}, asIs, K::invalid,
         "com.example.game is already in set Evening."},
        {"app always closed", SC::AddApps{"Evening", {"com.example.z"}},
         [](Settings& s) { s.alwaysApps = {"com.example.z"}; }, K::invalid, "com.example.z is on the always blocked list."},
        {"unknown category", SC::AddCategories{"Evening", {"social", "cats"}}, asIs, K::invalid,
         "there is no cats category. " + catalogue},
        {"category ids compare exactly", SC::AddCategories{"Evening", {"Social"}}, asIs, K::invalid,
         "there is no Social category. " + catalogue},
        {"category already in the set", SC::AddCategories{"evening", {"games"}}, asIs, K::invalid,
         "the games category is already in set Evening."},
        {"category of another set", SC::AddCategories{"x", {"games"}}, asIs, K::invalid,
         "the games category is already in set Evening; remove it there first."},
        {"category always closed", SC::AddCategories{"Evening", {"news"}},
         [](Settings& s) { s.alwaysCategories = {"news"}; }, K::invalid, "the news category is on the always blocked list."},
        {"unknown always category", SC::AddAlwaysCategories{{"cats"}}, asIs, K::invalid,
         "there is no cats category. " + catalogue},
        {"every app always, no set holding it", SC::AddAlwaysCategories{{"allapps"}}, asIs, K::invalid,
         "every app can't be always blocked; put it in a set with hours."},
        {"always category held by two sets names the first", SC::AddAlwaysCategories{{"news", "social"}},
         [](Settings& s) {
             // Both sets hold social, and the message names x because it comes first. news is
             // listed ahead of it in the change and passes, so the refusal comes from the second
             // item.
             s.sets[0].categories = {"social"};
             evening(s).categories = {"social"};
         },
         K::invalid, "the social category is in set x; remove it there first."},
        {"session shorter than its start", SC::SetEarnedSession{600, 300}, asIs, K::invalid,
         "a session's shortest length can't be more than its longest."},
        // The validation at the end, every message joined by "; " in its order.
        {"access under the minimum", SC::SetAccess{"Evening", 30}, asIs, K::invalid,
         "set 'Evening' has an access length or daily count under the minimum"},
        {"fault elsewhere in the rules", SC::SetAccess{"Evening", 30},
         [](Settings& s) { s.blocklistURL = "http://lists.example/a.txt"; }, K::invalid,
         "set 'Evening' has an access length or daily count under the minimum; blocklistURL must be https:// or file://"},
        {"a change that repairs nothing", SC::SetDNSProxy{true}, [](Settings& s) { s.heartbeatURL = "http://beat"; },
         K::invalid, "heartbeatURL must start with https://"},
        {"bad site in a new set", SC::AddSet{"Night", {"not a site"}}, asIs, K::invalid, "'not a site' is not a valid site name"},
        {"set name refused", SC::AddSet{"add", {}}, asIs, K::invalid, "set name 'add' is not allowed"},
        {"removing every day", SC::SetDays{"Evening", {}}, asIs, K::invalid, "set 'Evening' can never open"},
        {"break longer than its window", SC::SetBreakRule{600, 900}, asIs, K::invalid,
         "breaks: the required break is longer than the window"},
        {"budget out of range", SC::SetBudget{"Evening", 30, false}, asIs, K::invalid,
         "set 'Evening' has a budget outside a minute to a week"},
        {"heartbeat over plain http", SC::SetHeartbeat{"http://beat.example"}, asIs, K::invalid,
         "heartbeatURL must start with https://"},
        {"too long a delay", SC::SetLooseningDelay{maxDuration + 1}, asIs, K::invalid, "a number is too large"},
        {"account rules that break the rules", SC::AccountRules{shortAccess, 2, "Laptop", std::nullopt}, asIs, K::invalid,
         "set 'Evening' has an access length or daily count under the minimum"},
        // The block list's address: a change gives a web address or none.
        {"a local block list", SC::SetBlocklistURL{"file:///etc/shadow"}, asIs, K::invalid, "blocklist url <https://...>"},
        {"a block list over plain http", SC::SetBlocklistURL{"http://lists.example/a.txt"}, asIs, K::invalid,
         "blocklist url <https://...>"},
        {"account rules naming a local block list", SC::AccountRules{localList, 2, "Laptop", std::nullopt}, asIs,
         K::invalid, "blocklist url <https://...>"},
        {"account rules landing a local block list", SC::AccountRules{localList, 2, "Laptop", rules().rulesDoc()}, asIs,
         K::invalid, "blocklist url <https://...>"},
        {"a day no week has", SC::SetDays{"Evening", {1, 4294967297}}, asIs, K::invalid,
         "set 'Evening' has a day outside 1 to 7"},
    };
    for (const auto& c : cases) {
        // Preparation alters the document, so each case gets a fresh one.
        Settings s = rules();
        c.prepare(s);
        auto got = refusal(c.change, s);
        // The next lines read through got, so a change that was accepted must end the test here.
        ASSERT_TRUE(got.has_value()) << c.what;
        EXPECT_EQ(got->kind, c.kind) << c.what;
        EXPECT_EQ(got->text, c.text) << c.what;
    }
}

TEST(ApplyChange, ALocalBlockListStaysOnlyWhereRootPutIt) {
    // Root named a local list in settings.json itself: the rules are valid, and changes that
    // leave the address as it is still apply.
    Settings s = rules();
    s.blocklistURL = "file:///lists/adult.txt";
    // Shows that the starting document is valid as it stands, so a later refusal can't come from
    // the address already in force.
    ASSERT_TRUE(s.problems().empty());
    RulesDoc doc = s.rulesDoc();
    doc.sets[1].access = 600;
    // The incoming document repeats the address in force, which is no change of address and so is
    // let through.
    EXPECT_EQ(apply(SC::AccountRules{doc, 4, "Laptop", std::nullopt}, s).blocklistURL, "file:///lists/adult.txt");
    doc.blocklistURL.clear();  // no address given keeps the one in force
    EXPECT_EQ(apply(SC::AccountRules{doc, 5, "Laptop", std::nullopt}, s).blocklistURL, "file:///lists/adult.txt");
    EXPECT_EQ(apply(SC::SetDNSProxy{false}, s).blocklistURL, "file:///lists/adult.txt");
    // Moving away from the local list to a web address is allowed.
    EXPECT_EQ(apply(SC::SetBlocklistURL{"https://lists.example/a.txt"}, s).blocklistURL, "https://lists.example/a.txt");

    // Another local file, in any form a change arrives in, is refused with the command's words.
    for (const char* form : {R"({"setBlocklistURL":{"url":"file:///etc/shadow"}})",
                             R"({"setBlocklistURL":{"url":"file:\/\/\/etc\/master.passwd"}})"}) {
        SettingsChange change;
        // Goes through the decoder as a stored or sent change would. In the second form the
        // slashes are escaped, which JSON reads as plain slashes, so the check has to work on the
        // decoded address and not on the raw text.
        decode(json::parse(form), change, {});
        auto got = refusal(change, s);
        ASSERT_TRUE(got.has_value()) << form;
        EXPECT_EQ(got->kind, ApplyError::Kind::invalid);
        EXPECT_EQ(got->text, SettingsChange::blocklistURLUsage);
    }
}

TEST(ApplyChange, ARefusedChangeKeepsNothingOfItsEarlierItems) {
    // The first site passes, the second is refused: the given document stays as it was, and
    // applying the good part alone shows the first item would have been taken.
    const Settings s = rules();
    ASSERT_TRUE(refusal(SC::AddSites{"Evening", {"new.example", "x.com"}}, s).has_value());
    // Here too the second item is the cause: news is accepted alone below, while allapps can't be
    // always blocked.
    ASSERT_TRUE(refusal(SC::AddAlwaysCategories{{"news", "allapps"}}, s).has_value());
    EXPECT_EQ(apply(SC::AddAlwaysCategories{{"news"}}, s).alwaysCategories, Strings{"news"});
}
