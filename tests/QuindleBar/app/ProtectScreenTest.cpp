// The protect screen and the Zorivode password sheet, on a scripted backend whose answers wait on
// the application's steady clock, which the test moves; drawn off screen.

#include "onboarding/ProtectScreen.h"

#include <map>
#include <string>
#include <vector>

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "onboarding/InPersonPassword.h"
#include "onboarding/OnboardingView.h"
#include "ui/GuardianPasswordSheet.h"

namespace quindle {
namespace {

using Row = ProtectScreen::Row;
using Ink = Row::Ink;
using Screen = OnboardingModel::Screen;
using Values = ui::GuardianPasswordSheet::Values;

// Fixture in which the clock is the single source of progress: a call to the backend leaves its
// answer pending until the test advances the clock. The order of the members matters, because the
// backend holds the clock and the model holds both; the clock has to be built first and destroyed
// last.
class ProtectScreenTest : public ::testing::Test {
protected:
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend, &clock};

    /// Lets the scripted answers come until nothing waits.
    void settle() {
        for (int i = 0; i < 10 && clock.pending() && model.busy(); ++i) clock.advance(1);
    }
    // Counts the items of the list that are not dividers. The layout mixes both, so ten rows come
    // from nineteen items.
    static int rowsIn(const ProtectScreen& screen) {
        int rows = 0;
        for (int i = 0; i < screen.rows()->count(); ++i)
            if (!dynamic_cast<ui::Hairline*>(screen.rows()->itemAt(i)->widget())) ++rows;
        return rows;
    }
    // A null result means either that the row is missing or that it has no button; a test that
    // cares about the difference must check the row itself.
    static QPushButton* buttonOf(QWidget* row) { return row ? row->findChild<QPushButton*>() : nullptr; }
    // A widget without an effect counts as fully opaque, as Qt draws it. The sheet may therefore
    // drop the effect or set it to 1.0 and the checks still pass.
    static double opacityOf(QWidget* widget) {
        auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }
};

TEST(GuardianPasswordSheetText, SixWordsShowAsTwoEvenLines) {
    // An odd word goes to the first line: five words split three and two, six split three and
    // three. Two words and a single token stay on one line.
    const std::pair<std::string, std::string> cases[] = {
        {"copper meadow bridge falcon fig quill", "copper meadow bridge\nfalcon fig quill"},
        {"copper meadow bridge falcon fig", "copper meadow bridge\nfalcon fig"},
        {"copper meadow", "copper meadow"},
        {"Xy7-kQ2", "Xy7-kQ2"},
    };
    for (const auto& [password, shown] : cases) EXPECT_EQ(ui::GuardianPasswordSheet::shownLines(password), shown) << password;
}

TEST_F(ProtectScreenTest, EachStateHasItsSymbolTextAndButton) {
    EXPECT_EQ(ProtectScreen::title(ProtectStep::install), "Install Quindle");
    EXPECT_EQ(ProtectScreen::title(ProtectStep::guardianConfirms), "Your Zorivode confirms the password");
    EXPECT_EQ(ProtectScreen::title(ProtectStep::browsers), "Safari and Chrome");
    // One step serves all five states, so the differences between the rows below come from the
    // state alone.
    const ProtectStep step = ProtectStep::keyboard;
    struct Case {
        ProtectState state;
        Row row;
    };
    // Only needsYou carries a button label and sets the last flag, and only waiting clears the
    // flag after the title. Working has an empty symbol because the row on screen shows a spinner
    // in its place.
    const std::vector<Case> cases = {
        {ProtectState::done("On."), {"checkmark.circle.fill", Ink::emerald, "Keyboard access", true, "On.", "", false}},
        {ProtectState::needsYou("Turn it on.", "Open System Settings"),
         {"hand.point.right.fill", Ink::cobalt, "Keyboard access", true, "Turn it on.", "Open System Settings", true}},
        {ProtectState::failed("No."),
         {"exclamationmark.triangle.fill", Ink::orange, "Keyboard access", true, "No.", "", false}},
        {ProtectState::working(), {"", Ink::secondary, "Keyboard access", true, "Working...", "", false}},
        {ProtectState::waiting(), {"circle", Ink::secondary, "Keyboard access", false, "", "", false}},
    };
    for (const auto& c : cases) EXPECT_EQ(ProtectScreen::row(step, c.state), c.row) << c.row.symbol;
}

TEST_F(ProtectScreenTest, AControlActsWhileAStepNeedsThePersonAStepFailedOrFinishCan) {
    using States = std::map<ProtectStep, ProtectState>;
    // Five finished steps are enough for Finish with an account; keyboard and browsers have no
    // state here, so Finish does not wait for them.
    States finishable;
    for (ProtectStep step : {ProtectStep::install, ProtectStep::account, ProtectStep::rules, ProtectStep::guardian,
                             ProtectStep::guardianAccount})
        finishable[step] = ProtectState::done("Done.");
    struct Case {
        const char* what;
        States states;
        bool acts;
    };
    const std::vector<Case> cases = {
        {"nothing yet", {}, false},
        {"a step at work", {{ProtectStep::install, ProtectState::working()}}, false},
        {"a step needs the person", {{ProtectStep::keyboard, ProtectState::needsYou("Turn it on.", "Open")}}, true},
        {"a step failed, no run going", {{ProtectStep::rules, ProtectState::failed("No.")}}, true},
        {"Finish can act", finishable, true},
    };
    for (const auto& c : cases) {
        model.setStates(c.states);
        EXPECT_EQ(ProtectScreen::anyControlActs(model), c.acts) << c.what;
    }
}

TEST_F(ProtectScreenTest, TheListFollowsTheAccountAndTheInPersonPath) {
    struct Case {
        const char* what;
        AccountInfo info;
        bool standalone;
        int rows;
        bool guardianRow, accountRow;
    };
    // An account that already has a Zorivode loses the guardian row, ten to nine. The in-person
    // list is three rows shorter than the full one and has neither the guardian nor the account
    // row.
    const std::vector<Case> cases = {
        {"a new account", {}, false, 10, true, true},
        {"an account with a Zorivode", {"kim@example.org", {}}, false, 9, false, true},
        {"in person", {}, true, 7, false, false},
    };
    for (const auto& c : cases) {
        // Each case gets its own model, set up before the screen exists, so this covers the list
        // as it is first built and not how it reacts to later changes.
        OnboardingModel m(backend, &clock);
        m.setStandalone(c.standalone);
        // The account's Zorivode comes through the join step, as the live backend writes it.
        m.setInfo(c.info);
        ProtectScreen screen(m);
        EXPECT_EQ(rowsIn(screen), c.rows) << c.what;
        // The total in the label follows the list: it reads "0 of 7" in person and "0 of 10" for a
        // new account.
        EXPECT_EQ(screen.countLabel()->text().toStdString(), "0 of " + std::to_string(c.rows)) << c.what;
        EXPECT_EQ(screen.rowOf(ProtectStep::guardian) != nullptr, c.guardianRow) << c.what;
        EXPECT_EQ(screen.rowOf(ProtectStep::account) != nullptr, c.accountRow) << c.what;
        // No divider above the first row, one above every other.
        EXPECT_FALSE(dynamic_cast<ui::Hairline*>(screen.rows()->itemAt(0)->widget())) << c.what;
        // With n rows there are n - 1 dividers, so ten rows make 19 items and seven make 13.
        EXPECT_EQ(screen.rows()->count(), 2 * c.rows - 1) << c.what;
    }
}

TEST_F(ProtectScreenTest, RowsFollowTheStatesAndTheirButtonsAct) {
    ProtectScreen screen(model);
    // The states change after the screen was built, so the count and the buttons below are right
    // only if the screen follows the model's changes.
    model.setState(ProtectStep::install, ProtectState::done("Quindle is installed."));
    model.setState(ProtectStep::keyboard, ProtectState::needsYou("Turn it on.", "Open System Settings"));
    EXPECT_EQ(screen.countLabel()->text(), "1 of 10");
    EXPECT_EQ(buttonOf(screen.rowOf(ProtectStep::install)), nullptr);
    QPushButton* open = buttonOf(screen.rowOf(ProtectStep::keyboard));
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->text(), "Open System Settings");

    // The click reaches the backend at once, while its answer waits on the clock. Between the two
    // the row has to show that it is at work.
    open->click();
    EXPECT_EQ(backend.calls, std::vector<std::string>{"act keyboard"});
    // The row is looked up again after the click, since a change of state may replace its widgets;
    // the earlier button pointer must not be used from here on.
    QWidget* working = screen.rowOf(ProtectStep::keyboard);
    EXPECT_EQ(buttonOf(working), nullptr) << "at work: no button";
    EXPECT_NE(working->findChild<ui::BusySpinner*>(), nullptr);
    bool saysWorking = false;
    for (auto* label : working->findChildren<QLabel*>()) saysWorking |= label->text() == "Working...";
    EXPECT_TRUE(saysWorking);
    // The scripted answer arrives and finishes the keyboard step, which joins install in the
    // count.
    clock.advance(1);
    EXPECT_EQ(screen.countLabel()->text(), "2 of 10");
}

TEST_F(ProtectScreenTest, TryAgainShowsAfterAFailureAndWaitsForTheRunFinishMovesOnAtOnce) {
    OnboardingView view(model);
    view.show();
    model.setScreen(Screen::protect);
    // The view's current screen is fetched after the model has moved to protect; the cast gives
    // null if another screen is shown.
    auto* screen = dynamic_cast<ProtectScreen*>(view.screenView());
    ASSERT_NE(screen, nullptr);
    EXPECT_TRUE(screen->tryAgain()->isHidden());
    EXPECT_FALSE(screen->finish()->isEnabled());

    // The script is set before the run starts, so that the rules step meets the failure and the
    // others succeed.
    backend.onProtect = [](ProtectStep step) {
        return step == ProtectStep::rules ? ProtectState::failed("No rules.") : ProtectState::done("ok");
    };
    // The task is kept so that the test can ask whether the run has ended.
    Task<> run = model.startProtect();
    // Each advance lets one more answer in. After two the run is still going; the third ends it
    // and brings up Try Again.
    clock.advance(1);
    clock.advance(1);
    EXPECT_TRUE(model.protecting());
    clock.advance(1);
    ASSERT_TRUE(run.done());
    EXPECT_FALSE(screen->tryAgain()->isHidden());
    EXPECT_TRUE(screen->tryAgain()->isEnabled());

    // The script is swapped before the click, because the new run starts inside it.
    backend.onProtect = [](ProtectStep) { return ProtectState::done("ok"); };
    screen->tryAgain()->click();
    EXPECT_FALSE(screen->tryAgain()->isEnabled()) << "disabled while the run goes on";
    // Twelve ticks leave room for a list of ten steps at one answer each. The bound turns a run
    // that never ends into a failed check below instead of a hang.
    for (int i = 0; i < 12 && model.protecting(); ++i) clock.advance(1);
    EXPECT_TRUE(screen->tryAgain()->isHidden());
    EXPECT_TRUE(screen->finish()->isEnabled()) << model.doneCount();

    // Puts a finished step back to work, to show that Finish neither waits for it nor is blocked
    // by it.
    model.setState(ProtectStep::keyboard, ProtectState::working());
    screen->finish()->click();
    EXPECT_EQ(model.screen(), Screen::done) << "at once, even while a step works";
}

TEST_F(ProtectScreenTest, TheSheetDecidesRevealAndConfirm) {
    // The values are positional: the password, the text typed back, the problem shown, and whether
    // a confirmation is under way. Without a password there is nothing to reveal.
    const Values none{std::nullopt, "x", "", false};
    EXPECT_FALSE(ui::GuardianPasswordSheet::canReveal(none));
    struct Case {
        bool shown;
        std::string typed;
        bool busy;
        bool confirm;
    };
    // Confirming needs a revealed password, some typed text and no confirmation under way. The
    // text is not trimmed, so a single space counts as typed.
    for (const auto& c : std::vector<Case>{{true, "a", false, true},
                                           {true, " ", false, true},
                                           {true, "", false, false},
                                           {true, "a", true, false},
                                           {false, "a", false, false}})
        EXPECT_EQ(ui::GuardianPasswordSheet::canConfirm(c.shown, Values{"p", c.typed, "", c.busy}), c.confirm)
            << c.shown << " '" << c.typed << "' " << c.busy;

    // Without a password the sheet still opens, with the typing part disabled and dimmed to 0.4.
    // Later stays enabled, so the person can leave in this state too.
    ui::GuardianPasswordSheet sheet(none);
    EXPECT_EQ(sheet.width(), 480);
    EXPECT_EQ(sheet.windowModality(), Qt::WindowModal);
    EXPECT_FALSE(sheet.revealButton()->isEnabled());
    EXPECT_FALSE(sheet.typeBackGroup()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(sheet.typeBackGroup()), 0.4);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    EXPECT_TRUE(sheet.laterButton()->isEnabled());
    EXPECT_TRUE(sheet.noteLabel()->isHidden());
}

TEST_F(ProtectScreenTest, RevealingFocusesTheFieldAndReturnAlwaysConfirms) {
    // Starts busy and with a problem, so that the Return key below is tried while the confirm
    // button is disabled.
    ui::GuardianPasswordSheet sheet(Values{"copper meadow", "", "Earlier problem.", true});
    int confirms = 0;
    std::vector<bool> laters;
    sheet.onConfirm = [&] { ++confirms; };
    // The flag says whether the password had been revealed, which lets the owner decide whether to
    // keep it.
    sheet.onLater = [&](bool revealed) { laters.push_back(revealed); };
    sheet.show();
    EXPECT_EQ(sheet.problemLabel()->text(), "Earlier problem.");
    EXPECT_FALSE(sheet.problemLabel()->isHidden());
    EXPECT_EQ(sheet.passwordLabel()->textInteractionFlags(), Qt::NoTextInteraction) << "cannot be selected";
    EXPECT_EQ(sheet.passwordLabel()->text(), "") << "hidden until revealed";

    // Pressed before the reveal, so it reports false. The sheet does not close itself, which is
    // why the test can go on with it.
    sheet.laterButton()->click();
    sheet.revealButton()->click();
    EXPECT_TRUE(sheet.shown());
    EXPECT_EQ(sheet.passwordLabel()->text(), "copper meadow");
    // The window's own focus widget is asked, which holds even if the offscreen window is not the
    // active one.
    EXPECT_EQ(sheet.focusWidget(), sheet.field());
    EXPECT_TRUE(sheet.typeBackGroup()->isEnabled());
    EXPECT_DOUBLE_EQ(opacityOf(sheet.typeBackGroup()), 1.0);
    EXPECT_FALSE(sheet.noteLabel()->isHidden());

    // Return does not go through the button's condition, so whoever receives onConfirm must cope
    // with an empty field and with a confirmation already under way.
    QTest::keyClick(sheet.field(), Qt::Key_Return);  // empty and busy
    EXPECT_EQ(confirms, 1);
    EXPECT_FALSE(sheet.confirmButton()->isEnabled());
    // New values do not undo the reveal: the two spaces enable the button at once, and the empty
    // problem hides its label.
    sheet.setValues(Values{"copper meadow", "  ", "", false});
    EXPECT_EQ(sheet.field()->text(), "  ");
    EXPECT_TRUE(sheet.confirmButton()->isEnabled());
    EXPECT_TRUE(sheet.problemLabel()->isHidden());
    sheet.confirmButton()->click();
    EXPECT_EQ(confirms, 2);

    // The owner withdraws the password: the reveal comes back, disabled; the group stays.
    sheet.setValues(Values{std::nullopt, "  ", "", false});
    EXPECT_EQ(sheet.passwordLabel()->text(), "");
    EXPECT_FALSE(sheet.revealButton()->isEnabled());
    EXPECT_TRUE(sheet.typeBackGroup()->isEnabled());
    // Later and Escape both report true although the password is gone by now, because the sheet
    // remembers that it was revealed.
    sheet.laterButton()->click();
    QTest::keyClick(&sheet, Qt::Key_Escape);
    EXPECT_EQ(laters, (std::vector<bool>{false, true, true}));
    EXPECT_TRUE(sheet.isVisible()) << "only the owner closes it";

    // The second argument opens the sheet already revealed, with no click needed.
    ui::GuardianPasswordSheet expanded(Values{"copper meadow", "", "", false}, true);
    EXPECT_TRUE(expanded.shown());
    EXPECT_EQ(expanded.passwordLabel()->text(), "copper meadow");
}

TEST_F(ProtectScreenTest, LaterAfterARevealDropsThePasswordAndTheNextActionBringsANewOne) {
    model.setStandalone(true);
    // With a password already in the model, the action opens the sheet without asking the backend
    // for one; the empty call list further down confirms it.
    model.setGuardianSecret(std::string("copper meadow bridge falcon fig quill"));
    model.setTypedBack("copper");
    ProtectScreen screen(model);
    screen.show();
    (void)model.act(ProtectStep::guardianConfirms);
    ASSERT_TRUE(model.showingSecret());
    QTest::qWait(1);
    InPersonPassword* sheet = screen.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->field()->text(), "copper") << "what was typed before stays";

    // Later before the reveal keeps the password for the next opening, hidden.
    sheet->laterButton()->click();
    EXPECT_FALSE(model.showingSecret());
    EXPECT_EQ(screen.sheet(), nullptr);
    EXPECT_TRUE(model.guardianSecret().has_value());
    clock.advance(100);
    (void)model.act(ProtectStep::guardianConfirms);
    // The first sheet is gone after Later, so the pointer has to be fetched again.
    sheet = screen.sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->shown());
    EXPECT_TRUE(backend.calls.empty());

    // After a reveal, Later throws it away; the next action makes a new one with its own 600 s.
    sheet->revealButton()->click();
    // The keys are added to the "copper" already in the field, and the model receives the joined
    // text as it is typed.
    QTest::keyClicks(sheet->field(), " meadow");
    EXPECT_EQ(model.typedBack(), "copper meadow");
    sheet->laterButton()->click();
    EXPECT_FALSE(model.guardianSecret().has_value());
    EXPECT_FALSE(model.showingSecret());
    clock.advance(100);
    // With no password left, the action has to ask the backend, so the sheet can appear only after
    // the next tick.
    Task<> again = model.act(ProtectStep::guardianConfirms);
    clock.advance(1);
    ASSERT_TRUE(again.done());
    EXPECT_EQ(backend.calls, std::vector<std::string>{"newPassword"});
    EXPECT_EQ(model.guardianSecret(), std::optional<std::string>("new secret words"));
    ASSERT_NE(screen.sheet(), nullptr);
    EXPECT_FALSE(screen.sheet()->shown());
    // Counted from the first password, the clock stands at 201 when the new one arrives. This step
    // takes it to 800, past the first deadline at 600, and the next to 801, where the new 600 s
    // end.
    clock.advance(599);
    EXPECT_TRUE(model.guardianSecret().has_value()) << "the old deadline is gone";
    clock.advance(1);
    EXPECT_FALSE(model.guardianSecret().has_value());
    EXPECT_EQ(screen.sheet(), nullptr) << "closed at its expiry";
}

TEST_F(ProtectScreenTest, ConfirmingThroughTheSheetRunsTheModelsConfirmation) {
    model.setStandalone(true);
    model.setGuardianSecret(std::string("copper meadow"));
    ProtectScreen screen(model);
    (void)model.act(ProtectStep::guardianConfirms);
    QTest::qWait(1);
    ASSERT_NE(screen.sheet(), nullptr);
    // The script answers with a failure first, so that the sheet has to stay open and show why.
    backend.onConfirm = [](const std::string&) { return ProtectState::failed("That isn't the password."); };
    screen.sheet()->revealButton()->click();
    QTest::keyClicks(screen.sheet()->field(), "copper");
    QTest::keyClick(screen.sheet()->field(), Qt::Key_Return);
    EXPECT_FALSE(screen.sheet()->confirmButton()->isEnabled()) << "busy";
    clock.advance(1);
    EXPECT_EQ(screen.sheet()->problemLabel()->text(), "That isn't the password.");
    backend.onConfirm = [](const std::string&) { return ProtectState::done("Confirmed at this Mac."); };
    // The field still holds "copper" after the failure, so the same text is sent a second time and
    // the changed script accepts it.
    screen.sheet()->confirmButton()->click();
    clock.advance(1);
    EXPECT_EQ(screen.sheet(), nullptr);
    EXPECT_EQ(model.stateOf(ProtectStep::guardianConfirms), ProtectState::done("Confirmed at this Mac."));
    // The typed text goes to the backend although it differs from the password in the model: the
    // comparison is the backend's task, not the sheet's.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"confirmHere copper", "confirmHere copper"}));
}

}  // namespace
}  // namespace quindle
