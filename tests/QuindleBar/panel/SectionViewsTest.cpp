// The headline, tiles, depth row, waiting list, breaks card and pending list as widgets on a
// model of a stand-in daemon: what they show at a fixed `now` (the zone is pinned by the test
// environment) and the words their controls send.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "panel/BreaksView.h"
#include "panel/DepthRow.h"
#include "panel/HeaderView.h"
#include "panel/PendingView.h"
#include "panel/TilesView.h"
#include "panel/WaitingView.h"
#include "ui/Alert.h"
#include "ui/Cards.h"

namespace quindle::test {
namespace {

using Words = StandInDaemon::Words;

/// Tue 14 Nov 2023 14:00 in London.
const Date two = Date::since1970(1'699'970'400);

// A null label gives "(none)" instead of a crash, so comparing the text of a widget that wasn't
// made fails with a readable value.
std::string text(QLabel* label) { return label ? label->text().toStdString() : "(none)"; }

std::vector<std::string> texts(const std::vector<QLabel*>& labels) {
    std::vector<std::string> out;
    for (QLabel* l : labels) out.push_back(text(l));
    return out;
}

// Apart from the test of the whole panel, the tests hand a view its snapshot and `now` directly
// through refresh, so what it shows doesn't hang on a reply. The model is there for the views that
// send commands.
class Sections : public PanelFixture {
protected:
    Sections() {
        // Commands are answered at once; the model is never waiting on a snapshot.
        daemon->answer([](const Words&) { return Reply{true, ""}; });
        daemon->releaseAll();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !model->refreshing(); }, test::patienceMs));
        // Cleared after the first refresh is over, so that a test starts from an empty record,
        // apart from an application list that may still come.
        daemon->clear();
    }
    /// Waits until every command sent has its reply.
    void settle() { ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, test::patienceMs)); }
    // Keeps the order of arrival and any duplicates, so comparing the result with a full vector
    // also proves that nothing was sent twice or besides. The empty check has to come before w[0]
    // is read.
    std::vector<Words> commands() {
        std::vector<Words> out;
        for (auto& w : daemon->requests())
            // The model sends its application list on its own, whenever its scan ends.
            if (!w.empty() && w[0] != "snapshot" && w[0] != "apps") out.push_back(w);
        return out;
    }
};

TEST_F(Sections, HeadlineShowsTheStateAndOnlyEndWhileFocusRuns) {
    HeaderView view(*model);
    Snapshot s = setUpSnapshot();
    // 1500 s after 14:00 is 14:25, the time and the 25 min that the headline gives once the break
    // is out of the way.
    s.focusUntil = two + 1500.0;
    s.focusApps = {{"Mail", 3}, {"Notes", 1}};
    s.breaks.enforcing = true;  // the headline speaks of the break, the control stays "End"
    s.breaks.remaining = 300;
    view.refresh(s, two);
    EXPECT_EQ(text(view.textLabel()), "Break, 5 min to go.");
    EXPECT_EQ(text(view.subLabel()), "Your screen stays locked until the break is over.");
    // The control follows focusUntil: an enforced break changes the words and leaves End in place.
    // End and the moon exclude each other, so one of the two pointers is null whenever the other
    // is set.
    ASSERT_NE(view.endButton(), nullptr);
    EXPECT_EQ(view.menuButton(), nullptr);
    EXPECT_EQ(view.endButton()->text(), "End");
    EXPECT_FALSE(view.picture()->pixmap().isNull());

    s.breaks.enforcing = false;
    view.refresh(s, two);
    EXPECT_EQ(text(view.textLabel()), "Focus until 14:25, 25 min left.");
    EXPECT_EQ(text(view.subLabel()), "So far: Mail 3, Notes 1.");
    view.endButton()->click();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"focus", "end"}}));

    // Frozen, or on a break without focus: no control at all.
    s.focusUntil.reset();
    // Seventeen hours after Tuesday 14:00 is Wednesday 07:00, and the headline names the day as
    // well as the hour.
    s.frozenUntil = two + 17.0 * 3600;
    view.refresh(s, two);
    EXPECT_EQ(text(view.textLabel()), "Frozen until Wed 15 Nov 07:00.");
    EXPECT_EQ(view.endButton(), nullptr);
    EXPECT_EQ(view.menuButton(), nullptr);
    s.frozenUntil.reset();
    // Enforcing without focus, unlike the first case: a break by itself takes the moon away and
    // brings no End in its place.
    s.breaks.enforcing = true;
    view.refresh(s, two);
    EXPECT_EQ(view.endButton(), nullptr);
    EXPECT_EQ(view.menuButton(), nullptr);
}

TEST_F(Sections, TheMoonMenuStartsFocusAndFreezesOnlyAfterTheConfirmation) {
    HeaderView view(*model);
    Snapshot s = setUpSnapshot();
    // Both are in seconds: 7200 is the 2 hours allowed and 1800 the 30 min used.
    s.dailyTotal = 7200;
    s.totalUsed = 1800;
    view.refresh(s, two);
    EXPECT_EQ(text(view.textLabel()), "Every set is closed.");
    EXPECT_EQ(text(view.subLabel()), "Today: 30 min of 2 hours across all sets.");
    ASSERT_NE(view.menuButton(), nullptr);
    EXPECT_EQ(view.endButton(), nullptr);
    EXPECT_EQ(view.menuButton()->toolTip(), "Close every set for a while");
    EXPECT_EQ(view.menuButton()->property("symbol"), "moon.fill");

    std::vector<QAction*> entries;
    std::vector<std::string> titles;
    for (QAction* a : view.menu()->actions()) {
        titles.push_back(a->isSeparator() ? "---" : a->text().toStdString());
        // Separators count in the titles but not in the entries, so Freeze is entries[2] although
        // it stands fourth in the menu.
        if (!a->isSeparator()) entries.push_back(a);
    }
    EXPECT_EQ(titles, (std::vector<std::string>{"Focus for 90 minutes", "Focus for 3 hours", "---",
                                                "Freeze until morning..."}));
    ASSERT_EQ(entries.size(), 3u);

    entries[0]->trigger();
    settle();
    entries[1]->trigger();
    settle();
    EXPECT_EQ(commands(), (std::vector<Words>{{"focus", "90m"}, {"focus", "3h"}}));
    daemon->clear();

    {
        ui::AlertRecorder dismissed;  // closed without choosing
        entries[2]->trigger();
        EXPECT_EQ(dismissed.shown(), std::vector<ui::Alert>{freezeConfirmation()});
        // Checked without settling first: closing the alert must not even start a command.
        EXPECT_FALSE(model->busy());
        EXPECT_TRUE(commands().empty());
    }
    {
        // Given a button's title, the recorder answers the alert with that button. The braces end
        // the first recorder's life before this one begins, so each sees just the alert of its own
        // block.
        ui::AlertRecorder freeze("Freeze");
        entries[2]->trigger();
        ASSERT_EQ(freeze.shown().size(), 1u);
        EXPECT_EQ(freeze.shown()[0].title, "Freeze every set until 07:00? Nobody can undo it, not even your Zorivode.");
        settle();
        EXPECT_EQ(commands(), (std::vector<Words>{{"freeze"}}));
    }

    // The menu is the same widget while the control stays the moon, second after second.
    QToolButton* moon = view.menuButton();
    view.refresh(s, two + 1.0);
    EXPECT_EQ(view.menuButton(), moon);
}

TEST_F(Sections, TilesShowTheirFacts) {
    TilesView view;
    Snapshot s = setUpSnapshot();
    s.admin.state = "on";
    // 250 s are told as 4 min, rounded down. Five seconds later 245 s remain, still 4 min, so the
    // row stays; after 61 s it is 189 s, told as 3 min, and the row is made again.
    s.admin.end = two + 250.0;
    s.admin.used = 1;
    s.admin.perDay = 3;
    s.breaks.enabled = true;
    s.breaks.due = two + 3600.0;
    view.refresh(s, two);
    // Tile has no meta-object of its own: told apart by its type.
    std::vector<ui::Tile*> tiles;
    // Direct children are enough, since the tiles sit in the row itself; what lies inside a tile
    // isn't searched. The order found is the order the expected strings rely on.
    for (QWidget* w : view.row()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (auto* t = dynamic_cast<ui::Tile*>(w)) tiles.push_back(t);
    ASSERT_EQ(tiles.size(), 3u);
    std::vector<std::string> shown;
    for (auto* t : tiles) shown.push_back(t->valueLabel()->toolTip().toStdString() + " / " + text(t->detailLabel()));
    EXPECT_EQ(shown, (std::vector<std::string>{"All closed / opened 0 times today", "On, 4 min / 1 of 3 today",
                                               "Until 15:00 / up to date"}));

    // The countdown moves with the tick; the row is made again only when a fact changes.
    ui::TileRow* row = view.row();
    view.refresh(s, two + 5.0);
    EXPECT_EQ(view.row(), row);
    view.refresh(s, two + 61.0);
    // The old pointer is compared and not followed, because the row it named may be gone by now.
    EXPECT_NE(view.row(), row);
    EXPECT_EQ(view.facts()[1].value, "On, 3 min");
}

TEST_F(Sections, DepthPillsCarryTheirTooltips) {
    DepthRow view;
    Snapshot s = setUpSnapshot();
    // Safe search and the blocklist are both on, yet their pills stay off: without dns no pill
    // counts as on. Setting dns alone, further down, turns every pill on.
    s.safeSearch = s.blocklist = true;
    view.refresh(s, two);
    for (QWidget* pill : view.pillViews()) {
        EXPECT_FALSE(pill->property("on").toBool());
        EXPECT_TRUE(pill->toolTip().endsWith(" is off. Turn it on in Settings, under Blocking."));
    }
    EXPECT_EQ(view.pillViews()[1]->toolTip(), "Safe search is off. Turn it on in Settings, under Blocking.");
    s.dns = true;
    view.refresh(s, two);
    EXPECT_EQ(view.pillViews()[0]->toolTip(), "Every app is on");
    for (QWidget* pill : view.pillViews()) EXPECT_TRUE(pill->property("on").toBool());
}

TEST_F(Sections, WaitingListsTheFilteredLinesThenTheNote) {
    WaitingView view;
    Snapshot s = setUpSnapshot();
    // Four lines go in and two come out. The two about the password being written down are left
    // out, the others keep their order, and the view adds its own note as the last line.
    s.waiting = {"Confirm your email address.", "The password is written down.", std::string(Engine::inPersonPasswordLine),
                 "Your Zorivode hasn't accepted the invitation yet."};
    view.refresh(s, two);
    EXPECT_EQ(texts(view.texts()),
              (std::vector<std::string>{"Confirm your email address.", "Your Zorivode hasn't accepted the invitation yet.",
                                        "You'll get a notification and an email when each one is done."}));
    ui::SectionTitle* title = nullptr;
    // Searches the whole tree below the view, so the test doesn't depend on how deep the title
    // sits.
    for (QWidget* w : view.findChildren<QWidget*>())
        if (auto* t = dynamic_cast<ui::SectionTitle*>(w)) title = t;
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(text(title->textLabel()), "WAITING");
    EXPECT_EQ(title->symbolLabel()->property("symbol"), "clock");
}

TEST_F(Sections, BreaksCardShowsItsLinesAndTintsWhileEnforcing) {
    BreaksView view;
    Snapshot s = setUpSnapshot();
    s.breaks.enabled = true;
    // All times are in seconds: 900 away in every 3600 is the rule, 300 of credit are the 5 min
    // already had. The break is due at 14:00 and the warning lasts 300 s, hence the lock at 14:05.
    // A presence 46 s old is told as 1 min.
    s.breaks.required = 900;
    s.breaks.window = 3600;
    s.breaks.credit = 300;
    s.breaks.warn = 300;
    s.breaks.needed = 900;
    s.breaks.due = two;
    s.breaks.presenceAge = 46;
    view.refresh(s, two);
    EXPECT_EQ(texts(view.texts()),
              (std::vector<std::string>{
                  "Time for a 15 min break.", "Your screen locks at 14:05 if you don't take it.",
                  "The rule: 15 min away in every 1 hour. You've had 5 min in the last 1 hour.",
                  "This app hasn't reported for 1 min, so breaks use your Mac's idle time for now."}));
    EXPECT_FALSE(view.card().tinted);

    s.breaks.enforcing = true;
    s.breaks.remaining = 300;
    // 90 s of grace are told as 1 min, and a graceLeft of 0 makes it the last one. The rule and
    // the presence line go while the break is enforced, although their values are still set.
    s.breaks.graceUntil = two + 90.0;
    s.breaks.graceLeft = 0;
    view.refresh(s, two);
    EXPECT_EQ(texts(view.texts()),
              (std::vector<std::string>{
                  "Break in progress, 5 min to go.",
                  "Finish up. Your screen locks again in 1 min. This is your last grace period."}));
    EXPECT_TRUE(view.card().tinted);

    // Enforcing is still true here: being switched off wins over it, and one line is left.
    s.breaks.enabled = false;
    view.refresh(s, two);
    EXPECT_EQ(texts(view.texts()), std::vector<std::string>{"Off. Turn them on in Settings."});
}

TEST_F(Sections, CancelSendsTheChangesIdEvenWhileBusy) {
    PendingView view(*model);
    Snapshot s = setUpSnapshot();
    Snapshot::Pending p;
    p.id = 12;
    p.text = "Allow news for 30 min";
    p.appliesAt = two + 1800.0;
    s.pending = {p};
    // The first entry is already a copy, so p can be changed and added again. The second keeps the
    // same appliesAt, which shows that waiting for approval takes the place of the time.
    p.id = 13;
    p.waitsForGuardian = true;
    s.pending.push_back(p);
    view.refresh(s, two);
    ASSERT_EQ(view.rowViews().size(), 2u);
    EXPECT_EQ(text(view.rowViews()[0].text), "Allow news for 30 min");
    EXPECT_EQ(text(view.rowViews()[0].when), "Takes effect at 14:30, in 30 min");
    EXPECT_EQ(text(view.rowViews()[1].when), "Waiting for your Zorivode to approve it");

    // Another command is under way: Cancel still sends.
    daemon->hold("open");
    // The reply to "open" is held back, so the model stays busy until releaseAll.
    model->send({"open", "news"});
    ASSERT_TRUE(model->busy());
    QPushButton* cancel = view.rowViews()[0].cancel;
    EXPECT_TRUE(cancel->isEnabled());
    cancel->click();
    // Waits for the request itself. Settling would wait for the held "open" as well and run out of
    // patience.
    ASSERT_TRUE(QTest::qWaitFor([&] { return daemon->requests("cancel").size() == 1; }, test::patienceMs));
    EXPECT_EQ(daemon->requests("cancel"), (std::vector<Words>{{"cancel", "12"}}));
    daemon->releaseAll();
    settle();

    // The tick moves the countdown under the same button.
    view.refresh(s, two + 1790.0);
    EXPECT_EQ(text(view.rowViews()[0].when), "Takes effect at 14:30, in 10 s");
    EXPECT_EQ(view.rowViews()[0].cancel, cancel);
    // This is 100 s past appliesAt: the countdown stops at 0 and doesn't turn negative.
    view.refresh(s, two + 1900.0);
    EXPECT_EQ(text(view.rowViews()[0].when), "Takes effect at 14:30, in 0 s");
}

TEST_F(Sections, EachTakesItsPlaceInThePanel) {
    PanelView::Options options;
    options.clock = &clock;
    // The clock is set before the panel is made on it, so the panel finds the fixed time from its
    // first look.
    clock.set(two);
    panel = std::make_unique<PanelView>(services(), std::move(options));
    Snapshot s = setUpSnapshot();
    s.waiting = {"Confirm your email address."};
    Snapshot::Pending p;
    p.id = 3;
    p.text = "Turn breaks off";
    p.appliesAt = two + 600.0;
    s.pending = {p};
    serve(s);
    std::vector<std::string> names;
    for (QWidget* w : columnWidgets()) names.push_back(w->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"headline", "tiles", "depth", "setupCard", "waiting", "sets", "admin",
                                               "breaks", "pending"}));
    // Nothing is left to set up: the card takes no room.
    EXPECT_TRUE(panel->section(PanelSection::setupCard)->isHidden());
    // The set-up card was in the list of names although hidden: it keeps its place in the column,
    // so positions after it don't shift when it shows.
    EXPECT_EQ(panel->section(PanelSection::headline), columnWidgets()[0]);

    // With nothing to list, the waiting and pending sections leave the column altogether, unlike
    // the set-up card, which stays in it hidden.
    s.waiting.clear();
    s.pending.clear();
    serve(s);
    names.clear();
    for (QWidget* w : columnWidgets()) names.push_back(w->objectName().toStdString());
    EXPECT_EQ(names, (std::vector<std::string>{"headline", "tiles", "depth", "setupCard", "sets", "admin", "breaks"}));
}

}  // namespace
}  // namespace quindle::test
