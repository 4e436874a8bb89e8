// The panel's frame around a model of a stand-in daemon that answers scripted snapshots: what
// the column holds, the scroll cap, the one-second timeline, still images and the window under
// the status item.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "engine/Engine.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "app/QuindleBarApp.h"
#include "panel/NotSetUpView.h"
#include "panel/PanelFooter.h"

namespace quindle::test {
namespace {

using S = PanelSection;

std::string labelText(QWidget* in, const char* name) {
    auto* label = in ? in->findChild<QLabel*>(name) : nullptr;
    return label ? label->text().toStdString() : "(none)";
}

/// Every section built, 40 high.
int every(PanelSection) { return 40; }

class Panel : public PanelFixture {};

TEST_F(Panel, WithoutASnapshotItSaysItIsConnectingThenTheModelsError) {
    updater.setAvailable(Updater::Release{"0.9.60"});
    make(every);
    ASSERT_FALSE(model->snap());
    ASSERT_FALSE(model->error());
    ASSERT_EQ(columnWidgets(), std::vector<QWidget*>{panel->noticeCard()});
    EXPECT_EQ(labelText(panel->noticeCard(), "noticeText"), "Connecting to Quindle...");
    auto* symbol = panel->noticeCard()->findChild<QLabel*>();
    bool boltSlash = false;
    for (auto* l : panel->noticeCard()->findChildren<QLabel*>())
        boltSlash = boltSlash || l->property("symbol").toString() == "bolt.slash";
    EXPECT_TRUE(symbol && boltSlash);
    EXPECT_EQ(panel->updateBanner(), nullptr) << "no update banner without a snapshot, even with a release known";

    // The daemon refuses the snapshot: the model's error takes the card's text.
    daemon->answer([](const StandInDaemon::Words&) { return Reply{false, "Quindle is starting up."}; });
    daemon->releaseAll();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->error().has_value(); }, test::patienceMs));
    EXPECT_EQ(labelText(panel->noticeCard(), "noticeText"), "Quindle is starting up.");
    EXPECT_EQ(columnWidgets(), std::vector<QWidget*>{panel->noticeCard()});
}

TEST_F(Panel, ASignedOutMacShowsTheUpdateBannerThenTheNotSetUpViewAndNothingElse) {
    updater.setAvailable(Updater::Release{"0.9.60"});
    make(every);
    Snapshot s;  // signed out, though with lines and changes that would make sections
    s.waiting = {"Confirm your email address."};
    s.pending.push_back({});
    serve(s);

    EXPECT_EQ(panel->noticeCard(), nullptr);
    ASSERT_TRUE(panel->updateBanner());
    ASSERT_TRUE(panel->notSetUpView());
    EXPECT_EQ(columnWidgets(), (std::vector<QWidget*>{panel->updateBanner(), panel->notSetUpView()}));
    EXPECT_EQ(labelText(panel->updateBanner(), "updateText"), "Quindle 0.9.60 is available");

    NotSetUpView& view = *panel->notSetUpView();
    EXPECT_EQ(view.titleLabel()->text(), "Quindle isn't protecting this Mac");
    EXPECT_EQ(view.sentenceLabel()->text(),
              "Nothing is blocked. Set up Quindle with your email and a Zorivode to block sites and apps outside "
              "the hours you choose.");
    EXPECT_EQ(view.openButton()->text(), "Open Setup");

    // A trial Mac whose daemon blocks a closed set: the view no longer says nothing is blocked.
    s.sets.push_back({.name = "streaming", .sites = {"video.example.com"}});
    serve(s);
    ASSERT_EQ(panel->notSetUpView(), &view);
    EXPECT_EQ(view.sentenceLabel()->text(),
              "Set up Quindle with your email and a Zorivode to block sites and apps outside the hours you choose.");
    s.sets.clear();
    serve(s);

    panel->updateBanner()->findChild<QPushButton*>("updateButton")->click();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dismiss", "setup.show", "setup.go maintenance"}));
    log.calls.clear();
    view.openButton()->click();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dismiss", "setup.show"}));

    // The updater forgets the release: the banner goes.
    updater.setAvailable(std::nullopt);
    EXPECT_EQ(panel->updateBanner(), nullptr);
    EXPECT_EQ(columnWidgets(), std::vector<QWidget*>{panel->notSetUpView()});
}

TEST_F(Panel, SectionsStandInTheTablesOrderAndLiveAcrossTicksAndSnapshots) {
    make(every);
    Snapshot s = setUpSnapshot();
    s.waiting = {"Your Zorivode's password is written down in the set-up window.",
                 "The recovery key is on its way to your Zorivode's page.", std::string(Engine::inPersonPasswordLine)};
    serve(s);

    auto order = [&] {
        std::vector<S> out;
        for (QWidget* w : columnWidgets()) out.push_back(static_cast<FixedSection*>(w)->which);
        return out;
    };
    EXPECT_EQ(order(), (std::vector<S>{S::headline, S::tiles, S::depth, S::setupCard, S::sets, S::admin, S::breaks}));
    auto* headline = static_cast<FixedSection*>(panel->section(S::headline));
    ASSERT_TRUE(headline);
    EXPECT_EQ(headline->lastNow, clock.now());
    EXPECT_EQ(headline->lastWaiting, s.waiting);

    // A tick hands the time again to the same section.
    const int refreshes = headline->refreshes;
    clock.advance(1);
    panel->rebuild();
    EXPECT_EQ(panel->section(S::headline), headline);
    EXPECT_EQ(headline->refreshes, refreshes + 1);
    EXPECT_EQ(headline->lastNow, clock.now());

    // One more waiting line of its own, and a waiting change: both sections join in their places.
    s.waiting.push_back("Confirm your email address.");
    s.pending.push_back({});
    serve(s);
    EXPECT_EQ(order(), (std::vector<S>{S::headline, S::tiles, S::depth, S::setupCard, S::waiting, S::sets, S::admin,
                                       S::breaks, S::pending}));
    EXPECT_EQ(panel->section(S::headline), headline) << "a new snapshot keeps the section, and what it holds";
    EXPECT_EQ(static_cast<FixedSection*>(panel->section(S::waiting))->lastWaiting, s.waiting)
        << "the waiting list is given the whole snapshot";

    // The timeline runs every second by itself while the panel is on screen, and not otherwise.
    EXPECT_EQ(panel->ticks().interval(), 1000);
    EXPECT_FALSE(panel->ticks().isActive()) << "never shown";
    int before = headline->refreshes;
    panel->show();
    EXPECT_TRUE(panel->ticks().isActive());
    EXPECT_EQ(headline->refreshes, before + 1) << "drawn for the time it is shown at";
    before = headline->refreshes;
    EXPECT_TRUE(QTest::qWaitFor([&] { return headline->refreshes > before; }, test::patienceMs));
    panel->hide();
    EXPECT_FALSE(panel->ticks().isActive());
}

TEST_F(Panel, ASnapshotWithEmptyListsDrawsTheFrameAlone) {
    make();  // no section view is built
    serve(setUpSnapshot());
    EXPECT_TRUE(columnWidgets().empty());
    EXPECT_EQ(panel->sectionsHeight(), 0);
    EXPECT_GT(panel->footerHeight(), 0);
    EXPECT_EQ(panel->panelHeight(), 14 + 0 + 10 + panel->footerHeight() + 14);
    EXPECT_EQ(panel->width(), 400);
    EXPECT_EQ(panel->height(), panel->panelHeight());
}

TEST_F(Panel, TheColumnScrollsInsideTheRoomLeftByTheFooterButNeverBelow120) {
    int headline = 500;
    make([&](S which) { return which == S::headline ? headline : 0; });
    serve(setUpSnapshot());
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get(), test::patienceMs));
    QScrollArea* scroll = panel->scrollArea();
    ASSERT_TRUE(scroll);
    const double footer = panel->footerHeight();

    // Before the anchor reports, the scroll area is exactly as tall as the column.
    EXPECT_EQ(panel->room(), std::numeric_limits<double>::max());
    EXPECT_EQ(panel->sectionsHeight(), 500);
    EXPECT_EQ(scroll->height(), 500);
    EXPECT_EQ(panel->panelHeight(), 28 + 500 + 10 + footer);

    // Room 300: the column scrolls inside what the footer, spacing and padding leave.
    panel->setRoom(300);
    const int capped = int(300 - footer - 38);
    ASSERT_GT(capped, 120);
    EXPECT_EQ(scroll->height(), capped);
    EXPECT_EQ(panel->panelHeight(), 300);
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() > 0; }, test::patienceMs))
        << "the column scrolls";

    // A short column shows whole, without scrolling.
    static_cast<FixedSection*>(panel->section(S::headline))->setFixedHeight(150);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->sectionsHeight() == 150; }, test::patienceMs)) << "measured again by itself";
    EXPECT_EQ(scroll->height(), 150);
    EXPECT_TRUE(QTest::qWaitFor([&] { return scroll->verticalScrollBar()->maximum() == 0; }, test::patienceMs));

    // Room 100: capped at 120, though the panel then reaches below the room.
    static_cast<FixedSection*>(panel->section(S::headline))->setFixedHeight(500);
    panel->setRoom(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->sectionsHeight() == 500; }, test::patienceMs));
    EXPECT_EQ(scroll->height(), 120);
    EXPECT_EQ(panel->panelHeight(), 28 + 120 + 10 + footer);

    // A change of 0.5 or less is not taken.
    panel->setRoom(100.5);
    EXPECT_EQ(panel->room(), 100);
    panel->setRoom(99.6);
    EXPECT_EQ(panel->room(), 100);
    panel->setRoom(100.6);
    EXPECT_EQ(panel->room(), 100.6);
}

TEST_F(Panel, StillImagesShowTheWholeColumnWithoutScrollingOrAnchor) {
    model->setRenderModes({.stills = true});
    make([](S which) { return which == S::headline ? 500 : 0; });
    serve(setUpSnapshot());
    EXPECT_EQ(panel->scrollArea(), nullptr);
    EXPECT_EQ(panel->anchor(), nullptr);
    EXPECT_EQ(panel->findChild<QScrollArea*>(), nullptr);
    EXPECT_EQ(panel->column()->parentWidget(), panel.get());
    panel->setRoom(300);
    EXPECT_EQ(panel->sectionsHeight(), 500);
    EXPECT_EQ(panel->panelHeight(), 28 + 500 + 10 + panel->footerHeight());
    EXPECT_EQ(panel->height(), panel->panelHeight());
}

TEST_F(Panel, ThePanelWindowHangsUnderTheStatusItemAndCapsItselfToTheRoom) {
    QScreen* main = QGuiApplication::primaryScreen();
    ASSERT_TRUE(main);
    const QRect available = main->availableGeometry();
    const QRect itemRect(available.x() + 100, available.y(), 22, 24);
    // A column taller than the screen, so the room decides.
    make([&](S which) { return which == S::headline ? available.height() : 0; },
         StatusItemLocator::onScreens([itemRect] { return std::optional<QRect>(itemRect); }));
    serve(setUpSnapshot());

    MenuBarExtraWindow window;
    PanelView* view = panel.release();
    window.setContent(view);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::patienceMs));
    const double room = itemRect.height() ? (available.bottom() + 1) - (itemRect.bottom() + 1) - 2 - 8 : 0;
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->room() == room; }, test::patienceMs)) << view->room() << " wanted " << room;
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.geometry().top() == itemRect.bottom() + 1 + 2; }, test::patienceMs))
        << "2 under the item, not " << window.geometry().top();
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.height() == int(room); }, test::patienceMs));
    EXPECT_EQ(window.geometry().left(), itemRect.left());
    EXPECT_EQ(window.width(), 400);
    EXPECT_EQ(view->panelHeight(), room);
    EXPECT_EQ(window.height(), int(room));
    EXPECT_EQ(view->scrollArea()->height(), int(room - view->footerHeight() - 38));
    window.setContent(nullptr);
    delete view;
}

}  // namespace
}  // namespace quindle::test
