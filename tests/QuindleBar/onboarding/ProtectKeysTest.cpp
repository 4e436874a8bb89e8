// The keyboard on the protect screen, as the wizard's frame shows it in an active window: Tab goes
// through the rows' buttons before Try again and Finish, a checklist that changes under the
// keyboard leaves it on the very button it is on while that button stays, Try again pressed from
// the keyboard moves it once, to the screen or to a control that can act, never to nothing nor
// to a button its run takes away, however soon or late, and a row's button that comes while
// nothing else can act takes it. Every move of the keyboard is counted, with what a screen reader
// is told at that moment.

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "FocusMoves.h"
#include "Patience.h"
#include "ScriptedBackend.h"
#include "UiTesting.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/ProtectScreen.h"

namespace quindle {
namespace {

using Screen = OnboardingModel::Screen;
using States = std::map<ProtectStep, ProtectState>;

const ProtectState cancelled = ProtectState::failed("macOS didn't give the password. Try again.");
const ProtectState keyboardNeedsYou = ProtectState::needsYou("Turn it on.", "Open System Settings");
const ProtectState managementNeedsYou = ProtectState::needsYou("Approve it in System Settings.", "Approve");

/// Every step done up to the Zorivode's account, so that Finish can act.
States finishable() {
    States states;
    for (ProtectStep step : {ProtectStep::install, ProtectStep::account, ProtectStep::rules, ProtectStep::guardian,
                             ProtectStep::guardianAccount})
        states[step] = ProtectState::done("Done.");
    return states;
}

class ProtectKeys : public ::testing::Test {
protected:
    const ui::test::KitStyleInUse kit;
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend, &clock};
    std::unique_ptr<OnboardingView> view;

    /// The wizard on its protect screen with these states, in an active window, the keyboard on
    /// the screen itself.
    void open(const States& states) {
        model.setStates(states);
        model.setScreen(Screen::protect);
        view = std::make_unique<OnboardingView>(model);
        view->setTransitionSeconds(0);
        view->resize(1080, 820);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
        QApplication::processEvents();
        ASSERT_NE(screen(), nullptr);
        screen()->setFocus(Qt::OtherFocusReason);
    }
    ProtectScreen* screen() const { return dynamic_cast<ProtectScreen*>(view->screenView()); }
    QPushButton* buttonOf(ProtectStep step) const {
        QWidget* row = screen()->rowOf(step);
        return row ? row->findChild<QPushButton*>() : nullptr;
    }
    static std::string nameOf(const QWidget* w) {
        QAccessibleInterface* told = w ? QAccessible::queryAccessibleInterface(const_cast<QWidget*>(w)) : nullptr;
        return told ? told->text(QAccessible::Name).toStdString() : "nothing";
    }
    static std::vector<std::string> namesOf(const std::vector<QWidget*>& stops) {
        std::vector<std::string> names;
        for (const QWidget* w : stops) names.push_back(nameOf(w));
        return names;
    }
    /// Lets the run's steps answer until no run is going.
    void finishRun() {
        for (int i = 0; i < 20 && model.protecting(); ++i) {
            clock.advance(1);
            QApplication::processEvents();
        }
        ASSERT_FALSE(model.protecting());
    }
    /// The moves that reached a control gone or hidden by now: each a control a screen reader
    /// named and then lost.
    size_t movesToControlsGone(const test::FocusMoves& moves) const {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return std::count_if(moves.all().begin(), moves.all().end(), [this](const test::FocusMoves::Move& move) {
            return move.reached != screen() && !(move.reached && move.reached->isVisible());
        });
    }
    /// From where the keyboard is, Tab until it is on `target`: the keyboard alone.
    void tabTo(QWidget* target) {
        for (int i = 0; i < 20 && QApplication::focusWidget() && QApplication::focusWidget() != target; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), target)
            << "Tab reached " << ui::test::stopName(QApplication::focusWidget());
    }
    /// The keyboard is on the screen itself, or on a shown stop of it that can act.
    void expectOnTheScreenOrAStopThatActs(const char* when) const {
        QWidget* at = QApplication::focusWidget();
        ASSERT_NE(at, nullptr) << when << ", the keyboard is on nothing";
        EXPECT_TRUE(at->isVisible()) << when << ", " << ui::test::stopName(at) << " is hidden";
        EXPECT_TRUE(at == screen() || (screen()->isAncestorOf(at) && at->isEnabled() &&
                                       (at->focusPolicy() & Qt::TabFocus) == Qt::TabFocus))
            << when << ", the keyboard is on " << ui::test::stopName(at);
    }
    /// Each move reached a control that a screen reader was told is focused, shown and named.
    static void expectEachMoveToSomething(const test::FocusMoves& moves) {
        for (const auto& move : moves.all()) {
            EXPECT_NE(move.to, nullptr) << "the keyboard went to nothing: " << moves.told();
            EXPECT_TRUE(move.toldFocused && move.toldVisible && !move.toName.empty()) << moves.told();
        }
    }
};

TEST_F(ProtectKeys, TabGoesThroughTheRowsButtonsAsDrawnBeforeTryAgainAndFinish) {
    // Try again and Finish are made with the screen, the rows' buttons later, with each checklist:
    // left where a widget made later goes, they would come after Finish.
    States states = finishable();
    states[ProtectStep::keyboard] = keyboardNeedsYou;
    states[ProtectStep::management] = managementNeedsYou;
    states[ProtectStep::browsers] = ProtectState::failed("Safari did not answer.");
    open(states);
    ASSERT_TRUE(screen()->tryAgain()->isVisible() && screen()->tryAgain()->isEnabled());
    ASSERT_TRUE(screen()->finish()->isEnabled());
    const std::vector<std::string> drawn{"Open System Settings", "Approve", "Try again", "Finish"};
    const std::vector<std::pair<const char*, std::function<void()>>> times{
        {"as first made", [] {}},
        {"with the checklist made anew",
         [&] { model.setState(ProtectStep::fileVault, ProtectState::done("The key is kept.")); }},
        {"with a row's words changed",
         [&] { model.setState(ProtectStep::management, ProtectState::needsYou("Approve it now.", "Approve")); }},
        {"with a row's button made anew",
         [&] {
             model.setState(ProtectStep::management, ProtectState::working());
             model.setState(ProtectStep::management, managementNeedsYou);
         }},
    };
    for (const auto& [when, change] : times) {
        SCOPED_TRACE(when);
        change();
        QApplication::processEvents();
        const std::vector<QWidget*> stops = ui::test::pageStops(screen());
        ASSERT_EQ(namesOf(stops), drawn);
        // From the screen itself, where the keyboard waits while no control can act, and from
        // its first stop, Tab goes down the screen as drawn and Shift-Tab up it.
        for (QWidget* from : {static_cast<QWidget*>(screen()), stops.front()}) {
            SCOPED_TRACE("from " + nameOf(from));
            const std::vector<std::string> ahead(drawn.begin() + (from == screen() ? 0 : 1), drawn.end());
            EXPECT_EQ(namesOf(ui::test::tabbedStops(from, screen())), ahead) << "by Tab";
            std::vector<std::string> behind = namesOf(ui::test::tabbedStops(from, screen(), 400, true));
            std::reverse(behind.begin(), behind.end());
            EXPECT_EQ(behind, ahead) << "by Shift-Tab";
        }
    }
}

TEST_F(ProtectKeys, TheKeyboardStaysOnItsButtonWhileTheChecklistChanges) {
    // The keyboard on a row's button: while the step keeps its button, the very button stays, and
    // the keyboard does not move, so a screen reader says nothing again; where the step has none
    // now, the keyboard goes to the screen itself, not to another step's button. Never to a button
    // that goes in the same turn, as when a step's result and the next step's start come together.
    struct Case {
        const char* what;
        std::function<void(OnboardingModel&)> change;
        bool keepsButton;
    };
    const std::vector<Case> cases{
        {"another step is done", [](OnboardingModel& m) { m.setState(ProtectStep::fileVault, ProtectState::done("The key is kept.")); },
         true},
        {"another step waits on the person",
         [](OnboardingModel& m) {
             m.setState(ProtectStep::browsers, ProtectState::needsYou("Turn the extension on.", "Open Safari"));
         },
         true},
        {"a step's result and the next step's start in one turn",
         [](OnboardingModel& m) {
             m.setState(ProtectStep::management, ProtectState::done("Managed."));
             m.setState(ProtectStep::fileVault, ProtectState::working());
         },
         true},
        {"its own words change",
         [](OnboardingModel& m) {
             m.setState(ProtectStep::keyboard, ProtectState::needsYou("Turn it on, then come back.", "Open System Settings"));
         },
         true},
        {"its step goes to work", [](OnboardingModel& m) { m.setState(ProtectStep::keyboard, ProtectState::working()); },
         false},
        {"its step is done", [](OnboardingModel& m) { m.setState(ProtectStep::keyboard, ProtectState::done("On.")); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        States states = finishable();
        states[ProtectStep::keyboard] = keyboardNeedsYou;
        states[ProtectStep::management] = managementNeedsYou;
        open(states);
        if (HasFatalFailure()) return;
        QPushButton* before = buttonOf(ProtectStep::keyboard);
        ASSERT_NE(before, nullptr);
        before->setFocus(Qt::TabFocusReason);
        test::FocusMoves moves;
        c.change(model);
        QApplication::processEvents();
        QWidget* at = QApplication::focusWidget();
        if (c.keepsButton) {
            EXPECT_EQ(buttonOf(ProtectStep::keyboard), before) << "the same button";
            EXPECT_EQ(at, before) << "the keyboard is on " << ui::test::stopName(at);
            EXPECT_EQ(moves.size(), 0u) << moves.told();
        } else {
            EXPECT_EQ(buttonOf(ProtectStep::keyboard), nullptr);
            EXPECT_EQ(at, screen()) << "the keyboard is on " << ui::test::stopName(at);
            ASSERT_EQ(moves.size(), 1u) << moves.told();
            EXPECT_EQ(moves[0].from, before);
            EXPECT_EQ(moves[0].to, screen());
        }
        EXPECT_EQ(nameOf(at), c.keepsButton ? "Open System Settings" : ProtectScreen::heading);
        expectEachMoveToSomething(moves);
        EXPECT_TRUE(at && at->isVisible());
        view.reset();
    }
}

TEST_F(ProtectKeys, ARowsButtonTakesTheKeyboardWaitingOnTheScreenWhenNothingElseCanAct) {
    // Try again pressed from the keyboard waits for its run, and the keyboard waits on the screen
    // while no control can act. The run comes to a step that needs the person: its new button is
    // the one control that can act, and the keyboard goes there at once, while the run goes on.
    States states;
    states[ProtectStep::install] = cancelled;
    open(states);
    if (HasFatalFailure()) return;
    backend.onProtect = [](ProtectStep step) {
        return step == ProtectStep::keyboard ? keyboardNeedsYou : ProtectState::done("Done.");
    };
    screen()->tryAgain()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(screen()->tryAgain(), Qt::Key_Space);
    ASSERT_TRUE(model.protecting());
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), screen());
    for (int i = 0; i < 20 && model.stateOf(ProtectStep::keyboard).kind != ProtectState::Kind::needsYou; ++i) {
        clock.advance(1);
        QApplication::processEvents();
    }
    ASSERT_EQ(model.stateOf(ProtectStep::keyboard).kind, ProtectState::Kind::needsYou);
    ASSERT_TRUE(model.protecting());
    ASSERT_FALSE(screen()->finish()->isEnabled());
    ASSERT_NE(buttonOf(ProtectStep::keyboard), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), buttonOf(ProtectStep::keyboard))
        << "the keyboard is on " << ui::test::stopName(QApplication::focusWidget());
    finishRun();
}

TEST_F(ProtectKeys, TryAgainFromTheKeyboardLeavesItOnTheScreenOrAControlThatActsNeverOnNothing) {
    // The common failure: the administrator dialog cancelled during the install. Tab to Try
    // again and Space starts a new run while Try again waits for it: the keyboard moves once, to
    // the first control that can act and that the run keeps whatever its steps answer, or, where
    // there is none, to the screen itself, named; once a control can act where none could, to the
    // first that can. A run takes the button of each step it redoes as it comes to it: the first
    // in the very press, a later one a moment or a minute on. A step may answer within the press.
    struct Case {
        const char* what;
        States states;
        std::function<ProtectState(ProtectStep)> run;  ///< the answers of the run Try again starts
        std::function<bool(ProtectStep)> answersAtOnce;  ///< the steps that answer within the press
        std::string atOnce;                            ///< where the keyboard is at the press
        std::string after;                             ///< and once the run is over
        /// What a screen reader is told the keyboard reaches, from the press on, each time it
        /// reaches another control.
        std::vector<std::string> heard;
    };
    const auto cancelledAgain = [](ProtectStep step) {
        return step == ProtectStep::install ? cancelled : ProtectState::done("Done.");
    };
    const auto allDone = [](ProtectStep) { return ProtectState::done("Done."); };
    States withButton = finishable();
    withButton[ProtectStep::rules] = cancelled;
    withButton[ProtectStep::keyboard] = keyboardNeedsYou;
    const auto rulesAgain = [](ProtectStep step) {
        return step == ProtectStep::rules ? cancelled : ProtectState::done("Done.");
    };
    // An earlier step waits for the person and a later one failed: the run redoes the earlier
    // step first, and its button goes as the run starts.
    States earlierButton;
    for (ProtectStep step : {ProtectStep::install, ProtectStep::account, ProtectStep::rules, ProtectStep::guardian})
        earlierButton[step] = ProtectState::done("Done.");
    earlierButton[ProtectStep::keyboard] = keyboardNeedsYou;
    earlierButton[ProtectStep::browsers] = ProtectState::failed("Safari did not answer.");
    States earlierButtonFinishable = finishable();
    earlierButtonFinishable[ProtectStep::keyboard] = keyboardNeedsYou;
    earlierButtonFinishable[ProtectStep::browsers] = ProtectState::failed("Safari did not answer.");
    const auto keyboardStillOff = [](ProtectStep step) {
        return step == ProtectStep::keyboard ? keyboardNeedsYou : ProtectState::done("Done.");
    };
    // Two steps wait for the person before the one that failed: the run takes the first button
    // as it starts, the second once it comes to that step.
    States twoButtons = earlierButton;
    twoButtons[ProtectStep::management] = managementNeedsYou;
    States twoButtonsFinishable = earlierButtonFinishable;
    twoButtonsFinishable[ProtectStep::management] = managementNeedsYou;
    // The Zorivode's account failed, and the keyboard step, first to be redone, answers within
    // the press that Input Monitoring is still off, with a new button, as the live step does.
    States accountFailed;
    for (ProtectStep step : {ProtectStep::install, ProtectStep::account, ProtectStep::rules, ProtectStep::guardian})
        accountFailed[step] = ProtectState::done("Done.");
    accountFailed[ProtectStep::keyboard] = keyboardNeedsYou;
    accountFailed[ProtectStep::guardianAccount] = ProtectState::failed("The account could not be made.");
    const auto keyboardOffAccountAgain = [](ProtectStep step) {
        if (step == ProtectStep::keyboard) return keyboardNeedsYou;
        if (step == ProtectStep::guardianAccount) return ProtectState::failed("The account could not be made.");
        return ProtectState::done("Done.");
    };
    const auto keyboardAtOnce = [](ProtectStep step) { return step == ProtectStep::keyboard; };
    const auto everyStepAtOnce = [](ProtectStep) { return true; };
    const auto noStepAtOnce = [](ProtectStep) { return false; };
    const std::vector<Case> cases{
        {"cancelled again", {{ProtectStep::install, cancelled}}, cancelledAgain, noStepAtOnce, ProtectScreen::heading,
         "Try again", {ProtectScreen::heading, "Try again"}},
        {"every step done this time", {{ProtectStep::install, cancelled}}, allDone, noStepAtOnce,
         ProtectScreen::heading, "Finish", {ProtectScreen::heading, "Finish"}},
        {"a row's button after the failed step, which fails again", withButton, rulesAgain, noStepAtOnce,
         ProtectScreen::heading, ProtectScreen::heading, {ProtectScreen::heading}},
        {"a row's button after the failed step, which goes through this time", withButton, keyboardStillOff,
         noStepAtOnce, ProtectScreen::heading, ProtectScreen::heading, {ProtectScreen::heading}},
        {"the run redoes the step of the first row's button", earlierButton, keyboardStillOff, noStepAtOnce,
         ProtectScreen::heading, "Open System Settings", {ProtectScreen::heading, "Open System Settings"}},
        {"the run redoes the step of the first row's button, Finish can act", earlierButtonFinishable, allDone,
         noStepAtOnce, "Finish", "Finish", {"Finish"}},
        {"two rows wait for the person before the failed step", twoButtons, keyboardStillOff, noStepAtOnce,
         ProtectScreen::heading, ProtectScreen::heading, {ProtectScreen::heading}},
        {"two rows wait for the person before the failed step, Finish can act", twoButtonsFinishable, allDone,
         noStepAtOnce, "Finish", "Finish", {"Finish"}},
        {"the first step redone answers within the press, with a new button", accountFailed,
         keyboardOffAccountAgain, keyboardAtOnce, ProtectScreen::heading, ProtectScreen::heading,
         {ProtectScreen::heading}},
        {"the whole run answers within the press", {{ProtectStep::install, cancelled}}, keyboardStillOff,
         everyStepAtOnce, ProtectScreen::heading, ProtectScreen::heading, {ProtectScreen::heading}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        open(c.states);
        if (HasFatalFailure()) return;
        backend.onProtect = c.run;
        backend.protectsAtOnce = c.answersAtOnce;
        tabTo(screen()->tryAgain());
        if (HasFatalFailure()) return;
        test::FocusMoves moves;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        ASSERT_FALSE(backend.calls.empty()) << "Space on Try again starts a run";
        EXPECT_EQ(moves.size(), 1u) << "within the press, " << moves.told();
        expectOnTheScreenOrAStopThatActs("within the press");
        QApplication::processEvents();
        EXPECT_EQ(moves.size(), 1u) << "once the press is over, " << moves.told();
        EXPECT_EQ(nameOf(QApplication::focusWidget()), c.atOnce) << "at once, " << moves.told();
        expectOnTheScreenOrAStopThatActs("at once");
        EXPECT_EQ(movesToControlsGone(moves), 0u) << "at once, " << moves.told();
        finishRun();
        if (HasFatalFailure()) return;
        EXPECT_EQ(nameOf(QApplication::focusWidget()), c.after) << "once the run is over, " << moves.told();
        expectOnTheScreenOrAStopThatActs("once the run is over");
        EXPECT_EQ(movesToControlsGone(moves), 0u) << "once the run is over, " << moves.told();
        std::vector<std::string> heard;
        for (const auto& move : moves.all())
            if (heard.empty() || heard.back() != move.toName) heard.push_back(move.toName);
        EXPECT_EQ(heard, c.heard) << moves.told();
        expectEachMoveToSomething(moves);
        view.reset();
        model.setStates({});
        backend.calls.clear();
    }
}

}  // namespace
}  // namespace quindle
