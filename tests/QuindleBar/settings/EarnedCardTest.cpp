// The earned-time card: the pool sentence, its pickers, and the draft it saves.

#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "settings/EarnedCard.h"
#include "settings/FocusPane.h"
#include "ui/DurationPicker.h"
#include "ui/PageEdits.h"

namespace quindle {
namespace {

using test::Words;

// Sets only the values the pool sentence needs on top of the shared sample: 2700 seconds are the
// 45 min in the text. Other tests rely on what the sample brings, such as a weekly period, 3
// sessions a day and a cap of 7200.
Snapshot::EarnedInfo info() {
    Snapshot::EarnedInfo e = test::earning();
    e.left = 2700;
    e.sessionsToday = 1;
    e.sets = {"news", "games"};
    return e;
}

// Keeps the shown titles and drops each choice's command word, so lists can be compared with plain
// text.
std::vector<std::string> titles(const std::vector<EarnedCard::Choice>& choices) {
    std::vector<std::string> out;
    for (const auto& c : choices) out.push_back(c.title);
    return out;
}

std::vector<std::string> items(QComboBox* box) {
    std::vector<std::string> out;
    for (int i = 0; i < box->count(); ++i) out.push_back(box->itemText(i).toStdString());
    return out;
}

TEST(EarnedCardTexts, ThePoolSentenceStatesTheSavedRules) {
    Snapshot::EarnedInfo e = info();
    EXPECT_EQ(EarnedCard::poolSentence(e),
              "Focus earns time for news, games. You have 45 min to spend this week, and 1 of 3 sessions have "
              "counted today.");
    // Without a set there is nothing to spend on, so the sentence leaves out the minutes and the
    // session count even though both are still present in e.
    e.sets.clear();
    EXPECT_EQ(EarnedCard::poolSentence(e),
              "No set uses earned time yet. Turn a set to Earned on Sets to spend what focus earns.");
}

TEST(EarnedCardTexts, ResetDaysFollowThePeriod) {
    EXPECT_EQ(titles(EarnedCard::periods()), (std::vector<std::string>{"Every day", "Every week", "Every month"}));
    EXPECT_TRUE(EarnedCard::resetDays("day").empty());
    // A period the card doesn't know is treated like "day": no list, and so no reset picker.
    EXPECT_TRUE(EarnedCard::resetDays("year").empty());
    EXPECT_EQ(titles(EarnedCard::resetDays("week")),
              (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    const auto month = EarnedCard::resetDays("month");
    // The list stops at 28, the last day that every month has, February included.
    ASSERT_EQ(month.size(), 28u);
    // A choice pairs the title on screen with the word used in the command, here "day 1" and "1".
    EXPECT_EQ(month.front(), (EarnedCard::Choice{"day 1", "1"}));
    EXPECT_EQ(month.back(), (EarnedCard::Choice{"day 28", "28"}));
    EXPECT_EQ(EarnedCard::resetWidth("week"), 80);
    EXPECT_EQ(EarnedCard::resetWidth("month"), 90);
}

// The day is clamped to the new period's range and otherwise kept: 15 becomes 7 for a week, 3
// stays 3, and 0 or -2 rise to 1. "day" has no reset day, so 15 passes through unchanged.
TEST(EarnedCardTexts, AnotherPeriodBringsTheResetDayIntoItsRange) {
    EarnedCard::Draft d(info());
    const struct {
        const char* from;
        int64_t day;
        const char* to;
        int64_t shown;
    } cases[] = {
        {"month", 15, "week", 7}, {"month", 3, "week", 3}, {"month", 0, "week", 1},  {"week", 5, "month", 5},
        {"week", 40, "month", 28}, {"week", -2, "month", 1}, {"week", 15, "day", 15},
    };
    for (const auto& c : cases) {
        d.period = c.from;
        d.resetDay = c.day;
        const auto moved = EarnedCard::withPeriod(d, c.to);
        EXPECT_EQ(moved.period, c.to);
        EXPECT_EQ(moved.resetDay, c.shown) << c.from << " " << c.day << " to " << c.to;
    }
}

// The card is built straight from an EarnedInfo and an edit store, so these tests need neither
// model nor daemon. They read its effect from the store's "earned" entry.
class EarnedCardView : public ::testing::Test {
protected:
    EarnedCard& open(const Snapshot::EarnedInfo& e) {
        card = std::make_unique<EarnedCard>(e, edits);
        card->resize(780, 700);
        card->show();
        return *card;
    }
    // An empty result doesn't tell a missing entry from one without commands; tests that care
    // about the difference look at entries() itself.
    std::vector<Words> commands() const {
        auto it = edits.entries().find("earned");
        return it == edits.entries().end() ? std::vector<Words>{} : it->second.commands;
    }
    // No problem is reported both when the draft is valid and when there is no entry at all, so a
    // test for a valid draft must also show that an entry exists.
    std::optional<std::string> problem() const {
        auto it = edits.entries().find("earned");
        return it == edits.entries().end() ? std::nullopt : it->second.problem;
    }
    ~EarnedCardView() override { card.reset(); }

    ui::PageEdits edits;
    std::unique_ptr<EarnedCard> card;
};

TEST_F(EarnedCardView, ThePickersOfEachPeriod) {
    Snapshot::EarnedInfo e = info();
    e.period = "day";
    open(e);
    EXPECT_EQ(card->sentenceLabel()->text().toStdString(), EarnedCard::poolSentence(e));
    EXPECT_EQ(card->periodPicker()->currentText(), "Every day");
    EXPECT_EQ(card->resetPicker(), nullptr);

    // Qt emits activated only for a user's choice, not when code sets the index, so the tests emit
    // it by hand to act as the user. The argument is the row: 0 for day, 1 for week, 2 for month.
    emit card->periodPicker()->activated(1);
    ASSERT_TRUE(card->resetPicker());
    EXPECT_EQ(items(card->resetPicker()), (std::vector<std::string>{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"}));
    EXPECT_EQ(card->resetPicker()->currentText(), "Mon");
    // The command carries the weekday as a short lower-case name, whereas a month's day goes as
    // its number.
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "period", "week", "mon"}}));

    emit card->periodPicker()->activated(2);
    ASSERT_TRUE(card->resetPicker());
    EXPECT_EQ(card->resetPicker()->count(), 28);
    EXPECT_EQ(card->resetPicker()->itemText(27), "day 28");
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "period", "month", "1"}}));

    emit card->periodPicker()->activated(0);
    EXPECT_EQ(card->resetPicker(), nullptr);
    // Two changes of period lie behind this, but the draft equals the saved rules again, so the
    // entry is removed and there is nothing to save.
    EXPECT_TRUE(edits.entries().empty()) << "back to the saved rules";
}

TEST_F(EarnedCardView, OnlyTheResetDaySendsThePeriodAgain) {
    open(info());
    ASSERT_TRUE(card->resetPicker());
    emit card->resetPicker()->activated(2);
    // Period and reset day share one command, so a change of the day alone still has to repeat
    // "week".
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "period", "week", "wed"}}));
}

TEST_F(EarnedCardView, AMonthDayAboveSevenShowsAndSavesTheSameWeekDay) {
    Snapshot::EarnedInfo e = info();
    e.period = "month";
    e.resetDay = 15;
    open(e);
    EXPECT_EQ(card->resetPicker()->currentText(), "day 15");
    emit card->periodPicker()->activated(1);
    // Day 15 is clamped to 7, which is Sunday in a week that starts with Monday as 1. The draft,
    // the picker and the command must all agree on it; a picker left blank or on another day would
    // hide what gets saved.
    EXPECT_EQ(card->value().resetDay, 7);
    EXPECT_EQ(card->resetPicker()->currentText(), "Sun") << "what shows is what is saved";
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "period", "week", "sun"}}));
}

TEST_F(EarnedCardView, ARecordItCannotShowIsNeverSentUnlessEdited) {
    Snapshot::EarnedInfo e = info();
    e.period = "year";
    open(e);
    // An index of -1 is a combo box with no row selected. Showing the first row instead would
    // claim a period that isn't the saved one.
    EXPECT_EQ(card->periodPicker()->currentIndex(), -1);
    EXPECT_EQ(card->resetPicker(), nullptr);
    EXPECT_TRUE(edits.entries().empty());

    e.period = "week";
    // Day 9 lies outside 1 to 7. Merely showing the record must not clamp it, since a corrected
    // day would count as an edit the user never made.
    e.resetDay = 9;
    card->setInfo(e);
    ASSERT_TRUE(card->resetPicker());
    EXPECT_EQ(card->resetPicker()->currentIndex(), -1) << "no day selected";
    EXPECT_TRUE(edits.entries().empty());

    auto d = card->value();
    d.cap = 3600;
    card->edit(d);
    // Only fields that differ from the saved record become commands. The unusable reset day is the
    // same in draft and record, so editing the cap doesn't drag it along.
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "cap", "1h"}})) << "the period is not sent";
}

TEST_F(EarnedCardView, ProblemsOfTheDraft) {
    open(info());
    auto d = card->value();
    // The draft breaks two rules at once, a shortest length of 2 hours above a longest of 1 and
    // 600 seconds earned for 300 of focus. One problem is reported at a time, the session lengths
    // first.
    d.sessionMin = 7200;
    d.sessionMax = 3600;
    d.focusFor = 300;
    d.earns = 600;
    card->edit(d);
    EXPECT_EQ(problem(), "A session's shortest length can't be more than its longest.");
    // Equal lengths are allowed, so this clears the first problem and uncovers the second.
    d.sessionMax = 7200;
    card->edit(d);
    EXPECT_EQ(problem(), "A minute of focus can't earn more than a minute.");
    d.earns = 300;
    d.focusFor = 300;
    card->edit(d);
    EXPECT_EQ(problem(), std::nullopt) << "a minute may earn a minute";
    // Shows that the entry is there, so the missing problem above means a valid draft and not an
    // absent edit.
    EXPECT_FALSE(commands().empty());
}

TEST_F(EarnedCardView, TheSessionsStepperHoldsItsRange) {
    Snapshot::EarnedInfo e = info();
    e.perDay = 1;
    open(e);
    // At the lower limit of 1 the step does nothing, and it must not leave an edit either.
    card->sessionsStepper()->decrement();
    EXPECT_EQ(card->sessionsStepper()->value(), 1);
    EXPECT_TRUE(edits.entries().empty());
    e.perDay = 20;
    // Nothing was edited, so the stepper takes over the new saved 20, which is also the upper
    // limit.
    card->setInfo(e);
    card->sessionsStepper()->increment();
    EXPECT_EQ(card->sessionsStepper()->value(), 20);
    EXPECT_TRUE(edits.entries().empty());
    card->sessionsStepper()->decrement();
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "sessions", "19"}}));
}

TEST_F(EarnedCardView, APoolRefreshKeepsAnUnsavedEditAndRevertDropsIt) {
    Snapshot::EarnedInfo e = info();
    open(e);
    auto d = card->value();
    d.cap = 14400;
    card->edit(d);
    e.left = 600;
    e.sessionsToday = 2;
    // The refresh updates the sentence, from 45 to 10 min, without touching the cap the user
    // changed.
    card->setInfo(e);
    EXPECT_EQ(card->value().cap, 14400);
    EXPECT_EQ(commands(), (std::vector<Words>{{"earned", "cap", "4h"}}));
    EXPECT_NE(card->sentenceLabel()->text().toStdString().find("10 min to spend"), std::string::npos);
    EXPECT_EQ(card->capPicker()->choice().seconds(), 14400);

    edits.revertAll();
    EXPECT_TRUE(edits.entries().empty());
    // Back to the saved cap of 2 hours, in the picker as well as in the draft.
    EXPECT_EQ(card->capPicker()->choice().seconds(), 7200);
}

class EarnedInPane : public test::SettingsFixture {};

TEST_F(EarnedInPane, TheCardFollowsTheSnapshot) {
    Snapshot s;
    s.looseningDelay = 21600;
    s.earned = info();
    serve(s);
    make();
    // Declared before the pane that is given it, so it outlives the pane even if an ASSERT ends
    // the test early.
    ui::PageEdits edits;
    auto pane = std::make_unique<FocusPane>(*model, *model->snap(), edits);
    pane->show();
    ASSERT_TRUE(pane->earnedCard());
    EarnedCard* card = pane->earnedCard();
    auto d = card->value();
    d.gap = 1800;
    card->edit(d);

    s.earned->left = 60;
    serve(s);
    poll();
    // The pane must update its card in place. A new card would pass the sentence check below but
    // could lose the unsaved gap.
    EXPECT_EQ(pane->earnedCard(), card) << "the same card, re-seeded";
    EXPECT_EQ(edits.entries().at("earned").commands, (std::vector<Words>{{"earned", "gap", "30m"}}));
    EXPECT_NE(card->sentenceLabel()->text().toStdString().find("1 min to spend"), std::string::npos);

    // Without earned information the pane drops its card, so the card pointer above must not be
    // used from here on. The card's entry has to go too, or Save would send an edit that no longer
    // shows anywhere.
    s.earned.reset();
    serve(s);
    poll();
    EXPECT_EQ(pane->earnedCard(), nullptr);
    EXPECT_TRUE(edits.entries().empty()) << "the card took its edit with it";
    pane.reset();
}

}  // namespace
}  // namespace quindle
