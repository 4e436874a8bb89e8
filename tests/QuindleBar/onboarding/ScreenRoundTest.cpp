// The keyboard's round through the wizard's frame on every screen: every stop shows a ring and
// has a name, and neither the frame's scroll area nor a screen is a stop that shows nothing; the
// wizard opens with the keyboard on "Get started".

#include <functional>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "UiTesting.h"
#include "onboarding/InPersonPassword.h"
#include "onboarding/OnboardingScreens.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/RehearsalWindow.h"

namespace quindle {
namespace {

using Screen = OnboardingModel::Screen;

TEST(OnboardingRound, EveryStopOfEveryScreenShowsItselfFocusedAndHasAName) {
    const ui::test::KitStyleInUse kit;
    struct Case {
        const char* name;
        Screen screen;
        std::function<void(OnboardingModel&)> state;
    };
    const std::vector<Case> cases{
        {"welcome", Screen::welcome, {}},
        {"email", Screen::email, [](OnboardingModel& m) { m.setEmail("ann@example.com"); }},
        {"code", Screen::code, [](OnboardingModel& m) { m.setEmail("ann@example.com"); }},
        {"password", Screen::password, [](OnboardingModel& m) { m.setEmail("ann@example.com"); }},
        {"back", Screen::back, {}},
        {"guardian, in person", Screen::guardian,
         [](OnboardingModel& m) { m.setGuardianChoice(OnboardingModel::GuardianChoice::person); }},
        {"guardian, the service", Screen::guardian,
         [](OnboardingModel& m) { m.setGuardianChoice(OnboardingModel::GuardianChoice::quindle); }},
        {"limit", Screen::limit, {}},
        {"rules", Screen::rules, [](OnboardingModel& m) { m.setCustom(true); }},
        {"protect", Screen::protect,
         [](OnboardingModel& m) {
             m.setState(ProtectStep::install, ProtectState::done("Quindle is installed."));
             m.setState(ProtectStep::keyboard, ProtectState::needsYou("Turn it on.", "Open System Settings"));
             m.setState(ProtectStep::rules, ProtectState::failed("No rules."));
         }},
        {"done", Screen::done, {}},
    };
    for (const Case& c : cases) {
        ManualSteadyClock clock;
        ScriptedBackend backend{clock};
        OnboardingModel model{backend, &clock};
        if (c.state) c.state(model);
        model.setScreen(c.screen);
        // A problem line too, where a screen has one to show.
        model.setProblem("The service did not answer.");
        OnboardingView view(model);
        view.resize(1080, 820);
        view.show();
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view)) << c.name;
        QApplication::processEvents();
        EXPECT_FALSE(ui::test::expectRoundNamedAndShown(view, &view, c.name).empty()) << c.name;
    }
}

TEST(OnboardingRound, EveryStopOfTheInPersonPasswordSheetShowsItselfFocusedAndHasAName) {
    const ui::test::KitStyleInUse kit;
    for (bool revealed : {false, true}) {
        ManualSteadyClock clock;
        ScriptedBackend backend{clock};
        OnboardingModel model{backend, &clock};
        model.setRenderModes({false, revealed});
        model.setGuardianSecret("copper meadow bridge falcon fig quill");
        model.setTypedBack("copper");  // Confirm takes the keyboard only with something typed
        InPersonPassword sheet(model);
        sheet.show();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        const std::string where = revealed ? "the revealed password sheet" : "the password sheet";
        EXPECT_FALSE(ui::test::expectRoundNamedAndShown(sheet, &sheet, where).empty()) << where;
    }
}

TEST(OnboardingRound, TheWizardOpensWithTheKeyboardOnANamedGetStartedAndReturnGetsStarted) {
    // Wherever the wizard opens, the keyboard is on a control a screen reader names, not on the
    // welcome screen itself, which it would read with no name; nor does a click put it there.
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend, &clock};
    OnboardingView view(model);
    RehearsalWindow rehearsal(clock);
    struct Opening {
        const char* name;
        std::function<QWidget*()> open;  ///< shows the window, which it gives
        std::function<OnboardingModel*()> model;
    };
    const std::vector<Opening> openings{
        {"the wizard's view",
         [&] {
             view.show();
             return &view;
         },
         [&] { return &model; }},
        {"the rehearsal's window",
         [&] {
             rehearsal.show();
             return rehearsal.window();
         },
         [&] { return rehearsal.model(); }},
    };
    for (const Opening& o : openings) {
        SCOPED_TRACE(o.name);
        QWidget* window = o.open();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        WelcomeScreen* welcome = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (!welcome) welcome = dynamic_cast<WelcomeScreen*>(w);
        ASSERT_TRUE(welcome);
        const bool onStart = QTest::qWaitFor([&] { return welcome->start()->hasFocus(); }, 5000);
        QWidget* at = QApplication::focusWidget();
        if (!onStart) {
            ADD_FAILURE() << "the keyboard is on " << (at == welcome ? "the screen itself" : "another widget");
            window->close();
            continue;
        }
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(at);
        ASSERT_TRUE(told);
        EXPECT_EQ(told->text(QAccessible::Name).toStdString(), "Get started");
        // A click beside the screen's texts leaves the keyboard where it is.
        QTest::mouseClick(welcome, Qt::LeftButton, {}, QPoint(1, 1));
        EXPECT_EQ(QApplication::focusWidget(), at);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        EXPECT_EQ(o.model()->screen(), Screen::email);
        window->close();
    }
}

}  // namespace
}  // namespace quindle
