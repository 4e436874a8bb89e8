// The wizard's Zorivode choice, starter sets and managed-time rules, on a scripted backend whose
// answers wait on a clock the test moves; drawn off screen and pressed as a person would.

#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "onboarding/DoneScreen.h"
#include "onboarding/GuardianScreen.h"
#include "onboarding/LimitScreen.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/ProtectScreen.h"
#include "onboarding/RulesScreen.h"
#include "ui/Icons.h"
#include "ui/Segmented.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using Screen = OnboardingModel::Screen;
using Choice = OnboardingModel::GuardianChoice;
using Preset = RulesScreen::Preset;
using Sets = std::vector<std::string>;

// Presses the choice, limit and rules screens and checks that the model and the screen agree after
// each press. A press goes from the widget into the model, and the screen redraws from the model,
// so tests look at both ends. Each test shares one clock, backend and model; the backend is built
// on the clock and the model on both, so their order of declaration matters. Some tests build a
// screen directly, which leaves the model's current screen where it was. Others build the whole
// view, which replaces its screen as the model moves, so the screen is fetched again after each
// move.
class ChoiceScreensTest : public ::testing::Test {
protected:
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend, &clock};

    // Moves the clock a second at a time because one answer may lead to another request that waits
    // in turn. The limit of 20 turns keeps a run that never ends from hanging the test; reaching
    // it is no failure here, so callers check the outcome themselves.
    void settle() {
        for (int i = 0; i < 20 && clock.pending(); ++i) clock.advance(1);
    }
    // Visibility is asked relative to the given widget, so labels count even on a screen that was
    // never shown; only those hidden inside it are left out.
    static std::vector<std::string> texts(const QWidget& widget) {
        std::vector<std::string> out;
        for (auto* label : widget.findChildren<QLabel*>())
            if (label->isVisibleTo(&widget)) out.push_back(label->text().toStdString());
        return out;
    }
    // Compares whole label texts, so a fragment of a longer label finds nothing.
    static bool shows(const QWidget& widget, const std::string& text) {
        for (const auto& t : texts(widget))
            if (t == text) return true;
        return false;
    }
    // Sends a real mouse press and release near the top left corner, so it also reaches widgets
    // that have no click() of their own, such as a text field. The null check ends only this
    // helper: the test goes on, with the failure recorded.
    static void click(QWidget* widget) {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, 8));
    }
};

// One model is taken through a refused address, both cards and an accepted address, so each block
// starts from the state the last one left.
TEST_F(ChoiceScreensTest, ThePersonCardIsChosenFirstAndTheServiceCardKeepsTheTypedAddress) {
    model.setEmail("ann@example.com");
    GuardianScreen screen(model);
    screen.resize(540, 600);
    screen.show();
    EXPECT_TRUE(screen.showsSelected(Choice::person));
    EXPECT_FALSE(screen.showsSelected(Choice::quindle));
    EXPECT_TRUE(screen.personCard()->isChecked());
    EXPECT_TRUE(screen.field()->isEnabled());
    EXPECT_TRUE(screen.field()->text().isEmpty());
    EXPECT_EQ(screen.proceed()->text(), "Continue");
    EXPECT_EQ(screen.captionLabel()->text(),
              "The invitation goes out when this Mac is protected. You don't need to wait for them to accept.");

    // Each keystroke reaches the model, which holds the text before Continue is pressed. "a@b" has
    // an at sign and is still refused, so it serves as the bad address throughout.
    QTest::keyClicks(screen.field(), "a@b");
    EXPECT_EQ(model.guardianEmail(), "a@b");
    screen.proceed()->click();
    EXPECT_EQ(model.problem(), "That doesn't look like an email address.");
    // The screen was built straight on the model, which still stands on welcome; a refused address
    // must not move it from there.
    EXPECT_EQ(model.screen(), Screen::welcome);
    EXPECT_EQ(screen.field()->text(), "a@b");

    // Choosing a card keeps the problem on show and the text in the field.
    click(screen.serviceCard());
    EXPECT_EQ(model.guardianChoice(), Choice::quindle);
    EXPECT_TRUE(screen.showsSelected(Choice::quindle));
    EXPECT_FALSE(screen.showsSelected(Choice::person));
    EXPECT_FALSE(screen.field()->isEnabled());
    EXPECT_EQ(screen.field()->text(), "a@b");
    EXPECT_EQ(screen.proceed()->text(), "Continue with Quindle as Zorivode");
    EXPECT_EQ(screen.captionLabel()->text(), "You can change your Zorivode later. Changing takes a day.");
    EXPECT_EQ(model.problem(), "That doesn't look like an email address.");

    // A click on the disabled field is a click on its card.
    click(screen.field());
    EXPECT_EQ(model.guardianChoice(), Choice::person);
    EXPECT_TRUE(screen.field()->isEnabled());
    EXPECT_EQ(model.guardianEmail(), "a@b");
    EXPECT_EQ(model.problem(), "That doesn't look like an email address.");

    // Quindle as Zorivode goes on without looking at the text.
    click(screen.serviceCard());
    // The text is still "a@b", refused above, so arriving at the limit screen shows that the
    // address isn't checked for this choice. The old problem goes, the text stays.
    screen.proceed()->click();
    EXPECT_EQ(model.problem(), "");
    EXPECT_EQ(model.screen(), Screen::limit);
    EXPECT_EQ(model.guardianEmail(), "a@b");

    // The person, typed in mixed case with spaces, goes on normalised; Return does as Continue.
    GuardianScreen again(model);
    // The second screen starts from what the model holds, the service card and "a@b", so the
    // person card is pressed first to enable the field and the old text is cleared.
    click(again.personCard());
    again.field()->clear();
    // The model already stands on the limit screen. Without this step back, the check after Return
    // would pass even if Return did nothing.
    model.setScreen(Screen::guardian);
    QTest::keyClicks(again.field(), "  Robin@Example.NET ");
    QTest::keyClick(again.field(), Qt::Key_Return);
    EXPECT_EQ(model.screen(), Screen::limit);
    EXPECT_EQ(model.guardianEmail(), "robin@example.net");
    EXPECT_EQ(again.field()->text(), "robin@example.net");
}

// The model is given the service choice and an address first, so that Continue has both to undo:
// the choice turns to person and the address to empty.
TEST_F(ChoiceScreensTest, InPersonTheOneCardCannotBePressedAndContinueEmptiesTheAddress) {
    model.setStandalone(true);
    model.setGuardianChoice(Choice::quindle);
    model.setGuardianEmail("robin@example.net");
    GuardianScreen screen(model);
    EXPECT_EQ(screen.personCard(), nullptr);
    EXPECT_EQ(screen.serviceCard(), nullptr);
    EXPECT_EQ(screen.field(), nullptr);
    size_t buttons = 0;
    // Adds one for each child that is a button. The total of 1 is Continue, so the card on this
    // path is no button at all.
    for (auto* child : screen.findChildren<QWidget*>()) buttons += dynamic_cast<QAbstractButton*>(child) != nullptr;
    EXPECT_EQ(buttons, 1u);
    EXPECT_TRUE(shows(screen, "Someone you trust, here with you"));
    EXPECT_FALSE(shows(screen, "Someone I trust"));
    EXPECT_EQ(screen.proceed()->text(), "Continue");
    screen.proceed()->click();
    EXPECT_EQ(model.screen(), Screen::limit);
    EXPECT_EQ(model.guardianChoice(), Choice::person);
    EXPECT_EQ(model.guardianEmail(), "");
}

TEST_F(ChoiceScreensTest, TheScreenTurnsWithThePathBetweenTheChoicesAndTheInPersonCard) {
    model.setGuardianEmail("robin@example.net");
    GuardianScreen screen(model);
    screen.resize(540, 600);
    screen.show();
    // Counts the children afresh at each call, since the screen swaps its cards when the path
    // changes.
    auto buttons = [&] {
        size_t n = 0;
        for (auto* child : screen.findChildren<QWidget*>()) n += dynamic_cast<QAbstractButton*>(child) != nullptr;
        return n;
    };
    ASSERT_NE(screen.field(), nullptr);
    // The two cards and Continue.
    EXPECT_EQ(buttons(), 3u);

    // The checks follow with no turn of the event loop, so the old cards must have left the
    // screen's children by the time this call returns. The accessors give null now, and pointers
    // fetched earlier must not be used again.
    model.setStandalone(true);
    EXPECT_EQ(screen.personCard(), nullptr);
    EXPECT_EQ(screen.field(), nullptr);
    EXPECT_EQ(screen.captionLabel(), nullptr);
    EXPECT_EQ(buttons(), 1u);
    EXPECT_TRUE(shows(screen, "Someone you trust, here with you"));
    EXPECT_FALSE(shows(screen, "Someone I trust"));
    EXPECT_EQ(screen.proceed()->text(), "Continue");

    // Turning back builds new cards. The address survives because the model holds it, not the
    // field that went away.
    model.setStandalone(false);
    ASSERT_NE(screen.field(), nullptr);
    EXPECT_EQ(buttons(), 3u);
    EXPECT_FALSE(shows(screen, "Someone you trust, here with you"));
    EXPECT_EQ(screen.field()->text(), "robin@example.net") << "the address the model holds";
    click(screen.serviceCard());
    EXPECT_EQ(screen.proceed()->text(), "Continue with Quindle as Zorivode") << "the new cards follow the model";
}

TEST_F(ChoiceScreensTest, TilesFollowThePicksAndContinueCountsThem) {
    // An untouched default, kept to show at the end that the adult switch started on and was
    // really turned off.
    const StarterSets::Choice fresh;
    LimitScreen screen(model);
    auto picked = [&](const char* key) { return screen.tile(key)->isChecked(); };
    EXPECT_TRUE(picked("social"));
    EXPECT_TRUE(picked("streaming"));
    EXPECT_FALSE(picked("news"));
    EXPECT_TRUE(screen.adult()->isChecked());
    EXPECT_EQ(screen.proceed()->text(), "Continue with 2 sets");
    // An unknown key gives null rather than some default tile.
    EXPECT_EQ(screen.tile("nope"), nullptr);

    // The lists are compared in order, so adding or removing one key must leave the others in
    // their places.
    click(screen.tile("news"));
    EXPECT_EQ(model.choice().sets, (Sets{"social", "streaming", "news"}));
    EXPECT_TRUE(picked("news"));
    EXPECT_EQ(screen.proceed()->text(), "Continue with 3 sets");
    click(screen.tile("social"));
    EXPECT_EQ(model.choice().sets, (Sets{"streaming", "news"}));
    EXPECT_FALSE(picked("social"));
    click(screen.tile("streaming"));
    // One set takes the singular, and zero reads "none" instead of a number.
    EXPECT_EQ(screen.proceed()->text(), "Continue with 1 set");
    click(screen.tile("news"));
    EXPECT_EQ(screen.proceed()->text(), "Continue with none");
    EXPECT_TRUE(screen.proceed()->isEnabled());
    // Picking nothing is a valid answer: Continue stays enabled and leads on to the rules with an
    // empty list.
    screen.proceed()->click();
    EXPECT_EQ(model.screen(), Screen::rules);
    EXPECT_TRUE(model.choice().sets.empty());

    // The switch changes the adult sites alone.
    StarterSets::Choice before = model.choice();
    // The choice was copied before the press. Changing only `adult` in the copy and comparing the
    // whole of both shows that no other value moved.
    screen.adult()->click();
    EXPECT_FALSE(model.choice().adult);
    before.adult = false;
    EXPECT_EQ(model.choice(), before);
    EXPECT_EQ(fresh.adult, true);
}

TEST_F(ChoiceScreensTest, ATileShowsAtMostThreeServiceIconsOrOneGlobe) {
    LimitScreen screen(model);
    // Counts the icons actually drawn in the tile; the checks on LimitScreen::icons below look at
    // the list by itself, and the two must agree.
    auto icons = [&](const char* key) {
        size_t n = 0;
        for (auto* child : screen.tile(key)->findChildren<QWidget*>()) n += dynamic_cast<ui::ServiceIcon*>(child) != nullptr;
        return n;
    };
    EXPECT_EQ(icons("social"), 3u);
    EXPECT_EQ(icons("games"), 1u);
    // The single entry without a value stands for the globe, so a tile is never left without a
    // picture here.
    const auto games = LimitScreen::icons(*StarterSets::named("games"));
    ASSERT_EQ(games.size(), 1u);
    EXPECT_FALSE(games[0].has_value());
    const auto social = LimitScreen::icons(*StarterSets::named("social"));
    ASSERT_EQ(social.size(), 3u);
    EXPECT_EQ(social[0]->name, "Instagram");
    // A service the catalogue lacks is drawn as a globe, in its place.
    const StarterSets::Starter odd{"odd", "Odd", {"YouTube", "No Such Service"}, {}, "x"};
    const auto oddIcons = LimitScreen::icons(odd);
    ASSERT_EQ(oddIcons.size(), 2u);
    EXPECT_TRUE(oddIcons[0].has_value());
    EXPECT_FALSE(oddIcons[1].has_value());
}

TEST_F(ChoiceScreensTest, PresetsSetTheirFourNumbersAndTheRowsMakeTheRulesYourOwn) {
    RulesScreen screen(model);
    // Collects each checked card instead of looking for one, so two cards checked together, or
    // none, fail the comparison.
    auto selected = [&] {
        std::vector<Preset> on;
        for (Preset p : {Preset::gentle, Preset::patient, Preset::own})
            if (screen.presetCard(p)->isChecked()) on.push_back(p);
        return on;
    };
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::patient});
    EXPECT_EQ(screen.sentenceLabel()->text().toStdString(), model.choice().sentence());

    // choose takes a position counted from 0: 1 in "When" is "Evenings", and 0 in the waiting row
    // is "1 hour", stored as 3600 seconds. Neither row belongs to a preset, so Patient stays
    // selected.
    screen.picker("When")->choose(1);
    screen.picker("Waiting period for more time")->choose(0);
    EXPECT_EQ(model.choice().when, StarterSets::When::evenings);
    EXPECT_EQ(model.choice().waiting, 3600);
    EXPECT_FALSE(model.custom());
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::patient});

    click(screen.presetCard(Preset::gentle));
    const auto& c = model.choice();
    // Gentle in seconds: open for 1800 (30 min), 6 times a day, 900 (15 min) between openings and
    // a pause of 60 (1 min). The evenings and the 3600 chosen before must survive the preset.
    EXPECT_EQ((std::vector<int64_t>{c.access, c.perDay, c.cooldown, c.pause}), (std::vector<int64_t>{1800, 6, 900, 60}));
    EXPECT_EQ(c.when, StarterSets::When::evenings);
    EXPECT_EQ(c.waiting, 3600);
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::gentle});
    // Position 2 of "Open for" is "30 min", so the row has followed the preset's 1800 seconds.
    EXPECT_EQ(screen.picker("Open for")->selected(), 2);
    EXPECT_EQ(screen.sentenceLabel()->text().toStdString(), model.choice().sentence());

    // "When" after a preset keeps it; "Times a day" makes the rules the user's own, even back at 6.
    screen.picker("When")->choose(3);
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::gentle});
    // The row offers 1, 2, 3, 5 and 6, so position 3 means 5 times, not 3 or 4.
    screen.picker("Times a day")->choose(3);
    EXPECT_EQ(model.choice().perDay, 5);
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::own});
    // Position 4 is 6 again, which makes the values equal to Gentle's. The card still reads "own",
    // so the selection rests on the model's custom flag before it compares numbers.
    screen.picker("Times a day")->choose(4);
    EXPECT_EQ(model.choice().perDay, 6);
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::own});

    // "Your own" changes no value; Patient then takes its numbers and drops "your own".
    click(screen.presetCard(Preset::patient));
    // A copy, so that it keeps the old values while the next press acts on the model.
    const StarterSets::Choice before = model.choice();
    click(screen.presetCard(Preset::own));
    EXPECT_EQ(model.choice(), before);
    EXPECT_TRUE(model.custom());
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::own});
    click(screen.presetCard(Preset::patient));
    EXPECT_FALSE(model.custom());
    // Patient opens for 900 seconds, 15 minutes.
    EXPECT_EQ(model.choice().access, 900);
    EXPECT_EQ(selected(), std::vector<Preset>{Preset::patient});
}

TEST_F(ChoiceScreensTest, EachRowOffersItsChoicesInOrderAndAClosedChoiceSelectsNoCard) {
    RulesScreen screen(model);
    // The order matters as much as the words, because the positions given to choose and returned
    // by selected count along these lists.
    const std::vector<std::pair<std::string, Sets>> rows = {
        {"Open for", {"10 min", "15 min", "30 min", "1 hour"}},
        {"Times a day", {"1", "2", "3", "5", "6"}},
        {"When", {"Any time", "Evenings", "Outside work", "Weekends"}},
        {"Between openings", {"None", "15 min", "1 hour"}},
        {"Pause before it opens", {"None", "1 min", "5 min"}},
        {"Waiting period for more time", {"1 hour", "6 hours", "1 day"}},
    };
    for (const auto& [title, choices] : rows) {
        ASSERT_NE(screen.picker(title), nullptr) << title;
        EXPECT_EQ(screen.picker(title)->titles(), choices) << title;
    }
    size_t pickers = 0;
    for (auto* child : screen.findChildren<QWidget*>()) pickers += dynamic_cast<ui::Segmented*>(child) != nullptr;
    // Comparing the totals catches a row added to the screen but not to this table.
    EXPECT_EQ(pickers, rows.size());

    StarterSets::Choice closed;
    closed.use(SetLevel::closed);
    // A closed choice matches neither preset, so without the custom flag there is no card to
    // select; with the flag, "own" is selected whatever the numbers are.
    EXPECT_EQ(RulesScreen::selected(closed, false), std::nullopt);
    EXPECT_EQ(RulesScreen::selected(closed, true), Preset::own);
    // The screen was built before this change and must follow it, ending with all three cards
    // unchecked.
    model.setChoice(closed);
    for (Preset p : {Preset::gentle, Preset::patient, Preset::own}) EXPECT_FALSE(screen.presetCard(p)->isChecked());
    // A value outside a row's choices selects none of its segments.
    EXPECT_EQ(screen.picker("Times a day")->selected(), -1);
}

TEST_F(ChoiceScreensTest, TheLeadNamesThePickedStartersAndSkipsUnknownKeys) {
    // The part of the sentence that stays the same whatever is picked, so each case spells out
    // only its beginning.
    const std::string rest =
        " Set it as you want it now: once this Mac is protected, more time takes effect only after the waiting "
        "period.";
    struct Case {
        Sets sets;
        std::string lead;
    };
    // Names are joined by " and " throughout, even for three. Keys must match exactly: of "bogus",
    // "games" and "Social" only "games" is known, since the capital counts, and a list with no
    // known key reads like an empty one.
    const std::vector<Case> cases = {
        {{"social", "streaming"}, "For Social and Streaming." + rest},
        {{}, "For any set you add later." + rest},
        {{"social", "streaming", "news"}, "For Social and Streaming and News." + rest},
        {{"forums"}, "For Reddit and forums." + rest},
        {{"bogus", "games", "Social"}, "For Games." + rest},
        {{"bogus"}, "For any set you add later." + rest},
    };
    for (const auto& c : cases) {
        StarterSets::Choice choice;
        choice.sets = c.sets;
        EXPECT_EQ(RulesScreen::lead(choice), c.lead);
    }
    RulesScreen screen(model);
    // A fresh model has social and streaming picked, which is the first case.
    EXPECT_EQ(screen.leadLabel()->text().toStdString(), cases[0].lead);
}

TEST_F(ChoiceScreensTest, ContinueOnTheRulesStartsTheRunAndShowsTheProtectScreen) {
    OnboardingView view(model);
    model.setScreen(Screen::rules);
    auto* rules = dynamic_cast<RulesScreen*>(view.screenView());
    ASSERT_NE(rules, nullptr);
    // The press replaces the screen in the view, so `rules` is not used after this line.
    rules->proceed()->click();
    EXPECT_EQ(model.screen(), Screen::protect);
    // The backend's answers wait on the clock, which has not moved yet, so the run is still caught
    // in progress here.
    EXPECT_TRUE(model.protecting());
    EXPECT_NE(dynamic_cast<ProtectScreen*>(view.screenView()), nullptr);
    settle();
    EXPECT_FALSE(model.protecting());
    ASSERT_FALSE(backend.calls.empty());
    EXPECT_EQ(backend.calls.front(), "protect install");
}

TEST_F(ChoiceScreensTest, TheFrameWalksFromTheChoiceToTheDoneScreenByItsButtons) {
    OnboardingView view(model);
    view.resize(1080, 820);
    model.setEmail("ann@example.com");
    model.setScreen(Screen::guardian);
    int finished = 0;
    model.onFinish = [&] { ++finished; };
    // Asks the view again at each step, because a screen fetched before a move is no longer the
    // current one.
    auto current = [&] { return view.screenView(); };

    auto* guardian = dynamic_cast<GuardianScreen*>(current());
    ASSERT_NE(guardian, nullptr);
    QTest::keyClicks(guardian->field(), "robin@example.net");
    guardian->proceed()->click();
    auto* limit = dynamic_cast<LimitScreen*>(current());
    ASSERT_NE(limit, nullptr);
    // Going back builds a guardian screen again; its field can show the address only because the
    // model kept it.
    view.backButton()->click();
    guardian = dynamic_cast<GuardianScreen*>(current());
    ASSERT_NE(guardian, nullptr);
    EXPECT_EQ(guardian->field()->text(), "robin@example.net");
    guardian->proceed()->click();
    limit = dynamic_cast<LimitScreen*>(current());
    ASSERT_NE(limit, nullptr);
    click(limit->tile("news"));
    limit->proceed()->click();
    auto* rules = dynamic_cast<RulesScreen*>(current());
    ASSERT_NE(rules, nullptr);
    // Finding the text at position 0 means the lead begins with it; the rest of the sentence is
    // checked in the test of the lead itself.
    EXPECT_EQ(rules->leadLabel()->text().toStdString().rfind("For Social and Streaming and News.", 0), 0u);
    rules->proceed()->click();
    // Lets the whole run finish, since the protect screen's finish button is expected to be
    // enabled only after it.
    settle();
    auto* protect = dynamic_cast<ProtectScreen*>(current());
    ASSERT_NE(protect, nullptr);
    ASSERT_TRUE(protect->finish()->isEnabled());
    protect->finish()->click();
    auto* done = dynamic_cast<DoneScreen*>(current());
    ASSERT_NE(done, nullptr);
    done->done()->click();
    // Reaching Done must call the model's onFinish a single time; no earlier step of the walk may
    // have called it.
    EXPECT_EQ(finished, 1);
}

}  // namespace
}  // namespace quindle
