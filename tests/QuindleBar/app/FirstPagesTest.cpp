// The set-up window's Welcome, Install, Keyboard and You pages, offscreen: what each decides
// (texts, which card, enabled states, the words sent to the scripted worker) and how they follow
// the model. With QUINDLE_SHOTS_DIR set, their states are also drawn there, dark and light.

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include "LaunchFakes.h"
#include "Patience.h"
#include "SetupViewTesting.h"
#include "app/Renderer.h"
#include "app/SetupWindow.h"
#include "base/Version.h"
#include "setup/FirstPages.h"
#include "setup/PageTitle.h"
#include "setup/SetupView.h"
#include "ui/Look.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Status = InstallPage::Status;

// A test either builds a page directly on model(), to check what that page decides, or opens the
// real window with window() and picks up the current page with page<>(). The window keeps a
// pointer to its model, so a test with a model of its own must reset setupWindow before that model
// ends.
class FirstPagesTest : public SetupViewFixture {
protected:
    /// The set-up window of the test, gone before the models it follows.
    std::unique_ptr<SetupWindow> setupWindow;

    FirstPagesTest() {
        // These are set in the constructor, so they hold before a test body first calls model() or
        // options().
        setEnv("HOME", (root / "home").string());
        daemonInstalled = true;
        // An administrator's session outlives its changes, so the page's refreshes ask the worker.
        personIsAdmin = true;
    }
    // As the first member declared here, setupWindow would be destroyed last of them, after
    // install, whose raw pointer window() hands to it. Resetting it in the body lets it go while
    // install, log and the base class are still whole.
    ~FirstPagesTest() override { setupWindow.reset(); }

    // One file under the test's root is enough for the pages to count the payload as present.
    // Nothing takes it away again within a test, so cases without a payload must run first.
    void withPayload() { root.write("Applications/quindle.app/Contents/Resources/payload/quindled", "daemon"); }
    static std::string text(const QLabel* label) { return label ? label->text().toStdString() : "<none>"; }
    // Asks whether the widget would show if its window did, so the answer doesn't depend on the
    // window being on screen. A null widget counts as not shown.
    static bool shown(const QWidget* w) { return w && w->isVisibleTo(w->window()); }
    /// Waits until the model has refreshed `times` times in all.
    bool refreshed(int times) { return waitFor([&] { return model().refreshCount() >= times && !model().busy(); }); }
    /// Shows the window on the model; the view's own tasks stay quiet.
    QWidget* window(SetupModel& m) {
        SetupWindow::Hooks hooks;
        hooks.model = &m;
        hooks.install = install.get();
        // With both hooks empty, opening the window sends nothing and starts no wait of its own.
        // The tests rely on this when they compare whole lists of requests and exact numbers of
        // sleeps.
        hooks.view.load = [](SetupModel&) {};
        hooks.view.watchDaemon = [](SetupModel&) {};
        // An existing window is kept and only shown again, and then the hooks just built, with
        // their model, are dropped. To show another model, reset setupWindow first.
        if (!setupWindow || !setupWindow->window()) setupWindow = std::make_unique<SetupWindow>(std::move(hooks));
        setupWindow->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(setupWindow->window(), test::patienceMs));
        return setupWindow->window();
    }
    template <class Page>
    Page* page() {
        // Null when the current step's page is of another type. Ask again after each change of
        // step, because a pointer from before may no longer be the page that shows.
        return dynamic_cast<Page*>(setupWindow->view()->page());
    }

    // Declared before install, which is built from it, so it also outlives it.
    LaunchLog log;
    std::shared_ptr<FakeInstall> install = std::make_shared<FakeInstall>(log);
};

// --- Welcome ----------------------------------------------------------------------------------

TEST_F(FirstPagesTest, WelcomeListsTheStepsAndBeginsOnlyWithAPayload) {
    EXPECT_EQ(WelcomePage::steps(),
              "1. Install Quindle. macOS asks for your password once.\n"
              "2. Turn on keyboard access, so Quindle can tell you from software.\n"
              "3. Confirm your name and email address with a code.\n"
              "4. Choose your Zorivode: a person, or Quindle itself.\n"
              "5. Set up the Zorivode's account, other accounts, FileVault and your browsers.\n"
              "\n"
              "You can come back to any step later.");
    // False comes first because withPayload() can't be undone. Each pass builds a new page, which
    // finds the payload as it stands then.
    for (bool payload : {false, true}) {
        if (payload) withPayload();
        WelcomePage page(model());
        EXPECT_EQ(page.findChild<PageTitle*>()->titleLabel()->text().toStdString(), "Hand the keys to a Zorivode");
        EXPECT_EQ(text(page.stepsLabel()), WelcomePage::steps());
        // The card isn't merely hidden when the payload is there: it doesn't exist, and its
        // accessor returns null.
        EXPECT_EQ(page.missingCard() != nullptr, !payload);
        if (!payload) {
            EXPECT_EQ(text(page.missingCard()->findChildren<QLabel*>().back()),
                      "This copy of Quindle is missing its installer files. Download Quindle again and open the new "
                      "copy.");
        }
        EXPECT_EQ(page.beginButton()->isEnabled(), payload);
    }

    withPayload();
    WelcomePage page(model());
    // Starting from Welcome makes the later install step a real move, and setting both messages
    // beforehand lets the empty texts after the click prove that Begin clears them.
    model().go(Step::welcome);
    model().setNotice("Installed.");
    model().setProblem("Chrome didn't answer.");
    page.beginButton()->click();
    EXPECT_EQ(model().step(), Step::install);
    EXPECT_EQ(model().notice(), "");
    EXPECT_EQ(model().problem(), "");
}

// --- Install ----------------------------------------------------------------------------------

TEST_F(FirstPagesTest, InstallFollowsTheInstallationsCases) {
    // The running version stands for "this version" in the table, so the rows needn't change with
    // a release. The row for another version needs it to differ from 0.9.58; if they were equal,
    // its facts would be those of the running row.
    const std::string v(Version::current);
    struct Case {
        const char* name;
        InstallPage::Facts facts;
        std::string title, value, detail, button;
        bool enabled;
        Status status;
    };
    // The facts go by position: installed, installed version, daemon running, busy, payload
    // present, this copy's version. A status of starting or running needs the installed version to
    // equal this copy's, so 0.9.58 and an empty version give none even while running. Being busy
    // turns off the button but leaves the status alone, and so does a missing payload.
    const Case cases[] = {
        {"nothing installed", {false, "", false, false, true, v}, "Install Quindle", "nothing yet", "", "Install now",
         true, Status::installFirst},
        {"another version", {true, "0.9.58", true, false, true, v}, "Update Quindle", "0.9.58", "running",
         "Update now", true, Status::none},
        {"this version, starting", {true, v, false, false, true, v}, "Update Quindle", v, "not running", "Update now",
         true, Status::starting},
        {"this version, running", {true, v, true, false, true, v}, "Update Quindle", v, "running", "Update now", true,
         Status::running},
        {"no version", {true, "", true, false, true, v}, "Update Quindle", "unknown", "running", "Update now", true,
         Status::none},
        {"busy", {true, v, true, true, true, v}, "Update Quindle", v, "running", "Update now", false, Status::running},
        {"no payload", {false, "", false, false, false, v}, "Install Quindle", "nothing yet", "", "Install now", false,
         Status::installFirst},
    };
    for (const auto& c : cases) {
        // The decision is a static function of the facts, so the whole table is checked without
        // building a widget.
        const auto s = InstallPage::shown(c.facts);
        EXPECT_EQ(s.title, c.title) << c.name;
        EXPECT_EQ(s.thisApp, v) << c.name;
        EXPECT_EQ(s.installedValue, c.value) << c.name;
        EXPECT_EQ(s.installedDetail, c.detail) << c.name;
        EXPECT_EQ(s.button, c.button) << c.name;
        EXPECT_EQ(s.buttonEnabled, c.enabled) << c.name;
        EXPECT_EQ(s.status, c.status) << c.name;
    }
    // Without an installed version the sentence drops the number rather than showing a gap or
    // "unknown", which only the value field uses. Fixed versions here let the expected sentences
    // be written out in full.
    EXPECT_EQ(InstallPage::shown({true, "", true, false, true, "0.9.59"}).intro,
              "Quindle is on your Mac. This updates it to 0.9.59. Your rules and Zorivode stay the same.");
    EXPECT_EQ(InstallPage::shown({true, "0.9.58", true, false, true, "0.9.59"}).intro,
              "Quindle 0.9.58 is on your Mac. This updates it to 0.9.59. Your rules and Zorivode stay the same.");
    EXPECT_EQ(InstallPage::shown({false, "", false, false, true, v}).intro,
              "Quindle runs in the background, even after a restart. Installing takes a minute, and macOS asks for an "
              "administrator password once.");
    EXPECT_EQ(InstallPage::statusText(Status::installFirst), "Install Quindle to continue.");
    EXPECT_EQ(InstallPage::statusText(Status::starting), "Installed. Quindle is still starting.");
    EXPECT_EQ(InstallPage::statusText(Status::running), "Installed and running.");

    // The page follows the model as it changes.
    withPayload();
    model().setInstalled(false);
    InstallPage page(model());
    EXPECT_EQ(text(page.titleLabel()), "Install Quindle");
    EXPECT_EQ(text(page.installedValueLabel()), "nothing yet");
    EXPECT_TRUE(page.button()->isEnabled());
    // Only the installed flag changes here and no version has been given, so the value turns from
    // "nothing yet" to "unknown". The status is then none, and for none the page has no status
    // line at all, hence the null below.
    model().setInstalled(true);
    EXPECT_EQ(text(page.titleLabel()), "Update Quindle");
    EXPECT_EQ(text(page.installedValueLabel()), "unknown");
    EXPECT_EQ(page.button()->text().toStdString(), "Update now");
    EXPECT_EQ(page.statusLine(), nullptr);
    SetupModel::Local local;
    local.version = v;
    local.running = true;
    // Version and running arrive together and match this copy, which moves the status from none to
    // running and brings the line into being on the page already built.
    model().setLocal(local);
    ASSERT_NE(page.statusLine(), nullptr);
    EXPECT_NE(page.statusLine()->findChild<QLabel*>(QString(), Qt::FindChildrenRecursively), nullptr);
    model().setBusy(true);
    EXPECT_FALSE(page.button()->isEnabled());
}

// --- Keyboard ---------------------------------------------------------------------------------

TEST_F(FirstPagesTest, KeyboardShowsTheFirstCardThatApplies) {
    using Card = KeyboardPage::Card;
    // The first argument is whether Quindle is relaunching, the second whether the grant is there.
    // Relaunching wins over both values of the grant, then the grant decides, and asking is what
    // remains.
    EXPECT_EQ(KeyboardPage::card(true, false), Card::restarting) << "restarting even without the grant here";
    EXPECT_EQ(KeyboardPage::card(true, true), Card::restarting);
    EXPECT_EQ(KeyboardPage::card(false, true), Card::granted);
    EXPECT_EQ(KeyboardPage::card(false, false), Card::ask);
    EXPECT_EQ(KeyboardPage::caption(Card::restarting), "Quindle restarts for a second, then this window comes back.");
    EXPECT_EQ(KeyboardPage::caption(Card::granted), "Quindle now counts both the keyboard and the mouse. Press Next.");

    model().setKeyboardGranted(false);
    // Relaunching without the grant is the pair where the order matters: looking at the grant
    // first would give the ask card.
    model().setRelaunching(true);
    KeyboardPage restarting(model());
    EXPECT_EQ(restarting.shownCard(), Card::restarting);
    auto labels = restarting.cardWidget()->findChildren<QLabel*>();
    EXPECT_EQ(text(labels.back()), "Quindle restarts for a second, then this window comes back.");
}

TEST_F(FirstPagesTest, TheAskCardWatchesWhileItShowsAndAllowTurnsItToGranted) {
    // The model's keyboardGrant reads this variable by reference, so the test can change the
    // answer at any moment. The model learns of it only when it next asks.
    bool grant = false;
    auto o = options();
    o.keyboardGrant = [&] { return grant; };
    o.askForKeyboard = [] {};
    SetupModel m(o);
    // The window shows this model, so it goes before the model does.
    const auto forget = qScopeGuard([this] { setupWindow.reset(); });
    window(m);
    m.go(Step::keyboard);
    auto* keyboard = page<KeyboardPage>();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->shownCard(), KeyboardPage::Card::ask);
    EXPECT_TRUE(keyboard->watching()) << "the watch starts when the card shows";
    // The watch makes a check and then sleeps for keyboardCheckPause, and the sleep lasts until
    // the test lets it pass. One pending sleep therefore means that the first check is done and
    // the watch is waiting.
    ASSERT_TRUE(waitFor([&] { return sleepsOf(SetupModel::keyboardCheckPause) == 1; }, test::patienceMs));
    EXPECT_EQ(checks->freshChecks, 1);

    m.go(Step::you);
    // The sleep began before the step changed. Letting it pass gives a watch that was still alive
    // the chance to check a second time and sleep again; the short wait leaves room for that, so 1
    // check and 0 sleeps show that it ended.
    ASSERT_TRUE(passSleepOf(SetupModel::keyboardCheckPause));
    QTest::qWait(100);
    EXPECT_EQ(checks->freshChecks, 1) << "leaving the step stopped the watch";
    EXPECT_EQ(sleepsOf(SetupModel::keyboardCheckPause), 0u);

    m.go(Step::keyboard);
    keyboard = page<KeyboardPage>();
    ASSERT_TRUE(waitFor([&] { return sleepsOf(SetupModel::keyboardCheckPause) == 1; }, test::patienceMs));
    // The grant changes while the watch is asleep, and that sleep isn't passed. The granted card
    // checked right after the click can therefore only come from Allow itself asking again.
    grant = true;
    auto* allow = keyboard->cardWidget()->findChild<QPushButton*>("allowKeyboard");
    ASSERT_NE(allow, nullptr);
    allow->click();
    EXPECT_EQ(keyboard->shownCard(), KeyboardPage::Card::granted);
    EXPECT_FALSE(keyboard->watching()) << "the ask card went, and its watch with it";
    EXPECT_EQ(text(keyboard->cardWidget()->findChildren<QLabel*>().back()),
              "Quindle now counts both the keyboard and the mouse. Press Next.");

    // Both are needed: setKeyboardGranted(false) brings the ask card back, and the false answer
    // keeps a later check from turning it to granted again. The card is a new one, so its button
    // is looked up afresh.
    grant = false;
    m.setKeyboardGranted(false);
    auto* open = page<KeyboardPage>()->cardWidget()->findChild<QPushButton*>("openInputMonitoring");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(checks->inputMonitoringOpened, 1);
}

TEST_F(FirstPagesTest, TheAskCardsWatchEndsWithItsWindowAndComesBackWithIt) {
    auto o = options();
    o.keyboardGrant = [] { return false; };
    o.askForKeyboard = [] {};
    SetupModel m(o);
    // The window shows this model, so it goes before the model does.
    const auto forget = qScopeGuard([this] { setupWindow.reset(); });
    QWidget* shown = window(m);
    m.go(Step::keyboard);
    auto* keyboard = page<KeyboardPage>();
    ASSERT_NE(keyboard, nullptr);
    ASSERT_TRUE(waitFor([&] { return sleepsOf(SetupModel::keyboardCheckPause) == 1; }, test::patienceMs));
    EXPECT_EQ(checks->freshChecks, 1);

    // Closing keeps the window and its page, only off screen: no copy is started from there.
    shown->close();
    // The same pointer shows that closing neither destroyed nor rebuilt the page, so the watch
    // must end because the page left the screen, not because it was deleted.
    EXPECT_EQ(page<KeyboardPage>(), keyboard);
    EXPECT_FALSE(keyboard->watching());
    // The wait left over from before the closing is released now; a watch still running would make
    // the count 2.
    ASSERT_TRUE(passSleepOf(SetupModel::keyboardCheckPause));
    QTest::qWait(100);
    EXPECT_EQ(checks->freshChecks, 1);
    EXPECT_EQ(sleepsOf(SetupModel::keyboardCheckPause), 0u);

    // The window still exists, so this call only shows it again, with the same model.
    window(m);
    m.go(Step::keyboard);
    keyboard = page<KeyboardPage>();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_TRUE(keyboard->watching()) << "on screen again, the card watches again";
    // The count runs over the whole test: one check before the closing and one after the reopening
    // make 2.
    ASSERT_TRUE(waitFor([&] { return checks->freshChecks == 2; }, test::patienceMs));
}

// --- You --------------------------------------------------------------------------------------

TEST_F(FirstPagesTest, YouDecidesFromTheMeReplyAndIgnoresValuesOfTheWrongType) {
    EXPECT_EQ(YouPage::intro(),
              "Your email address links your Macs to you, and it's where your Zorivode reaches you. Quindle sends a "
              "six-digit code to confirm it. There's no password: you sign in to quindle.ostrel.studio with an "
              "emailed link.");
    EXPECT_EQ(YouPage::otherMacsLine(1), "You already have one Mac with quindle:");
    EXPECT_EQ(YouPage::otherMacsLine(3), "You already have 3 Macs with quindle:");
    // A true first argument blocks sending whatever the texts are; otherwise both name and address
    // must be filled.
    EXPECT_FALSE(YouPage::canSend(false, "", "ann@example.com"));
    EXPECT_FALSE(YouPage::canSend(false, "Ann", ""));
    EXPECT_FALSE(YouPage::canSend(true, "Ann", "ann@example.com"));
    EXPECT_TRUE(YouPage::canSend(false, "Ann", "ann@example.com"));
    // Six characters is the least, not the exact length: 12345 is refused, while 123456 and
    // 1234567 both pass.
    EXPECT_FALSE(YouPage::canConfirm(false, "12345"));
    EXPECT_TRUE(YouPage::canConfirm(false, "123456"));
    EXPECT_TRUE(YouPage::canConfirm(false, "1234567"));
    EXPECT_FALSE(YouPage::canConfirm(true, "123456"));
    // Five letters take ten bytes in UTF-8, so a count of bytes would pass the limit of six and
    // wrongly allow this.
    EXPECT_FALSE(YouPage::canConfirm(false, "ééééé")) << "characters, not bytes";

    SetupModel::Local local;
    local.memberEmail = "old@example.com";
    local.memberStatus = "verified";
    model().setLocal(local);
    model().setMe(Json::parse(R"({"ok":true,"memberEmail":5,"memberStatus":true,"fullName":[],"otherMacs":"x"})"));
    EXPECT_TRUE(YouPage::verified(model())) << "the daemon's status stands in";
    EXPECT_EQ(YouPage::address(model()), "old@example.com");
    EXPECT_EQ(YouPage::codeSentTo(model()), std::nullopt);
    EXPECT_TRUE(YouPage::otherMacs(model()).empty());
    EXPECT_EQ(YouPage::confirmedText(model()), "old@example.com is confirmed as you.");
    // One entry that isn't text drops the whole list, so "Studio" isn't shown alone.
    model().setMe(Json::parse(R"({"ok":true,"memberStatus":"unverified","otherMacs":["Studio",1]})"));
    EXPECT_FALSE(YouPage::verified(model())) << "the reply's text wins";
    EXPECT_TRUE(YouPage::otherMacs(model()).empty());
    model().setMe(Json::parse(R"({"ok":true,"memberEmail":""})"));
    EXPECT_EQ(YouPage::codeSentTo(model()), std::nullopt) << "an empty address brings no code card";

    YouPage page(model());
    page.show();
    model().setMe(Json::parse(R"({"ok":true,"memberEmail":5,"fullName":7})"));
    model().setRefreshCount(model().refreshCount() + 1);
    EXPECT_EQ(page.nameField()->text(), "");
    EXPECT_EQ(page.emailField()->text(), "");
    EXPECT_FALSE(shown(page.codeCard()));
}

TEST_F(FirstPagesTest, YouSendsTheTypedTextsThenConfirmsTheCode) {
    SetupModel::Local local;
    // The me replies below carry no fullName, so this is the name that the confirmed card shows at
    // the end.
    local.fullName = "Ann Lee";
    model().setLocal(local);
    window(model());
    model().go(Step::you);
    auto* you = page<YouPage>();
    ASSERT_NE(you, nullptr);
    EXPECT_FALSE(shown(you->codeCard()));
    EXPECT_FALSE(you->resendButton()->isVisible());
    EXPECT_EQ(text(you->continueLabel()), "Confirm your address to continue.");

    // Nothing goes while a field is empty, neither by the button nor by Return.
    you->nameField()->setText("Ann Lee");
    // Each field is left empty in turn, since either one must be enough to stop the sending.
    EXPECT_FALSE(you->sendButton()->isEnabled());
    QTest::keyClick(you->emailField(), Qt::Key_Return);
    you->nameField()->clear();
    you->emailField()->setText("ann@example.com");
    EXPECT_FALSE(you->sendButton()->isEnabled());
    QTest::keyClick(you->emailField(), Qt::Key_Return);
    // Lets the event loop run, so a request wrongly set off by Return would have reached the list
    // before it is checked.
    QTest::qWait(50);
    EXPECT_TRUE(requests().empty());

    replies({{"nameMember", R"({"ok":true,"text":"A code is on its way to ann@example.com."})"},
             {"status", R"({"ok":true})"},
             {"accounts", R"({"ok":true,"accounts":[]})"},
             {"me", R"({"ok":true,"memberEmail":"ann@example.com","memberStatus":"unverified"})"}});
    // The outer spaces are there to prove that the name goes to the worker untrimmed.
    you->nameField()->setText(" Ann Lee ");
    ASSERT_TRUE(you->sendButton()->isEnabled());
    you->sendButton()->click();
    ASSERT_TRUE(refreshed(1));
    // The ping comes first, as no session is open yet; nameMember does the work, and status,
    // accounts and me are the refresh that follows. Later requests reuse the session, so verify
    // becomes the sixth without another ping.
    EXPECT_EQ(requestOps(), (std::vector<std::string>{"ping", "nameMember", "status", "accounts", "me"}));
    EXPECT_EQ(requests()[1], Json::parse(R"({"op":"nameMember","email":"ann@example.com","name":" Ann Lee "})"))
        << "as typed";
    EXPECT_EQ(model().notice(), "A code is on its way to ann@example.com.");
    EXPECT_TRUE(shown(you->codeCard()));
    EXPECT_TRUE(shown(you->resendButton()));
    EXPECT_EQ(you->resendButton()->text().toStdString(), "Send a new code to ann@example.com");

    you->codeField()->setText("12345");
    EXPECT_FALSE(you->confirmButton()->isEnabled());
    QTest::keyClick(you->codeField(), Qt::Key_Return);
    QTest::qWait(50);
    EXPECT_EQ(requests().size(), 5u) << "Return under six characters does nothing";

    // A refused code changes nothing but the problem, and stays to be corrected.
    replies({{"verify", R"({"ok":false,"text":"That code isn't right."})"}});
    you->codeField()->setText("1234567");
    ASSERT_TRUE(you->confirmButton()->isEnabled());
    you->confirmButton()->click();
    // A refusal brings no refresh, so refreshed() can't be the wait here. The sixth request and an
    // idle model mark the end instead.
    ASSERT_TRUE(waitFor([&] { return requests().size() == 6u && !model().busy(); }));
    EXPECT_EQ(requests()[5], Json::parse(R"({"op":"verify","code":"1234567"})"));
    EXPECT_EQ(model().problem(), "That code isn't right.");
    EXPECT_EQ(model().refreshCount(), 1);
    EXPECT_EQ(you->codeField()->text(), "1234567");

    replies({{"verify", R"({"ok":true,"text":"Confirmed: this Mac is yours."})"},
             {"status", R"({"ok":true})"},
             {"accounts", R"({"ok":true,"accounts":[]})"},
             {"me", R"({"ok":true,"memberEmail":"ann@example.com","memberStatus":"verified"})"}});
    // The refused code is still in the field, so Return sends it again and this time the scripted
    // worker accepts it. It also shows that Return works like the button once the code is long
    // enough.
    QTest::keyClick(you->codeField(), Qt::Key_Return);
    ASSERT_TRUE(refreshed(2));
    EXPECT_TRUE(shown(you->confirmedCard()));
    EXPECT_FALSE(shown(you->formCard()));
    EXPECT_FALSE(shown(you->codeCard()));
    EXPECT_FALSE(shown(you->continueLabel()));
    EXPECT_EQ(text(you->confirmedLabel()), "ann@example.com is confirmed as you, Ann Lee.");
    // The reply has no otherMacs, which reads as a first Mac. The line appears only while a
    // session is open.
    EXPECT_EQ(text(you->belowLabel()), "This is your first Mac with Quindle.") << "the session is open";
    EXPECT_TRUE(model().canProceed());
    EXPECT_TRUE(setupWindow->view()->nextButton()->isEnabled());

    replies({{"status", R"({"ok":true})"},
             {"accounts", R"({"ok":true,"accounts":[]})"},
             {"me", R"({"ok":true,"memberEmail":"ann@example.com","memberStatus":"verified",)"
                    R"("otherMacs":["Studio","Laptop","Mini"]})"}});
    model().refresh(false);
    ASSERT_TRUE(refreshed(3));
    EXPECT_EQ(text(you->belowLabel()), "You already have 3 Macs with quindle:");
    // Each Mac in the list gets one widget named "otherMac", so three names give three.
    EXPECT_EQ(you->findChildren<QWidget*>("otherMac").size(), 3);

    // Without a session the card offers the change instead.
    model().endSession();
    // The last reply, with its three Macs, is still the model's, yet the list goes: losing the
    // connection alone switches the card to the offer to change.
    ASSERT_TRUE(waitFor([&] { return !model().connected(); }));
    EXPECT_EQ(text(you->belowLabel()),
              "Changing it needs the administrator password, which your Zorivode holds after setup.");
    EXPECT_TRUE(shown(you->changeButton()));
    EXPECT_TRUE(you->findChildren<QWidget*>("otherMac").empty());
}

TEST_F(FirstPagesTest, YouFillsOnlyEmptyFieldsAndLendsReturnWhileAFieldHasTheFocus) {
    model().setMe(Json::parse(R"({"ok":true,"fullName":"Ann Lee"})"));
    window(model());
    model().go(Step::you);
    auto* you = page<YouPage>();
    EXPECT_EQ(you->nameField()->text(), "Ann Lee") << "prefilled from the last reply";
    EXPECT_EQ(you->emailField()->text(), "");

    // This differs from the name in the reply, so an overwrite would show.
    you->nameField()->setText("Annie");
    model().setMe(Json::parse(R"({"ok":true,"fullName":"Ann Lee","memberEmail":"ann@example.com"})"));
    EXPECT_EQ(you->emailField()->text(), "") << "only when a refresh is counted";
    // The same reply is now used, field by field: the empty address is filled while the typed name
    // stays.
    model().setRefreshCount(model().refreshCount() + 1);
    EXPECT_EQ(you->nameField()->text(), "Annie") << "a typed name is never overwritten";
    EXPECT_EQ(you->emailField()->text(), "ann@example.com");

    // Qt gives a widget the keyboard focus only in an active window, so without this the waits
    // below would run out.
    setupWindow->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(setupWindow->window(), test::patienceMs));
    for (QLineEdit* field : {you->nameField(), you->emailField()}) {
        field->setFocus();
        ASSERT_TRUE(waitFor([&] { return model().fieldFocused(); }, test::patienceMs));
        // The button isn't a text field, so moving the focus there must clear the flag before the
        // next field sets it again.
        you->sendButton()->setFocus();
        ASSERT_TRUE(waitFor([&] { return !model().fieldFocused(); }, test::patienceMs));
    }
    you->emailField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return model().fieldFocused(); }, test::patienceMs));
    model().go(Step::keyboard);
    // Checked without waiting: the flag must be down by the time go() returns, though the field
    // never gave up its focus by itself.
    EXPECT_FALSE(model().fieldFocused()) << "leaving the page clears it";
}

// --- drawing ----------------------------------------------------------------------------------

/// The pages' states in the window, drawn into QUINDLE_SHOTS_DIR for a person to look at.
TEST_F(FirstPagesTest, DrawsThePagesStatesWhenAskedTo) {
    const char* folder = std::getenv("QUINDLE_SHOTS_DIR");
    // An empty value counts as unset, as it would otherwise put the pictures at the root of the
    // disk.
    if (!folder || !*folder) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    // The palette belongs to the whole application, so it is kept here and put back at the end for
    // the tests that run later in the same process.
    const QPalette before = QApplication::palette();
    ui::Look::install();
    withPayload();
    auto o = options();
    bool grant = false;
    o.keyboardGrant = [&] { return grant; };
    // Each appearance on a model of its own: the light pictures show the moment the dark ones do.
    std::unique_ptr<SetupModel> model;
    struct State {
        const char* name;
        Step step;
        std::function<void(SetupModel&)> set;
        const char* notice = nullptr;  ///< the worker's words the moment ends with
    };
    const std::string v(Version::current);
    // The states run in this order on one model, and each leaves its settings behind. Granted must
    // come before restarting: relaunching wins over the grant and isn't reset, so the other way
    // round both pictures would show the restarting card. An empty Local in install-none likewise
    // wipes the version left by install-running.
    const State states[] = {
        {"welcome", Step::welcome, [&](SetupModel& m) { m.setClassic(true); }},
        {"install-running", Step::install,
         [&](SetupModel& m) {
             SetupModel::Local local;
             local.version = v;
             local.running = true;
             m.setLocal(local);
         }},
        {"install-none", Step::install, [&](SetupModel& m) { m.setLocal(SetupModel::Local{}); }},
        {"keyboard-granted", Step::keyboard, [&](SetupModel& m) { m.setKeyboardGranted(true); }},
        {"keyboard-restarting", Step::keyboard, [&](SetupModel& m) { m.setRelaunching(true); }},
        // The code just sent, its first digits typed: the worker's words after "Send me a code".
        {"you-code", Step::you,
         [&](SetupModel& m) { m.setMe(Json::parse(R"({"ok":true,"fullName":"Ann Lee","memberEmail":"ann@example.com"})")); },
         "A code is on its way to ann@example.com."},
        {"you-confirmed", Step::you,
         [&](SetupModel& m) {
             SetupModel::Local local;
             local.fullName = "Ann Lee";
             m.setLocal(local);
             m.setMe(Json::parse(R"({"ok":true,"memberEmail":"ann@example.com","memberStatus":"verified"})"));
         },
         "Confirmed: this Mac is yours."},
    };
    for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light}) {
        QApplication::setPalette(Brand::palette(appearance));
        // The old window must be gone before the next line destroys the model it follows.
        setupWindow.reset();
        model = std::make_unique<SetupModel>(o);
        SetupModel& m = *model;
        window(m);
        for (const auto& s : states) {
            // A detour through another step makes the go() below a real change even when two
            // states in a row share a step, as both install states do. Welcome can't be its own
            // detour, so it goes by way of Install.
            m.go(s.step == Step::welcome ? Step::install : Step::welcome);
            s.set(m);
            m.go(s.step);
            // Set after the last change of step, so the picture has the notice whatever moving
            // does to messages.
            if (s.notice) m.setNotice(s.notice);
            // Pages without a code field are passed over. Three digits are under the six that
            // Confirm needs, so the picture shows a code half typed.
            if (auto* code = setupWindow->window()->findChild<QLineEdit*>("code")) code->setText("418");
            // Lets pending layout and repaint events run before the window is captured.
            QApplication::processEvents();
            const std::string name =
                std::string(folder) + "/setup-page-" + s.name + "-" + Renderer::word(appearance) + ".png";
            // A picture that fails is reported by its file name, and the remaining ones are still
            // drawn.
            EXPECT_TRUE(Renderer::capture({{setupWindow->window(), name}})) << name;
        }
        // Also needed after the last pass, because the model is local to this test and would end
        // before the fixture's destructor resets the window.
        setupWindow.reset();
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace quindle::test
