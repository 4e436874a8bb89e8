// The one way the settings panes' controls reach their drafts and the daemon: each duration
// picker, stepper and segmented choice of every pane bound to its draft field, the list editors'
// command words and the local edit values.

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <QComboBox>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "settings/AdminPane.h"
#include "settings/BreaksPane.h"
#include "settings/DailyTotalCard.h"
#include "settings/EarnedCard.h"
#include "settings/PaneBindings.h"
#include "settings/SetCard.h"
#include "settings/SetEditor.h"
#include "ui/CountStepper.h"
#include "ui/DurationPicker.h"
#include "ui/PageEdits.h"
#include "ui/Segmented.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using test::Words;
using RuleEdits::AdminDraft;
using RuleEdits::BreaksDraft;
using RuleEdits::EarnedDraft;
using RuleEdits::SetDraft;

// Checks how the settings controls read and change saved rules. A DraftHolder gives the saved
// value until an edit stores a draft, and a DraftBinding turns one field of it into the getter and
// setter that a picker or stepper uses. The panes report their drafts to a shared PageEdits, where
// they wait for Save, while memberActions sends list edits through the model at once. Tests with
// panes first serve a snapshot and make the model, then build the widgets on it. The numbers in
// sample() are repeated as expected values in the tables.
std::vector<int64_t> shortChoices() { return {std::begin(RuleEdits::shortDurations), std::end(RuleEdits::shortDurations)}; }
std::vector<int64_t> longChoices() { return {std::begin(RuleEdits::longDurations), std::end(RuleEdits::longDurations)}; }

// The rules come from test::patient, and the tests rely on them: 900 seconds open, a cooldown of
// 3600, a pause of 300 and the site a.com. Changing them there breaks the rows here.
Snapshot::SetInfo news() {
    Snapshot::SetInfo i = test::patient("news");
    i.categories = {"cat"};
    return i;
}

// All the numbers differ from each other, so a picker bound to the wrong field would read a wrong
// value and fail.
Snapshot::EarnedInfo earnedRules() {
    Snapshot::EarnedInfo e;
    e.period = "day";
    e.cap = 7200;
    e.focusFor = 1500;
    e.earns = 300;
    e.sessionMin = 900;
    e.sessionMax = 3600;
    e.gap = 600;
    e.perDay = 4;
    return e;
}

// The "saved" column of the pane table repeats these values by hand: changing admin.minutes from
// 900, for example, means changing the "Lasts" row as well.
Snapshot sample() {
    Snapshot s;
    s.looseningDelay = 21600;
    s.admin.state = "off";
    s.admin.minutes = 900;
    s.admin.pause = 3600;
    s.admin.perDay = 3;
    s.admin.days = "Mon-Fri";
    s.admin.hours = "09:00-17:00";
    s.breaks.enabled = true;
    s.breaks.window = 3600;
    s.breaks.required = 300;
    s.breaks.grace = {180, 120, 60};
    s.sets = {news()};
    s.earned = earnedRules();
    return s;
}

// One row of the picker table, before the pane seeded: the picker reads the saved value, and
// choosing another stores the whole saved draft with that one field changed.
template <class Draft>
void unseededRow(const char* title, const Draft& saved, int64_t Draft::*field, const std::vector<int64_t>& choices,
                 int64_t other) {
    SCOPED_TRACE(title);
    // The holder gets a function that returns the saved draft, and seed() is not called. It
    // therefore has no draft of its own, and what the picker reads must come through that
    // function.
    DraftHolder<Draft> holder([saved] { return saved; });
    int writes = 0;
    const DraftBinding<Draft> bound(holder, [&] { ++writes; });
    ui::DurationPicker picker(bound.field(field), choices);
    EXPECT_EQ(picker.choice().seconds(), saved.*field);
    // Both sides use the same options function, so this checks that the picker was given these
    // choices together with the saved value, not what the list should look like.
    EXPECT_EQ(picker.choice().options(), ui::DurationChoice::options(choices, saved.*field));
    EXPECT_FALSE(holder.draft()) << "reading stores nothing";

    test::choose(&picker, other);
    // The whole draft is compared, so a write that began from an empty draft instead of the saved
    // one would fail on the other fields.
    Draft expected = saved;
    expected.*field = other;
    ASSERT_TRUE(holder.draft());
    EXPECT_EQ(*holder.draft(), expected);
    // Storing a draft is not seeding: without a call to seed() there is still nothing recorded as
    // the starting point.
    EXPECT_FALSE(holder.seededFrom());
    // One choice must call the change callback once; a second call would mean that the picker
    // wrote twice.
    EXPECT_EQ(writes, 1);
}

TEST(DraftBinding, EveryPickerOfTheTableReadsTheSavedValueUntilItsFirstEdit) {
    const Snapshot s = sample();
    const AdminDraft admin = savedDraft::admin(s);
    const BreaksDraft breaks = savedDraft::breaks(s);
    const SetDraft set = savedDraft::set(&s, news());
    const EarnedDraft earned = savedDraft::earned(*s.earned);
    // The last number is the one chosen, and in each row it differs from the saved value, or the
    // write could not be told from no write. The draft type is deduced from both the saved draft
    // and the field, so a field of another draft does not compile.
    unseededRow("Lasts", admin, &AdminDraft::minutes, shortChoices(), 1800);
    unseededRow("Starts after a pause of", admin, &AdminDraft::pause, shortChoices(), 600);
    unseededRow("A break every", breaks, &BreaksDraft::window, shortChoices(), 5400);
    unseededRow("Time away needed", breaks, &BreaksDraft::required, shortChoices(), 600);
    unseededRow("Open for", set, &SetDraft::access, shortChoices(), 1800);
    unseededRow("Cooldown after it ends", set, &SetDraft::cooldown, shortChoices(), 7200);
    unseededRow("Pause before it opens", set, &SetDraft::pause, shortChoices(), 60);
    unseededRow("Most you can earn", earned, &EarnedDraft::cap, longChoices(), 172800);
    unseededRow("Between sessions", earned, &EarnedDraft::gap, shortChoices(), 1200);
}

TEST(DraftBinding, AWriteKeepsTheSeedAndAComputedFieldGoesThroughItsAccessors) {
    SetDraft saved(news());
    DraftHolder<SetDraft> holder([&saved] { return saved; });
    holder.seed();
    const DraftBinding<SetDraft> bound(holder);
    // how is worked out from other fields and has no member to point at, so this binding takes a
    // getter and a setter. Setting 2 shows up as a budget of 10800 seconds, three hours, with
    // budgetWeekly on.
    const ui::Binding<int> how = bound.field(&SetDraft::how, &SetDraft::setHow);
    EXPECT_EQ(how.get(), 0);
    how.set(2);
    EXPECT_EQ(holder.draft()->budget, 10800);
    EXPECT_TRUE(holder.draft()->budgetWeekly);
    EXPECT_EQ(holder.seededFrom(), saved) << "only seeding and revert move the seed";
}

class PaneBindings : public test::SettingsFixture {
protected:
    // The widgets were given the model and the edits, so they are destroyed here while both still
    // exist.
    ~PaneBindings() override { widgets.clear(); }

    template <class W>
    W* keep(W* widget) {
        // The fixture takes ownership, and the returned pointer stays valid until the test ends:
        // when the vector grows it moves the owning pointers, not the widgets.
        widgets.emplace_back(widget);
        widget->show();
        return widget;
    }
    SetCard* card(const Snapshot::SetInfo& set) {
        // The card is told that it is expanded whatever happens, and requests to fold it are
        // ignored, so the tests can work with its editor.
        return keep(new SetCard(*model, set, edits, SetCard::Expanded{[] { return true; }, [](bool) {}}));
    }

    // One object shared by the fixture's panes, as on a page with a single Save, so its entries
    // show the edits of all of them together.
    ui::PageEdits edits;
    std::vector<std::unique_ptr<QWidget>> widgets;
};

// Each pane's own pickers: bound to the row's field over the row's choices. The panes seed when
// they are made, so the edit starts from the seed, which the write leaves as it was.
TEST_F(PaneBindings, EachPanesPickersEditTheirOwnFieldOfTheSavedDraft) {
    const Snapshot s = sample();
    serve(s);
    make();
    auto* admin = keep(new AdminPane(*model, edits, {}));
    auto* breaks = keep(new BreaksPane(*model, s, edits));
    SetEditor* set = card(news())->editor();
    auto* earned = keep(new EarnedCard(*s.earned, edits));

    struct Row {
        const char* title;
        ui::DurationPicker* picker;
        int64_t saved;
        int64_t other;
        std::vector<int64_t> choices;
        std::function<bool()> onlyThatFieldChanged;
    };
    // Returns a check that runs later, after the picker has been used. It holds the holder by
    // reference to see its state at that time, and takes the field and value by copy because these
    // parameters are gone by then. Since a write leaves the base alone, the expected draft can
    // still be built from it: the base with one field replaced.
    auto check = [](const auto& holder, auto field, int64_t other) {
        return [&holder, field, other] {
            auto expected = holder.base();
            expected.*field = other;
            return holder.draft() == expected && holder.seededFrom() == holder.base();
        };
    };
    // The index follows the order of the keep() calls above: admin 0, breaks 1, set card 2, earned
    // 3. The cast is unchecked, so a widget kept before the card would make this point at the
    // wrong type.
    SetCard* setCard = static_cast<SetCard*>(widgets[2].get());
    const std::vector<Row> rows{
        {"Lasts", admin->lengthPicker(), 900, 1800, shortChoices(), check(admin->drafts(), &AdminDraft::minutes, 1800)},
        {"Starts after a pause of", admin->pausePicker(), 3600, 600, shortChoices(),
         check(admin->drafts(), &AdminDraft::pause, 600)},
        {"A break every", breaks->windowPicker(), 3600, 5400, shortChoices(),
         check(breaks->drafts(), &BreaksDraft::window, 5400)},
        {"Time away needed", breaks->requiredPicker(), 300, 600, shortChoices(),
         check(breaks->drafts(), &BreaksDraft::required, 600)},
        {"Open for", set->accessPicker(), 900, 1800, shortChoices(), check(setCard->drafts(), &SetDraft::access, 1800)},
        {"Cooldown after it ends", set->cooldownPicker(), 3600, 7200, shortChoices(),
         check(setCard->drafts(), &SetDraft::cooldown, 7200)},
        {"Pause before it opens", set->pausePicker(), 300, 60, shortChoices(),
         check(setCard->drafts(), &SetDraft::pause, 60)},
        {"Most you can earn", earned->capPicker(), 7200, 172800, longChoices(),
         check(earned->holder(), &EarnedDraft::cap, 172800)},
        {"Between sessions", earned->gapPicker(), 600, 1200, shortChoices(),
         check(earned->holder(), &EarnedDraft::gap, 1200)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ASSERT_TRUE(row.picker);
        EXPECT_EQ(row.picker->choice().seconds(), row.saved);
        EXPECT_EQ(row.picker->choice().options(), ui::DurationChoice::options(row.choices, row.saved));
        test::choose(row.picker, row.other);
        EXPECT_TRUE(row.onlyThatFieldChanged());
        EXPECT_EQ(edits.entries().size(), 1u) << "the one edit waits for Save";
        // The rows share the same four widgets, and some share a draft, as "Lasts" and "Starts
        // after a pause of" do. Without going back to the saved state, the next row would find two
        // fields changed, or two entries.
        edits.revertAll();
    }
}

TEST_F(PaneBindings, ASetCardStartsFromTheSetAsAskedElseFromItsOwn) {
    Snapshot s = sample();
    Snapshot::SetInfo asked = news();
    asked.access = 1800;
    s.askedSets = {asked};
    serve(s);
    make();
    // The card is handed the set with 900 seconds, but the snapshot's askedSets has an entry of
    // the same name with 1800, and that one wins.
    EXPECT_EQ(card(news())->editor()->accessPicker()->choice().seconds(), 1800);

    Snapshot other = sample();
    // Only the name changes and the 1800 seconds stay, so getting 900 below shows that entries are
    // matched by name. Each step makes a new card because the test is about what a card starts
    // from.
    asked.name = "games";
    other.askedSets = {asked};
    serve(other);
    poll();
    EXPECT_EQ(card(news())->editor()->accessPicker()->choice().seconds(), 900) << "an entry of another set";

    // With no snapshot there is no list of asked sets to look in, and the card has to fall back on
    // the set it was given.
    serve(std::nullopt);
    poll();
    ASSERT_FALSE(model->snap());
    EXPECT_EQ(card(news())->editor()->accessPicker()->choice().seconds(), 900) << "no snapshot";
}

TEST_F(PaneBindings, TheSegmentsOfHowASetOpensReadAndWriteHow) {
    serve(sample());
    make();
    SetCard* c = card(news());
    ui::Segmented* how = c->editor()->howPicker();
    EXPECT_EQ(how->titles(), (std::vector<std::string>{"A count a day", "A budget a day", "A budget a week", "Earned"}));
    // The position of a title is the tag that how() returns, so 0 stands for "A count a day" and 2
    // for "A budget a week".
    EXPECT_EQ(how->selected(), 0);

    how->choose(2);
    ASSERT_TRUE(c->drafts().draft());
    EXPECT_EQ(c->drafts().draft()->budget, 10800) << "a set without a budget gets three hours a week";
    EXPECT_TRUE(c->drafts().draft()->budgetWeekly);
    // Starting from 2, this order visits all four tags and makes each step a real change, the last
    // one back to 2.
    for (int tag : {3, 1, 0, 2}) {
        how->choose(tag);
        EXPECT_EQ(c->drafts().draft()->how(), tag);
        EXPECT_EQ(how->selected(), tag);
    }
}

TEST_F(PaneBindings, CountSteppersStopAtTwentyAndAtZero) {
    Snapshot s = sample();
    s.admin.perDay = 19;
    Snapshot::SetInfo set = news();
    set.perDay = 1;
    s.sets = {set};
    serve(s);
    make();
    auto* admin = keep(new AdminPane(*model, edits, {}));
    SetCard* c = card(set);
    struct Row {
        const char* title;
        ui::CountStepper* stepper;
        std::function<int64_t()> drafted;
    };
    const Row rows[] = {
        {"Windows a day", admin->perDayStepper(), [admin] { return admin->drafts().value().perDay; }},
        {"Times a day", c->editor()->perDayStepper(), [c] { return c->drafts().value().perDay; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.title);
        ASSERT_TRUE(row.stepper);
        // Without a limit, 25 steps would take the saved 19 to 44 and the saved 1 to 26, so both
        // rows run into the stop at 20.
        for (int i = 0; i < 25; ++i) row.stepper->increment();
        EXPECT_EQ(row.stepper->value(), 20);
        EXPECT_EQ(row.drafted(), 20);
        // From 20, 25 steps down would end at -5; the count has to stay at 0, in the stepper and
        // in the draft.
        for (int i = 0; i < 25; ++i) row.stepper->decrement();
        EXPECT_EQ(row.stepper->value(), 0);
        EXPECT_EQ(row.drafted(), 0);
    }
}

TEST_F(PaneBindings, ASavedCountPastTwentyShowsAsSavedAndIsWrittenOnlyWhenStepped) {
    Snapshot s = sample();
    s.admin.perDay = 35;
    serve(s);
    make();
    auto* admin = keep(new AdminPane(*model, edits, {}));
    EXPECT_EQ(admin->perDayStepper()->value(), 35);
    EXPECT_TRUE(edits.entries().empty());
    admin->perDayStepper()->decrement();
    // One step down from 35 gives 20 and not 34, because the result of a step is brought back into
    // the range of 0 to 20.
    EXPECT_EQ(admin->perDayStepper()->value(), 20);
    EXPECT_EQ(edits.commands(), (ui::Commands{{"admin-rule", "per-day", "20"}}));
}

TEST(MemberWords, EachListEditorsWords) {
    using C = MemberChange;
    using L = MemberList;
    struct Case {
        MembersOf of;
        L list;
        C change;
        std::vector<std::string> members;
        Words words;
    };
    // The word order depends on the owner. For the always list, sites are the unnamed default,
    // "always add", while apps and categories are named before the verb. A named set always names
    // the list, sites included. Members come last, each as its own word, so one command can carry
    // several.
    const Case cases[] = {
        {MembersOf::always(), L::sites, C::add, {"a.com", "b.com"}, {"always", "add", "a.com", "b.com"}},
        {MembersOf::always(), L::sites, C::remove, {"a.com"}, {"always", "remove", "a.com"}},
        {MembersOf::always(), L::apps, C::add, {"com.example.x"}, {"always", "apps", "add", "com.example.x"}},
        {MembersOf::always(), L::apps, C::remove, {"com.example.x"}, {"always", "apps", "remove", "com.example.x"}},
        {MembersOf::always(), L::categories, C::add, {"cat"}, {"always", "categories", "add", "cat"}},
        {MembersOf::always(), L::categories, C::remove, {"cat"}, {"always", "categories", "remove", "cat"}},
        {MembersOf::allow(), L::sites, C::add, {"a.com", "b.com", "c.com"}, {"allow", "add", "a.com", "b.com", "c.com"}},
        {MembersOf::allow(), L::sites, C::remove, {"a.com"}, {"allow", "remove", "a.com"}},
        {MembersOf::named("news"), L::sites, C::add, {"a.com", "b.com"}, {"set", "news", "sites", "add", "a.com", "b.com"}},
        {MembersOf::named("news"), L::sites, C::remove, {"a.com"}, {"set", "news", "sites", "remove", "a.com"}},
        {MembersOf::named("news"), L::apps, C::add, {"com.example.x"}, {"set", "news", "apps", "add", "com.example.x"}},
        {MembersOf::named("news"), L::apps, C::remove, {"com.example.x"}, {"set", "news", "apps", "remove", "com.example.x"}},
        {MembersOf::named("news"), L::categories, C::add, {"cat"}, {"set", "news", "categories", "add", "cat"}},
        {MembersOf::named("news"), L::categories, C::remove, {"cat"}, {"set", "news", "categories", "remove", "cat"}},
        // A name is a word of its own, whatever it holds.
        {MembersOf::named("two words"), L::sites, C::remove, {"a.com"}, {"set", "two words", "sites", "remove", "a.com"}},
    };
    for (const Case& c : cases) EXPECT_EQ(memberWords(c.of, c.list, c.change, c.members), c.words);
}

TEST_F(PaneBindings, ListEditsGoAtOnceOneCommandForEachCallback) {
    serve(sample());
    make();
    // Drops what was sent while the model was being made, so that commands() holds only the four
    // edits below.
    daemon->clear();
    const auto always = memberActions(*model, MembersOf::always());
    const auto set = memberActions(*model, MembersOf::named("news"));
    // Three sites in one callback must stay one command with three members, not become three
    // commands.
    always.addSites({"a.com", "b.com", "c.com"});
    finish();
    always.addApp("com.example.x");
    finish();
    set.removeCategory("cat");
    finish();
    set.addApp("com.example.y");
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "always", "add", "a.com", "b.com", "c.com"},
                                             {"change", "always", "apps", "add", "com.example.x"},
                                             {"change", "set", "news", "categories", "remove", "cat"},
                                             {"change", "set", "news", "apps", "add", "com.example.y"}}));
    EXPECT_TRUE(edits.entries().empty()) << "members are no drafts";
}

TEST_F(PaneBindings, TheSetEditorsStripSendsThroughTheSetsWords) {
    serve(sample());
    make();
    SetCard* c = card(news());
    daemon->clear();
    QWidget* site = nullptr;
    // Tiles are told apart by a dynamic property that joins the kind and the name, as in
    // "site:a.com". A tile without that property yields an empty string and is passed over.
    for (QWidget* tile : c->editor()->strip()->tiles())
        if (tile->property("member").toString() == "site:a.com") site = tile;
    ASSERT_TRUE(site);
    // Checked before the click below, which goes through this pointer.
    ASSERT_TRUE(ui::MembersStrip::badge(site));
    ui::MembersStrip::badge(site)->click();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "set", "news", "sites", "remove", "a.com"}}));
}

TEST_F(PaneBindings, TheDailyTotalComesBackToTheSavedValue) {
    Snapshot s = sample();
    DailyTotalCard none(s, edits);
    // No total is saved, so switching on has nothing to return to and starts from 3600 seconds,
    // one hour. Switching off again leaves no value.
    none.switchRow()->toggle()->click();
    EXPECT_EQ(none.shown(), 3600);
    EXPECT_EQ(none.picker()->choice().seconds(), 3600);
    none.switchRow()->toggle()->click();
    EXPECT_EQ(none.shown(), std::nullopt);

    s.dailyTotal = 7200;
    // The second card gets its own edits, so that it does not share them with the first card,
    // which is still alive.
    ui::PageEdits other;
    DailyTotalCard saved(s, other);
    saved.show();
    test::choose(saved.picker(), 2700);
    EXPECT_EQ(saved.shown(), 2700);
    saved.switchRow()->toggle()->click();
    EXPECT_EQ(saved.shown(), std::nullopt);
    // Switching back on returns to the saved 7200 and not to the 2700 chosen before: switching off
    // discards the unsaved choice.
    saved.switchRow()->toggle()->click();
    EXPECT_EQ(saved.shown(), 7200);
    EXPECT_EQ(saved.picker()->choice().seconds(), 7200);
}

}  // namespace
}  // namespace quindle
