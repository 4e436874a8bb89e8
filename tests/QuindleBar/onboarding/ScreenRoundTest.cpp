// The keyboard's round through the wizard's frame on every screen: every stop shows a ring and
// has a name, and neither the frame's scroll area nor a screen is a stop that shows nothing; the
// wizard opens with the keyboard on "Get started", and every change of screen moves the keyboard
// once, from where the key was pressed straight to the new screen.

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

#include "FocusMoves.h"
#include "Patience.h"
#include "ScriptedBackend.h"
#include "UiTesting.h"
#include "onboarding/InPersonPassword.h"
#include "onboarding/OnboardingScreens.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/ProtectScreen.h"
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view, test::patienceMs)) << c.name;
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, test::patienceMs));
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
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, test::patienceMs));
        WelcomeScreen* welcome = nullptr;
        for (QWidget* w : window->findChildren<QWidget*>())
            if (!welcome) welcome = dynamic_cast<WelcomeScreen*>(w);
        ASSERT_TRUE(welcome);
        const bool onStart = QTest::qWaitFor([&] { return welcome->start()->hasFocus(); }, test::patienceMs);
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

/// The rehearsal driven by the keyboard alone, as a person with a screen reader would: keys go to
/// wherever the keyboard is, and the rehearsal's pauses pass on a clock the test moves.
class KeyboardRehearsal {
public:
    KeyboardRehearsal() : window_(clock_) {}

    /// A fresh rehearsal in the window, at its welcome screen, with the keyboard where it opens.
    void open() {
        window_.show();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.window(), test::patienceMs));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() && view().isAncestorOf(QApplication::focusWidget()); }, test::patienceMs));
    }
    OnboardingModel& model() { return *window_.model(); }
    OnboardingView& view() {
        for (QWidget* w : window_.window()->findChildren<QWidget*>())
            if (auto* view = dynamic_cast<OnboardingView*>(w); view && &view->model() == window_.model()) return *view;
        throw std::logic_error("no wizard in the window");
    }
    QWidget* window() const { return window_.window(); }

    /// A key, or text typed, where the keyboard is; the moves of the keyboard are counted from here.
    void press(Qt::Key key) {
        countFromHere();
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    void type(const char* text) {
        countFromHere();
        QTest::keyClicks(QApplication::focusWidget(), text);
    }
    /// The moves of the keyboard since the last key (or since `countFromHere`), and where the
    /// keyboard was then.
    const test::FocusMoves& moves() const { return moves_; }
    const QWidget* countedFrom() const { return countedFrom_; }
    void countFromHere() {
        moves_.clear();
        countedFrom_ = QApplication::focusWidget();
    }
    /// Tab until the keyboard is on the stop of that name; false when no such stop comes round.
    bool tabTo(const std::string& name) {
        for (int i = 0; i < 60; ++i) {
            if (QApplication::focusWidget() && nameOf(QApplication::focusWidget()) == name) return true;
            press(Qt::Key_Tab);
        }
        return false;
    }
    /// Lets the rehearsal's pauses pass until the wizard is on `screen`, and no further.
    void until(Screen screen) {
        for (int i = 0; i < 400 && model().screen() != screen; ++i) {
            clock_.advance(0.05);
            if (model().screen() != screen) QApplication::processEvents();
        }
    }
    /// Lets every pause of the rehearsal pass, the protect run's steps too, and the fade end.
    void settle() {
        for (int i = 0; i < 200 && (clock_.pending() || model().busy() || model().protecting()); ++i) {
            clock_.advance(0.25);
            QApplication::processEvents();
        }
        QApplication::processEvents();
    }

    static std::string nameOf(QWidget* w) {
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(w);
        return told ? told->text(QAccessible::Name).toStdString() : "";
    }

private:
    ManualSteadyClock clock_;
    RehearsalWindow window_;
    test::FocusMoves moves_;
    const QWidget* countedFrom_ = nullptr;
};

TEST(OnboardingRound, EveryChangeOfScreenLeavesTheKeyboardOnTheNewScreensFirstStop) {
    // However a screen comes (a button, Return in a field, or a screen going on by itself once its
    // answer comes), the keyboard is on the new screen's first stop, or on the screen itself where
    // every control waits: never on a control that has gone or is hidden, never on nothing. A
    // screen reader tells it by name, and Tab and Shift-Tab go through the new screen as drawn.
    // It gets there in one move, from where it was when the screen changed: a stop on the way
    // (Back or the old screen's next control, as a hidden control hands the keyboard down the
    // chain, or the old screen made anew) is one a screen reader starts to read. A control that
    // waits for the answer gives the keyboard up at the press, to a named control that can act.
    const ui::test::KitStyleInUse kit;
    KeyboardRehearsal r;
    struct Move {
        const char* what;
        std::function<void()> keys;
        Screen to;
        /// Where the keyboard is at once, by name, when that is not the new screen's first stop.
        const char* on = nullptr;
    };
    auto tabAndPress = [&r](const char* name, Qt::Key key) {
        return [&r, name, key] {
            ASSERT_TRUE(r.tabTo(name)) << "no stop \"" << name << "\"";
            r.press(key);
        };
    };
    auto typeAndReturn = [&r](const char* text) {
        return [&r, text] {
            r.type(text);
            r.press(Qt::Key_Return);
        };
    };
    const std::vector<std::vector<Move>> routes{
        {
            {"Return on Get started", [&] { r.press(Qt::Key_Return); }, Screen::email},
            {"Return in the address field", typeAndReturn("ann@example.com"), Screen::code},
            {"Space on Back", tabAndPress("Back", Qt::Key_Space), Screen::email},
            {"Space on Continue", tabAndPress("Continue", Qt::Key_Space), Screen::code},
            {"the code's sixth digit", [&] { r.type("123456"); }, Screen::guardian},
            {"Return in the Zorivode's address field",
             [&] {
                 ASSERT_TRUE(r.tabTo("Your Zorivode's email address"));
                 r.type("robin@example.net");
                 r.press(Qt::Key_Return);
             },
             Screen::limit},
            {"Space on Continue with 2 sets", tabAndPress("Continue with 2 sets", Qt::Key_Space), Screen::rules},
            {"Space on Back", tabAndPress("Back", Qt::Key_Space), Screen::limit},
            {"Space on Back", tabAndPress("Back", Qt::Key_Space), Screen::guardian},
            {"Space on Continue", tabAndPress("Continue", Qt::Key_Space), Screen::limit},
            {"Space on Continue with 2 sets", tabAndPress("Continue with 2 sets", Qt::Key_Space), Screen::rules},
            {"Space on Continue", tabAndPress("Continue", Qt::Key_Space), Screen::protect},
            // No change of screen: the step's row is made anew, now without a button, and the
            // keyboard does not go down the chain with the old row's.
            {"Space on Open System Settings", tabAndPress("Open System Settings", Qt::Key_Space), Screen::protect,
             ProtectScreen::heading},
            {"Space on Finish", tabAndPress("Finish", Qt::Key_Space), Screen::done},
        },
        {
            {"Return on Get started", [&] { r.press(Qt::Key_Return); }, Screen::email},
            {"Return in the address field", typeAndReturn("guardian.ann@example.com"), Screen::password},
            {"Space on Use a different email", tabAndPress("Use a different email", Qt::Key_Space), Screen::email},
            {"Space on Back", tabAndPress("Back", Qt::Key_Space), Screen::welcome},
            {"Return on Get started", [&] { r.press(Qt::Key_Return); }, Screen::email},
            {"Return in the address field", [&] { r.press(Qt::Key_Return); }, Screen::password},
            {"Return in the password field", typeAndReturn("correct horse"), Screen::guardian},
        },
        {
            {"Space on Get started", [&] { r.press(Qt::Key_Space); }, Screen::email},
            {"Return in the address field", typeAndReturn("back@example.com"), Screen::code},
            {"Space on Use a different email", tabAndPress("Use a different email", Qt::Key_Space), Screen::email},
            {"Return in the address field", [&] { r.press(Qt::Key_Return); }, Screen::code},
            {"the code's sixth digit", [&] { r.type("654321"); }, Screen::back},
            {"Space on Protect this Mac", tabAndPress("Protect this Mac", Qt::Key_Space), Screen::protect},
        },
    };
    for (const auto& route : routes) {
        r.open();
        if (::testing::Test::HasFatalFailure()) return;
        std::string where = "the welcome screen";
        for (const Move& move : route) {
            where += ", then " + std::string(move.what);
            SCOPED_TRACE(where);
            const bool change = r.model().screen() != move.to;
            move.keys();
            if (::testing::Test::HasFatalFailure()) return;
            // Where the keyboard is the moment the screen is there: its first stop. Once the
            // screen's answers (and the protect run) have come, it is still on that screen.
            const test::FocusMoves& moves = r.moves();
            if (r.model().screen() != move.to) {
                SCOPED_TRACE("at the press, " + moves.told());
                EXPECT_LE(moves.size(), 1u);
                for (const auto& waited : moves.all())
                    EXPECT_TRUE(waited.to && waited.toldFocused && waited.toldVisible && waited.toldEnabled &&
                                !waited.toName.empty());
                r.countFromHere();
            }
            r.until(move.to);
            QApplication::processEvents();
            EXPECT_EQ(moves.size(), 1u) << "the keyboard moved " << moves.told();
            if (moves.size() == 1) {
                EXPECT_EQ(moves[0].from, r.countedFrom()) << moves.told();
                EXPECT_EQ(moves[0].to, QApplication::focusWidget()) << moves.told();
                EXPECT_TRUE(moves[0].toldFocused) << moves.told();
                EXPECT_TRUE(moves[0].toldVisible) << moves.told();
                EXPECT_FALSE(moves[0].toName.empty()) << moves.told();
            }
            for (bool settled : {false, true}) {
                if (settled) r.settle();
                QApplication::processEvents();
                SCOPED_TRACE(settled ? "once settled" : "at once");
                ASSERT_EQ(r.model().screen(), move.to);
                QWidget* screen = r.view().screenView();
                QWidget* at = QApplication::focusWidget();
                ASSERT_NE(at, nullptr) << "the keyboard is on nothing";
                EXPECT_TRUE(at == screen || screen->isAncestorOf(at))
                    << "the keyboard is on " << ui::test::stopName(at) << ", not on the new screen";
                QAccessibleInterface* told = QAccessible::queryAccessibleInterface(at);
                ASSERT_NE(told, nullptr);
                EXPECT_TRUE(told->state().focused) << ui::test::stopName(at);
                EXPECT_FALSE(told->state().invisible) << ui::test::stopName(at) << " is hidden";
                EXPECT_FALSE(told->rect().isEmpty()) << ui::test::stopName(at) << " has no extent";
                EXPECT_FALSE(told->text(QAccessible::Name).isEmpty()) << ui::test::stopName(at) << " has no name";
                const std::vector<QWidget*> drawn = ui::test::pageStops(screen);
                if (move.on && !settled) {
                    EXPECT_EQ(KeyboardRehearsal::nameOf(at), move.on);
                } else if (change && !settled) {
                    EXPECT_EQ(ui::test::stopName(at), ui::test::stopName(drawn.empty() ? screen : drawn.front()))
                        << "the keyboard is not on the screen's first stop";
                }
                // From there, Tab goes on through the screen's other stops as drawn, coming round
                // to its first, and Shift-Tab the other way.
                std::vector<QWidget*> after = drawn;
                if (auto here = std::find(after.begin(), after.end(), at); here != after.end()) {
                    std::rotate(after.begin(), here + 1, after.end());
                    after.pop_back();
                }
                const std::vector<std::string> ahead = ui::test::stopNames(after);
                EXPECT_EQ(ui::test::stopNames(ui::test::tabbedStops(at, screen)), ahead) << "by Tab";
                std::vector<std::string> behind = ui::test::stopNames(ui::test::tabbedStops(at, screen, 400, true));
                std::reverse(behind.begin(), behind.end());
                EXPECT_EQ(behind, ahead) << "by Shift-Tab";
                at->setFocus(Qt::OtherFocusReason);
            }
        }
    }
    r.window()->close();
}

}  // namespace
}  // namespace quindle
