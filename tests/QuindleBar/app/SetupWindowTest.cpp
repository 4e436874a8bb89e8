// The set-up window and its content, offscreen: one kept window, what showing and closing it do,
// its keys, the reopen marker, the daemon's not-set-up answer, the classic layout's sidebar,
// cards, banners, footer and tasks, and the secret card, lock badge and page title. With
// QUINDLE_SHOTS_DIR set, each step's page is also drawn there, dark and light, for a person to
// look at.

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ActivationPolicy.h"
#include "Pasteboard.h"
#include "Patience.h"
#include "SetupViewTesting.h"
#include "StandInDaemon.h"
#include "app/AppSeams.h"
#include "app/Renderer.h"
#include "app/SetupShots.h"
#include "app/SetupWindow.h"
#include "base/Version.h"
#include "changes/Snapshot.h"
#include "models/RehearsalOnboarding.h"
#include "models/SetupReopen.h"
#include "models/SetupWizard.h"
#include "setup/LockState.h"
#include "setup/PageTitle.h"
#include "setup/SecretCard.h"
#include "setup/SetupSidebar.h"
#include "setup/SetupView.h"
#include "ui/Look.h"
#include "ui/Sidebar.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Policy = platform::ActivationPolicy::Policy;
namespace Layout = SetupLayout;

/// The launch agent's hand-over, recorded.
class FakeInstall : public InstallSeams {
public:
    // Done asks this before handing over: with wanted true, finishing on maintenance raises
    // handedOver to 1; a later Done with wanted false leaves it at 1.
    bool loginAgentWanted() override { return wanted; }
    void leaveNote() override {}
    bool takeNote() override { return false; }
    // Counts the call and returns, so a test can press Done and go on checking the window in the
    // same process.
    void handOverAndQuit() override { ++handedOver; }
    void sayInstalled() override {}
    void askProfileSoon() override {}
    void startUpdater() override {}
    bool runsUs() override { return false; }
    bool wanted = true;
    int handedOver = 0;
};

// Tests set the fixture's switches (daemonInstalled, macNotSetUp, bundlePath, watchEvery) first,
// then call show(), which builds the window around the model, and then read the outcome through
// model(), view() and the recorders below. The accessors view() and key() rely on a window having
// been made by show().
class SetupWindowTest : public SetupViewFixture {
protected:
    /// The set-up window of the test, gone before the models it follows.
    std::unique_ptr<SetupWindow> setupWindow;

    SetupWindowTest() {
        setupWindow.reset();
        // An installed daemon is the default state here, so show() lands on maintenance with the
        // classic layout. Tests about a Mac without it set this back to false before their first
        // show().
        daemonInstalled = true;
    }
    // Members are destroyed in reverse order of declaration, so install, loads and watches would
    // go before setupWindow, although the window's hooks point at them. Resetting here ends the
    // window while they still exist, and also before the base fixture's destructor forgets the
    // model.
    ~SetupWindowTest() override { setupWindow.reset(); }

    /// Shows the window on this test's model; loads and daemon watches are counted.
    QWidget* show(SetupModel* on = nullptr) {
        // The hooks are filled in on each call but handed over only when a window is about to be
        // made. While a window is kept, a second show() throws them away, so a different model or
        // watchEvery needs setupWindow.reset() first.
        SetupWindow::Hooks hooks;
        hooks.model = on ? on : &model();
        hooks.install = &install;
        // Replaces the step's real loading with a record of which step asked for it, in order, so
        // tests can compare the whole sequence.
        hooks.view.load = [this](SetupModel& m) { loads.push_back(m.step()); };
        hooks.view.watchDaemon = [this](SetupModel&) { ++watches; };
        hooks.view.watchEvery = watchEvery;
        hooks.view.installerFeed = "http://127.0.0.1:9/release.json";  // nothing listens there
        // As before a window made once: new hooks take effect for the window made next.
        if (!setupWindow || !setupWindow->window()) setupWindow = std::make_unique<SetupWindow>(std::move(hooks));
        // Runs for a kept window too. This is what makes a second show() start the model again
        // rather than just raise the old page.
        setupWindow->show();
        QWidget* window = setupWindow->window();
        // EXPECT rather than ASSERT, because a GoogleTest ASSERT returns without a value and
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window, test::patienceMs));
        return window;
    }
    // Dereferences without a check, so call it only after show(). Closing the window does not
    // remove the view: tests still read watching() from it afterwards.
    SetupView& view() { return *setupWindow->view(); }
    // Sends the key where a person's typing would land: to the focused widget if it belongs to the
    // set-up window, otherwise to the window itself. Focus left in some other window is therefore
    // ignored, and a focused text field gets the key before the window can act on it.
    void key(int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        if (!target || target->window() != setupWindow->window()) target = setupWindow->window();
        QTest::keyClick(target, static_cast<Qt::Key>(k), modifiers);
    }
    // Judges visibility relative to the window, so a widget in a hidden part of the layout counts
    // as not shown. Null also counts as not shown, which lets callers pass the card and banner
    // accessors directly, since these return null when there is nothing to show.
    static bool shown(const QWidget* w) { return w && w->isVisibleTo(w->window()); }

    FakeInstall install;
    // The steps whose load hook ran, oldest first. Repeats are kept, so a load that ran twice
    // shows up as an extra entry.
    std::vector<Step> loads;
    int watches = 0;
    // Read by show() when it fills in the hooks, so a test that wants a quicker watch must change
    // it before its first show().
    std::chrono::milliseconds watchEvery{10000};
};

// --- the window ----------------------------------------------------------------------------------

TEST_F(SetupWindowTest, OneWindowKeptAndStartedOnEveryShow) {
    QWidget* window = show();
    EXPECT_EQ(window->windowTitle().toStdString(), "Quindle Setup");
    EXPECT_EQ(window->size(), QSize(1080, 820));
    EXPECT_EQ(window->minimumSize(), QSize(760, 520));
    EXPECT_EQ(platform::ActivationPolicy::current(), Policy::regular);
    EXPECT_EQ(view().content(), Layout::Content::classic) << "an installed, set-up Mac in Applications";
    EXPECT_EQ(model().step(), Step::maintenance);

    // Moves off the starting step and leaves a problem behind, so that the second show has
    // something to undo. Without this, the checks on step and problem below would pass even if
    // nothing restarted.
    model().go(Step::you);
    model().setProblem("Something went wrong.");
    setupWindow->show();
    EXPECT_EQ(setupWindow->window(), window);
    int titled = 0;
    // Adds 1 for each top-level widget with the set-up title, hidden ones included, so a second
    // window left behind unseen would make the sum 2.
    for (QWidget* w : QApplication::topLevelWidgets()) titled += w->windowTitle() == "Quindle Setup";
    EXPECT_EQ(titled, 1);
    EXPECT_EQ(model().step(), Step::maintenance) << "start() ran again";
    EXPECT_EQ(model().problem(), "");
}

TEST_F(SetupWindowTest, ClosingForgetsSecretsAndLeavesTheDockOnlyWithTheLastWindow) {
    QWidget* window = show();
    // A plain widget is enough to stand for another open window: the Dock policy must stay regular
    // while it is visible, and turn to accessory once the set-up window closes without it.
    QWidget settings;
    settings.setWindowTitle("Quindle Settings");
    settings.show();
    SetupSecrets secrets;
    secrets.show("Administrator password", "tulip seven", clock->now());
    model().setSecrets(secrets);
    // Checked before closing, so that the missing secret afterwards is known to be the work of the
    // close and not of a card that was never there.
    ASSERT_NE(view().secretCard(), nullptr);

    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(model().secrets().card);
    EXPECT_FALSE(model().hasSession());
    EXPECT_EQ(platform::ActivationPolicy::current(), Policy::regular) << "the settings window is still open";

    settings.close();
    // Opens the kept window once more so that this time its closing is the closing of the last
    // window.
    show();
    window->close();
    EXPECT_EQ(platform::ActivationPolicy::current(), Policy::accessory);
    EXPECT_EQ(platform::ActivationPolicy::history().back(), Policy::accessory);
}

TEST_F(SetupWindowTest, ClosingEndsTheSession) {
    // Scripts the worker's answers by operation name: ping lets the connection succeed, and quit
    // answers the end of the session when the window closes.
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"}, {"quit", R"({"ok":true})"}});
    QWidget* window = show();
    // Empty until the callback runs, which keeps "no answer yet" apart from "answered false". The
    // wait below tests for a value, and only then is it dereferenced.
    std::optional<bool> ok;
    model().connect([&](bool b) { ok = b; });
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok);
    EXPECT_EQ(view().sidebar()->state().lock, Layout::Lock::unlocked);
    window->close();
    EXPECT_FALSE(model().hasSession());
    EXPECT_FALSE(model().connected());
}

TEST_F(SetupWindowTest, ArrowsMoveAlongTheSidebarOnlyWhenNothingElseWantsThem) {
    QWidget* window = show();
    // Keyboard focus needs an active window, and key() chooses its target by focus, so being
    // exposed is not enough here.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::patienceMs));
    // maintenance, keyboard, you, ..., summary
    key(Qt::Key_Up);
    EXPECT_EQ(model().step(), Step::maintenance) << "the first step stays";
    key(Qt::Key_Down);
    EXPECT_EQ(model().step(), Step::keyboard);
    key(Qt::Key_Down);
    EXPECT_EQ(model().step(), Step::you);
    key(Qt::Key_Up);
    EXPECT_EQ(model().step(), Step::keyboard);
    // Each modifier is tried from keyboard, a step with neighbours on both sides. On the last step
    // an arrow would have nowhere to go, and the check would prove nothing.
    for (auto modifier : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier}) {
        key(Qt::Key_Down, modifier);
        EXPECT_EQ(model().step(), Step::keyboard) << modifier;
    }
    // Jumps straight to the end of the list to test the lower edge, as the first Up above tested
    // the upper one.
    model().go(Step::summary);
    key(Qt::Key_Down);
    EXPECT_EQ(model().step(), Step::summary) << "the last step stays";

    // Typed into a text field, the arrows are the field's.
    model().go(Step::you);
    // Made as a child of the current page, which owns it, so it sits inside the set-up window and
    // key() will pick it once it has the focus.
    auto* field = new QLineEdit("some text", view().page());
    field->show();
    field->setFocus();
    // Focus can arrive late. If the keys were sent earlier, key() would aim at the window and the
    // step would move.
    ASSERT_TRUE(waitFor([&] { return field->hasFocus(); }));
    key(Qt::Key_Up);
    key(Qt::Key_Down);
    EXPECT_EQ(model().step(), Step::you);
    // The field keeps the focus and only its editability changes, so the next Down shows that the
    // decision rests on whether the field can take text. It moves from you to guardian, the next
    // row.
    field->setReadOnly(true);
    key(Qt::Key_Down);
    EXPECT_EQ(model().step(), Step::guardian) << "a field that cannot be edited takes no arrows";

    // Another window's arrows are its own.
    QWidget other;
    other.setWindowTitle("other");
    other.show();
    // Sent directly instead of through key(), which would redirect it to the set-up window because
    // that helper accepts no target outside it.
    QTest::keyClick(&other, Qt::Key_Up);
    EXPECT_EQ(model().step(), Step::guardian);
}

// Tests the decision function alone, without a window. It takes the key, the modifiers, whether a
// text field has a claim on the key, and the footer's state, and answers with a movement, a button
// or pass, meaning the key is left to others.
TEST_F(SetupWindowTest, KeyDecisions) {
    Layout::Footer footer;
    footer.next = footer.nextEnabled = footer.nextOnReturn = true;
    using K = Layout::Key;
    EXPECT_EQ(Layout::key(Qt::Key_Down, Qt::NoModifier, false, footer), K::down);
    // The keypad modifier must not count as a held modifier: Qt sets it for arrow keys on macOS,
    // so rejecting it would make the real arrows dead. Keypad Enter below is accepted for a like
    // reason.
    EXPECT_EQ(Layout::key(Qt::Key_Up, Qt::KeypadModifier, false, footer), K::up);
    EXPECT_EQ(Layout::key(Qt::Key_Up, Qt::NoModifier, true, footer), K::pass);
    EXPECT_EQ(Layout::key(Qt::Key_Left, Qt::NoModifier, false, footer), K::pass);
    EXPECT_EQ(Layout::key(Qt::Key_Return, Qt::NoModifier, false, footer), K::next);
    EXPECT_EQ(Layout::key(Qt::Key_Enter, Qt::KeypadModifier, false, footer), K::next);
    EXPECT_EQ(Layout::key(Qt::Key_Escape, Qt::NoModifier, false, footer), K::pass) << "no Done here";
    // Next is still shown and enabled at this point, so the pass that follows comes from this flag
    // alone.
    footer.nextOnReturn = false;
    EXPECT_EQ(Layout::key(Qt::Key_Return, Qt::NoModifier, false, footer), K::pass);
    footer.done = true;
    EXPECT_EQ(Layout::key(Qt::Key_Escape, Qt::NoModifier, false, footer), K::done);
    // Done is available here, yet Escape with Shift held is passed on, so modifiers rule out the
    // footer's keys as well as the arrows.
    EXPECT_EQ(Layout::key(Qt::Key_Escape, Qt::ShiftModifier, false, footer), K::pass);
}

// --- the reopen marker ---------------------------------------------------------------------------

TEST_F(SetupWindowTest, TheReopenMarkerHoldsOneStepAndIsTakenOnce) {
    // A home inside the test's own folder keeps the marker away from the real user's caches.
    const std::string home = (root / "home").string();
    const std::filesystem::path marker = home + "/Library/Caches/studio.ostrel.quindle/reopen-setup";
    SetupReopen::leave(Step::keyboard, home);
    EXPECT_EQ(root.read("home/Library/Caches/studio.ostrel.quindle/reopen-setup"), "keyboard");
    EXPECT_EQ(SetupReopen::take(home), Step::keyboard);
    EXPECT_FALSE(std::filesystem::exists(marker));
    // A second take finds no file and gives no step, so a marker cannot send a later start to the
    // same page again.
    EXPECT_EQ(SetupReopen::take(home), std::nullopt) << "used once";

    // HOME when no folder is named.
    setEnv("HOME", home);
    SetupReopen::leave(Step::fileVault);
    EXPECT_EQ(SetupReopen::marker(), marker.string());
    EXPECT_EQ(SetupReopen::take(), Step::fileVault);

    // 1 << 20 is 1,048,576 bytes, far longer than a step's name; it checks that an oversized
    // marker is refused and still removed.
    const std::string huge(1 << 20, 'k');
    // Near misses that must not match: a trailing newline, a capital letter, bytes that are not
    // UTF-8, an embedded NUL and nothing at all. The explicit length 9 (3 + 1 + 5) is needed,
    // since a plain string literal would stop at the NUL and leave just "key".
    for (const std::string& bytes : {std::string("keyboard\n"), std::string("Keyboard"), std::string("\xff\xfe\x80keyboard"),
                                    std::string("key\0board", 9), huge, std::string()}) {
        // Written anew in each round because take() deletes the marker even when it cannot use the
        // content. A bad marker left in place would be met again at the next start.
        root.write("home/Library/Caches/studio.ostrel.quindle/reopen-setup", bytes);
        EXPECT_EQ(SetupReopen::take(home), std::nullopt) << bytes.substr(0, 20);
        EXPECT_FALSE(std::filesystem::exists(marker)) << bytes.substr(0, 20);
    }
}

TEST_F(SetupWindowTest, TheShellTakesTheSameMarker) {
    setEnv("HOME", (root / "home").string());
    SetupReopen::leave(Step::keyboard);
    // No show() has run, so the window pointer is null here; taking the marker needs none. The
    // shell gets the step as its name, not as the enum value.
    AppSetup setup(model(), setupWindow.get());
    EXPECT_EQ(setup.takeReopen(), std::optional<std::string>("keyboard"));
    EXPECT_EQ(setup.takeReopen(), std::nullopt);
}

// --- whether the Mac is set up -------------------------------------------------------------------

TEST_F(SetupWindowTest, NotSetUpAsksTheDaemonsSnapshot) {
    const std::string path = (root / "daemon.sock").string();
    StandInDaemon daemon(path);
    // Left at its defaults: not stopping and with no guardian address. That is the one state which
    // means not set up; the two snapshots below differ from it in a single field each.
    Snapshot signedOut;
    Snapshot stopping;
    stopping.stopping = true;
    Snapshot handedOver;
    handedOver.guardianEmail = "sam@example.com";
    struct Case {
        const char* what;
        Reply reply;
        bool expected;
    };
    // Just the clear signed-out answer yields true. A refusal, broken JSON or JSON of another
    // shape yields false, so a doubtful answer never presents the Mac as one that still needs
    // setting up.
    const Case cases[] = {
        {"signed out", {true, signedOut.json()}, true},
        {"stopping", {true, stopping.json()}, false},
        {"handed over", {true, handedOver.json()}, false},
        {"no snapshot", {true, "{\"not\": \"a snapshot\"}"}, false},
        {"not JSON", {true, "\xff garbage"}, false},
        {"refused", {false, "Only tester can ask that."}, false},
    };
    for (const Case& c : cases) {
        daemon.answer([&](const StandInDaemon::Words&) { return c.reply; });
        EXPECT_EQ(SetupModel::askNotSetUp(DaemonConnection(path)), c.expected) << c.what;
    }
    EXPECT_EQ(daemon.requests().back(), StandInDaemon::Words{"snapshot"});
    EXPECT_FALSE(SetupModel::askNotSetUp(DaemonConnection((root / "nobody.sock").string()))) << "no daemon";

    // A daemon that does not answer holds the main thread no longer than the limit: the request
    // is held until after the call has given up.
    daemon.answer([&](const StandInDaemon::Words&) { return Reply{true, signedOut.json()}; });
    // Must come before the call. The answer held back would have been "signed out", which gives
    // true, so the false below can come only from giving up after the 0.3 limit.
    daemon.hold("snapshot");
    EXPECT_FALSE(SetupModel::askNotSetUp(DaemonConnection(path), 0.3));
    daemon.releaseAll();

    // The model asks the daemon at its socket when no answer is given in advance.
    socketPath = path;
    SetupModel::Options o = options();
    o.notSetUp = nullptr;
    SetupModel asking(o);
    EXPECT_TRUE(asking.notSetUp());
}

// --- the layout ----------------------------------------------------------------------------------

TEST_F(SetupWindowTest, ACopyOutsideApplicationsShowsTheInstallerOnlyOnWelcome) {
    // Set before show() so that the model starts as a copy run from outside Applications and opens
    // on welcome.
    bundlePath = (root / "Volumes/Quindle/quindle.app").string();
    show();
    EXPECT_EQ(model().step(), Step::welcome);
    EXPECT_EQ(view().content(), Layout::Content::installer);
    EXPECT_TRUE(shown(view().installer()));
    model().go(Step::install);
    EXPECT_EQ(view().content(), Layout::Content::classic);
    EXPECT_TRUE(shown(view().classic()));
    EXPECT_FALSE(shown(view().installer()));
}

// The wizard replaces the classic layout until setClassic(true). The switch itself starts the step
// task: loads goes from empty to a single welcome although the step did not change.
TEST_F(SetupWindowTest, AMacNotSetUpInApplicationsShowsTheWizard) {
    macNotSetUp = true;
    show();
    EXPECT_EQ(view().content(), Layout::Content::onboarding);
    EXPECT_TRUE(shown(view().wizard()));
    EXPECT_TRUE(loads.empty()) << "the step task runs only with the classic layout";
    model().setClassic(true);
    EXPECT_EQ(view().content(), Layout::Content::classic);
    EXPECT_EQ(loads, std::vector<Step>{Step::welcome});
}

TEST_F(SetupWindowTest, SidebarRowsReactOnlyOnceInstalled) {
    daemonInstalled = false;
    show();
    // Asks for the classic layout outright, since the sidebar under test belongs to it. The ASSERT
    // that follows stops the test if another content is still up.
    model().setClassic(true);
    ASSERT_EQ(view().content(), Layout::Content::classic);
    EXPECT_EQ(view().sidebar()->state().rows.size(), 11u);
    EXPECT_EQ(view().sidebar()->lock(), nullptr) << "nothing installed, no session";
    // Without an installed daemon the click is swallowed and welcome stays. The same click after
    // setInstalled(true) goes to accounts, so the installed state alone decides.
    QTest::mouseClick(view().sidebar()->rowButton(Step::accounts), Qt::LeftButton);
    EXPECT_EQ(model().step(), Step::welcome);
    model().go(Step::keyboard);
    view().backButton()->click();
    EXPECT_EQ(model().step(), Step::install) << "Back still moves";

    model().setInstalled(true);
    QTest::mouseClick(view().sidebar()->rowButton(Step::accounts), Qt::LeftButton);
    EXPECT_EQ(model().step(), Step::accounts);
    EXPECT_TRUE(view().sidebar()->row(Step::accounts)->titleLabel()->font().bold() ||
                view().sidebar()->row(Step::accounts)->titleLabel()->font().weight() == QFont::DemiBold)
        << "the selected row";
    EXPECT_EQ(view().sidebar()->findChild<QLabel*>("version")->text().toStdString(),
              "Version " + std::string(Version::current));
}

TEST_F(SetupWindowTest, TheLockUnlocksThroughTheAdministratorDialog) {
    // Ping opens the session; status, accounts and me answer the refresh that follows an unlock;
    // quit ends it.
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"status", R"({"ok":true,"installed":true})"},
             {"accounts", R"({"ok":true,"accounts":[]})"},
             {"me", R"({"ok":true})"},
             {"quit", R"({"ok":true})"}});
    show();
    LockState* lock = view().sidebar()->lock();
    ASSERT_NE(lock, nullptr);
    EXPECT_FALSE(lock->unlocked());
    EXPECT_EQ(lock->text().toStdString(), "Unlock to make changes");
    EXPECT_EQ(lock->toolTip().toStdString(),
              "Changes need the administrator password, which your Zorivode holds. You enter it once while this "
              "window is open.");
    model().setBusy(true);
    // The badge is fetched from the sidebar again after each change of the model instead of
    // reusing the earlier pointer, so the test does not depend on the same widget surviving an
    // update.
    EXPECT_FALSE(view().sidebar()->lock()->isEnabled());
    model().setBusy(false);
    // Taken before the click, so the wait below ends on a refresh caused by this unlock and not on
    // an earlier one.
    const int refreshes = model().refreshCount();
    QTest::mouseClick(view().sidebar()->lock(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return model().refreshCount() > refreshes; }));
    EXPECT_TRUE(model().connected());
    LockState* open = view().sidebar()->lock();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->unlocked());
    EXPECT_EQ(open->text().toStdString(), "Unlocked for changes");
    const auto ops = requestOps();
    EXPECT_EQ(std::count(ops.begin(), ops.end(), "status"), 1) << "refreshed once";
    // The unlocked badge does nothing.
    QTest::mouseClick(open, Qt::LeftButton);
    // Compared with the list copied before the click: an unlocked badge that still reacted would
    // add a request.
    EXPECT_EQ(requestOps().size(), ops.size());
}

TEST_F(SetupWindowTest, BannersShowTheNoticeAboveTheProblemAndCloseAlone) {
    show();
    EXPECT_FALSE(shown(view().banners()));
    model().setNotice("Saved.");
    model().setProblem("The worker stopped.");
    ASSERT_TRUE(shown(view().noticeBanner()));
    ASSERT_TRUE(shown(view().problemBanner()));
    EXPECT_LT(view().noticeBanner()->y(), view().problemBanner()->y());
    auto* close = view().noticeBanner()->findChild<QAbstractButton*>();
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_EQ(model().notice(), "");
    EXPECT_EQ(model().problem(), "The worker stopped.");
    // A dismissed banner is gone, not merely hidden: the accessor returns null, while the problem
    // banner stays where it was.
    EXPECT_EQ(view().noticeBanner(), nullptr);
    EXPECT_TRUE(shown(view().problemBanner()));
}

TEST_F(SetupWindowTest, TheFooterByStep) {
    daemonInstalled = false;
    show();
    model().setClassic(true);
    struct Row {
        Step step;
        bool back, next, done;
    };
    // Read as back, next, done. Welcome has none of them, summary trades Next for Done but keeps
    // Back, and maintenance stands alone with Done.
    const Row rows[] = {
        {Step::welcome, false, false, false}, {Step::install, true, true, false},
        {Step::keyboard, true, true, false},  {Step::chrome, true, true, false},
        {Step::summary, true, false, true},   {Step::maintenance, false, false, true},
    };
    for (const Row& r : rows) {
        model().go(r.step);
        EXPECT_EQ(shown(view().backButton()), r.back) << setupStepName(r.step);
        EXPECT_EQ(shown(view().nextButton()), r.next) << setupStepName(r.step);
        EXPECT_EQ(shown(view().doneButton()), r.done) << setupStepName(r.step);
    }
    model().go(Step::install);
    // Next is visible on install but disabled until the daemon is there. Keyboard has no such
    // condition, so its Next is enabled even though nothing is installed.
    EXPECT_FALSE(view().nextButton()->isEnabled()) << "not installed yet";
    model().go(Step::keyboard);
    EXPECT_TRUE(view().nextButton()->isEnabled());
    EXPECT_FALSE(shown(view().working()));
    // Being busy turns on the working line and disables both buttons at once, which keeps the
    // person on the page while work is running.
    model().setBusy(true);
    EXPECT_TRUE(shown(view().working()));
    EXPECT_EQ(view().working()->findChild<QLabel*>()->text().toStdString(), "Working...");
    EXPECT_FALSE(view().nextButton()->isEnabled());
    EXPECT_FALSE(view().backButton()->isEnabled());
    model().setBusy(false);
}

TEST_F(SetupWindowTest, ReturnPressesNextUnlessAFieldHasTheFocusAndEscapePressesDone) {
    QWidget* window = show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::patienceMs));
    model().go(Step::keyboard);
    key(Qt::Key_Return);
    EXPECT_EQ(model().step(), Step::you);
    model().go(Step::keyboard);
    // Sets the model's own flag without moving any real focus, so the check covers the path where
    // a page reports its field to the model. Return must then leave the step alone.
    model().setFieldFocused(true);
    key(Qt::Key_Return);
    EXPECT_EQ(model().step(), Step::keyboard);
    model().setFieldFocused(false);
    key(Qt::Key_Escape);
    EXPECT_EQ(install.handedOver, 0) << "no Done on this step";

    model().go(Step::maintenance);
    key(Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible()) << "Done closes the window";
    EXPECT_EQ(install.handedOver, 1);

    // The hooks hold a pointer to install, so the kept window sees this change without being made
    // again.
    install.wanted = false;
    show();
    view().doneButton()->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(install.handedOver, 1) << "the agent is not wanted";
}

TEST_F(SetupWindowTest, EveryStepChangeLoadsOnceAndTheDaemonIsWatched) {
    // Has to precede show(), which copies the value into the hooks.
    watchEvery = std::chrono::milliseconds(50);
    QWidget* window = show();
    EXPECT_EQ(loads, std::vector<Step>{Step::maintenance});
    model().go(Step::keyboard);
    model().next();
    key(Qt::Key_Up);
    model().go(Step::keyboard);  // the same step: no change
    // Traced: show gives maintenance, go gives keyboard, next gives you, Up gives keyboard again,
    // and the last go adds nothing. Four entries, so a repeated go to the current step must not
    // load.
    EXPECT_EQ(loads, (std::vector<Step>{Step::maintenance, Step::keyboard, Step::you, Step::keyboard}));
    ASSERT_TRUE(waitFor([&] { return watches >= 2; }, test::patienceMs));
    EXPECT_TRUE(view().watching());

    window->close();
    EXPECT_FALSE(view().watching());
    const int watched = watches;
    model().go(Step::you);
    // 200 ms is four watch periods of 50 ms, long enough for a timer still running to be noticed
    // in the count.
    QTest::qWait(200);
    EXPECT_EQ(watches, watched) << "no watch while closed";
    EXPECT_EQ(loads.size(), 4u) << "no load while closed";
}

TEST_F(SetupWindowTest, CardsAbovethePage) {
    show();
    EXPECT_EQ(view().secretCard(), nullptr);
    EXPECT_EQ(view().inPersonCard(), nullptr);
    SetupModel::Local local;
    // A pending password without a guardian address is what brings up the in-person card. Adding
    // the address below removes it while the password is still pending.
    local.passwordPending = true;
    model().setLocal(local);
    EXPECT_TRUE(shown(view().inPersonCard())) << "a Zorivode met in person";
    local.guardianEmail = "sam@example.com";
    model().setLocal(local);
    EXPECT_EQ(view().inPersonCard(), nullptr) << "one with an address gets it on their page";
    model().setLeftGuardian("old-keys");
    EXPECT_TRUE(shown(view().leftGuardianCard()));

    SetupSecrets secrets;
    secrets.show("Administrator password", "tulip seven", clock->now());
    model().setSecrets(secrets);
    ASSERT_TRUE(shown(view().secretCard()));
    EXPECT_LT(view().secretCard()->y(), view().leftGuardianCard()->y()) << "the secret on top";
    // The page and the cards have different parents, so their y() values do not compare directly.
    // The page's origin is mapped into an ancestor two levels above the secret card before the
    // comparison.
    EXPECT_LT(view().leftGuardianCard()->y(), view().page()->mapTo(view().secretCard()->parentWidget()->parentWidget(), QPoint()).y());
    EXPECT_EQ(view().secretCard()->valueLine()->text().toStdString(), "tulip seven");
}

// --- the secret card, the lock and the page title -----------------------------------------------

TEST_F(SetupWindowTest, TheSecretCardSaysTenMinutesAndOnlyItsValueCanBeSelected) {
    EXPECT_EQ(SecretCard::expiryNote(), "It disappears when you close Setup or change page, or after 10 minutes.");
    SecretCard card("FileVault recovery key", "ABCD-EFGH");
    EXPECT_EQ(card.labelLine()->text().toStdString(), "FileVault recovery key");
    EXPECT_EQ(card.onceLine()->text().toStdString(),
              "Shown only once. The person you trust writes it down now and keeps it out of your reach.");
    EXPECT_EQ(card.expiryLine()->text().toStdString(), SecretCard::expiryNote());
    // A single bit is tested here, so the value may allow other interactions too; the other labels
    // are compared with the empty set and may allow none.
    EXPECT_TRUE(card.valueLine()->textInteractionFlags() & Qt::TextSelectableByMouse);
    for (QLabel* label : {card.labelLine(), card.onceLine(), card.expiryLine()})
        EXPECT_EQ(label->textInteractionFlags(), Qt::NoTextInteraction) << label->text().toStdString();
    EXPECT_EQ(card.valueLine()->font().family(), ui::Look::mono(Brand::TextStyle::title3).family());
}

TEST_F(SetupWindowTest, TheClipboardIsEmptiedWhenTheSecretGoes) {
    personIsAdmin = true;
    show();
    // Expiry: the worker hands a password over; ten minutes on, it goes, and its copy with it.
    replies({{"ping", R"({"ok":true,"uid":0,"version":"1.0"})"},
             {"createGuardian", R"({"ok":true,"text":"Created.","password":"tulip seven"})"}});
    call("createGuardian");
    ASSERT_TRUE(shown(view().secretCard()));
    platform::Pasteboard::setString("tulip seven", platform::Pasteboard::Kind::concealed);
    // Each round moves the clock by 15 and runs the callbacks that were waiting. The bound of 60
    // rounds keeps a secret that never expires from hanging the test; the ASSERT after the loop
    // then reports it.
    for (int i = 0; i < 60 && model().secrets().card; ++i) {
        // Takes the waiting callbacks out and leaves an empty list before running them. A callback
        // may put a new sleep into sleeps, and adding to the vector being looped over would
        // invalidate the loop.
        auto due = std::exchange(sleeps, {});
        clock->advance(15);
        for (auto& d : due) d.second();
    }
    ASSERT_FALSE(model().secrets().card);
    EXPECT_EQ(platform::Pasteboard::string().value_or(""), "");
    EXPECT_EQ(view().secretCard(), nullptr);

    // A page change: only the secret's own copy goes.
    for (bool ownCopy : {true, false}) {
        SetupSecrets secrets;
        secrets.show("Administrator password", "maple four", clock->now());
        model().setSecrets(secrets);
        platform::Pasteboard::setString(ownCopy ? "maple four" : "a shopping list");
        model().go(Step::you);
        EXPECT_EQ(platform::Pasteboard::string().value_or(""), ownCopy ? "" : "a shopping list");
    }
    // Closing the window.
    SetupSecrets secrets;
    // Closing is the third way a secret ends, after expiry and a change of page, and it must clear
    // the copy as well.
    secrets.show("Administrator password", "birch nine", clock->now());
    model().setSecrets(secrets);
    platform::Pasteboard::setString("birch nine");
    setupWindow->window()->close();
    EXPECT_EQ(platform::Pasteboard::string().value_or(""), "");
}

TEST_F(SetupWindowTest, TheLockedBadgeLightensUnderThePointerTheUnlockedOneDoesNot) {
    const QPalette palette = Brand::palette(Brand::Appearance::dark);
    // The arguments are unlocked, hover and palette. A locked badge changes its fill under the
    // pointer because it can be clicked; an unlocked one looks the same either way.
    EXPECT_NE(LockState::look(false, true, palette).fill, LockState::look(false, false, palette).fill);
    EXPECT_EQ(LockState::look(true, true, palette), LockState::look(true, false, palette));
    EXPECT_EQ(LockState::look(false, false, palette).symbol, "lock.fill");
    EXPECT_EQ(LockState::look(true, false, palette).symbol, "lock.open.fill");

    for (bool unlocked : {false, true}) {
        LockState badge(unlocked);
        badge.show();
        const LockState::Look before = badge.currentLook();
        // Enter and leave are sent by hand, so the result does not hang on where a real pointer
        // happens to be.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&badge, &enter);
        EXPECT_TRUE(badge.hover());
        // Compares two truths: whether the fill changed and whether the badge is locked. For
        // unlocked = false the fill must change, for unlocked = true it must not.
        EXPECT_EQ(badge.currentLook().fill != before.fill, !unlocked) << unlocked;
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&badge, &leave);
        EXPECT_EQ(badge.currentLook(), before);
        EXPECT_EQ(badge.focusPolicy(), Qt::NoFocus);
    }
}

TEST_F(SetupWindowTest, ALongIntroWraps) {
    const std::string intro(40, 'w');
    std::string longIntro;
    // Twenty copies of a 71-character sentence make 1,420 characters, which cannot fit on one line
    // at the width of 400 set below.
    for (int i = 0; i < 20; ++i) longIntro += "Quindle keeps this Mac as you asked, and your Zorivode holds the keys. ";
    PageTitle title("Keyboard", longIntro);
    title.setFixedWidth(400);
    title.show();
    EXPECT_TRUE(title.introLabel()->wordWrap());
    // More than three line heights proves that the label really grew with its text; word wrap
    // alone could be switched on while the text is cut off.
    EXPECT_GT(title.introLabel()->height(), 3 * title.introLabel()->fontMetrics().height());
    EXPECT_EQ(title.introLabel()->text().toStdString(), longIntro);
}

// --- stills --------------------------------------------------------------------------------------

TEST_F(SetupWindowTest, TheSidebarStillInBothLockStates) {
    for (bool unlocked : {false, true}) {
        SetupSidebar sidebar({});
        sidebar.setState(sampleSetupSidebar(unlocked));
        ASSERT_NE(sidebar.lock(), nullptr);
        EXPECT_EQ(sidebar.lock()->unlocked(), unlocked);
        EXPECT_EQ(sidebar.state().rows.size(), 10u);
        for (const auto& r : sidebar.state().rows) {
            // The sample marks these three steps as done and selects maintenance, in both lock
            // states, so the lock must not affect the rows.
            const bool done = r.step == Step::keyboard || r.step == Step::you || r.step == Step::guardian;
            EXPECT_EQ(r.selected, r.step == Step::maintenance) << setupStepName(r.step);
            EXPECT_EQ(r.done, done) << setupStepName(r.step);
        }
        // Every caption is shown whole: on one line, or wrapped within the room beside its mark.
        sidebar.resize(SetupSidebar::width, 900);
        sidebar.show();
        for (const auto& r : sidebar.state().rows) {
            QLabel* caption = sidebar.row(r.step)->captionLabel();
            ASSERT_NE(caption, nullptr);
            // A wrapped caption needs no more than its own width, since its text breaks inside it.
            // An unwrapped one needs the full length of its text, which may exceed the label and
            // be cut. Either is then measured from the caption's left edge to the done mark, or to
            // the row's edge where there is no mark.
            const int needed = caption->wordWrap() ? caption->width() : caption->fontMetrics().horizontalAdvance(caption->text());
            EXPECT_LE(caption->x() + needed, sidebar.row(r.step)->doneMark() ? sidebar.row(r.step)->doneMark()->x()
                                                                            : sidebar.row(r.step)->width())
                << setupStepName(r.step);
        }
    }
}

/// Each step's page in the window, drawn into QUINDLE_SHOTS_DIR for a person to look at.
TEST_F(SetupWindowTest, DrawsEveryStepWhenAskedTo) {
    const char* folder = std::getenv("QUINDLE_SHOTS_DIR");
    // An empty value counts as unset; otherwise the file names would begin at the root folder.
    if (!folder || !*folder) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    // Kept because the loop changes the palette of the whole application, which later tests in
    // this process share; it is put back at the end.
    const QPalette before = QApplication::palette();
    ui::Look::install();
    // The wizard on its rehearsal backend, as the window hosts it.
    SetupModel::Options o = options();
    // Gives the window a wizard that runs on the rehearsal backend, so drawing the onboarding page
    // involves no real set-up work.
    o.makeOnboarding = [](const std::string&, SetupModel&) -> std::unique_ptr<SetupOnboarding> {
        return std::make_unique<SetupWizard>(std::make_unique<RehearsalOnboarding>());
    };
    SetupModel::Options away = options();
    away.bundlePath = (root / "Volumes/Quindle/quindle.app").string();
    for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light}) {
        QApplication::setPalette(Brand::palette(appearance));
        const std::string word = Renderer::word(appearance);
        // Models of each appearance's own: the light pictures show the moment the dark ones do.
        SetupModel drawn(o);
        SetupModel installer(away);
        // Without this, show() would keep the window of the previous model and ignore the new
        // hooks, and the pictures would show the wrong model.
        setupWindow.reset();
        show(&drawn);
        for (Step step : allSetupSteps) {
            drawn.go(step);
            // Each banner under the page whose work it reports.
            if (step == Step::guardianAccount) {
                // Filled in after go(), because a change of page clears the secret; set earlier,
                // the card would be missing from the picture.
                SetupSecrets secrets;
                secrets.show("Administrator password", "tulip seven harbour", clock->now());
                drawn.setSecrets(secrets);
                drawn.setNotice("The Zorivode account is made.");
            }
            if (step == Step::chrome) drawn.setProblem("Chrome didn't answer.");
            // Lets pending layout and paint work finish, so the capture shows the step just
            // chosen.
            QApplication::processEvents();
            const std::string name = std::string(folder) + "/setup-" + std::string(setupStepName(step)) + "-" + word + ".png";
            EXPECT_TRUE(Renderer::capture({{setupWindow->window(), name}})) << name;
        }
        setupWindow.reset();
        show(&installer);
        QApplication::processEvents();
        const std::string name = std::string(folder) + "/setup-installer-" + word + ".png";
        EXPECT_TRUE(Renderer::capture({{setupWindow->window(), name}})) << name;
        // Both models are local to this round and end with it, so the window that follows one of
        // them has to go first.
        setupWindow.reset();
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace quindle::test
