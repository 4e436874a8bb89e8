// Where the keyboard stands in the settings window while snapshots arrive (one every two
// seconds): a focused button whose meaning holds stays the same button, with its focus, its place
// in the Tab order and its Space; whatever Tab reaches in the page, from the sidebar too, scrolls
// into view; and a focused control stays in view, above the save bar, as the page changes.

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "UiTesting.h"
#include "settings/AdminPane.h"
#include "settings/AskAdminSheet.h"
#include "settings/BlockingPane.h"
#include "settings/BreaksPane.h"
#include "settings/ChangesPane.h"
#include "settings/DailyTotalCard.h"
#include "settings/EarnedCard.h"
#include "settings/FocusPane.h"
#include "settings/OverviewPane.h"
#include "settings/PendingNotes.h"
#include "settings/SetCard.h"
#include "settings/SetEditor.h"
#include "settings/SetsPane.h"
#include "settings/SettingsView.h"
#include "ui/HoursRow.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Segmented.h"
#include "ui/SitesEditor.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"
#include "ui/WeekHoursEditor.h"

namespace quindle {
namespace {

using Pane = SettingsView::Pane;
using test::Words;

// The manual clock begins here and pending changes apply at offsets from it, so start + 3600 is an
// hour ahead however long the test runs.
const Date start = Date::since1970(1765720800);  // a Sunday, 14:00 UTC

// The text depends on the id alone. When a test needs the words around a change to move while its
// id holds, it shifts appliesAt or overwrites the text.
Snapshot::Pending change(int64_t id, std::string slot, Date appliesAt) {
    Snapshot::Pending p;
    p.id = id;
    p.text = "Change " + std::to_string(id);
    p.slot = std::move(slot);
    p.appliesAt = appliesAt;
    return p;
}

/// An administrator window that may be asked for, `used` of 5 taken today.
Snapshot::Admin askable(int64_t used) {
    // Off and openable together give the hero its Ask button. Cases that want its Cancel instead
    // set the state to "pending" and openable to false on top of this.
    Snapshot::Admin a;
    a.state = "off";
    a.openable = true;
    a.used = used;
    a.perDay = 5;
    a.minutes = 900;
    a.pause = 3600;
    a.days = "Mon-Fri";
    a.hours = "09:00-17:00";
    a.reasonMin = 20;
    return a;
}

class KeyboardPlace : public test::SettingsFixture {
protected:
    // Puts the fixture on the manual clock, so time moves only when a test advances it and
    // remaining times can't drift on a slow machine.
    KeyboardPlace() { wall = &clock; }
    ~KeyboardPlace() override { view.reset(); }

    /// The settings window on `pane`, active, `width` by `height`.
    SettingsView& open(Pane pane, int height = 820, int width = 1180) {
        view = std::make_unique<SettingsView>(
            *model, SettingsView::PaneMakers{
                        {Pane::overview,
                         [this](const SettingsView::PaneContext& c) -> QWidget* {
                             // Without a snapshot there is no Overview pane to return, which is
                             // why the tests serve and poll before they open the window.
                             if (!c.snapshot) return nullptr;
                             return new OverviewPane(c.model, *c.snapshot, [this] { ++setupShown; });
                         }},
                        {Pane::admin, AdminPane::maker([] {})},
                        {Pane::changes, ChangesPane::maker()},
                        {Pane::focus, FocusPane::make},
                        {Pane::breaks, BreaksPane::maker()},
                        {Pane::sets, SetsPane::make},
                        {Pane::blocking, BlockingPane::maker({platform::UserDefaults::inFile(root / "bar.json"), [] {}})}});
        view->setPane(pane);
        view->resize(width, height);
        view->show();
        view->activateWindow();
        // Keyboard focus exists only in the active window. Without this wait
        // QApplication::focusWidget() could be null, and press() sends its keys there.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
        QApplication::processEvents();
        page = nullptr;
        // Climbs from the pane to the nearest scroll area around it. This is done for each new
        // window, since the previous page was destroyed with its own.
        for (QWidget* up = view->paneView(); up && !page; up = up->parentWidget()) page = qobject_cast<QScrollArea*>(up);
        EXPECT_TRUE(page);
        return *view;
    }

    /// The window opened on `pane` once the daemon serves `s`; the pane's view.
    QWidget* openOn(const Snapshot& s, Pane pane, int height = 820, int width = 1180) {
        serve(s);
        poll();
        open(pane, height, width);
        return view->paneView();
    }

    // Asks for the focused widget at each call, so a run of presses follows the focus as it moves.
    // Something must have the focus before the first one.
    static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    }
    /// Tabs from the sidebar until `target` has the focus (at most 60 stops).
    static bool tabTo(QWidget* sidebar, QWidget* target) {
        // Starting at the sidebar checks the way into the page as well as the order inside it. The
        // limit ends the walk when the target is never reached, and a null target gives false
        // without a key pressed.
        sidebar->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 60 && target && QApplication::focusWidget() != target; ++i) press(Qt::Key_Tab);
        return target && QApplication::focusWidget() == target;
    }
    /// Whether `w` shows whole in the page's view.
    bool inView(QWidget* w) const {
        // The control's rectangle is compared in the viewport's coordinates, and touching the edge
        // still counts as inside. In a viewport 600 high, a control 40 high at y = 580 ends at 620
        // and is not in view; one taller than the viewport never is.
        return page->viewport()->rect().contains(QRect(w->mapTo(page->viewport(), QPoint()), w->size()));
    }
    /// Whether `w` shows whole in the page's view, above the save bar while it shows.
    bool aboveBar(QWidget* w) const {
        // The bar and the control are both mapped to the window, as they need one common origin to
        // be compared. The control's bottom may meet the bar's top but not pass it; with the bar
        // hidden only inView() counts.
        const QWidget* bar = view->saveBar();
        return inView(w) && (!bar->isVisible() || w->mapTo(view.get(), QPoint(0, w->height())).y() <=
                                                       bar->mapTo(view.get(), QPoint()).y());
    }

    ManualClock clock{start};
    int setupShown = 0;
    std::unique_ptr<SettingsView> view;
    // Borrowed from view: valid from open() until view is reset, so inView() and aboveBar() may be
    // called only in between.
    QScrollArea* page = nullptr;
};

TEST_F(KeyboardPlace, AFocusedButtonKeepsItsFocusItsPlaceAndItsSpaceWhileSnapshotsArrive) {
    // Each case: the pane, its i-th snapshot (what the button stands for holds, its words around
    // it move), the button, the words that move, and what Space on it does.
    struct Case {
        const char* name;
        Pane pane;
        std::function<Snapshot(int)> snapshot;
        std::function<QAbstractButton*(QWidget*)> button;
        std::function<std::string(QWidget*)> words;
        std::function<void(QWidget*)> spaced;
    };
    // The cast is unchecked, so a case using this helper must name Pane::admin as its pane.
    auto admin = [](QWidget* pane) { return static_cast<AdminPane*>(pane); };
    // A pane may hold several notes widgets, so those without a Cancel are passed over and the
    // last one with a Cancel wins. The result is null when nothing is pending, and the cases use
    // it without a check, so their snapshots must carry a change that belongs to the pane.
    auto notesIn = [](QWidget* pane) {
        PendingNotes* found = nullptr;
        for (QWidget* child : pane->findChildren<QWidget*>())
            if (auto* notes = dynamic_cast<PendingNotes*>(child); notes && !notes->cancelButtons().empty()) found = notes;
        return found;
    };
    // Every text the pane shows.
    auto labels = [](QWidget* pane) {
        std::string words;
        for (QLabel* label : pane->findChildren<QLabel*>())
            if (label->isVisible()) words += label->text().toStdString() + "\n";
        return words;
    };
    // Compares the whole list of commands, so Space must send this one and nothing else. That
    // relies on the daemon's record being cleared just before the key.
    auto sent = [this](Words words) {
        return [this, words](QWidget*) {
            finish();
            EXPECT_EQ(commands(), (std::vector<Words>{words}));
        };
    };
    const std::vector<Case> cases{
        {"Ask for admin", Pane::admin,
         [](int i) {
             Snapshot s;
             // Snapshots 0 to 5 give 0, 1, 2, 3, 4, 0 used: always under the 5 a day, so the
             // button keeps meaning Ask, and always different from the one before, so the words
             // move.
             s.admin = askable(i % 5);
             return s;
         },
         [admin](QWidget* p) { return admin(p)->heroButton(); },
         [admin](QWidget* p) { return admin(p)->heroCard()->detailLabel()->text().toStdString(); },
         [admin](QWidget* p) {
             // A failed ASSERT leaves only this lambda, which still keeps reject() from running on
             // a null sheet. Rejecting closes the sheet before the window goes.
             ASSERT_TRUE(admin(p)->sheet()) << "Space opens the ask sheet";
             admin(p)->sheet()->reject();
         }},
        {"the admin window's Cancel", Pane::admin,
         [](int i) {
             Snapshot s;
             s.admin = askable(0);
             s.admin.state = "pending";
             s.admin.openable = false;
             s.admin.reason = "printer driver, try " + std::to_string(i);
             return s;
         },
         [admin](QWidget* p) { return admin(p)->heroButton(); },
         [admin](QWidget* p) { return admin(p)->heroCard()->detailLabel()->text().toStdString(); },
         sent({"admin", "done"})},
        {"a pending admin rule's Cancel", Pane::admin,
         [](int i) {
             Snapshot s;
             s.admin = askable(0);
             // The first change moves by 120 seconds a snapshot while the clock moves by 2, so the
             // time left grows by 118 seconds and reads differently even in whole minutes. At
             // snapshot 5 it applies at start + 4200, still before the other at 7200, so it stays
             // first in the list.
             s.pending = {change(4, "admin:hours", start + 3600 + 120 * i), change(6, "admin:window", start + 7200)};
             return s;
         },
         [notesIn](QWidget* p) { return notesIn(p)->cancelButtons()[0]; },
         [notesIn](QWidget* p) { return notesIn(p)->detailLabels()[0]->text().toStdString(); },
         sent({"cancel", "4"})},
        {"a pending change's Cancel in Changes", Pane::changes,
         [](int i) {
             Snapshot s;
             // Change 7 moves from 3600 to at most 4200 and so stays between 600 and 7200, which
             // keeps its Cancel at index 1 throughout. The clock advances only ten seconds, so
             // change 5 never falls due.
             s.pending = {change(5, "admin:hours", start + 600), change(7, "set:news:pause", start + 3600 + 120 * i),
                          change(9, "blocking:dns", start + 7200)};
             // The row after the button's own changes its words too, so redrawing a neighbour must
             // not disturb the focus either.
             s.pending[2].text = "Safe search off, try " + std::to_string(i);
             return s;
         },
         [](QWidget* p) { return static_cast<ChangesPane*>(p)->cancelButtons()[1]; },
         labels, sent({"cancel", "7"})},
        {"Open Setup of a Mac nobody protects, as its figures move", Pane::overview,
         [](int i) {
             Snapshot s;
             s.stats.days = 7;
             s.stats.dnsBlocked = 100 + i;
             return s;
         },
         [](QWidget* p) { return static_cast<OverviewPane*>(p)->setupButton(); },
         [](QWidget* p) { return static_cast<OverviewPane*>(p)->shown().big[1].value; },
         [this](QWidget*) { EXPECT_EQ(setupShown, 1) << "Space opens Setup"; }},
        {"the Blocking pane's pending Cancel", Pane::blocking,
         [](int i) {
             Snapshot s;
             s.dns = true;
             s.alwaysBlocked = {"news.example"};
             s.pending = {change(11, "blocking:dns", start + 3600 + 120 * i)};
             return s;
         },
         [notesIn](QWidget* p) { return notesIn(p)->cancelButtons()[0]; },
         [notesIn](QWidget* p) { return notesIn(p)->detailLabels()[0]->text().toStdString(); },
         sent({"cancel", "11"})},
    };

    serve(Snapshot{});
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before moved the clock on by five times two seconds; each case starts again
        // from the same moment.
        clock.set(start);
        serve(c.snapshot(0));
        poll();
        open(c.pane);
        QWidget* pane = view->paneView();
        ASSERT_TRUE(pane);
        // A QPointer turns null when its widget is deleted, so a button made anew shows as a
        // failed check and not as a dangling pointer.
        QPointer<QAbstractButton> button = c.button(pane);
        ASSERT_TRUE(button);
        ASSERT_TRUE(tabTo(view->sidebar(), button));
        // The stop after it, and back.
        press(Qt::Key_Tab);
        // Kept for after the snapshots. If this stop were deleted meanwhile, the pointer would be
        // null and could not equal the focused widget.
        QPointer<QWidget> next = QApplication::focusWidget();
        ASSERT_TRUE(next && next != button.data());
        press(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), button.data());

        // Ten seconds of snapshots, each moving the words around the button.
        std::string words = c.words(pane);
        for (int i = 1; i <= 5; ++i) {
            clock.advance(2);
            serve(c.snapshot(i));
            poll();
            ASSERT_EQ(view->paneView(), pane);
            const std::string now = c.words(pane);
            // Without a visible change the checks below would prove nothing, as the pane might
            // simply not have taken the snapshot in.
            EXPECT_NE(now, words) << "snapshot " << i << " is shown";
            words = now;
            ASSERT_TRUE(button) << "snapshot " << i << " made the button anew";
            // The old button surviving isn't enough: the pane must still hand out that same
            // object, not a second one put beside it.
            EXPECT_EQ(c.button(pane), button.data());
            EXPECT_EQ(QApplication::focusWidget(), button.data()) << "snapshot " << i;
            EXPECT_TRUE(button->hasFocus());
        }
        // Tab goes on from the button, not from the sidebar; Shift-Tab comes back to it.
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), next.data());
        press(Qt::Key_Tab, Qt::ShiftModifier);
        ASSERT_EQ(QApplication::focusWidget(), button.data());
        // Forgets what was sent so far, so that the command list compared after Space holds only
        // what the key caused.
        daemon->clear();
        press(Qt::Key_Space);
        c.spaced(pane);
        view.reset();
    }
}

TEST_F(KeyboardPlace, AChangeThatComesLaterTakesItsPlaceInTheTabOrder) {
    Snapshot s;
    s.pending = {change(5, "admin:hours", start + 600), change(9, "blocking:dns", start + 7200)};
    serve(s);
    make();
    open(Pane::changes);
    auto* pane = static_cast<ChangesPane*>(view->paneView());
    ASSERT_EQ(pane->cancelButtons().size(), 2u);
    QPointer<QPushButton> first = pane->cancelButtons()[0], last = pane->cancelButtons()[1];

    // A change before the first and one between the two: each Cancel is reached where it shows.
    s.pending = {change(3, "set:news:pause", start + 300), change(5, "admin:hours", start + 600),
                 change(7, "set:news:days", start + 900), change(9, "blocking:dns", start + 7200)};
    serve(s);
    poll();
    const std::vector<QPushButton*> cancels = pane->cancelButtons();
    ASSERT_EQ(cancels.size(), 4u);
    // In order of time the changes are now 3, 5, 7 and 9, so the two that were there move from
    // places 0 and 1 to 1 and 3, with the same button objects.
    EXPECT_EQ(cancels[1], first.data());
    EXPECT_EQ(cancels[3], last.data());
    QApplication::processEvents();
    ASSERT_TRUE(tabTo(view->sidebar(), cancels[0])) << QApplication::focusWidget()->metaObject()->className();
    // Exactly one Tab for each step: no other stop may lie between two Cancels, and the new ones
    // must not be left at the end of the order.
    for (size_t i = 1; i < cancels.size(); ++i) {
        press(Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), cancels[i]) << i;
    }
}

TEST_F(KeyboardPlace, ControlsMadeAfterThePaneAreReachedWhereTheyShow) {
    // Each case: the pane, built on a snapshot with nothing of its own waiting; the snapshot that
    // brings its first pending change (and what else comes later); and the stop the change's
    // Cancel comes right after (nothing: the pane's first stop).
    struct Case {
        const char* name;
        Pane pane;
        Snapshot first, later;
        std::function<QWidget*(QWidget*)> before;
    };
    // Null when the part has no stop. For the Sets case it runs after the later snapshot, since
    // the "streaming" card doesn't exist before then.
    auto lastStopOf = [](QWidget* part) -> QWidget* {
        const auto stops = ui::test::pageStops(part);
        return stops.empty() ? nullptr : stops.back();
    };
    Snapshot admin;
    admin.admin = askable(0);
    Snapshot adminLater = admin;
    adminLater.admin.state = "pending";  // the hero's Ask becomes Cancel
    adminLater.admin.openable = false;
    adminLater.admin.reason = "printer driver";
    adminLater.pending = {change(4, "admin:window", start + 3600)};

    Snapshot blocking;
    blocking.dns = true;
    blocking.alwaysBlocked = {"news.example"};
    Snapshot blockingLater = blocking;
    blockingLater.pending = {change(11, "blocking:dns", start + 3600)};

    Snapshot focus;
    Snapshot focusLater;  // a session starts: the card is made anew
    focusLater.focusUntil = start + 1500;
    focusLater.pending = {change(12, "focus:apps", start + 3600)};

    Snapshot breaks;
    breaks.breaks.enabled = true;
    breaks.breaks.required = 900;
    breaks.breaks.window = 3600;
    Snapshot breaksLater = breaks;
    breaksLater.pending = {change(13, "breaks:required", start + 3600)};

    Snapshot sets;
    sets.sets = {test::patient("news")};
    Snapshot setsLater = sets;  // a set comes too
    setsLater.sets.push_back(test::patient("streaming"));
    setsLater.pending = {change(14, "total", start + 3600)};

    const std::vector<Case> cases{
        {"Admin", Pane::admin, admin, adminLater,
         [](QWidget* p) -> QWidget* { return static_cast<AdminPane*>(p)->heroButton(); }},
        {"Blocking", Pane::blocking, blocking, blockingLater, nullptr},
        {"Focus", Pane::focus, focus, focusLater, nullptr},
        {"Breaks", Pane::breaks, breaks, breaksLater, nullptr},
        {"Sets", Pane::sets, sets, setsLater,
         [lastStopOf](QWidget* p) { return lastStopOf(static_cast<SetsPane*>(p)->card("streaming")); }},
    };

    serve(Snapshot{});
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* pane = openOn(c.first, c.pane);
        ASSERT_TRUE(pane);
        // A baseline: the Tab order must match the page's order before anything arrives, so that a
        // mismatch further down comes from the later snapshot.
        EXPECT_EQ(ui::test::stopNames(ui::test::tabbedStops(view->sidebar(), pane)),
                  ui::test::stopNames(ui::test::pageStops(pane)))
            << "as built";

        serve(c.later);
        poll();
        // The same pane must have taken the change in. A rebuilt pane would get its order afresh
        // and leave the case untested.
        ASSERT_EQ(view->paneView(), pane) << "the pane follows the snapshot";
        QApplication::processEvents();
        PendingNotes* notes = nullptr;
        for (QWidget* child : pane->findChildren<QWidget*>())
            if (auto* found = dynamic_cast<PendingNotes*>(child); found && !found->cancelButtons().empty()) notes = found;
        ASSERT_TRUE(notes);
        QWidget* cancel = notes->cancelButtons()[0];
        const std::vector<QWidget*> tabbed = ui::test::tabbedStops(view->sidebar(), pane);
        const auto at = std::find(tabbed.begin(), tabbed.end(), cancel);
        ASSERT_NE(at, tabbed.end()) << "Tab reaches the Cancel";
        QWidget* before = c.before ? c.before(pane) : nullptr;
        // If the case names a stop, it must exist. Otherwise its null would equal the null that
        // stands for "the Cancel is first", and the comparison could pass wrongly.
        if (c.before) {
            ASSERT_TRUE(before);
        }
        // Null when the Cancel is the first stop, which matches the cases that name no stop before
        // it; it also avoids stepping back from begin().
        QWidget* reachedBefore = at == tabbed.begin() ? nullptr : *(at - 1);
        EXPECT_EQ(reachedBefore, before) << "the stop before the Cancel: " << ui::test::stopName(reachedBefore)
                                         << ", not " << ui::test::stopName(before);
        // The right neighbour alone doesn't show that the rest kept its order, so the whole walk
        // is compared as well.
        EXPECT_EQ(ui::test::stopNames(tabbed), ui::test::stopNames(ui::test::pageStops(pane))) << "after the change";
        view.reset();
    }
}

TEST_F(KeyboardPlace, WhatAPaneMakesAnewIsReachedWhereItShows) {
    // Each case: the pane and its snapshot, what makes a control anew (by a snapshot or a click),
    // and that control, which Tab must reach in the page's order with the rest.
    struct Case {
        const char* name;
        Pane pane;
        Snapshot snapshot;
        std::function<void(QWidget*)> act;
        std::function<QWidget*(QWidget*)> made;
    };
    Snapshot blocking;
    blocking.alwaysBlocked = {"news.example"};
    Snapshot allowing = blocking;
    allowing.allowed = {"wikipedia.org"};

    Snapshot sets;
    sets.sets = {test::patient("news")};

    // By the day, so that the reset day's pop-up is made only once the period is changed.
    Snapshot::EarnedInfo e = test::earning();
    e.period = "day";
    e.resetDay = 0;
    Snapshot earning;
    earning.earned = e;

    auto setEditor = [](QWidget* p) { return static_cast<SetsPane*>(p)->card("news")->editor(); };
    auto earnedCard = [](QWidget* p) { return static_cast<FocusPane*>(p)->earnedCard(); };
    const std::vector<Case> cases{
        {"the Always allowed list, with its first site", Pane::blocking, blocking,
         [this, allowing](QWidget*) {
             serve(allowing);
             poll();
         },
         [](QWidget* p) -> QWidget* { return static_cast<BlockingPane*>(p)->allowedEditor()->list(); }},
        {"a set's amount, for another way of opening", Pane::sets, sets,
         [setEditor](QWidget* p) {
             // The card is opened before its editor is used, and then the second way of opening is
             // chosen, which brings a new amount control.
             static_cast<SetsPane*>(p)->card("news")->toggle();
             setEditor(p)->howPicker()->choose(1);
         },
         [setEditor](QWidget* p) -> QWidget* { return setEditor(p)->budgetPicker()->menu(); }},
        {"the earned hours, opened", Pane::focus, earning,
         [earnedCard](QWidget* p) { earnedCard(p)->hoursRow()->toggle(); },
         [earnedCard](QWidget* p) -> QWidget* {
             // While the editor has no stops yet this gives null, which the wait below takes as
             // not opened and tries again.
             const auto stops = ui::test::pageStops(earnedCard(p)->hoursRow()->editor());
             return stops.empty() ? nullptr : stops.front();
         }},
        {"the day a week of earned time starts on", Pane::focus, earning,
         [earnedCard](QWidget* p) {
             EarnedCard* card = earnedCard(p);
             card->edit(EarnedCard::withPeriod(card->value(), "week"));
         },
         [earnedCard](QWidget* p) -> QWidget* { return earnedCard(p)->resetPicker(); }},
    };

    serve(Snapshot{});
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* pane = openOn(c.snapshot, c.pane);
        ASSERT_TRUE(pane);
        c.act(pane);
        ASSERT_EQ(view->paneView(), pane);
        // What opens has opened: the control is on screen, and no fade stands over it any more.
        const auto opened = [](QWidget* w) {
            // A null or hidden control isn't ready. Its parents are checked for an opacity effect
            // too, because a fade on a container covers everything inside it.
            if (!w || !w->isVisible()) return false;
            for (QWidget* up = w; up; up = up->parentWidget())
                if (qobject_cast<QGraphicsOpacityEffect*>(up->graphicsEffect())) return false;
            return true;
        };
        // The control is looked up at each try, as it may not exist at first or may be replaced
        // while things open.
        ASSERT_TRUE(QTest::qWaitFor([&] { return opened(c.made(pane)); }, test::patienceMs));
        QWidget* made = c.made(pane);
        const std::vector<QWidget*> tabbed = ui::test::tabbedStops(view->sidebar(), pane);
        EXPECT_NE(std::find(tabbed.begin(), tabbed.end(), made), tabbed.end()) << ui::test::stopName(made);
        EXPECT_EQ(ui::test::stopNames(tabbed), ui::test::stopNames(ui::test::pageStops(pane)));
        view.reset();
    }
}

TEST_F(KeyboardPlace, WhatTabReachesFromTheSidebarScrollsIntoViewOnThePage) {
    // Each case: the pane, its snapshot, and the stop the first Tab from the sidebar reaches with
    // the page scrolled to its end; or, by Shift-Tab with the page at its top, the page's last
    // stop (none given).
    struct Case {
        const char* name;
        Pane pane;
        Snapshot snapshot;
        std::function<QWidget*(QWidget*)> stop;
    };
    Snapshot longLists;
    // Two hundred sites make the page far taller than the 600 pixels of the window, so its two
    // ends can't show together.
    for (int i = 0; i < 200; ++i) longLists.alwaysBlocked.push_back("blocked" + std::to_string(i) + ".example");
    Snapshot blockingPending = longLists;
    blockingPending.pending = {change(11, "blocking:dns", start + 3600)};
    Snapshot manyPending;
    // Twelve changes ten minutes apart, from start + 600 to start + 7200, give Changes a long list
    // with a fixed order.
    for (int i = 0; i < 12; ++i) manyPending.pending.push_back(change(20 + i, "admin:hours", start + 600 * (i + 1)));
    Snapshot adminAsk = manyPending;
    adminAsk.admin = askable(1);

    auto notesCancel = [](QWidget* pane) -> QWidget* {
        for (QWidget* child : pane->findChildren<QWidget*>())
            if (auto* notes = dynamic_cast<PendingNotes*>(child); notes && !notes->cancelButtons().empty())
                return notes->cancelButtons()[0];
        return nullptr;
    };
    const std::vector<Case> cases{
        {"the Always blocked strip's Add tile", Pane::blocking, longLists,
         [](QWidget* p) -> QWidget* { return static_cast<BlockingPane*>(p)->blockedStrip()->addTile(); }},
        {"the Blocking pane's pending Cancel", Pane::blocking, blockingPending, notesCancel},
        {"Ask for admin", Pane::admin, adminAsk,
         [](QWidget* p) -> QWidget* { return static_cast<AdminPane*>(p)->heroButton(); }},
        {"the first Cancel in Changes", Pane::changes, manyPending,
         [](QWidget* p) -> QWidget* { return static_cast<ChangesPane*>(p)->cancelButtons()[0]; }},
        {"the last stop of Changes, by Shift-Tab", Pane::changes, manyPending, nullptr},
        {"the last stop of Blocking, by Shift-Tab", Pane::blocking, longLists, nullptr},
    };

    serve(Snapshot{});
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* pane = openOn(c.snapshot, c.pane, 600);
        ASSERT_TRUE(pane);
        QScrollBar* bar = page->verticalScrollBar();
        ASSERT_GT(bar->maximum(), 0) << "the page scrolls";
        // The page is put at the end away from the expected stop, so that reaching it has to
        // scroll.
        bar->setValue(c.stop ? bar->maximum() : 0);
        QWidget* stop = c.stop ? c.stop(pane) : nullptr;
        if (stop) {
            ASSERT_FALSE(inView(stop)) << "the stop starts out of view";
        }

        view->sidebar()->setFocus(Qt::OtherFocusReason);
        // From the sidebar Tab enters the page at its first stop, while Shift-Tab goes round
        // backwards to its last.
        press(Qt::Key_Tab, c.stop ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget* at = QApplication::focusWidget();
        ASSERT_TRUE(at && pane->isAncestorOf(at))
            << (at ? at->metaObject()->className() : "nothing") << " " << (at ? at->accessibleName().toStdString() : "")
            << (qobject_cast<QAbstractButton*>(at) ? qobject_cast<QAbstractButton*>(at)->text().toStdString() : "");
        // With no stop named, the bar having left 0 shows that the page scrolled down to what
        // Shift-Tab reached.
        if (stop) EXPECT_EQ(at, stop);
        else EXPECT_GT(bar->value(), 0) << "the last stop was out of view";
        EXPECT_TRUE(inView(at)) << at->metaObject()->className() << " at y = " << at->mapTo(page->viewport(), QPoint()).y();
        view.reset();
    }
}

TEST_F(KeyboardPlace, TheFocusedControlStaysInViewAsCardsComeAboveItOrTheSaveBarComes) {
    // At the window's own size. Each case: the pane and its snapshot, the control Tab brings into
    // view at the view's foot, and what happens while it has the focus.
    struct Case {
        const char* name;
        Pane pane;
        Snapshot snapshot;
        std::function<QWidget*(QWidget*)> control;
        std::function<void()> act;
    };
    Snapshot focus;
    focus.earned = test::earning();
    focus.focusStartShortcut = "Deep work";
    Snapshot focusLater = focus;
    focusLater.pending = {change(12, "focus:apps", start + 3600)};

    Snapshot sets;
    // Eight sets push the daily total's card below the foot of the 740 pixel window, so Tab has to
    // scroll to its switch.
    for (const char* name : {"news", "sport", "video", "shops", "chat", "mail", "forums", "music"})
        sets.sets.push_back(test::patient(name));
    Snapshot setsLater = sets;
    // Inserted at the front, because only a card that comes above the switch pushes it down; one
    // added after the others could land elsewhere.
    setsLater.sets.insert(setsLater.sets.begin(), test::patient("games"));

    auto shortcut = [](QWidget* p) -> QWidget* { return static_cast<FocusPane*>(p)->shortcutsRows()->startField(); };
    auto total = [](QWidget* p) -> QWidget* { return static_cast<SetsPane*>(p)->totalCard()->switchRow()->toggle(); };
    // The snapshot is captured by value, so the action can be stored in the case and run later on
    // its own copy.
    auto comes = [this](const Snapshot& s) {
        return [this, s] {
            serve(s);
            poll();
        };
    };
    const std::vector<Case> cases{
        {"the Shortcut field, as a waiting change comes above it", Pane::focus, focus, shortcut, comes(focusLater)},
        {"the daily total's switch, as a set's card comes above it", Pane::sets, sets, total, comes(setsLater)},
        {"the daily total's switch, as Space on it brings the save bar", Pane::sets, sets, total,
         [] { press(Qt::Key_Space); }},
    };

    serve(Snapshot{});
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* pane = openOn(c.snapshot, c.pane, 740, 920);
        ASSERT_TRUE(pane);
        QWidget* control = c.control(pane);
        ASSERT_TRUE(control);
        ASSERT_TRUE(tabTo(view->sidebar(), control));
        // If the page hadn't scrolled, the control would have been in view from the start, and
        // staying there would say little.
        ASSERT_GT(page->verticalScrollBar()->value(), 0) << "the page scrolled to the control";
        ASSERT_TRUE(aboveBar(control));

        c.act();
        (void)QTest::qWaitFor([&] { return aboveBar(control); }, test::patienceMs);  // the page has settled; checked below
        ASSERT_EQ(view->paneView(), pane);
        // The view must follow the very control that had the focus; were it made anew, the old
        // pointer could no longer be measured.
        ASSERT_EQ(c.control(pane), control);
        EXPECT_EQ(QApplication::focusWidget(), control);
        EXPECT_TRUE(aboveBar(control)) << "at y = " << control->mapTo(view.get(), QPoint()).y() << " to "
                                       << control->mapTo(view.get(), QPoint(0, control->height())).y()
                                       << ", the bar at " << view->saveBar()->mapTo(view.get(), QPoint()).y();
        view.reset();
    }
}

}  // namespace
}  // namespace quindle
