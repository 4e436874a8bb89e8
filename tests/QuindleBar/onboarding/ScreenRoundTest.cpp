// The keyboard's round through the wizard's frame on every screen: every stop shows a ring and
// has a name, and neither the frame's scroll area nor a screen is a stop that shows nothing.

#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "UiTesting.h"
#include "onboarding/InPersonPassword.h"
#include "onboarding/OnboardingScreens.h"
#include "onboarding/OnboardingView.h"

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

TEST(OnboardingRound, ReturnOnTheWelcomeScreenStillGetsStarted) {
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend, &clock};
    OnboardingView view(model);
    view.show();
    view.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
    auto* welcome = dynamic_cast<WelcomeScreen*>(view.screenView());
    ASSERT_TRUE(welcome);
    ASSERT_TRUE(QTest::qWaitFor([&] { return welcome->hasFocus(); }, 5000)) << "the screen takes the keyboard";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(model.screen(), Screen::email);
}

}  // namespace
}  // namespace quindle
