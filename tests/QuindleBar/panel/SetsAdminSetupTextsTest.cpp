// What the sets list, the administrator card and the set-up card decide, from a snapshot and a
// fixed `now` in a pinned zone, without a window.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <atomic>

#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "panel/AdminView.h"
#include "panel/SetsView.h"
#include "panel/SetupCard.h"

namespace quindle::test {
namespace {

// Passed to the functions that take a calendar, such as adminCard and notTodayUntil. setRows takes
// none, so its times rest on the pinned zone.
const Calendar london("Europe/London");
/// Tue 14 Nov 2023 14:00 in London (GMT).
const Date two = Date::since1970(1'699'970'400);

// Starts from a snapshot with nothing left to set up, so that a test's own sets are the one thing
// that differs.
Snapshot withSets(std::vector<Snapshot::SetInfo> sets) {
    Snapshot s = setUpSnapshot();
    s.sets = std::move(sets);
    return s;
}

// --- sets -----------------------------------------------------------------------------------------

TEST(SetsTexts, TheDescriptionNamesTheLevelTheAccessAndTheHours) {
    struct Case {
        std::string level;
        int64_t perDay, access;
        std::string expected;
    };
    // The level opens the line with a capital letter, except "custom", which gets no prefix. A
    // perDay of 0 reads "always closed" whatever the access time, as the 3600 in the fourth case
    // shows. Access is in seconds: 900 is 15 min. The days and hours come with newsSet.
    const Case cases[] = {
        {"patient", 3, 900, "Patient: 15 min at a time, Mon-Fri 09:00-17:00"},
        {"custom", 3, 900, "15 min at a time, Mon-Fri 09:00-17:00"},
        {"gentle", 0, 900, "Gentle: always closed, Mon-Fri 09:00-17:00"},
        {"custom", 0, 3600, "always closed, Mon-Fri 09:00-17:00"},
        {"closed", 2, 3600, "Closed: 1 hour at a time, Mon-Fri 09:00-17:00"},
    };
    for (const auto& c : cases) {
        auto set = newsSet();
        set.level = c.level;
        set.perDay = c.perDay;
        set.access = c.access;
        EXPECT_EQ(setDescription(set), c.expected) << c.level << " " << c.perDay;
    }
}

TEST(SetsTexts, AReasonIsCountedAndSplitAsTheDaemonReadsIt) {
    struct Case {
        std::string typed;
        std::vector<std::string> words;
        int64_t length;
    };
    // The length is that of the words joined by single spaces: "  a  b   c " becomes "a b c", 5
    // characters. Tabs split like spaces, and "café ok" counts 7 although it takes 8 bytes in
    // UTF-8, so characters are counted and not bytes.
    const Case cases[] = {
        {"  a  b   c ", {"a", "b", "c"}, 5},
        {"ab  ", {"ab"}, 2},
        // Runs of inner spaces count once: the daemon joins the words with single spaces.
        {"a     b", {"a", "b"}, 3},
        {"\tab\t", {"ab"}, 2},
        {"", {}, 0},
        {"café ok", {"café", "ok"}, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(reasonWords(c.typed), c.words) << c.typed;
        EXPECT_EQ(reasonLength(c.typed), c.length) << c.typed;
    }
    // The command carries each word of the reason as an argument of its own, after the set's name.
    EXPECT_EQ(openWords("news", "  a  b   c "), (std::vector<std::string>{"open", "news", "a", "b", "c"}));
}

TEST(SetsTexts, OpenIsEnabledOnlyForAnOpenableSetWithALongEnoughReasonWhileIdle) {
    struct Case {
        const char* what;
        bool openable;
        int64_t reasonMin, pause;
        std::string typed;
        bool busy;
        bool enabled;
        std::string tooltip;
    };
    // "a    b" is six keystrokes but counts 3, so it passes a minimum of 3 and fails one of 4. A
    // short reason puts the requirement in the tooltip; being busy disables the button and leaves
    // the tooltip about the pause. A set that can't be opened shows its own reason there.
    const Case cases[] = {
        {"short reason", true, 3, 300, "ab  ", false, false, "First say what it's for, in at least 3 characters"},
        {"spaces do not make it long", true, 3, 300, "a    b", false, true, "Opens after a 5 min pause"},
        {"two words, one space", true, 4, 300, "a    b", false, false,
         "First say what it's for, in at least 4 characters"},
        {"enough", true, 3, 300, "abc", false, true, "Opens after a 5 min pause"},
        {"no pause", true, 0, 0, "", false, true, "Opens after a 0 min pause"},
        {"busy", true, 0, 300, "", true, false, "Opens after a 5 min pause"},
        {"not openable", false, 3, 300, "abc", false, false, "Outside its hours."},
    };
    for (const auto& c : cases) {
        auto set = newsSet();
        set.openable = c.openable;
        set.reasonMin = c.reasonMin;
        set.pause = c.pause;
        if (!c.openable) set.reason = "Outside its hours.";
        // What was typed is handed over by set name, so each row finds its own text.
        auto rows = setRows(withSets({set}), two, {{"news", c.typed}}, c.busy);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].openEnabled, c.enabled) << c.what;
        EXPECT_EQ(rows[0].openTooltip, c.tooltip) << c.what;
        // submitWords looks at the length of the reason and at nothing else here: it gives words
        // for the busy case and even for the set that can't be opened. Whoever calls it has to
        // check those conditions if they matter.
        EXPECT_EQ(submitWords(set, c.typed).has_value(), reasonLength(c.typed) >= c.reasonMin) << c.what;
    }
}

TEST(SetsTexts, TheRowFollowsOpenPendingAndClosedSets) {
    auto set = newsSet();
    set.reasonMin = 3;
    Snapshot s = withSets({set});
    struct Case {
        const char* what;
        std::optional<std::string> open, pending;
        std::optional<Date> end, opensAt;
        std::optional<std::string> reason;
        SetRow::Control control;
        std::string countdown;
        bool field;
        std::optional<std::string> forLine;
        ui::Tint tint;
    };
    // A countdown and the control that goes with it need a time: open without an end, or pending
    // without opensAt, falls back to the open control with no countdown, while the field stays
    // hidden. A reason shows just in the row of the open or pending set, and an empty one counts
    // as none. When "mail" is open, the news row looks like any closed one.
    const Case cases[] = {
        {"closed", {}, {}, {}, {}, "x", SetRow::Control::open, "", true, {}, ui::Tint::cobalt},
        {"open", "news", {}, two + 1500.0, {}, "reading", SetRow::Control::close, "25 min", false, "For: reading",
         ui::Tint::emerald},
        {"open without a reason", "news", {}, two + 1500.0, {}, "", SetRow::Control::close, "25 min", false, {},
         ui::Tint::emerald},
        {"open without an end", "news", {}, {}, {}, {}, SetRow::Control::open, "", false, {}, ui::Tint::emerald},
        {"pending", {}, "news", {}, two + 300.0, "reading", SetRow::Control::cancel, "5 min", false, "For: reading",
         ui::Tint::cobalt},
        {"pending without a time", {}, "news", {}, {}, {}, SetRow::Control::open, "", false, {}, ui::Tint::cobalt},
        {"another set is open", "mail", {}, two + 1500.0, {}, "reading", SetRow::Control::open, "", true, {},
         ui::Tint::cobalt},
    };
    // The snapshot is shared by the cases, so each one writes all five fields; an empty optional
    // clears what the case before left behind.
    for (const auto& c : cases) {
        s.openSet = c.open;
        s.pendingSet = c.pending;
        s.openEnd = c.end;
        s.opensAt = c.opensAt;
        s.openReason = c.reason;
        // Takes a copy of the row, because the vector it comes from is gone at the end of this
        // statement.
        auto row = setRows(s, two, {}, false).at(0);
        EXPECT_EQ(row.control, c.control) << c.what;
        EXPECT_EQ(row.countdown, c.countdown) << c.what;
        EXPECT_EQ(row.showsField, c.field) << c.what;
        EXPECT_EQ(row.forLine, c.forLine) << c.what;
        EXPECT_EQ(row.tint, c.tint) << c.what;
    }
    // An unopenable closed set has no field either.
    s = withSets({set});
    s.sets[0].openable = false;
    EXPECT_FALSE(setRows(s, two, {}, false)[0].showsField);
    EXPECT_EQ(setRows(withSets({set}), two, {}, false)[0].prompt, "What's it for? (at least 3 characters)");
}

TEST(SetsTexts, ABudgetShowsABarOnlyWhenWhatIsLeftIsKnown) {
    // A budget of 3600 s is set but not how much of it is left, so the row falls back to the meter
    // of 1 out of 3 that comes with newsSet. With 1200 s known to be left, the gauge becomes 1200
    // of 3600.
    auto set = newsSet();
    set.budget = 3600;
    auto row = setRows(withSets({set}), two, {}, false)[0];
    EXPECT_EQ(row.gauge, SetRow::Gauge::meter);
    EXPECT_EQ(row.amount, 1);
    EXPECT_EQ(row.total, 3);
    set.budgetLeft = 1200;
    set.budgetWeekly = true;
    row = setRows(withSets({set}), two, {}, false)[0];
    EXPECT_EQ(row.gauge, SetRow::Gauge::budget);
    EXPECT_EQ(row.amount, 1200);
    EXPECT_EQ(row.total, 3600);
    EXPECT_TRUE(row.weekly);
}

// --- administrator card ----------------------------------------------------------------------------

Snapshot adminIn(std::string state) {
    // The base for the card's tests. Both minutes and pause hold seconds, whatever the first one's
    // name says: 900 is shown as 15 min and 3600 as a 1 hour pause.
    Snapshot s = setUpSnapshot();
    s.admin.state = std::move(state);
    s.admin.minutes = 900;
    s.admin.pause = 3600;
    s.admin.days = "Mon-Fri";
    s.admin.hours = "09:00-17:00";
    s.admin.account = "quindle-admin";
    s.admin.openable = true;
    return s;
}

TEST(AdminTexts, EachStateSaysWhatItIs) {
    struct Case {
        const char* what;
        // Changes the administrator part of a fresh "off" snapshot, so a case names just what sets
        // it apart.
        std::function<void(Snapshot::Admin&)> edit;
        AdminCard::Kind kind;
        std::optional<ui::Tint> tint;
        std::string headline;
        std::vector<std::string> lines;
    };
    // A state whose time isn't known keeps its kind and tint but has an empty headline. Lines hold
    // the reason when on, the lock reasons when locked, and a sentence ending in the refusal when
    // not ready or not available.
    const Case cases[] = {
        {"on", [](auto& a) { a.state = "on"; a.end = two + 3600.0; a.reason = "printer"; }, AdminCard::Kind::on,
         ui::Tint::emerald, "On until 15:00, 1 h 00 min left.", {"printer"}},
        {"on for 25 min", [](auto& a) { a.state = "on"; a.end = two + 1500.0; }, AdminCard::Kind::on, ui::Tint::emerald,
         "On until 14:25, 25 min left.", {}},
        {"pending", [](auto& a) { a.state = "pending"; a.opensAt = two + 3600.0; }, AdminCard::Kind::pending, {},
         "Admin turns on at 15:00, in 1 h 00 min.", {}},
        {"pending without a time", [](auto& a) { a.state = "pending"; }, AdminCard::Kind::pending, {}, "", {}},
        {"locked",
         [](auto& a) {
             // 86400 s after Tuesday 14:00 is Wednesday 14:00, so the headline gives the day too.
             a.state = "locked";
             a.lockedUntil = two + 86400.0;
             a.lockReasons = {"A rule was broken.", "Twice."};
         },
         AdminCard::Kind::locked, ui::Tint::orange, "Locked until Wed 15 Nov 14:00.", {"A rule was broken.", "Twice."}},
        {"locked without an end", [](auto& a) { a.state = "locked"; a.lockReasons = {"A rule was broken."}; },
         AdminCard::Kind::locked, ui::Tint::orange, "", {"A rule was broken."}},
        {"not ready", [](auto& a) { a.state = "notReady"; a.refusal = "Remove your admin rights first."; },
         AdminCard::Kind::notReady, {}, "",
         {"You're still an administrator, so admin rules don't apply yet. Remove your admin rights first."}},
        {"off", [](auto&) {}, AdminCard::Kind::off, {}, "",
         {"On for 15 min, after a 1 hour pause. Available Mon-Fri 09:00-17:00."}},
        {"off, not now", [](auto& a) { a.openable = false; a.refusal = "Used up today."; }, AdminCard::Kind::off, {}, "",
         {"Not now. Used up today."}},
    };
    for (const auto& c : cases) {
        Snapshot s = adminIn("off");
        c.edit(s.admin);
        // Nothing typed and not busy: neither bears on the kind, tint, headline or lines checked
        // here.
        AdminCard card = adminCard(s, two, london, "", false);
        EXPECT_EQ(card.kind, c.kind) << c.what;
        EXPECT_EQ(card.tint, c.tint) << c.what;
        EXPECT_EQ(card.headline, c.headline) << c.what;
        EXPECT_EQ(card.lines, c.lines) << c.what;
    }
}

TEST(AdminTexts, AskIsEnabledByTheReasonTheRulesAndIdleness) {
    struct Case {
        int64_t reasonMin;
        bool openable;
        std::string typed;
        bool busy;
        bool enabled;
        std::string tooltip;
    };
    // The reason is trimmed before it is counted: " ab " is 2 characters and too short for 3,
    // while "a b" is 3 and enough. Unlike a set's button, this one has no tooltip for a short
    // reason; it speaks up when the rules refuse.
    const Case cases[] = {
        {0, true, "", false, true, ""},   {3, true, " ab ", false, false, ""}, {3, true, "a b", false, true, ""},
        {3, true, "abc", true, false, ""}, {0, false, "", false, false, "Used up today."},
    };
    for (const auto& c : cases) {
        Snapshot s = adminIn("off");
        s.admin.reasonMin = c.reasonMin;
        s.admin.openable = c.openable;
        if (!c.openable) s.admin.refusal = "Used up today.";
        AdminCard card = adminCard(s, two, london, c.typed, c.busy);
        EXPECT_EQ(card.askEnabled, c.enabled) << c.typed << " " << c.busy;
        EXPECT_EQ(card.askTooltip, c.tooltip) << c.typed;
    }
    Snapshot s = adminIn("off");
    // The reason stays one argument with its inner spaces, where a set's reason is split into
    // words. With no minimum, an empty reason is still sent as an empty argument.
    EXPECT_EQ(adminAskWords(s.admin, ""), (std::vector<std::string>{"admin", ""}));
    EXPECT_EQ(adminAskWords(s.admin, "  fix the printer\t"), (std::vector<std::string>{"admin", "fix the printer"}));
    s.admin.reasonMin = 4;
    // Trimmed, " abc " is 3 characters and the minimum is 4, so there is nothing to send.
    EXPECT_EQ(adminAskWords(s.admin, " abc "), std::nullopt);
    EXPECT_EQ(adminCard(s, two, london, "", false).prompt, "What's it for? (at least 4 characters)");
}

// --- set-up card -----------------------------------------------------------------------------------

/// Checks with set answers that count the questions put to the daemon.
class CountingChecks : public FixedChecks {
public:
    using FixedChecks::FixedChecks;
    // Counts the question, then gives the fixed answer, so the items come out as they would with
    // plain FixedChecks.
    bool chromeSeen() override {
        ++daemonAsked;
        return FixedChecks::chromeSeen();
    }
    bool managementAvailable() override {
        ++daemonAsked;
        return FixedChecks::managementAvailable();
    }
    std::atomic<int> daemonAsked{0};
};

TEST(SetupTexts, LocalChecksGiveTheirItemsInOrder) {
    using P = LocalChecks::Profile;
    using A = FixedChecks::Answers;
    struct Case {
        const char* what;
        A answers;
        bool management;
        std::vector<SetupItem> items;
    };
    // The answers go by position. As the cases show: keyboard access, Chrome present, Safari's
    // extension (on, on every website, in Private Browsing), the extension seen in Chrome,
    // management on offer, and the Chrome profile. An extension that is off in Safari gives that
    // one item and none about websites or Private Browsing. An unreported Private Browsing isn't a
    // no, and without Chrome a missing profile gives nothing.
    const Case cases[] = {
        {"all done", A{}, false, {}},
        {"keyboard off, Safari never seen",
         A{false, false, {false, false, std::nullopt}, true, false, P::current},
         false,
         {{"Keyboard access is off, so breaks count only the mouse.", "keyboard"},
          {"The Quindle extension is off in Safari.", "chrome"}}},
        {"Safari on some sites", A{true, false, {true, false, true}, true, false, P::current}, false,
         {{"The Quindle extension isn't allowed on every website in Safari.", "chrome"}}},
        {"Safari not in Private Browsing", A{true, false, {true, true, false}, true, false, P::current}, false,
         {{"The Quindle extension is off in Safari's Private Browsing.", "chrome"}}},
        {"Private Browsing unreported", A{true, false, {true, true, std::nullopt}, true, false, P::current}, false, {}},
        {"no Chrome: no Chrome items", A{true, false, {true, true, true}, false, false, P::notInstalled}, false, {}},
        {"Chrome silent, profile missing", A{true, true, {true, true, true}, false, false, P::notInstalled}, false,
         {{"The Quindle extension isn't running in Chrome.", "chrome"}, {"The Chrome profile isn't installed.", "chrome"}}},
        {"profile out of date", A{true, true, {true, true, true}, true, false, P::outOfDate}, false,
         {{"The Chrome profile is out of date. Update it.", "chrome"}}},
        {"management offered", A{true, false, {true, true, true}, true, true, P::current}, false,
         {{"Device management isn't installed, so Recovery Lock is off.", "management"}}},
        {"management installed", A{true, false, {true, true, true}, true, true, P::current}, true, {}},
    };
    for (const auto& c : cases) {
        CountingChecks checks(c.answers);
        // The first argument says whether management is installed already. If so, the item is
        // dropped even though the checks offer it, as the last two cases show.
        EXPECT_EQ(lookLocally(c.management, checks), c.items) << c.what;
    }
    // Device management already installed, and no Chrome: the daemon is never asked.
    CountingChecks checks(A{true, false, {true, true, true}, false, true, P::current});
    // The items don't matter here, just the count. It stays 0 because both conditions are tested
    // before the question that depends on them.
    lookLocally(true, checks);
    EXPECT_EQ(checks.daemonAsked, 0);
}

TEST(SetupTexts, TheCardTakesTheWaitingLinesAboutSecretsWithTheirSteps) {
    // Five lines of which the card takes four: the one about the invitation isn't about a key or a
    // password and stays out.
    const std::vector<std::string> waiting = {
        "Your recovery key is on its way to your Zorivode's page.",
        "Your Zorivode hasn't accepted the invitation yet.",
        "Your Zorivode hasn't written down the administrator password.",
        std::string(Engine::inPersonPasswordLine),
        "The Recovery key was written down",
    };
    const std::vector<SetupItem> local = {{"Keyboard access is off, so breaks count only the mouse.", "keyboard"}};
    // Local items come first, then the waiting lines in their own order. A line with "recovery
    // key" leads to the fileVault step and the other ones taken lead to guardianAccount.
    EXPECT_EQ(setupItems(local, waiting),
              (std::vector<SetupItem>{
                  local[0],
                  {waiting[0], "fileVault"},
                  {waiting[2], "guardianAccount"},
                  {waiting[3], "guardianAccount"},
                  // Case-sensitive: "Recovery key" is not "recovery key".
                  {waiting[4], "guardianAccount"},
              }));
}

TEST(SetupTexts, NotTodayHidesUntilTheSameTimeTomorrow) {
    // 20:00 on the last Saturday of October: the next day is an hour longer in London.
    const Date eight = london.date(2023, 10, 28, 20, 0);
    // Clocks in London go back at 02:00 that night, so 20:00 to 20:00 is 25 hours, or 90000 s.
    // Adding a flat 86400 s would end at 19:00; the calendar has to step a day instead.
    EXPECT_EQ(london.format(notTodayUntil(eight, london), "yyyy-MM-dd HH:mm"), "2023-10-29 20:00");
    // On a day without a clock change the same step is exactly 86400 s.
    EXPECT_EQ(notTodayUntil(two, london) - two, 86400.0);
}

}  // namespace
}  // namespace quindle::test
