// A set's card on the Sets pane: what its header says, and the draft it keeps.

#include "settings/SetCard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "settings/SetEditor.h"
#include "ui/Cards.h"
#include "ui/MemberList.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"

namespace quindle {
namespace {

// The expected texts below are worked out from these numbers: 900 reads "15 min at a time", 300 "5
// min cooldown", and 2 used of 3 a day "2 of 3 today".
Snapshot::SetInfo info(std::string name) {
    Snapshot::SetInfo i;
    i.name = std::move(name);
    i.sites = {"a.com", "b.com"};
    i.perDay = 3;
    i.used = 2;
    i.access = 900;
    i.cooldown = 300;
    i.days = "Mon-Fri";
    i.hours = "09:00-17:00";
    i.level = "patient";
    return i;
}

// The set a change belongs to and its text are given separately, because the card picks changes by
// `set` and only then trims the set's name from the text.
Snapshot::Pending pending(int64_t id, std::optional<std::string> set, std::string text) {
    Snapshot::Pending p;
    p.id = id;
    p.set = std::move(set);
    p.text = std::move(text);
    return p;
}

TEST(SetCardHeader, Chips) {
    auto custom = info("news");
    custom.level = "custom";
    custom.sites = {"a.com"};
    auto closed = info("news");
    closed.perDay = 0;
    closed.level = "closed";
    closed.sites = {};
    auto full = info("news");
    full.reasonMin = 20;
    full.apps = {"com.example.a", "com.example.b"};
    full.categories = {"social"};
    full.cooldown = 3600;
    const struct {
        Snapshot::SetInfo set;
        std::vector<std::string> chips;
    } cases[] = {
        {info("news"), {"Patient", "15 min at a time", "5 min cooldown", "2 sites"}},
        {custom, {"15 min at a time", "5 min cooldown", "1 site"}},
        {closed, {"Closed", "Always closed", "5 min cooldown", "0 sites"}},
        {full, {"Patient", "15 min at a time", "1 hour cooldown", "Asks for a reason", "2 sites", "2 apps", "1 category"}},
    };
    // The order is fixed: level, time per opening, cooldown, reason, members. A custom level gets
    // no chip, and the closed case says "Always closed" instead of its 15 minutes. Sites are
    // counted even at 0, while apps and categories without members are left out.
    for (const auto& c : cases) EXPECT_EQ(SetCard::chips(c.set), c.chips) << c.chips[0];
    // A closed set still counts its openings against 0.
    EXPECT_EQ(SetCard::countText(closed), "2 of 0 today");
}

TEST(SetCardHeader, StateOfThePill) {
    Snapshot s;
    using C = SetCard::State::Colour;
    // Without a snapshot the pill reads the same as for a set that is neither open nor opening, so
    // a null pointer is a valid argument here.
    EXPECT_EQ(SetCard::state(nullptr, "news"), (SetCard::State{"Closed", C::secondary}));
    EXPECT_EQ(SetCard::state(&s, "news"), (SetCard::State{"Closed", C::secondary}));
    s.pendingSet = "news";
    EXPECT_EQ(SetCard::state(&s, "news"), (SetCard::State{"Opening", C::orange}));
    EXPECT_EQ(SetCard::state(&s, "social"), (SetCard::State{"Closed", C::secondary}));
    // `pendingSet` still names the same set, so this also checks the order of the two: open wins
    // over opening.
    s.openSet = "news";
    EXPECT_EQ(SetCard::state(&s, "news"), (SetCard::State{"Open", C::cobalt}));
}

TEST(SetCardHeader, WaitingChangesOfTheSetAlone) {
    const Calendar utc("UTC");
    const Date now = Date::since1970(1765720800);  // 14:00 UTC
    auto access = pending(1, "news", "set news: access 30 min");
    access.appliesAt = now + 3600;
    // The lead "set news: " is cut from the change's text, and 14:00 plus 3600 seconds gives the
    // 15:00.
    EXPECT_EQ(SetCard::askedLine(access, "news", now, utc), "Asked for: access 30 min. Takes effect at 15:00.");
    // The change keeps its 15:00, but a change that waits for approval shows who decides instead
    // of the time.
    access.waitsForGuardian = true;
    EXPECT_EQ(SetCard::askedLine(access, "news", now, utc), "Asked for: access 30 min. Waiting for your Zorivode.");
    // Only the set's own lead goes, wherever it stands.
    EXPECT_EQ(SetCard::askedLine(pending(2, "news", "set newsy: pause 1 min"), "news", now, utc).substr(0, 32),
              "Asked for: set newsy: pause 1 mi");

    Snapshot s;
    auto removal = pending(3, "news", "remove a.com from set news");
    removal.removingSites = {"a.com"};
    auto apps = pending(4, "news", "remove an app");
    apps.removingApps = {"com.example.a"};
    // Of these, 3 and 4 remove members, 5 belongs to another set and 6 to none. That leaves 1 and
    // 7, in the snapshot's order; waiting for approval doesn't take change 1 off the list.
    s.pending = {pending(5, "social", "set social: access 30 min"), removal, access, apps,
                 pending(6, std::nullopt, "daily total 2 hours"), pending(7, "news", "set news: 2 per day")};
    std::vector<int64_t> ids;
    for (const auto& p : SetCard::pendingHere(&s, "news")) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<int64_t>{1, 7}));
    EXPECT_TRUE(SetCard::pendingHere(nullptr, "news").empty());
}

TEST(SetCardHeader, TheBaseIsTheAskedSetWhenThereIsOne) {
    Snapshot s;
    auto saved = info("news");
    auto asked = saved;
    asked.access = 1800;
    auto other = info("social");
    other.access = 60;
    // An asked set of another name, with an access of 60, shows that the entry is looked up by
    // name: taking whichever is there would give 60 instead of the saved 900.
    s.askedSets = {other};
    // No entry of that name: the saved set.
    EXPECT_EQ(SetCard::baseDraft(&s, saved), RuleEdits::SetDraft(saved));
    EXPECT_EQ(SetCard::baseDraft(nullptr, saved), RuleEdits::SetDraft(saved));
    s.askedSets.push_back(asked);
    EXPECT_EQ(SetCard::baseDraft(&s, saved).access, 1800);
}

class SetCardView : public test::SettingsFixture {
protected:
    /// A shown card of the set in the served snapshot `s`, expanded by `open`.
    SetCard& card(const Snapshot& s, const std::string& name) {
        // The snapshot has to be served before the model is made or polled, since the card built
        // below reads the model. Only the first call makes a model; later ones refresh it.
        serve(s);
        if (!model) make();
        else poll();
        // `name` must be one of the sets in `s`, or no new card is built. A new card replaces the
        // one in `shown`, so a reference from an earlier call must not be used afterwards.
        for (const auto& set : s.sets)
            if (set.name == name) shown = std::make_unique<SetCard>(*model, set, edits, SetCard::Expanded{
                                                                       [this] { return open; },
                                                                       [this](bool on) { open = on; }});
        shown->show();
        return *shown;
    }

    // Whether the card is expanded lives here and not in the card, which reads and writes it
    // through two functions. A test can set it before card() to start expanded.
    bool open = false;
    // Declared before `shown`, so it is destroyed after it: the card holds its edits here and has
    // to go first.
    ui::PageEdits edits;
    std::unique_ptr<SetCard> shown;
};

TEST_F(SetCardView, UsageIsTheBudgetBarOrTheMeterWithItsCount) {
    Snapshot s;
    auto budget = info("streaming");
    budget.budget = 3600;
    budget.budgetLeft = 1500;
    auto spent = info("games");
    // This set has a budget but no `budgetLeft`, so there is nothing to draw a budget bar from. It
    // gets the meter and the count of openings instead.
    spent.budget = 3600;
    s.sets = {budget, spent};
    SetCard& bar = card(s, "streaming");
    EXPECT_TRUE(dynamic_cast<ui::BudgetBar*>(bar.usage()));
    EXPECT_EQ(bar.countLabel(), nullptr);
    SetCard& meter = card(s, "games");
    EXPECT_TRUE(dynamic_cast<ui::Meter*>(meter.usage()));
    ASSERT_TRUE(meter.countLabel());
    EXPECT_EQ(meter.countLabel()->text(), "2 of 3 today");
    EXPECT_EQ(meter.nameLabel()->text(), "games");
    EXPECT_EQ(meter.pillLabel()->text(), "Closed");
    EXPECT_EQ(meter.hoursLabel()->text().toStdString(), SetCard::hoursLine(spent));
}

TEST_F(SetCardView, AWaitingLooseningShowsSavedInTheHeaderAndAsksNothingAgain) {
    Snapshot s;
    // Saved and asked differ only in access, 900 against 1800, so each check below shows which of
    // the two is in use: the header takes the saved one, the draft the asked one.
    auto saved = info("news");
    auto asked = saved;
    asked.access = 1800;
    s.sets = {saved};
    s.askedSets = {asked};
    auto change = pending(9, "news", "set news: access 30 min");
    change.appliesAt = Date::since1970(4102444800);  // far off: never "today"
    auto removal = pending(10, "news", "remove a.com from set news");
    removal.removingSites = {"a.com"};
    s.pending = {change, removal};
    SetCard& c = card(s, "news");
    EXPECT_EQ(c.chipTexts()[1], "15 min at a time");
    EXPECT_EQ(c.drafts().value().access, 1800) << "the editor shows the asked 30 minutes";
    EXPECT_TRUE(c.commands().empty());
    EXPECT_TRUE(edits.entries().empty());
    ASSERT_EQ(c.askedLabels().size(), 1u) << "the removal is the members strip's";
    EXPECT_TRUE(c.askedLabels()[0]->text().startsWith("Asked for: access 30 min. Takes effect at "));

    // An edit registers under the set's name; a new snapshot keeps it; Revert drops it.
    auto edited = c.drafts().value();
    edited.perDay = 1;
    c.editDraft(edited);
    ASSERT_TRUE(edits.entries().contains("set.news"));
    // Only the count is sent. The draft's access of 1800 also differs from the saved 900, but the
    // draft is compared with the asked set, so the waiting change isn't asked for twice.
    EXPECT_EQ(edits.entries().at("set.news").commands, (ui::Commands{{"set", "news", "per-day", "1"}}));
    // A new usage count changes nothing that can be edited. The model gets it through the poll and
    // the card through setSet(), and the edited count of 1 must outlive both.
    s.sets[0].used = 3;
    serve(s);
    poll();
    c.setSet(s.sets[0]);
    EXPECT_EQ(c.drafts().value().perDay, 1);
    EXPECT_TRUE(edits.entries().contains("set.news"));
    // Collapsing keeps the draft and the entry.
    c.toggle();
    EXPECT_TRUE(open);
    c.toggle();
    EXPECT_FALSE(open);
    EXPECT_TRUE(edits.entries().contains("set.news"));
    // The revert starts at the page's edits and reaches the card's draft from there, taking the
    // count from 1 back to 3 and the entry off the list.
    edits.revertAll();
    EXPECT_TRUE(edits.entries().empty());
    EXPECT_EQ(c.drafts().value().perDay, 3);
}

TEST_F(SetCardView, ALooseningAskedWhileTheSavedSetStaysReseedsTheDraft) {
    Snapshot s;
    auto saved = info("news");
    s.sets = {saved};
    SetCard& c = card(s, "news");
    EXPECT_EQ(c.drafts().value().access, 900);

    // Only the asked set changes (the loosening waits): the card starts again from it, so Save
    // offers nothing that would undo the waiting change.
    auto asked = saved;
    asked.access = 1800;
    s.askedSets = {asked};
    serve(s);
    poll();
    // The set passed in equals the one the card already has. The card must look at the asked sets
    // in the model too, or it would keep 900 and miss the change.
    c.setSet(s.sets[0]);
    EXPECT_EQ(c.drafts().value().access, 1800);
    EXPECT_TRUE(c.commands().empty());
    EXPECT_TRUE(edits.entries().empty());
}

TEST_F(SetCardView, TheHeaderClickTurnsTheChevronAndShowsTheEditorSlot) {
    Snapshot s;
    s.sets = {info("news")};
    SetCard& c = card(s, "news");
    // isVisible() is true only when the parents are shown as well, which is why card() shows the
    // card before handing it out.
    EXPECT_FALSE(c.editorSlot()->isVisible());
    QTest::mouseClick(c.header(), Qt::LeftButton);
    EXPECT_TRUE(open);
    EXPECT_TRUE(c.expanded());
    EXPECT_TRUE(c.editorSlot()->isVisible());
    // The slot appears at once but the chevron turns over time, so the angle is waited for. The
    // turn has to end on exactly 180 for this comparison to hold.
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.turn() == 180.0; }, test::patienceMs));
    QTest::mouseClick(c.header(), Qt::LeftButton);
    EXPECT_FALSE(c.editorSlot()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return c.turn() == 0.0; }, test::patienceMs));
}

TEST_F(SetCardView, TheKeyboardReachesTheAddTileOfAFullSetBeforeItsMembers) {
    Snapshot s;
    Snapshot::SetInfo full = info("news");
    full.sites.clear();
    // Forty sites are more than the strip can show at this width. The test needs that overflow and
    // stops below if the scroll bar isn't visible.
    for (int i = 0; i < 40; ++i) full.sites.push_back("site" + std::to_string(i) + ".example");
    s.sets = {full};
    // Set before card(), so the card comes up expanded and its editor can be reached by Tab from
    // the start.
    open = true;
    SetCard& c = card(s, "news");
    c.resize(760, c.sizeHint().height());
    c.activateWindow();
    // Keyboard focus needs an active window. Without one focusWidget() may be null, and the key
    // presses below would have no widget to go to.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&c, test::patienceMs));
    ui::MembersStrip* strip = c.editor()->strip();
    ui::MemberList* list = strip->list();
    QAbstractButton* add = strip->addTile();
    QScrollBar* scroller = strip->scroller();
    ASSERT_TRUE(scroller->isVisible());
    // Maps the tile into the strip's coordinates and asks for its whole rectangle, so a tile that
    // is partly scrolled off doesn't count as in view.
    auto inView = [&] { return strip->rect().contains(QRect(add->mapTo(strip, QPoint()), add->size())); };
    // Each press goes to the widget that has the focus at that moment, so the presses walk the
    // real Tab order one step at a time.
    auto press = [](Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    };

    // Starts from the far end, so the check that the tile is in view doesn't rest on where the
    // layout left the strip.
    scroller->setValue(scroller->maximum());
    c.header()->setFocus(Qt::TabFocusReason);
    press();
    ASSERT_EQ(QApplication::focusWidget(), add) << "Tab from the header";
    EXPECT_TRUE(inView());
    press();
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->current(), (ui::MemberList::Stop{0, false}));
    // Scrolls to the end again before going back, so the way by Shift-Tab has to bring the tile
    // into view as well.
    scroller->setValue(scroller->maximum());
    press(Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), add) << "Shift-Tab from the first member";
    EXPECT_TRUE(inView());
    press(Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), c.header());
}

}  // namespace
}  // namespace quindle
