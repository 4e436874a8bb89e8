// The keyboard's round through every pane of the settings window as the application plugs them,
// on a Mac with something in every card: every stop shows a ring and has a name, and Tab goes
// through each pane in the order it shows.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "SettingsTesting.h"
#include "SettingsWindowTesting.h"
#include "UiTesting.h"
#include "app/Panes.h"
#include "ground/SettingsPanes.h"
#include "settings/BlockingPane.h"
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

class SettingsRound : public test::SettingsWindowFixture {};

TEST_F(SettingsRound, EveryStopOfEveryPaneShowsItselfFocusedAndHasAName) {
    SettingsView& view = openWindow(everything(), {1180, 820});
    EXPECT_FALSE(view.sidebar()->accessibleName().isEmpty()) << "the round's start has a name too";

    int popUps = 0;
    for (Pane pane : SettingsPanes::allCases) {
        view.setPane(pane);
        QApplication::processEvents();
        const std::string name(SettingsPanes::rawValue(pane));
        if (pane == Pane::codes) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return view.paneView()->findChild<QWidget*>("codeSettingsButton"); }, 5000))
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

}  // namespace
}  // namespace quindle
