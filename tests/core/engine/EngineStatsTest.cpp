// The statistics recounted from the event log: counters, per-set figures, the applications quit
// and the applications used during focus.

#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Kind = Event::Kind;
using NameCount = Snapshot::Stats::NameCount;
using SetStat = Snapshot::Stats::SetStat;

SiteSet named(const std::string& name) {
    SiteSet s;
    s.name = name;
    return s;
}

// The two current sets matter by their order, because the per-set figures list them in it. The
// fixed noon lets the tests place events to the second.
struct EngineStats : test::EngineFixture {
    EngineStats() { settings.sets = {named("News"), named("Games")}; }
    Date now = at(2026, 3, 9, 12, 0);

    // Puts the event straight into the fake log, in call order. The age is in seconds before now,
    // so a larger number means an older event, and the default of one hour falls within every
    // period the tests ask for.
    void add(Kind kind, std::optional<std::string> set = std::nullopt, std::optional<int64_t> minutes = std::nullopt,
             std::optional<std::string> note = std::nullopt, double ago = 3600) {
        fake.eventLog.push_back(Event{now - ago, kind, std::move(set), minutes, std::move(note)});
    }
    // The note carries the applications with their minutes. The minutes of the session itself
    // default to 0, since these tests look only at the note.
    void focusEnded(const std::string& note, int64_t minutes = 0) { add(Kind::focusEnded, std::nullopt, minutes, note); }
};

TEST_F(EngineStats, WithoutEventsEveryCounterIsZeroAndEveryCurrentSetIsListed) {
    state.protectedSince = now - 86400 * 30;
    state.dnsBlocked = 42;
    settings.shareFocusApps = true;
    Snapshot::Stats s = engine().stats(now, 90);
    Snapshot::Stats want;
    want.protectedSince = now - 86400 * 30;
    want.dnsBlocked = 42;
    want.days = 90;
    // The figures after a name are openings, minutes and refusals, in that order. A set without
    // events still gets its row of zeros.
    want.sets = {{"News", 0, 0, 0}, {"Games", 0, 0, 0}};
    want.focusAppsShared = true;
    EXPECT_EQ(s, want);

    // An absent counter must read as 0. The engine is made again so that it takes up the changed
    // state.
    state.dnsBlocked.reset();
    remake();
    EXPECT_EQ(engine().stats(now, 7).dnsBlocked, 0);
}

TEST_F(EngineStats, CountsEachKindAndSumsItsMinutes) {
    add(Kind::accessOpened, "News", std::nullopt, "lunch");
    add(Kind::accessOpened, "News");
    add(Kind::accessClosed, "News", 15);
    add(Kind::accessClosed, "News");  // without minutes: adds nothing
    add(Kind::accessRefused, "Games", std::nullopt, "outside its hours");
    add(Kind::adminOpened, std::nullopt, std::nullopt, "update");
    add(Kind::adminClosed, std::nullopt, 30);
    add(Kind::adminClosed, std::nullopt, 12);
    // The 15 minutes of a forced break are not summed; only the breaks that ended count, 14 + 3 =
    // 17.
    add(Kind::breakForced, std::nullopt, 15);
    add(Kind::breakEnded, std::nullopt, 14);
    add(Kind::breakEnded, std::nullopt, 3);
    add(Kind::ruleTightened);
    add(Kind::ruleTightened);
    add(Kind::looseningApplied);
    add(Kind::freeze);
    // The same goes for focus: this event raises the count of sessions, while the minutes come
    // from the two that ended, 24 + 10 = 34.
    add(Kind::focus, std::nullopt, 25);
    add(Kind::focusEnded, std::nullopt, 24, "");
    add(Kind::focusEnded, std::nullopt, 10);
    // Kinds that are not counted.
    for (Kind k : {Kind::appFrozen, Kind::lockout, Kind::adminDenied, Kind::looseningQueued, Kind::looseningCancelled,
                   Kind::breakWarned, Kind::earned})
        add(k, "News", 99, "x");

    // The uncounted kinds above name a current set and carry 99 minutes and a note, so one that
    // slipped into a sum, a row or a list would show below.
    Snapshot::Stats s = engine().stats(now, 7);
    EXPECT_EQ(s.accesses, 2);
    EXPECT_EQ(s.accessMinutes, 15);
    EXPECT_EQ(s.refusals, 1);
    EXPECT_EQ(s.adminWindows, 1);
    EXPECT_EQ(s.adminMinutes, 42);
    EXPECT_EQ(s.breaksForced, 1);
    EXPECT_EQ(s.breakMinutes, 17);
    EXPECT_EQ(s.tightened, 2);
    EXPECT_EQ(s.loosened, 1);
    EXPECT_EQ(s.freezes, 1);
    EXPECT_EQ(s.focuses, 1);
    EXPECT_EQ(s.focusMinutes, 34);
    EXPECT_EQ(s.sets, (std::vector<SetStat>{{"News", 2, 15, 0}, {"Games", 0, 0, 1}}));
    EXPECT_TRUE(s.appsQuit.empty());
    EXPECT_TRUE(s.focusApps.empty());
}

// The start is inclusive: with 7 days an event 604800 seconds old counts and one of 604801 does
// not.
TEST_F(EngineStats, ThePeriodStartsExactlyThatManyDaysBeforeNowNotAtMidnight) {
    add(Kind::freeze, std::nullopt, std::nullopt, std::nullopt, 7 * 86400);      // counted
    add(Kind::freeze, std::nullopt, std::nullopt, std::nullopt, 7 * 86400 + 1);  // one second too old
    // 36 hours old, so it lies outside one day of 24 hours and inside two.
    add(Kind::focus, std::nullopt, std::nullopt, std::nullopt, 1.5 * 86400);
    EXPECT_EQ(engine().stats(now, 7).freezes, 1);
    EXPECT_EQ(engine().stats(now, 1).focuses, 0);
    EXPECT_EQ(engine().stats(now, 2).focuses, 1);
}

TEST_F(EngineStats, SetsKnownOnlyFromTheLogFollowTheCurrentSetsInOrderOfFirstMention) {
    // A refusal is enough to give a set its row. The later opening of the same name joins that
    // row, which ends as one opening and one refusal.
    add(Kind::accessRefused, "Old");
    add(Kind::appQuit, "Chat", std::nullopt, "Slack");  // not an access event: no entry of its own
    add(Kind::accessOpened, "Games");
    // A closing alone also makes a row, with 20 minutes and no opening.
    add(Kind::accessClosed, "Renamed", 20);
    add(Kind::accessOpened, "news");  // names match only when equal
    add(Kind::accessOpened, "Old");
    Snapshot::Stats s = engine().stats(now, 7);
    EXPECT_EQ(s.sets, (std::vector<SetStat>{
                          {"News", 0, 0, 0}, {"Games", 1, 0, 0}, {"Old", 1, 0, 1}, {"Renamed", 0, 20, 0}, {"news", 1, 0, 0}}));
}

TEST_F(EngineStats, FocusAppsAreReadBackFromTheFocusLines) {
    // A name that comes twice is summed, 25 + 5 = 30, even within one note.
    focusEnded("Xcode 25, Safari 10, Xcode 5");
    focusEnded("  Visual   Studio  Code   7 ,,\tMail 3\t");  // extra spaces and tabs change nothing
    // Each piece between commas needs a name followed by a whole number. "Notes" and "12" are
    // single words, and "x4" and "2.5" are not whole numbers, so the entire note yields nothing.
    focusEnded("Notes, 12, Terminal x4, Music 2.5, Preview");  // no trailing number, or one word: ignored
    focusEnded("Final Cut Pro 4");
    focusEnded("");
    add(Kind::focusEnded, std::nullopt, 3);  // no note at all
    Snapshot::Stats s = engine().stats(now, 7);
    // Sorted by minutes, not by order in the log: Mail was logged before Final Cut Pro but has 3
    // against 4.
    EXPECT_EQ(s.focusApps, (std::vector<NameCount>{
                               {"Xcode", 30}, {"Safari", 10}, {"Visual Studio Code", 7}, {"Final Cut Pro", 4}, {"Mail", 3}}));
}

TEST_F(EngineStats, TheListsKeepTheirTopEntriesWithTiesByName) {
    // Nine focus applications: the top eight; the last place falls on a tie that "H" wins over "I".
    focusEnded("A 90, B 80, C 70, D 60, E 50, F 40, G 30, I 20, H 20");
    // Seven applications quit: the top six, ties by name; quits without a note count together.
    for (const char* name : {"Steam", "Steam", "Steam", "Discord", "Discord", "Zoom", "Chess", "Mail", "Tetris"})
        add(Kind::appQuit, "Games", std::nullopt, std::string(name));
    // Without a note the quit is counted under "an app". The two such events tie with Discord,
    // which comes first because names compare by character code and capitals precede small
    // letters.
    add(Kind::appQuit);
    add(Kind::appQuit, std::nullopt);
    Snapshot::Stats s = engine().stats(now, 7);
    EXPECT_EQ(s.focusApps, (std::vector<NameCount>{
                               {"A", 90}, {"B", 80}, {"C", 70}, {"D", 60}, {"E", 50}, {"F", 40}, {"G", 30}, {"H", 20}}));
    // Four names have one quit each and only three places remain, so Zoom, the last by name, drops
    // out.
    EXPECT_EQ(s.appsQuit, (std::vector<NameCount>{
                              {"Steam", 3}, {"Discord", 2}, {"an app", 2}, {"Chess", 1}, {"Mail", 1}, {"Tetris", 1}}));
}

// The engine is kept and its settings are changed in place, so a value copied when the engine was
// made would fail the second check.
TEST_F(EngineStats, SharingFollowsTheRulesAtTheMomentOfTheCall) {
    auto& e = engine();
    EXPECT_FALSE(e.stats(now, 7).focusAppsShared);
    e.changeSettings().shareFocusApps = true;
    EXPECT_TRUE(e.stats(now, 7).focusAppsShared);
}

TEST_F(EngineStats, OutsizedMinutesInADamagedLogHoldAtTheLimitInsteadOfOverflowing) {
    constexpr int64_t kMost = std::numeric_limits<int64_t>::max();
    // Adding the largest value to itself must stay at the largest, in the total and in the row of
    // the set alike.
    add(Kind::accessClosed, "News", kMost);
    add(Kind::accessClosed, "News", kMost);
    // The lower end holds in the same way: the smallest value added twice stays there and does not
    // wrap round to a positive number.
    add(Kind::adminClosed, std::nullopt, std::numeric_limits<int64_t>::min());
    add(Kind::adminClosed, std::nullopt, std::numeric_limits<int64_t>::min());
    // The Xcode figure is the largest that fits in 64 signed bits, so its sum stops there. The
    // Mail figure does not fit, and the entry is dropped instead of being cut down to the limit.
    focusEnded("Xcode 9223372036854775807, Xcode 9223372036854775807, Mail 99999999999999999999");
    Snapshot::Stats s = engine().stats(now, 7);
    EXPECT_EQ(s.accessMinutes, kMost);
    EXPECT_EQ(s.sets.front(), (SetStat{"News", 0, kMost, 0}));
    EXPECT_EQ(s.adminMinutes, std::numeric_limits<int64_t>::min());
    // A number too large to hold is not a number of minutes.
    EXPECT_EQ(s.focusApps, (std::vector<NameCount>{{"Xcode", kMost}}));
}

}  // namespace
}  // namespace quindle
