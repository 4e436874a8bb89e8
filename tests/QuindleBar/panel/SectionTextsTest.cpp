// What the headline, tiles, depth row, waiting list, breaks card and pending list say, decided
// from a snapshot and a fixed `now` in a pinned zone, without a window.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "panel/BreaksView.h"
#include "panel/DepthRow.h"
#include "panel/HeaderView.h"
#include "panel/PendingView.h"
#include "panel/TilesView.h"
#include "panel/WaitingView.h"

namespace quindle::test {
namespace {

// Builds snapshots, passes them with a fixed time and this calendar to the functions that word the
// panel's parts, and compares the complete results, symbols and tints included. Most tests start
// from base() and change only the fields they are about, so the defaults of setUpSnapshot() count
// in the expected texts. Times are written as London hours through at(), which counts from `two`;
// the zone must stay pinned, or the expected clock times would shift with the machine's own. The
// tests run from the headline down to the pending list and share no state that changes.
const Calendar london("Europe/London");
/// Tue 14 Nov 2023 14:00 in London (GMT).
const Date two = Date::since1970(1'699'970'400);
// Hours past 24 run on into the following days: at(33, 0) is 09:00 on Wednesday and at(57, 0) is
// 09:00 on Thursday. This is plain arithmetic on seconds, which holds because London's clocks do
// not change in these days.
Date at(int hour, int minute, int second = 0) { return two + double((hour - 14) * 3600 + minute * 60 + second); }

Snapshot base() { return setUpSnapshot(); }

// A break in force. The default of 300 seconds remaining is what the expected "5 min to go" comes
// from; an absent `graceUntil` means no grace period is running.
Snapshot onBreak(std::optional<Date> graceUntil, int64_t graceLeft, int64_t remaining = 300) {
    Snapshot s = base();
    s.breaks.enabled = true;
    s.breaks.enforcing = true;
    s.breaks.graceUntil = graceUntil;
    s.breaks.graceLeft = graceLeft;
    s.breaks.remaining = remaining;
    return s;
}

// Counts fall from n to 1, so the list is already in descending order: apps(6) gives Mail 6 down
// to Photos 1. `n` must not exceed the six names, since the loop indexes the array without a
// check.
std::vector<Snapshot::Stats::NameCount> apps(int n) {
    const char* names[] = {"Mail", "Notes", "Safari", "Music", "Maps", "Photos"};
    std::vector<Snapshot::Stats::NameCount> out;
    for (int i = 0; i < n; ++i) out.push_back({names[i], int64_t(n - i)});
    return out;
}

// The cases set several states at once to fix which one wins: a break speaks before a freeze, a
// freeze before a focus, and a focus before an open set. A state that lacks its time is passed
// over: an open set without an end falls through to "Every set is closed.", and an opening without
// a time gives way to the cooldown.
TEST(Headline, TheFirstStateThatHoldsSpeaks) {
    struct Case {
        const char* what;
        Snapshot s;
        Date now;
        HeaderState want;
    };
    // Applies one change to a set-up snapshot. The change gets the whole snapshot and may replace
    // it, as the case of a break over a freeze does, so fields set after such a replacement are
    // the ones that last.
    auto with = [](auto change) {
        Snapshot s = base();
        change(s);
        return s;
    };
    const auto mailNotes = std::vector<Snapshot::Stats::NameCount>{{"Mail", 3}, {"Notes", 1}};
    // Times left are cut down, not rounded: 90 seconds read "1 min" and 4 min 30 s read "4 min",
    // while less than a minute is given in seconds. A grace period that ends exactly now is
    // already over. Values below zero are held at the limit: -40 remaining reads "0 min", and -2
    // grace periods left reads as the last one. A freeze that ends on another day names the day;
    // one that ends today gives only the hour. Of six focus apps the first four are listed.
    const Case cases[] = {
        {"grace, one more", onBreak(two + 90.0, 1), two,
         {"cup.and.saucer.fill", "Screen locks again in 1 min.", ui::Tint::orange, "1 more grace period after this."}},
        {"grace, two more", onBreak(two + 90.0, 2), two,
         {"cup.and.saucer.fill", "Screen locks again in 1 min.", ui::Tint::orange, "2 more grace periods after this."}},
        {"grace, last", onBreak(two + 90.0, 0), two,
         {"cup.and.saucer.fill", "Screen locks again in 1 min.", ui::Tint::orange, "This is your last grace period."}},
        {"grace, negative count", onBreak(two + 30.0, -2), two,
         {"cup.and.saucer.fill", "Screen locks again in 30 s.", ui::Tint::orange, "This is your last grace period."}},
        {"grace over", onBreak(two - 1.0, 1), two,
         {"cup.and.saucer.fill", "Break, 5 min to go.", ui::Tint::orange, "Your screen stays locked until the break is over."}},
        {"grace ends now", onBreak(two, 1), two,
         {"cup.and.saucer.fill", "Break, 5 min to go.", ui::Tint::orange, "Your screen stays locked until the break is over."}},
        {"no grace, negative remaining", onBreak(std::nullopt, 0, -40), two,
         {"cup.and.saucer.fill", "Break, 0 min to go.", ui::Tint::orange, "Your screen stays locked until the break is over."}},
        {"break over a freeze", with([](Snapshot& s) { s = onBreak(std::nullopt, 0); s.frozenUntil = at(31, 7); }), two,
         {"cup.and.saucer.fill", "Break, 5 min to go.", ui::Tint::orange, "Your screen stays locked until the break is over."}},
        {"frozen until tomorrow", with([](Snapshot& s) { s.frozenUntil = at(14 + 17, 0); }), two,
         {"snowflake", "Frozen until Wed 15 Nov 07:00.", ui::Tint::cobalt, "Nothing opens until then. Nobody can undo it."}},
        {"frozen until later today", with([](Snapshot& s) { s.frozenUntil = at(21, 0); s.focusUntil = at(15, 0); }), two,
         {"snowflake", "Frozen until 21:00.", ui::Tint::cobalt, "Nothing opens until then. Nobody can undo it."}},
        {"focus, two apps", with([&](Snapshot& s) { s.focusUntil = at(15, 30); s.focusApps = mailNotes; }), at(15, 5),
         {"scope", "Focus until 15:30, 25 min left.", ui::Tint::cobalt, "So far: Mail 3, Notes 1."}},
        {"focus, six apps", with([](Snapshot& s) { s.focusUntil = at(15, 30); s.focusApps = apps(6); }), at(15, 5),
         {"scope", "Focus until 15:30, 25 min left.", ui::Tint::cobalt, "So far: Mail 6, Notes 5, Safari 4, Music 3."}},
        {"focus, no apps", with([](Snapshot& s) { s.focusUntil = at(16, 10); s.openSet = "news"; s.openEnd = at(15, 0); }),
         two, {"scope", "Focus until 16:10, 2 h 10 min left.", ui::Tint::cobalt, "Every set is closed for now."}},
        {"open set", with([](Snapshot& s) { s.openSet = "news"; s.openEnd = at(15, 0); }), at(14, 50),
         {"lock.open.fill", "news is open, 10 min left.", ui::Tint::emerald, "Closes at 15:00."}},
        {"open set without an end", with([](Snapshot& s) { s.openSet = "news"; }), two,
         {"lock.fill", "Every set is closed.", ui::Tint::primary, "Open a set below during its hours."}},
        {"opening", with([](Snapshot& s) { s.pendingSet = "news"; s.opensAt = at(14, 2); }), two,
         {"hourglass", "news opens in 2 min.", ui::Tint::cobalt, "At 14:02. You can cancel until then."}},
        {"opening without a time, cooling down",
         with([](Snapshot& s) { s.pendingSet = "news"; s.cooldownUntil = at(14, 10); }), at(14, 5, 30),
         {"hourglass", "Cooling down, 4 min left.", ui::Tint::secondary, "Every set stays closed until 14:10."}},
        {"daily total", with([](Snapshot& s) { s.dailyTotal = 7200; s.totalUsed = 1800; }), two,
         {"lock.fill", "Every set is closed.", ui::Tint::primary, "Today: 30 min of 2 hours across all sets."}},
        {"no daily total", base(), two,
         {"lock.fill", "Every set is closed.", ui::Tint::primary, "Open a set below during its hours."}},
        {"cooldown", with([](Snapshot& s) { s.cooldownUntil = at(14, 10); }), at(14, 5, 30),
         {"hourglass", "Cooling down, 4 min left.", ui::Tint::secondary, "Every set stays closed until 14:10."}},
        {"cooldown passed, not yet dropped", with([](Snapshot& s) { s.cooldownUntil = at(13, 59); }), two,
         {"hourglass", "Cooling down, 0 s left.", ui::Tint::secondary, "Every set stays closed until 13:59."}},
    };
    for (const auto& c : cases) EXPECT_EQ(headerState(c.s, c.now, london), c.want) << c.what;
}

// A running focus can be ended even during a freeze or a break, so it is looked at first. Without
// a focus, a freeze or a break leaves no control at all, and the menu appears only when none of
// the three holds.
TEST(Headline, TheControlFollowsFocusThenFreezeThenBreak) {
    struct Case {
        const char* what;
        bool focus, frozen, enforcing;
        HeaderControl want;
    } cases[] = {
        {"nothing running", false, false, false, HeaderControl::menu},
        {"focus", true, false, false, HeaderControl::end},
        {"focus during a break", true, false, true, HeaderControl::end},
        {"focus while frozen", true, true, false, HeaderControl::end},
        {"frozen", false, true, false, HeaderControl::none},
        {"break without focus", false, false, true, HeaderControl::none},
    };
    for (const auto& c : cases) {
        Snapshot s = base();
        // headerControl() is given no time, so it is the presence of these dates that decides, not
        // whether they have passed.
        if (c.focus) s.focusUntil = at(15, 0);
        if (c.frozen) s.frozenUntil = at(31, 7);
        s.breaks.enforcing = c.enforcing;
        EXPECT_EQ(headerControl(s), c.want) << c.what;
    }
    // The two focus entries carry the words of their command, but the freeze entry carries none:
    // it cannot be undone, and its question is checked separately below.
    EXPECT_EQ(headerMenu(), (std::vector<HeaderMenuEntry>{{"Focus for 90 minutes", {"focus", "90m"}},
                                                          {"Focus for 3 hours", {"focus", "3h"}},
                                                          {"Freeze until morning...", {}}}));
    EXPECT_EQ(endFocusWords(), (std::vector<std::string>{"focus", "end"}));
    const ui::Alert ask = freezeConfirmation();
    EXPECT_EQ(ask.title, "Freeze every set until 07:00? Nobody can undo it, not even your Zorivode.");
    EXPECT_EQ(ask.actions, (std::vector<ui::AlertAction>{{"Freeze", true}}));
}

// The detail adds up the openings of all sets, so {2, 3} reads 5, and only a count of exactly 1
// takes the singular; zero reads "0 times".
TEST(Tiles, SetsCountEveryOpeningAndNameTheOpenSet) {
    struct Case {
        std::vector<int64_t> used;
        std::optional<std::string> open;
        TileFacts want;
    } cases[] = {
        {{}, std::nullopt, {"square.grid.2x2", "Sites", "All closed", "opened 0 times today", ui::Tint::primary}},
        {{1}, std::nullopt, {"square.grid.2x2", "Sites", "All closed", "opened 1 time today", ui::Tint::primary}},
        {{0, 1, 0}, "news", {"square.grid.2x2", "Sites", "news", "opened 1 time today", ui::Tint::emerald}},
        {{2, 3}, "social", {"square.grid.2x2", "Sites", "social", "opened 5 times today", ui::Tint::emerald}},
    };
    for (const auto& c : cases) {
        Snapshot s = base();
        for (size_t i = 0; i < c.used.size(); ++i) {
            Snapshot::SetInfo set;
            // The names are set0, set1 and so on, never the open set's name. The tile therefore
            // has to show `openSet` as it stands, without finding it among the sets.
            set.name = "set" + std::to_string(i);
            set.used = c.used[i];
            s.sets.push_back(set);
        }
        s.openSet = c.open;
        EXPECT_EQ(tileFacts(s, two, london)[0], c.want) << c.want.detail;
    }
}

// Only the exact lower-case words are recognised; an unknown word, "On" or an empty state all read
// "Off". The end time matters only while the state is "on": 240 seconds ahead read "4 min", an end
// already past reads "0 s", and an end beside an empty state is ignored.
TEST(Tiles, AdminReadsItsStateWordExactly) {
    struct Case {
        std::string state;
        std::optional<Date> end;
        std::string value;
        ui::Tint tint;
    } cases[] = {
        {"on", std::nullopt, "On", ui::Tint::emerald},
        {"on", two + 240.0, "On, 4 min", ui::Tint::emerald},
        {"on", two - 10.0, "On, 0 s", ui::Tint::emerald},
        {"pending", std::nullopt, "Pending", ui::Tint::cobalt},
        {"locked", std::nullopt, "Locked", ui::Tint::orange},
        {"notReady", std::nullopt, "Not set up", ui::Tint::secondary},
        {"off", std::nullopt, "Off", ui::Tint::primary},
        {"trial", std::nullopt, "Off", ui::Tint::primary},
        {"On", std::nullopt, "Off", ui::Tint::primary},
        {"", two + 240.0, "Off", ui::Tint::primary},
    };
    for (const auto& c : cases) {
        Snapshot s = base();
        s.admin.state = c.state;
        s.admin.end = c.end;
        // Usage is the same in each case, because the detail "1 of 3 today" is expected whatever
        // the state, even when it is not set up.
        s.admin.used = 1;
        s.admin.perDay = 3;
        EXPECT_EQ(tileFacts(s, two, london)[1],
                  (TileFacts{"person.badge.key", "Admin", c.value, "1 of 3 today", c.tint}))
            << c.state;
    }
}

// The rule being off hides a due time that has passed, and a break in force comes before the due
// time as well. A due time equal to now already counts as due. A due time tomorrow shows only its
// hour, "Until 09:00", without the day that the headline would add.
TEST(Tiles, BreakFollowsTheRuleTheBreakAndTheDueTime) {
    struct Case {
        const char* what;
        bool enabled, enforcing;
        std::optional<Date> due;
        std::string value, detail;
        ui::Tint tint;
    } cases[] = {
        {"off", false, false, two - 60.0, "Off", "", ui::Tint::primary},
        {"enforcing", true, true, two - 60.0, "5 min to go", "locked", ui::Tint::orange},
        {"due past", true, false, two - 60.0, "Due now", "15 min away", ui::Tint::primary},
        {"due now", true, false, two, "Due now", "15 min away", ui::Tint::primary},
        {"no due", true, false, std::nullopt, "Up to date", "", ui::Tint::primary},
        {"due later", true, false, at(15, 0), "Until 15:00", "up to date", ui::Tint::primary},
        {"due tomorrow", true, false, at(33, 0), "Until 09:00", "up to date", ui::Tint::primary},
    };
    for (const auto& c : cases) {
        Snapshot s = base();
        s.breaks.enabled = c.enabled;
        s.breaks.enforcing = c.enforcing;
        s.breaks.due = c.due;
        // 300 seconds remaining give "5 min to go" and 900 needed give "15 min away"; both are set
        // in each case, so the tile has to pick the one its state calls for.
        s.breaks.remaining = 300;
        s.breaks.needed = 900;
        EXPECT_EQ(tileFacts(s, two, london)[2], (TileFacts{"cup.and.saucer", "Break", c.value, c.detail, c.tint}))
            << c.what;
    }
}

// The first pill follows `dns` alone. The other two are on only if their own setting and `dns`
// both are, so with the filter off all three read as off whatever was chosen.
TEST(Depth, SafeSearchAndTheAdultListCountOnlyWithTheFilter) {
    const std::string off = " is off. Turn it on in Settings, under Blocking.";
    struct Case {
        bool dns, safe, list;
        std::array<bool, 3> on;
    } cases[] = {
        {false, true, true, {false, false, false}},
        {false, false, false, {false, false, false}},
        {true, false, false, {true, false, false}},
        {true, true, false, {true, true, false}},
        {true, false, true, {true, false, true}},
        {true, true, true, {true, true, true}},
    };
    const char* labels[] = {"Every app", "Safe search", "Adult list"};
    for (const auto& c : cases) {
        Snapshot s = base();
        s.dns = c.dns;
        s.safeSearch = c.safe;
        s.blocklist = c.list;
        const auto pills = depthPills(s);
        for (size_t i = 0; i < 3; ++i) {
            // A std::string, so that + can join the label to either ending; two plain literals
            // could not be added.
            const std::string label = labels[i];
            EXPECT_EQ(pills[i], (DepthPill{label, c.on[i], label + (c.on[i] ? " is on" : off)}))
                << c.dns << c.safe << c.list << " " << label;
        }
    }
    // Both settings are on but the filter is not, so the tooltip has to say what is in effect,
    // "off", not what the setting holds. Turning `dns` on then changes the first pill's tooltip.
    Snapshot s = base();
    s.safeSearch = s.blocklist = true;
    EXPECT_EQ(depthPills(s)[1].tooltip, "Safe search is off. Turn it on in Settings, under Blocking.");
    s.dns = true;
    EXPECT_EQ(depthPills(s)[0].tooltip, "Every app is on");
}

// Uses the same rule as showsWaiting(): the second, third and fourth lines belong to the set-up
// card and drop out. The rest keep their order, and a line that appears twice is kept twice, since
// nothing removes duplicates.
TEST(Waiting, TheListKeepsTheOtherLinesInTheirOrder) {
    Snapshot s = base();
    s.waiting = {"Confirm your email address.", "Your Zorivode's password is written down here.",
                 std::string(Engine::inPersonPasswordLine), "The key is on its way to your Zorivode's page.",
                 "Your Zorivode hasn't accepted yet.", "Confirm your email address."};
    EXPECT_EQ(waitingLines(s), (std::vector<std::string>{"Confirm your email address.", "Your Zorivode hasn't accepted yet.",
                                                         "Confirm your email address."}));
    s.waiting.clear();
    EXPECT_TRUE(waitingLines(s).empty());
    EXPECT_EQ(waitingFootnote, "You'll get a notification and an email when each one is done.");
}

TEST(BreaksCardTexts, EachStateSaysItsLines) {
    using St = BreaksCard::Style;
    // Matches the defaults set below: 900 seconds give "15 min", a window of 3600 gives "1 hour"
    // both times, and a credit of 300 gives "5 min". Changing one of those defaults means changing
    // this text too.
    const std::string rule = "The rule: 15 min away in every 1 hour. You've had 5 min in the last 1 hour.";
    // Starts each case from breaks turned on with nothing due and none in force. The change sees
    // only the breaks part of the snapshot.
    auto breaks = [](auto change) {
        Snapshot s = base();
        s.breaks.enabled = true;
        s.breaks.required = 900;
        s.breaks.window = 3600;
        s.breaks.credit = 300;
        s.breaks.warn = 300;
        s.breaks.needed = 900;
        s.breaks.remaining = 300;
        change(s.breaks);
        return s;
    };
    struct Case {
        const char* what;
        Snapshot s;
        BreaksCard want;
    };
    // Being off wins over everything else, even a break in force, and leaves a single line. While
    // a break runs, the rule is not shown, and the grace line disappears once its time has passed.
    // A due break locks the screen 300 seconds after the due time, so due at 14:00 means locked at
    // 14:05. The line about missing reports starts just above 45 seconds: 45 adds nothing, while
    // 46 adds it and reads "1 min", not seconds. Negative remaining time or credit reads as 0 min.
    const Case cases[] = {
        {"off, whatever else", breaks([](auto& b) { b.enabled = false; b.enforcing = true; b.presenceAge = 900; }),
         {false, {{"Off. Turn them on in Settings.", St::caption}}}},
        {"running, last grace", breaks([](auto& b) { b.enforcing = true; b.graceUntil = two + 90.0; b.graceLeft = 0; }),
         {true,
          {{"Break in progress, 5 min to go.", St::semibold},
           {"Finish up. Your screen locks again in 1 min. This is your last grace period.", St::grace}}}},
        {"running, one more", breaks([](auto& b) { b.enforcing = true; b.graceUntil = two + 30.0; b.graceLeft = 1; }),
         {true,
          {{"Break in progress, 5 min to go.", St::semibold},
           {"Finish up. Your screen locks again in 30 s. 1 more grace period after this.", St::grace}}}},
        {"running, two more", breaks([](auto& b) { b.enforcing = true; b.graceUntil = two + 90.0; b.graceLeft = 2; }),
         {true,
          {{"Break in progress, 5 min to go.", St::semibold},
           {"Finish up. Your screen locks again in 1 min. 2 more grace periods after this.", St::grace}}}},
        {"running, grace passed", breaks([](auto& b) { b.enforcing = true; b.graceUntil = two - 5.0; }),
         {true, {{"Break in progress, 5 min to go.", St::semibold}}}},
        {"running, no grace, negative remaining", breaks([](auto& b) { b.enforcing = true; b.remaining = -5; }),
         {true, {{"Break in progress, 0 min to go.", St::semibold}}}},
        {"due now", breaks([](auto& b) { b.due = two; }),
         {false,
          {{"Time for a 15 min break.", St::semibold},
           {"Your screen locks at 14:05 if you don't take it.", St::caption},
           {rule, St::small}}}},
        {"due later", breaks([](auto& b) { b.due = at(15, 0); }),
         {false,
          {{"You're up to date until 15:00.", St::semibold},
           {"Take a 15 min break before then, or your screen locks at 15:05.", St::caption},
           {rule, St::small}}}},
        {"no due, presence 45", breaks([](auto& b) { b.presenceAge = 45; }),
         {false, {{"You're up to date.", St::semibold}, {rule, St::small}}}},
        {"no due, presence 46", breaks([](auto& b) { b.presenceAge = 46; }),
         {false,
          {{"You're up to date.", St::semibold},
           {rule, St::small},
           {"This app hasn't reported for 1 min, so breaks use your Mac's idle time for now.", St::small}}}},
        {"negative credit", breaks([](auto& b) { b.credit = -60; }),
         {false,
          {{"You're up to date.", St::semibold},
           {"The rule: 15 min away in every 1 hour. You've had 0 min in the last 1 hour.", St::small}}}},
    };
    for (const auto& c : cases) EXPECT_EQ(breaksCard(c.s, two, london), c.want) << c.what;
}

TEST(Pending, EachChangeSaysWhenItTakesEffect) {
    Snapshot s = base();
    // Half past two, not `two`, so the waits expected below are counted from 14:30.
    const Date now = at(14, 30);
    // Inside this helper `at` is the parameter, the time of the change, and hides the function of
    // the same name; the calls that pass the times still use the function.
    auto change = [](int64_t id, std::string text, Date at, bool guardian) {
        Snapshot::Pending p;
        p.id = id;
        p.text = std::move(text);
        p.appliesAt = at;
        p.waitsForGuardian = guardian;
        return p;
    };
    // The second change has a time as well, yet its row must speak only of the approval it waits
    // for. The third falls on Thursday, so the day is named and the wait is given in hours: 14:30
    // on Tuesday to 09:00 on Thursday is 42 h 30 min. The last is a minute past and still listed,
    // with its wait held at "0 s".
    s.pending = {change(12, "Allow news for 30 min", at(15, 0), false),
                 change(13, "Turn breaks off", at(15, 0), true),
                 change(14, "Turn breaks off", at(14 + 43, 0), false),
                 change(15, "Remove a site", at(14, 29), false)};
    // Rows keep the snapshot's order, and each carries the words that cancel it, with its own id
    // written as text. The change still waiting for approval can be cancelled too.
    EXPECT_EQ(pendingRows(s, now, london),
              (std::vector<PendingRow>{
                  {12, "Allow news for 30 min", "Takes effect at 15:00, in 30 min", {"cancel", "12"}},
                  {13, "Turn breaks off", "Waiting for your Zorivode to approve it", {"cancel", "13"}},
                  {14, "Turn breaks off", "Takes effect at Thu 16 Nov 09:00, in 42 h 30 min", {"cancel", "14"}},
                  {15, "Remove a site", "Takes effect at 14:29, in 0 s", {"cancel", "15"}},
              }));
    s.pending.clear();
    EXPECT_TRUE(pendingRows(s, now, london).empty());
}

}  // namespace
}  // namespace quindle::test
