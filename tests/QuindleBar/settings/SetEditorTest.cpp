// The editor of an expanded set card: its controls edit the card's draft, which the save bar
// sends; its members go to the daemon at once.

#include "settings/SetEditor.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "settings/SetCard.h"
#include "ui/AddMembersSheet.h"
#include "ui/CountStepper.h"
#include "ui/DurationPicker.h"
#include "ui/PageEdits.h"
#include "ui/Row.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using test::Words;
using test::patient;
using Commands = std::vector<RuleEdits::Words>;

class SetEditorTest : public test::SettingsFixture {
protected:
    /// The editor of a shown, expanded card of `set`, served in a snapshot of its own.
    SetEditor& editor(const Snapshot::SetInfo& set, bool snapshot = true) {
        // The old card goes before the next snapshot is served, so it doesn't react to a poll
        // meant for its successor. An editor from an earlier call is gone from here on.
        card.reset();
        Snapshot s;
        s.sets = {set};
        s.looseningDelay = 21600;
        // With `snapshot` false the model has nothing to read, but the card still gets `set`
        // directly. That is how the editor is tested before any state has arrived.
        serve(snapshot ? std::optional(s) : std::nullopt);
        if (!model) make();
        else poll();
        // This card is always expanded: the first function answers true and the second ignores any
        // change, so its editor is there from the start.
        card = std::make_unique<SetCard>(*model, set, edits,
                                         SetCard::Expanded{[] { return true; }, [](bool) {}});
        card->show();
        return *card->editor();
    }

    // Destroyed after the card, because members go in reverse order and the card still refers to
    // the edits.
    ui::PageEdits edits;
    std::unique_ptr<SetCard> card;
};

TEST(SetEditorRules, LevelsAndTheirHints) {
    RuleEdits::SetDraft d(patient("news"));
    auto picker = SetEditor::levelPicker(d);
    // While the numbers match a level there are three segments in a width of 230. Custom is added
    // as a fourth, at 300, only when they match none.
    EXPECT_EQ(picker.width, 230);
    EXPECT_EQ(picker.segments.size(), 3u);
    EXPECT_EQ(picker.segments[picker.selected].title, "Patient");
    EXPECT_EQ(SetEditor::strictnessHint(d.level()), "15 min at a time, twice a day, 1 h cooldown, 5 min pause");
    EXPECT_EQ(SetEditor::strictnessHint(SetLevel::gentle), "30 min at a time, 6 a day, 15 min cooldown, 1 min pause");
    EXPECT_EQ(SetEditor::strictnessHint(SetLevel::closed), "stays closed until your Zorivode changes it");

    // One changed number is enough: with the pause at 60 seconds instead of 5 minutes the draft is
    // no longer Patient.
    d.pause = 60;
    picker = SetEditor::levelPicker(d);
    EXPECT_EQ(picker.width, 300);
    ASSERT_EQ(picker.segments.size(), 4u);
    EXPECT_EQ(picker.segments[3].title, "Custom");
    EXPECT_EQ(picker.selected, SetEditor::customTag);
    EXPECT_EQ(SetEditor::strictnessHint(std::nullopt),
              "Your own numbers below. Change any number and a set becomes Custom.");
    EXPECT_EQ(SetEditor::chooseLevel(d, SetEditor::customTag), d) << "Custom changes nothing";

    // A count of 0 makes the draft Closed whatever the other numbers are. The pause is still 60
    // here, yet the Custom segment is gone again.
    d.perDay = 0;
    EXPECT_EQ(SetEditor::levelPicker(d).selected, static_cast<int>(SetLevel::closed));
    EXPECT_EQ(SetEditor::levelPicker(d).width, 230);
}

TEST_F(SetEditorTest, StrictnessEditsTheDraftAndSavesTheLeastWords) {
    SetEditor& e = editor(patient("news"));
    EXPECT_EQ(e.levels()->segments()[static_cast<size_t>(e.levels()->selected())].title, "Patient");
    ASSERT_TRUE(e.strictnessRow()->hintLabel());
    EXPECT_EQ(e.strictnessRow()->hintLabel()->text(), "15 min at a time, twice a day, 1 h cooldown, 5 min pause");

    // The picker writes to the draft and the strictness row follows it: a fourth segment, the
    // wider control and the hint for own numbers, without a new card.
    test::choose(e.pausePicker(), 60);
    EXPECT_EQ(e.levels()->titles(), (std::vector<std::string>{"Gentle", "Patient", "Closed", "Custom"}));
    EXPECT_EQ(e.levels()->selected(), SetEditor::customTag);
    EXPECT_EQ(e.levels()->width(), 300);
    EXPECT_EQ(e.strictnessRow()->hintLabel()->text().toStdString(), SetEditor::strictnessHint(std::nullopt));
    EXPECT_EQ(card->commands(), (Commands{{"set", "news", "pause", "1m"}}));
    EXPECT_EQ(edits.entries().at("set.news").commands, (ui::Commands{{"set", "news", "pause", "1m"}}));

    edits.revertAll();
    EXPECT_EQ(e.levels()->width(), 230) << "a revert shows the saved numbers";
    // Choosing a level changes several numbers in the draft, access to 1800 among them, but it is
    // sent as the one word "gentle" and not number by number.
    e.levels()->choose(static_cast<int>(SetLevel::gentle));
    EXPECT_EQ(card->commands(), (Commands{{"set", "news", "level", "gentle"}}));
    EXPECT_EQ(e.accessPicker()->choice().seconds(), 1800);
}

TEST_F(SetEditorTest, HowTheSetOpensAndHowMuch) {
    SetEditor& e = editor(patient("news"));
    EXPECT_EQ(e.amountRow()->labelLabel()->text(), "Times a day");
    ASSERT_TRUE(e.perDayStepper());
    EXPECT_EQ(e.perDayStepper()->value(), 2);

    // The choices go by position: 0 counts openings, 1 is time a day, 2 time a week and 3 earned
    // time. Each one changes both the label and the control in the amount row.
    e.howPicker()->choose(1);
    EXPECT_EQ(e.amountRow()->labelLabel()->text(), "Time a day");
    ASSERT_TRUE(e.budgetPicker());
    EXPECT_EQ(e.budgetPicker()->choice().seconds(), 2700);

    // Going from day to week keeps the 2700 seconds; only the period changes, and it is sent as
    // the last word of the same budget command.
    e.howPicker()->choose(2);
    EXPECT_EQ(e.amountRow()->labelLabel()->text(), "Time a week");
    EXPECT_EQ(e.budgetPicker()->choice().seconds(), 2700);
    // The weekly list reaches up to 604800 seconds, which is seven days. The current 45 minutes
    // must be in it too, so that the picker can show the value it holds.
    const auto offered = e.budgetPicker()->choice().options();
    EXPECT_NE(std::find(offered.begin(), offered.end(), 604800), offered.end()) << "the long choices";
    EXPECT_NE(std::find(offered.begin(), offered.end(), 2700), offered.end()) << "and the value";
    EXPECT_EQ(card->commands(), (Commands{{"set", "news", "budget", "45m", "week"}}));

    e.howPicker()->choose(3);
    EXPECT_EQ(e.amountRow()->labelLabel()->text(), "Earned time");
    ASSERT_TRUE(e.earnedLabel());
    EXPECT_EQ(e.earnedLabel()->text(), "") << "the snapshot has no earned time";

    auto budgeted = patient("games");
    budgeted.budget = 3600;
    SetEditor& b = editor(budgeted);
    EXPECT_EQ(b.amountRow()->labelLabel()->text(), "Time a day");
    // Going back to counted openings sends only that the budget is off. The count itself hasn't
    // changed and isn't repeated.
    b.howPicker()->choose(0);
    EXPECT_EQ(card->commands(), (Commands{{"set", "games", "budget", "off"}}));
}

TEST_F(SetEditorTest, TheCountStopsAtItsEnds) {
    auto closed = patient("news");
    closed.perDay = 0;
    SetEditor& e = editor(closed);
    EXPECT_EQ(e.levels()->selected(), static_cast<int>(SetLevel::closed));
    e.perDayStepper()->decrement();
    EXPECT_EQ(card->drafts().value().perDay, 0);
    // Starts from 0 and asks for 25 steps, but the count stops at 20. The stepper is fetched anew
    // each time, so the loop doesn't rely on one widget outliving an edit.
    for (int i = 0; i < 25; ++i) card->editor()->perDayStepper()->increment();
    EXPECT_EQ(card->drafts().value().perDay, 20);
}

TEST_F(SetEditorTest, TheReasonSwitch) {
    SetEditor& e = editor(patient("news"));
    e.reasonRow()->toggle()->click();
    // A set that had no reason starts at 20 when the switch is turned on, and turning it off is
    // sent as "none", not as 0.
    EXPECT_EQ(card->commands(), (Commands{{"set", "news", "reason", "20"}}));

    auto asks = patient("news");
    asks.reasonMin = 30;
    SetEditor& off = editor(asks);
    off.reasonRow()->toggle()->click();
    EXPECT_EQ(card->commands(), (Commands{{"set", "news", "reason", "none"}}));

    // 40 is neither the starting 20 nor the 30 used above. Off and on again must bring back 40,
    // which leaves nothing to save; falling back to 20 would show up as a change.
    asks.reasonMin = 40;
    SetEditor& back = editor(asks);
    back.reasonRow()->toggle()->click();
    back.reasonRow()->toggle()->click();
    EXPECT_EQ(card->drafts().value().reasonMin, 40);
    EXPECT_TRUE(card->commands().empty());
}

TEST_F(SetEditorTest, MembersGoAtOnceWithoutTheSaveBar) {
    SetEditor& e = editor(patient("news"));
    daemon->clear();
    e.strip()->openSheet();
    ASSERT_TRUE(e.strip()->sheet());
    // Sites are typed into one field with a space between them and reach the daemon as separate
    // words of a single command.
    e.strip()->sheet()->siteField()->setText("b.com c.com");
    e.strip()->sheet()->submit();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "set", "news", "sites", "add", "b.com", "c.com"}}));
    EXPECT_FALSE(edits.entries().contains("set.news")) << "nothing for the save bar";

    daemon->clear();
    // The badge on a member's tile removes it at once, and this too is a command of its own that
    // doesn't pass through the draft.
    ui::MembersStrip::badge(e.strip()->tiles()[0])->click();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "set", "news", "sites", "remove", "a.com"}}));
}

TEST_F(SetEditorTest, WithoutASnapshotMoreTimeTakesEffectLater) {
    // Without a snapshot the delay isn't known, so the texts say "takes effect later" where they
    // would otherwise have a time to build on.
    SetEditor& e = editor(patient("news"), false);
    EXPECT_TRUE(e.membersCaptionLabel()->text().endsWith("Adding applies at once; removing takes effect later."));
    EXPECT_TRUE(SetEditor::howHint("takes effect later").ends_with("More time, or leaving Earned, takes effect later."));
    EXPECT_EQ(e.howRow()->infoButton()->toolTip().toStdString(), SetEditor::howHint("takes effect later"));
    EXPECT_TRUE(e.reasonRow()->hintLabel()->text().endsWith("Turning this off takes effect later."));
    e.howPicker()->choose(3);
    EXPECT_EQ(e.earnedLabel()->text(), "");
}

TEST_F(SetEditorTest, AWaitingDropOpensTheAddSheetOnce) {
    SetEditor& e = editor(patient("news"));
    EXPECT_FALSE(e.strip()->sheet());
    // The request is kept in the model. The editor opens its sheet and clears the request, so the
    // same drop can't open the sheet a second time.
    model->setOpenAddFor("news");
    ASSERT_TRUE(e.strip()->sheet());
    EXPECT_FALSE(model->openAddFor());
}

}  // namespace
}  // namespace quindle
