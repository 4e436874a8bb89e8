// The closed-apps keeper and its shield, joined to the model, against a recording stand-in daemon:
// hiding and showing running applications, activations of closed ones, the shield's texts, its
// open button and its timer.

#include <thread>

#include <QApplication>
#include <QPointer>
#include <gtest/gtest.h>

#include "DesktopFakes.h"
#include "Patience.h"
#include "ShellTesting.h"
#include "StandInDaemon.h"
#include "app/ClosedApps.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;
using App = platform::Workspace::RunningApplication;

// The values matter to the shield's texts: 1800 seconds of access become "30 min" on the button,
// and the days and hours are quoted in the message. The spelling of the identifier makes each
// match depend on ignoring case.
Snapshot::SetInfo newsSet() {
    Snapshot::SetInfo news;
    news.name = "news";
    news.apps = {"COM.Apple.Notes"};  // written with capitals, as a person may
    news.perDay = 2;
    news.access = 1800;
    news.days = "Mon-Fri";
    news.hours = "09:00-17:00";
    news.openable = true;
    return news;
}

// Leaving out `sets` gives the news set, while passing {} gives none. Tests also use {} to make a
// snapshot differ from the last one, since the model doesn't pass on an unchanged one.
Snapshot snapshot(std::vector<std::string> closed, std::vector<Snapshot::SetInfo> sets = {newsSet()}) {
    Snapshot s;
    s.me = "tester";
    s.closedApps = std::move(closed);
    s.sets = std::move(sets);
    return s;
}

class ClosedAppsTest : public ::testing::Test {
protected:
    // The daemon's socket lies inside the box, so the box must be declared before the daemon:
    // members are initialised in the order of their declaration.
    ClosedAppsTest() : daemon((box / "q.sock").string()) {
        workspace.apps = {
            {1, "com.apple.Notes", "Notes", false},
            {2, "com.apple.mail", "Mail", false},
            {3, "com.apple.Safari", "Safari", false},
            {4, std::nullopt, "No identifier", false},
        };
    }
    // The model holds the keeper's follower and the keeper refers to the workspace, so they go in
    // that order.
    ~ClosedAppsTest() override {
        model.reset();
        keeper.reset();
    }

    // The keeper is built and started before the model, because its follower is part of the
    // model's options. The empty snapshot is served before the model exists, so its first fetch
    // finds nothing closed. Without `apps` the keeper watches the fixture's fake workspace.
    void make(ClosedApps::Options options = {}, platform::Workspace::Applications* apps = nullptr) {
        keeper = std::make_unique<ClosedApps>(apps ? *apps : workspace, options);
        keeper->start();
        Model::Options modelOptions;
        modelOptions.daemon = DaemonConnection(daemon.path());
        modelOptions.rootPrefix = box.path().string();
        // With an hour between polls, the snapshots arrive when a test asks for them and not in
        // the middle of its checks.
        modelOptions.pollInterval = std::chrono::hours(1);
        // The inventory is left empty, so it can't supply a display name for an application that
        // has none.
        modelOptions.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        modelOptions.followers = {keeper->follower()};
        serve(snapshot({}));
        model = std::make_unique<Model>(modelOptions);
        // Waits for the first fetch to end as well as for its snapshot, so that no test starts
        // with a refresh still under way.
        ASSERT_TRUE(waitFor([&] { return model->snap().has_value() && !model->refreshing(); }));
    }
    void serve(const Snapshot& s) {
        // The JSON text is stored in the handler, so the snapshot passed in needn't outlive this
        // call. Requests other than "snapshot" get one fixed reply, which the shield test later
        // finds in lastReply().
        daemon.answer([text = s.json()](const Words& words) {
            if (!words.empty() && words[0] == "snapshot") return Reply{true, text};
            return Reply{true, "news is open."};
        });
    }
    /// Publishes `s` through the model, as the next poll would.
    void publish(const Snapshot& s) {
        serve(s);
        // A refresh already under way may have fetched the earlier text, so it is left to end
        // before a new one is asked for. The second wait compares the whole snapshot and so also
        // needs it to survive the trip through JSON.
        ASSERT_TRUE(waitFor([&] { return !model->refreshing(); }));
        model->refresh();
        ASSERT_TRUE(waitFor([&] { return !model->refreshing() && model->snap() == s; }));
    }

    Sandbox box;
    StandInDaemon daemon;
    FakeApplications workspace;
    std::unique_ptr<ClosedApps> keeper;
    std::unique_ptr<Model> model;
};

TEST_F(ClosedAppsTest, ClosedOnesAreHiddenOnceAndShownAgainWhenTheirSetOpens) {
    workspace.find(1)->hidden = true;  // hidden before the keeper found it closed
    make();
    // The two identifiers differ in case from the workspace's "com.apple.Notes" and
    // "com.apple.mail". The keeper's sets below hold them in lower case.
    publish(snapshot({"com.apple.notes", "COM.APPLE.MAIL"}));
    EXPECT_EQ(workspace.hides, (std::vector<int32_t>{2}));  // Notes was hidden already
    EXPECT_EQ(keeper->hiddenByUs(), (std::set<std::string>{"com.apple.mail", "com.apple.notes"}));
    EXPECT_EQ(keeper->closed(), (std::set<std::string>{"com.apple.mail", "com.apple.notes"}));
    // Dropping the sets makes this a new snapshot with the same two applications closed. Being
    // told again must not hide Mail a second time.
    publish(snapshot({"com.apple.notes", "com.apple.mail"}, {}));
    EXPECT_EQ(workspace.hides, (std::vector<int32_t>{2}));

    publish(snapshot({}));
    // Notes is shown as well, although no hide call was made for it: being found closed was enough
    // to enter it in hiddenByUs().
    EXPECT_EQ(workspace.unhides, (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(keeper->hiddenByUs().empty());
    EXPECT_FALSE(workspace.find(1)->hidden);
    // Never closed, never touched.
    for (int32_t pid : {3, 4}) {
        EXPECT_EQ(std::count(workspace.hides.begin(), workspace.hides.end(), pid), 0);
        EXPECT_EQ(std::count(workspace.unhides.begin(), workspace.unhides.end(), pid), 0);
    }
}

TEST_F(ClosedAppsTest, OneNotRunningAsItLeavesClosedIsForgotten) {
    make();
    publish(snapshot({"com.apple.mail"}));
    ASSERT_EQ(keeper->hiddenByUs(), (std::set<std::string>{"com.apple.mail"}));
    // The second entry of the constructor's list is Mail, number 2.
    workspace.apps.erase(workspace.apps.begin() + 1);  // Mail quits
    publish(snapshot({}));
    EXPECT_TRUE(keeper->hiddenByUs().empty());
    workspace.apps.push_back({5, "com.apple.mail", "Mail", true});  // started again, hidden by the user
    // The empty set list makes this snapshot differ from the last, so the keeper really is told of
    // it. Had it kept Mail's identifier, it would now show an application that the user hid.
    publish(snapshot({}, {}));
    EXPECT_TRUE(workspace.unhides.empty());
    EXPECT_TRUE(workspace.find(5)->hidden);
}

TEST_F(ClosedAppsTest, WhileSomethingIsClosedTheRunningOnesAreLookedAtAgainThoughTheSnapshotStaysTheSame) {
    workspace.apps.erase(workspace.apps.begin() + 2);  // Safari is not running yet
    // A short interval lets the periodic look happen several times within the test.
    make({.recheckInterval = 50ms});
    EXPECT_FALSE(keeper->rechecking()) << "nothing closed: nothing to look at";
    publish(snapshot({"com.apple.mail", "com.apple.safari"}));
    ASSERT_EQ(workspace.hides, (std::vector<int32_t>{2}));
    EXPECT_TRUE(keeper->rechecking());

    // The model is not told again of the same snapshot; the keeper still finds Safari started
    // meanwhile, and Mail shown by the user, and hides both.
    workspace.apps.push_back({6, "com.apple.Safari", "Safari", false});
    // The flag is changed directly, as if the user had shown Mail. The refresh that follows brings
    // the same snapshot, so the repeated look is what has to find both applications.
    workspace.find(2)->hidden = false;
    model->refresh();
    EXPECT_TRUE(waitFor([&] { return workspace.find(6)->hidden && workspace.find(2)->hidden; }));
    EXPECT_EQ(std::count(workspace.hides.begin(), workspace.hides.end(), 1), 0) << "Notes is not closed";

    // Both open: both are shown again, and with nothing closed or hidden the looking stops.
    publish(snapshot({}));
    EXPECT_FALSE(workspace.find(2)->hidden);
    EXPECT_FALSE(workspace.find(6)->hidden);
    EXPECT_FALSE(keeper->rechecking());
    const size_t hides = workspace.hides.size();
    // 150 ms is three times the recheck interval. Handling the waiting events then gives a timer
    // that was still running its chance to fire and change the count.
    std::this_thread::sleep_for(150ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace.hides.size(), hides);
}

// The message depends on the set and its openings a day, and the button also on whether the set
// can be opened now. So notNow has the same message as news but no button, and closedForGood
// changes both.
TEST(ShieldTexts, MessageAndOpenButton) {
    Snapshot::SetInfo news = newsSet();
    Snapshot::SetInfo closedForGood = news;
    closedForGood.perDay = 0;
    Snapshot::SetInfo notNow = news;
    notNow.openable = false;
    struct Case {
        // A pointer, so that null can stand for an application that no set covers.
        const Snapshot::SetInfo* set;
        std::string message;
        std::optional<std::string> open;
    } cases[] = {
        {nullptr, "Notes is always blocked.", std::nullopt},
        {&news, "Notes is blocked by news. news opens Mon-Fri 09:00-17:00.", "Open news for 30 min"},
        {&notNow, "Notes is blocked by news. news opens Mon-Fri 09:00-17:00.", std::nullopt},
        {&closedForGood, "Notes is blocked by news. news is set to stay closed.", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shieldMessage("Notes", c.set), c.message);
        EXPECT_EQ(shieldOpenTitle(c.set), c.open) << c.message;
    }
    closedForGood.openable = true;  // an openable set with no openings a day still has no button
    EXPECT_EQ(shieldOpenTitle(&closedForGood), std::nullopt);
    // 7200 seconds are two whole hours, so the title changes its unit: 1800 gave "30 min", this
    // gives "2 hours".
    news.access = 7200;
    EXPECT_EQ(shieldOpenTitle(&news), "Open news for 2 hours");
}

// Follows one activation through the whole chain: the workspace reports it, the keeper hides the
// application and puts up the shield, and the shield's button sends a request through the model to
// the daemon.
TEST_F(ClosedAppsTest, BringingAClosedOneForwardHidesItAgainAndTheShieldOpensItsSet) {
    make();
    publish(snapshot({"com.apple.notes"}));
    ASSERT_EQ(workspace.hides, (std::vector<int32_t>{1}));
    QWidget* front = nullptr;  // what had the focus before stays in front
    workspace.activate(1);
    EXPECT_EQ(workspace.hides, (std::vector<int32_t>{1, 1}));  // hidden again, even though hidden before
    ShieldWindow* shield = keeper->shield();
    ASSERT_TRUE(shield);
    EXPECT_EQ(shield->view().text(), "Notes is blocked by news. news opens Mon-Fri 09:00-17:00.");
    EXPECT_EQ(shield->view().lock()->property("symbol").toString(), "lock.fill");
    platform::FloatingPanel& panel = shield->window();
    EXPECT_TRUE(panel.isVisible());
    EXPECT_EQ(panel.windowTitle(), "Quindle");
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // These two settings keep the shield from taking the keyboard: the window accepts no focus,
    // and showing it doesn't make it the active one.
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QApplication::activeWindow(), front);
    EXPECT_EQ(panel.width(), ShieldView::width);

    QPushButton* open = shield->view().openButton();
    ASSERT_TRUE(open);
    EXPECT_EQ(open->text(), "Open news for 30 min");
    // The click closes the panel and stops its timer at once, while the request travels to the
    // daemon on its own. That is why the panel is checked directly and the request is waited for.
    open->click();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_FALSE(shield->timing());
    ASSERT_TRUE(waitFor([&] { return !daemon.requests("open").empty(); }));
    EXPECT_EQ(daemon.requests("open"), (std::vector<Words>{{"open", "news"}}));
    // The reply is stored by the time the model stops being busy, so reading it earlier could find
    // nothing.
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    EXPECT_EQ(model->lastReply(), "news is open.");
}

TEST_F(ClosedAppsTest, AlwaysBlockedOrClosedForGoodGivesNoOpenButton) {
    make();
    Snapshot::SetInfo closedForGood = newsSet();
    closedForGood.perDay = 0;
    // The inventory is empty in this fixture, so with the name gone the identifier is what the
    // message can show.
    workspace.find(2)->name = std::nullopt;  // no localised name: the inventory's, else the identifier
    publish(snapshot({"com.apple.notes", "com.apple.mail"}, {closedForGood}));
    workspace.activate(2);
    ASSERT_TRUE(keeper->shield());
    EXPECT_EQ(keeper->shield()->view().text(), "com.apple.mail is always blocked.");
    EXPECT_FALSE(keeper->shield()->view().openButton());
    // Notes does have a set, but one with no openings a day. The message therefore names the set,
    // while Mail's, with no set, says "always blocked".
    workspace.activate(1);
    EXPECT_EQ(keeper->shield()->view().text(), "Notes is blocked by news. news is set to stay closed.");
    EXPECT_FALSE(keeper->shield()->view().openButton());
    keeper->shield()->view().okButton()->click();
    EXPECT_FALSE(keeper->shield()->window().isVisible());
    EXPECT_TRUE(daemon.requests("open").empty());
}

TEST_F(ClosedAppsTest, ASecondActivationReplacesTheShieldAndOpenOnesAreLeftAlone) {
    make();
    publish(snapshot({"com.apple.notes", "com.apple.mail"}));
    workspace.activate(1);
    // A QPointer turns null when its object is deleted, so the check below shows that the first
    // panel is destroyed and not just hidden.
    QPointer<platform::FloatingPanel> first = &keeper->shield()->window();
    workspace.activate(2);
    EXPECT_EQ(keeper->shield()->view().text(), "Mail is always blocked.");
    EXPECT_TRUE(first.isNull());  // let go of

    ShieldWindow* shown = keeper->shield();
    // Neither Safari nor application 4 is on the closed list, so the shield for Mail must stay the
    // very same object.
    workspace.activate(3);  // not closed
    keeper->reachedFor(*workspace.find(4), "");
    EXPECT_EQ(keeper->shield(), shown);
    EXPECT_EQ(std::count(workspace.hides.begin(), workspace.hides.end(), 3), 0);
}

TEST_F(ClosedAppsTest, WithoutASnapshotAnActivationDoesNothing) {
    FakeApplications apps = workspace;
    // This keeper is joined to no model and so never receives a snapshot. reachedFor() is called
    // directly, as there is nothing else to bring it an activation.
    ClosedApps bare(apps);
    bare.reachedFor(*apps.find(1), "com.apple.notes");
    EXPECT_FALSE(bare.shield());
    EXPECT_TRUE(apps.hides.empty());
}

TEST_F(ClosedAppsTest, TheShieldClosesAfterItsTimeAndShowingAgainStartsItOver) {
    ShieldWindow shield("Notes is always blocked.", std::nullopt, nullptr);
    // The time left, with the time since `since` added back: a timer started then or later reads
    // its whole time at least, however slow the machine (a millisecond each way for the rounding).
    auto startedSince = [&](std::chrono::steady_clock::time_point since) {
        // The time left is read before the clock. A pause between the two readings can then only
        // raise the sum, so a slow machine can't make the comparison fail.
        const auto left = shield.timeLeft();
        const auto passed = std::chrono::steady_clock::now() - since;
        return left + std::chrono::duration_cast<std::chrono::milliseconds>(passed) + 2ms;
    };
    auto shown = std::chrono::steady_clock::now();
    shield.show();
    EXPECT_TRUE(shield.timing());
    EXPECT_GE(startedSince(shown), ShieldWindow::showFor);
    std::this_thread::sleep_for(300ms);
    EXPECT_LT(shield.timeLeft(), 5800ms);
    // The reference time is taken anew. Had the second show() left the old timer running, the sum
    // would fall about 300 ms short of showFor.
    shown = std::chrono::steady_clock::now();
    shield.show();
    EXPECT_GE(startedSince(shown), ShieldWindow::showFor) << "started over";

    // The fourth argument replaces showFor, so the closing can be watched without waiting the full
    // time.
    ShieldWindow quick("Notes is always blocked.", std::nullopt, nullptr, 150ms);
    quick.show();
    EXPECT_TRUE(quick.window().isVisible());
    EXPECT_TRUE(waitFor([&] { return !quick.window().isVisible(); }, test::patienceMs));
    quick.view().okButton()->click();  // closing twice is harmless
}

TEST_F(ClosedAppsTest, OnTheSimulatedMacTheFrontmostApplicationInTheFileIsAnActivation) {
    // 777 is not the number of an application in the file, so Notes is not in front yet and the
    // later change to 501 counts as an activation.
    box.write("sim/workspace.json",
              R"({"apps":[{"pid":501,"bundleIdentifier":"com.apple.Notes","name":"Notes"}],"frontmost":777})");
    auto apps = platform::Workspace::applications(box.path().string());
    make({}, apps.get());
    // The document is watched: nothing wakes the keeper while it stays as it is.
    ASSERT_TRUE(keeper->delivering());
    EXPECT_FALSE(keeper->delivering()->polls());
    EXPECT_TRUE(keeper->delivering()->watches());
    publish(snapshot({"com.apple.notes"}));
    ASSERT_TRUE(apps->running().at(0).hidden);
    // Stands for the user bringing Notes forward: the file now says it is shown and in front. The
    // keeper must notice the rewritten file, hide Notes again and leave nothing in front.
    box.write("sim/workspace.json",
              R"({"apps":[{"pid":501,"bundleIdentifier":"com.apple.Notes","name":"Notes","hidden":false}],"frontmost":501})");
    ASSERT_TRUE(waitFor([&] { return keeper->shield() != nullptr; }));
    EXPECT_EQ(keeper->shield()->view().text(), "Notes is blocked by news. news opens Mon-Fri 09:00-17:00.");
    EXPECT_TRUE(apps->running().at(0).hidden);
    EXPECT_FALSE(apps->frontmost());
    // `apps` is local to this test and is gone before the fixture's destructor runs, so the
    // teardown can't be left to that destructor. The model goes first, as it holds the keeper's
    // follower.
    model.reset();
    keeper.reset();  // before the applications it watches
}

}  // namespace
}  // namespace quindle::test
