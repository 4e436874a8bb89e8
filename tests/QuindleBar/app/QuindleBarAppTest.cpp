// The menu-bar item, its panel and the settings window around a model of the stand-in daemon.

#include <QApplication>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ActivationPolicy.h"
#include "LaunchFakes.h"
#include "Patience.h"
#include "Sandbox.h"
#include "ShellTesting.h"
#include "SimulatedMac.h"
#include "StandInDaemon.h"
#include "app/Panes.h"
#include "app/QuindleBarApp.h"
#include "ground/Brand.h"
#include "ground/Bundle.h"
#include "panel/PanelView.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using platform::StatusItem;
using Policy = platform::ActivationPolicy::Policy;

/// The text of the panel's card shown without a snapshot; empty when there is none.
std::string panelNotice(QuindleBarApp& app) {
    // The label is found by its object name, so renaming it in the panel breaks this helper.
    QWidget* card = app.panelView().noticeCard();
    if (!card) return "";
    return card->findChild<QLabel*>("noticeText")->text().toStdString();
}

// Each test starts with a settled model and no daemon, in a root folder of its own. The app refers
// to the model and to the setup, and the setup to the log, so what is used is declared before its
// user.
class BarApp : public ::testing::Test {
protected:
    BarApp() {
        // Set before the app is built, because its first picture already comes from a file of this
        // bundle.
        Bundle::useAsMain(std::filesystem::path(quindle::test::appBundle()));
        Model::Options options;
        options.daemon = DaemonConnection((root / "q.sock").string());
        options.rootPrefix = root.path().string();
        // An hour between polls keeps the timer out of the tests; a new snapshot comes when serve
        // asks for one.
        options.pollInterval = std::chrono::hours(1);
        options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        options.followers.clear();
        model = std::make_unique<Model>(options);
        app = std::make_unique<QuindleBarApp>(*model, StatusItem::make(), setup, BarServices{.panes = settingsPanes(setup)});
        // Lets the first refresh end, so that a test does not take its result for the answer to a
        // later request.
        waitFor([&] { return !model->refreshing(); });
    }
    ~BarApp() override {
        // The app goes first because it holds a reference to the model. The main bundle is a
        // setting of the whole process and is put back for the tests that follow.
        app.reset();
        model.reset();
        Bundle::useAsMain(std::nullopt);
    }

    /// The daemon answers snapshot requests with this snapshot; the model asks once.
    void serve(const Snapshot& snapshot) {
        // The daemon starts with the first call; until then nothing answers on the socket. Later
        // calls keep it and replace its answer.
        if (!daemon) daemon.emplace((root / "q.sock").string());
        // The text is captured by value because the daemon uses it after this function has
        // returned.
        daemon->answer([text = snapshot.json()](const auto&) { return Reply{true, text}; });
        // The spy has to exist before the refresh, or a quick signal could be missed. A failed
        // assertion leaves this function but not the test that called it.
        QSignalSpy changed(model.get(), &Model::snapChanged);
        model->refresh();
        ASSERT_TRUE(waitFor([&] { return changed.count() > 0 && !model->refreshing(); }));
    }

    /// The bundle file or the symbol the item's picture was drawn from; "nothing" before any.
    std::string shown() {
        // Copies of a QImage that share their data have the same cache key, so the check below
        // tells whether the item holds the very picture the app made, without comparing pixels.
        const auto* image = std::get_if<StatusItem::Image>(&app->item().look());
        if (!image) return "nothing";
        // The item shows exactly the picture it was handed.
        if (image->image.cacheKey() != app->picture().image.cacheKey()) return "another image";
        return app->picture().source;
    }

    LaunchLog log;
    FakeSetup setup{log};
    Sandbox root;
    std::optional<StandInDaemon> daemon;
    std::unique_ptr<Model> model;
    std::unique_ptr<QuindleBarApp> app;
};

TEST_F(BarApp, TheItemFollowsEachPublishedSnapshot) {
    EXPECT_EQ(app->item().kind(), StatusItem::Kind::recording);
    // No daemon: the locked image of the none state, and the model's error in the panel.
    EXPECT_EQ(app->state(), BarState::none);
    EXPECT_EQ(shown(), "menubar-locked.png");
    const auto* image = std::get_if<StatusItem::Image>(&app->item().look());
    ASSERT_TRUE(image);
    EXPECT_TRUE(image->isTemplate);
    EXPECT_TRUE(app->picture().dimmed) << "the locked image, dimmed while the daemon does not answer";
    ASSERT_TRUE(model->error());
    EXPECT_EQ(panelNotice(*app), *model->error());

    Snapshot s;
    s.me = "tester";
    s.openSet = "news";
    serve(s);
    EXPECT_EQ(app->state(), BarState::open);
    EXPECT_EQ(shown(), "menubar-open.png");
    EXPECT_FALSE(app->picture().dimmed);
    EXPECT_EQ(panelNotice(*app), "") << "a snapshot takes the card away";

    // The open set is cleared first, so that the break alone decides the picture. Its source is
    // then a symbol's name and not a file.
    s.openSet.reset();
    s.breaks.enforcing = true;
    serve(s);
    EXPECT_EQ(shown(), "cup.and.saucer.fill");
}

TEST_F(BarApp, TheWindowsAreMadeWhenFirstOpenedAndShowWhatTheModelHoldsThen) {
    // Running all day with both windows closed, the program holds no widget of theirs.
    Snapshot s;
    s.me = "tester";
    s.openSet = "news";
    serve(s);
    EXPECT_EQ(shown(), "menubar-open.png");
    // Qt lists hidden windows here too, so an empty list means that none was built. It covers the
    // whole process, so a window left over from an earlier test would fail this.
    EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty());

    app->item().click();
    ASSERT_EQ(QApplication::topLevelWidgets().size(), 1);
    EXPECT_EQ(QApplication::topLevelWidgets().front(), &app->panel());
    EXPECT_TRUE(app->panel().isVisible());
    EXPECT_EQ(panelNotice(*app), "") << "made from the snapshot the model already holds";

    app->showSettings();
    EXPECT_TRUE(app->settings().isVisible());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 2);
    closeAppWindows();
}

TEST(BarItem, KeepsABoundedHistoryHoweverOftenItIsDrawn) {
    auto item = StatusItem::make(StatusItem::Kind::recording);
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    // The last round, i = 999, paints red 231 and passes false for the template flag; that entry
    // has to survive when older ones are dropped.
    for (int i = 0; i < 1000; ++i) {
        image.fill(QColor(i % 256, 0, 0));
        item->showImage(image, i % 2 == 0);
    }
    EXPECT_EQ(item->history().size(), StatusItem::historyKept);
    const auto* last = std::get_if<StatusItem::Image>(&item->history().back());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->image, image);
    EXPECT_FALSE(last->isTemplate);
    EXPECT_EQ(item->look().index(), 1u);
}

TEST_F(BarApp, AClickOpensThePanelUnderTheItemAndDismissPanelClosesIt) {
    app->item().click();
    EXPECT_TRUE(app->panel().isVisible());
    // This fails only for a window that has a title hint without being frameless; either one alone
    // is no title bar.
    EXPECT_FALSE(app->panel().windowFlags().testFlag(Qt::WindowTitleHint) &&
                 !app->panel().windowFlags().testFlag(Qt::FramelessWindowHint));
    // The panel view fills the window, which hangs 2 under the item, on its left edge.
    EXPECT_EQ(app->panel().content(), &app->panelView());
    EXPECT_EQ(app->panel().width(), 400);
    const QRect item = app->item().geometry();
    // QRect's bottom is the last row inside the item, so 1 leads to the first row below it and 2
    // is the gap. An item with its bottom at 21 puts the panel's top at 24.
    EXPECT_TRUE(waitFor([&] { return app->panel().geometry().top() == item.bottom() + 1 + 2; }))
        << app->panel().geometry().top();
    EXPECT_EQ(app->panel().geometry().left(), item.left());
    EXPECT_EQ(app->panel().height(), app->panelView().height());
    dismissPanel();
    EXPECT_FALSE(app->panel().isVisible());
    // The item toggles the panel: the first click opens it again and the second closes it.
    app->item().click();
    app->item().click();
    EXPECT_FALSE(app->panel().isVisible());
}

TEST_F(BarApp, CommandQClosesTheWindowsAndKeepsTheItemAndTheProcess) {
    bool quitting = false;
    qApp->setQuitOnLastWindowClosed(true);  // as a new application starts; the app turns it off
    // The new app is complete before the assignment destroys the fixture's one, so for a moment
    // two of them share the model.
    app = std::make_unique<QuindleBarApp>(*model, StatusItem::make(), setup, BarServices{.panes = settingsPanes(setup)});
    EXPECT_FALSE(qApp->quitOnLastWindowClosed());
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, app.get(), [&] { quitting = true; });

    app->showSettings();
    QWidget& settings = app->settings();
    EXPECT_EQ(settings.windowTitle(), "Overview") << "the window is named after its pane";
    EXPECT_EQ(settings.size(), QSize(920, 740));
    // The regular policy gives the program its Dock icon and menu bar while settings is open; it
    // drops back to accessory once that window closes.
    EXPECT_EQ(platform::ActivationPolicy::current(), Policy::regular);
    app->item().click();  // the panel has no title bar: it stays
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings, test::patienceMs));
    EXPECT_EQ(app->closeWindowsAction().text(), "Close Quindle Windows");
    // Qt maps its control modifier to the Command key on a Mac.
    EXPECT_EQ(app->closeWindowsAction().shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Qt delivers a shortcut to the active window, so the key press has to wait until settings is
    // active.
    settings.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settings, test::patienceMs));
    QTest::keyClick(&settings, Qt::Key_Q, Qt::ControlModifier);
    QTest::qWait(20);

    EXPECT_FALSE(settings.isVisible());
    EXPECT_TRUE(app->panel().isVisible());
    EXPECT_TRUE(app->item().isShown());
    EXPECT_EQ(platform::ActivationPolicy::current(), Policy::accessory);
    // A quit would come through the event loop, so it gets time to arrive before the flag is read.
    QTest::qWait(20);
    EXPECT_FALSE(quitting);
}

TEST(BarAppOnASimulatedMac, TheItemShowsTheDaemonsStateAndNoneOnceItStops) {
    SimulatedMac mac;
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    Bundle::useAsMain(std::filesystem::path(quindle::test::appBundle()));
    Model::Options options;
    options.daemon = DaemonConnection(mac.socketPath());
    options.rootPrefix = mac.rootPath();
    // This test never asks for a refresh, so polling alone has to notice that the daemon has
    // stopped; hence the short interval.
    options.pollInterval = std::chrono::milliseconds(300);
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    Model model(options);
    LaunchLog log;
    FakeSetup setup(log);
    QuindleBarApp app(model, StatusItem::make(), setup);

    ASSERT_TRUE(waitFor([&] { return model.snap().has_value(); })) << mac.diagnostics();
    EXPECT_EQ(app.state(), BarState::locked);
    EXPECT_EQ(panelNotice(app), "");
    // Taken before the stop, to show later that the item was drawn again. The history is bounded,
    // so this works while it holds fewer entries than its limit.
    const size_t drawn = app.item().history().size();

    ASSERT_TRUE(mac.stop());
    ASSERT_TRUE(waitFor([&] { return !model.snap().has_value(); }));
    EXPECT_EQ(app.state(), BarState::none);
    EXPECT_GT(app.item().history().size(), drawn);
    EXPECT_EQ(panelNotice(app), Model::notRunning);
    Bundle::useAsMain(std::nullopt);
}

}  // namespace
}  // namespace quindle::test
