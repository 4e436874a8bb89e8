// The keyboard's round through every pane of the settings window as the application plugs them,
// on a Mac with something in every card: every stop shows a ring and has a name, Tab goes
// through the whole window in the order it is drawn, no stop is ever under the save bar, and the
// toolbar's buttons are reached and act on Space.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "SettingsTesting.h"
#include "SettingsWindowTesting.h"
#include "UiTesting.h"
#include "app/Panes.h"
#include "codes/CodesPane.h"
#include "ground/SettingsPanes.h"
#include "settings/BlockingPane.h"
#include "settings/NewSetSheet.h"
#include "settings/SettingsView.h"
#include "ui/DurationPicker.h"
#include "ui/PageEdits.h"

namespace quindle {
namespace {

using Pane = SettingsView::Pane;

/// A Mac set up with a Zorivode where every pane has cards to show: sets (one open to edit),
/// lists, the administrator's rules, breaks, earned time, and changes waiting in several panes.
Snapshot everything() {
    Snapshot s = test::setUpSnapshot();
    s.looseningDelay = 21600;
    s.rules = "delay 6h\nset social days weekend";
    s.alwaysBlocked = {"4chan.org", "netflix.com", "www.netflix.com"};
    s.alwaysApps = {"com.example.chess"};
    s.allowed = {"wikipedia.org"};
    s.sets = {test::patient("news"), test::patient("streaming")};
    s.admin = test::adminRules();
    s.breaks = test::breaksOn();
    Snapshot::EarnedInfo e = test::earning();
    e.sets = {"news"};
    s.earned = e;
    s.focusStartShortcut = "Deep work";
    s.pending = {test::removal(1, "always", {"4chan.org"}), test::removal(2, "news", {"a.com"})};
    Snapshot::Pending later;
    later.id = 3;
    later.text = "Turn breaks off";
    s.pending.push_back(later);
    return s;
}

class SettingsRound : public test::SettingsWindowFixture {
protected:
    /// The window at `width` by `height` on a Mac with every card open; the daemon lists the codes
    /// and refuses to open a set.
    SettingsView& open(int width, int height) {
        SettingsView& window = openWindow(everything(), {width, height});
        serveAll(everything());
        return window;
    }
    /// The daemon serves `s`, lists the codes and refuses to open a set.
    void serveAll(const Snapshot& s) {
        serve(s, [](const test::Words& words) {
            if (words == test::Words{"codes", "list"}) return Reply{true, test::twoCodes};
            if (!words.empty() && words[0] == "open") return Reply{false, "No set is called sport."};
            return Reply{true, ""};
        });
    }
    /// Shows `pane`, the codes listed on Codes.
    void show(Pane pane) {
        view->setPane(pane);
        QApplication::processEvents();
        if (pane == Pane::codes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view->paneView()->findChild<QWidget*>("codeSettingsButton"); }, test::patienceMs))
                << "the codes are listed";
        }
    }
};

TEST_F(SettingsRound, EveryStopOfEveryPaneShowsItselfFocusedAndHasAName) {
    SettingsView& view = openWindow(everything(), {1180, 820});
    EXPECT_FALSE(view.sidebar()->accessibleName().isEmpty()) << "the round's start has a name too";

    int popUps = 0;
    for (Pane pane : SettingsPanes::allCases) {
        view.setPane(pane);
        QApplication::processEvents();
        const std::string name(SettingsPanes::rawValue(pane));
        if (pane == Pane::codes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.paneView()->findChild<QWidget*>("codeSettingsButton"); }, test::patienceMs))
                << "the codes are listed";
        }
        const auto stops = ui::test::expectRoundNamedAndShown(view, view.sidebar(), name);
        EXPECT_EQ(ui::test::stopNames(ui::test::tabbedStops(view.sidebar(), view.paneView())),
                  ui::test::stopNames(ui::test::pageStops(view.paneView())))
            << name << ": Tab goes through the pane as it shows";
        // The overview of a protected Mac is to be read only.
        if (pane != Pane::overview) {
            EXPECT_FALSE(stops.empty()) << name;
        }
        for (const auto& stop : stops) popUps += stop.kind == "QComboBox";
    }
    // The duration and choice pop-ups of Admin, Focus, Breaks, Changes and the open set.
    EXPECT_GE(popUps, 11);

    // An unsaved edit brings the save bar, whose buttons are stops too.
    view.setPane(Pane::admin);
    ui::DurationPicker* picker = nullptr;
    for (QWidget* w : view.paneView()->findChildren<QWidget*>())
        if (!picker) picker = dynamic_cast<ui::DurationPicker*>(w);
    ASSERT_TRUE(picker);
    test::choose(picker, 3600);
    ASSERT_TRUE(view.saveBar()->isVisible());
    const auto stops = ui::test::expectRoundNamedAndShown(view, view.sidebar(), "admin, edited");
    int inBar = 0;
    for (QPushButton* button : {view.saveBar()->revertButton(), view.saveBar()->saveButton()})
        for (const auto& stop : stops) inBar += stop.name == button->text().toStdString();
    EXPECT_EQ(inBar, 2) << "Revert and Save";
}

TEST_F(SettingsRound, TabGoesThroughTheWholeWindowAsDrawnAndNoStopIsUnderTheSaveBar) {
    // At the window's own size, with a reply on show and an unsaved change on every pane.
    open(920, 740);
    model->send({"open", "sport"});
    finish();
    ASSERT_TRUE(view->replyBanner());
    view->edits().put("unsaved", {ui::Commands{std::vector<std::string>{"total", "off"}}, std::nullopt, [] {}});
    ui::PageSaveBar* bar = view->saveBar();

    for (Pane pane : SettingsPanes::allCases) {
        const std::string name(SettingsPanes::rawValue(pane));
        SCOPED_TRACE(name);
        show(pane);
        ASSERT_TRUE(bar->isVisible());
        EXPECT_EQ(view->replyBanner() != nullptr, pane != Pane::about);
        QScrollArea* page = nullptr;
        for (QWidget* up = view->contentColumn(); up && !page; up = up->parentWidget()) page = qobject_cast<QScrollArea*>(up);
        ASSERT_TRUE(page);

        // The window's stops as drawn: the sidebar, the toolbar, the banner, the pane, the bar.
        std::vector<QWidget*> drawn = ui::test::pageStops(view.get());
        ASSERT_FALSE(drawn.empty());
        ASSERT_EQ(drawn.front(), view->sidebar());
        drawn.erase(drawn.begin());
        EXPECT_EQ(ui::test::stopNames(ui::test::tabbedStops(view->sidebar(), view.get())), ui::test::stopNames(drawn))
            << "Tab goes through the window as it is drawn";
        ASSERT_GE(drawn.size(), 2u);
        EXPECT_EQ(drawn.rbegin()[1], bar->revertButton());
        EXPECT_EQ(drawn.back(), bar->saveButton());

        // Round both ways from the sidebar: whatever the page holds shows whole above the bar.
        const int barTop = bar->mapTo(view.get(), QPoint()).y();
        const QRect seen(page->viewport()->mapTo(view.get(), QPoint()), page->viewport()->size());
        for (const Qt::KeyboardModifiers way : {Qt::NoModifier, Qt::ShiftModifier}) {
            view->sidebar()->setFocus(Qt::OtherFocusReason);
            int stops = 0;
            for (int i = 0; i < 400; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, way);
                QWidget* at = QApplication::focusWidget();
                if (!at || at == view->sidebar()) break;
                ++stops;
                if (!page->widget()->isAncestorOf(at)) continue;
                const QRect rect(at->mapTo(view.get(), QPoint()), at->size());
                const bool taller = rect.height() > barTop - seen.top();
                EXPECT_TRUE(taller ? rect.top() < barTop && rect.bottom() >= seen.top()
                                   : rect.top() >= seen.top() && rect.bottom() < barTop)
                    << (way == Qt::NoModifier ? "Tab" : "Shift-Tab") << " to " << ui::test::stopName(at) << " at y "
                    << rect.top() << " to " << rect.bottom() << ", the bar at " << barTop << ", the view from "
                    << seen.top();
            }
            EXPECT_EQ(QApplication::focusWidget(), view->sidebar()) << "the round closes";
            EXPECT_GE(stops, 3);
        }
    }
}

// The banner's Close pressed from the keyboard: the banner goes, and the keyboard goes on to the
// pane below it, where the next Tab carries on, rather than to no widget at all.
TEST_F(SettingsRound, ClosingTheReplyBannerByKeyboardLeavesTheKeyboardOnThePane) {
    open(920, 740);
    model->send({"open", "sport"});
    finish();
    show(Pane::sets);
    ASSERT_TRUE(view->replyBanner());
    view->sidebar()->setFocus(Qt::OtherFocusReason);
    QWidget* close = nullptr;
    for (int i = 0; i < 4 && !close; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (view->replyBanner()->isAncestorOf(QApplication::focusWidget())) close = QApplication::focusWidget();
    }
    ASSERT_TRUE(close) << "Tab reaches the banner's Close";
    QTest::keyClick(close, Qt::Key_Space);
    QApplication::processEvents();
    EXPECT_FALSE(view->replyBanner());
    QWidget* at = QApplication::focusWidget();
    ASSERT_TRUE(at) << "the keyboard is on no widget";
    EXPECT_TRUE(view->paneView()->isAncestorOf(at)) << ui::test::stopName(at);
    QTest::keyClick(at, Qt::Key_Tab);
    EXPECT_NE(QApplication::focusWidget(), view->sidebar()) << "the round carries on through the pane";
}

TEST_F(SettingsRound, TabFromTheSidebarReachesTheToolbarsButtonWhichKeepsTheKeyboardAndActsOnSpace) {
    // Each case: the pane, its toolbar button, and what Space on it opened.
    struct Case {
        Pane pane;
        std::function<QPushButton*(SettingsView&)> button;
        std::function<bool(SettingsView&)> opened;
        std::function<void(SettingsView&)> close;
    };
    auto codes = [](SettingsView& v) { return static_cast<CodesPane*>(v.paneView()); };
    const std::vector<Case> cases{
        {Pane::sets, [](SettingsView& v) { return v.newSetButton(); },
         [](SettingsView& v) {
             auto* sheet = v.findChild<NewSetSheet*>();
             return v.newSetShown() && sheet && sheet->isVisible();
         },
         [](SettingsView& v) {
             v.findChild<NewSetSheet*>()->reject();
             EXPECT_TRUE(QTest::qWaitFor([&] { return !v.findChild<NewSetSheet*>(); }, test::patienceMs));
         }},
        {Pane::codes, [](SettingsView& v) { return v.addCodeButton(); },
         [codes](SettingsView& v) { return codes(v)->codes().adding() && codes(v)->addSheet(); },
         [codes](SettingsView& v) { codes(v)->codes().setAdding(false); }},
    };
    open(1180, 820);
    for (const Case& c : cases) {
        const std::string name(SettingsPanes::rawValue(c.pane));
        SCOPED_TRACE(name);
        show(c.pane);
        view->activateWindow();  // the sheet before has gone
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
        QPointer<QPushButton> button = c.button(*view);
        ASSERT_TRUE(button);
        ASSERT_TRUE(button->isEnabled());
        view->sidebar()->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(view->sidebar(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button) << ui::test::stopName(QApplication::focusWidget());
        // Snapshots arrive: the button stays, with the keyboard on it.
        for (int i = 1; i <= 2; ++i) {
            Snapshot s = everything();
            s.stats.dnsBlocked = 100 * i;
            serveAll(s);
            poll();
            ASSERT_TRUE(button) << "snapshot " << i << " made the button anew";
            ASSERT_EQ(c.button(*view), button.data());
            ASSERT_EQ(QApplication::focusWidget(), button.data());
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), view->sidebar()) << "Shift-Tab comes back to the sidebar";
        QTest::keyClick(view->sidebar(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), button);
        QTest::keyClick(button, Qt::Key_Space);
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.opened(*view); }, test::patienceMs)) << "Space opens the sheet";
        c.close(*view);
        QApplication::processEvents();
    }
}

}  // namespace
}  // namespace quindle
