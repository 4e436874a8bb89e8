// The Sets pane: its blocks, which cards are expanded, and the daily total's card.

#include "settings/DailyTotalCard.h"
#include "settings/SetCard.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
#include "settings/PendingNotes.h"
#include "settings/SetsPane.h"
#include "ui/DurationPicker.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

Snapshot::SetInfo info(std::string name) {
    Snapshot::SetInfo i;
    i.name = std::move(name);
    i.perDay = 2;
    i.access = 900;
    i.days = "Mon-Fri";
    i.hours = "09:00-17:00";
    return i;
}

Snapshot sample(std::vector<std::string> names) {
    Snapshot s;
    s.looseningDelay = 21600;
    for (auto& name : names) s.sets.push_back(info(name));
    return s;
}

class SetsPaneView : public test::SettingsFixture {
protected:
    ~SetsPaneView() override { pane.reset(); }

    SetsPane& build(const Snapshot& s) {
        serve(s);
        if (!model) make();
        else poll();
        pane = std::make_unique<SetsPane>(*model, *model->snap(), edits);
        pane->resize(780, 600);
        pane->show();
        return *pane;
    }
    void refresh(const Snapshot& s) {
        serve(s);
        poll();
    }
    std::vector<std::string> expandedCards(const std::vector<std::string>& names) const {
        std::vector<std::string> out;
        for (const auto& name : names)
            if (pane->card(name) && pane->card(name)->expanded()) out.push_back(name);
        return out;
    }
    QString introText() const { return static_cast<ui::PaneIntro*>(pane->introBlock())->label()->text(); }

    ui::PageEdits edits;
    std::unique_ptr<SetsPane> pane;
};

TEST_F(SetsPaneView, IntroductionAndTheOrderOfTheBlocksWithoutSets) {
    Snapshot s = sample({});
    Snapshot::Pending total;
    total.id = 4;
    total.text = "daily total 2 hours";
    total.slot = "total";
    Snapshot::Pending access;
    access.id = 5;
    access.text = "set news: access 30 min";
    access.set = "news";
    access.slot = "set:news:access";
    s.pending = {total, access};
    build(s);
    EXPECT_EQ(introText().toStdString(),
              "Sites and apps in a set are blocked outside its hours. Stricter rules apply at once; more time takes "
              "effect in 6 hours. Drop a link or an app on a set to add it.");
    auto* column = static_cast<QVBoxLayout*>(pane->layout());
    const int intro = column->indexOf(pane->introBlock()), empty = column->indexOf(pane->emptyBlock()),
              notes = column->indexOf(pane->notesBlock()), card = column->indexOf(pane->totalCard());
    EXPECT_LT(intro, empty);
    EXPECT_LT(empty, notes);
    EXPECT_LT(notes, card);
    EXPECT_TRUE(pane->emptyBlock()->isVisible());
    EXPECT_TRUE(pane->emptyBlock()->findChild<QLabel*>()->text() == "No sets yet. Click New set to make one.");
    // Only the daily total's change is listed at pane level.
    EXPECT_EQ(static_cast<PendingNotes*>(pane->notesBlock())->cancelButtons().size(), 1u);

    s.guardianOnly = s.guardianOnlyAvailable = true;
    s.sets = {info("news")};
    refresh(s);
    EXPECT_EQ(introText().toStdString(),
              "Sites and apps in a set are blocked outside its hours. Stricter rules apply at once; more time takes "
              "effect when your Zorivode approves it. Drop a link or an app on a set to add it.");
    EXPECT_FALSE(pane->emptyBlock()->isVisible());
    ASSERT_TRUE(pane->card("news"));
}

TEST_F(SetsPaneView, ExpansionFollowsTheNameNotThePlace) {
    build(sample({"news", "social", "games"}));
    const std::vector<std::string> names{"news", "social", "games", "shopping"};
    SetCard* social = pane->card("social");
    QTest::mouseClick(social->header(), Qt::LeftButton);
    EXPECT_EQ(expandedCards(names), std::vector<std::string>{"social"});

    refresh(sample({"games", "news", "social"}));
    EXPECT_EQ(pane->card("social"), social) << "the same card, with its draft";
    EXPECT_EQ(expandedCards(names), std::vector<std::string>{"social"});
    auto* stack = static_cast<QVBoxLayout*>(pane->layout())->itemAt(1)->layout();
    EXPECT_EQ(stack->indexOf(pane->card("games")), 0);
    EXPECT_EQ(stack->indexOf(social), 2);

    // A set that leaves takes its card; back under the same name it is expanded again.
    refresh(sample({"games", "news"}));
    EXPECT_EQ(pane->card("social"), nullptr);
    refresh(sample({"social", "games", "news"}));
    EXPECT_EQ(expandedCards(names), std::vector<std::string>{"social"});

    // The New set sheet's hand-over: named before the set exists, drawn expanded when it comes.
    model->setOpenAddFor("shopping");
    EXPECT_TRUE(pane->expanded().contains("shopping"));
    refresh(sample({"social", "games", "news", "shopping"}));
    EXPECT_EQ(expandedCards(names), (std::vector<std::string>{"social", "shopping"}));
}

TEST_F(SetsPaneView, ANameHandedOverBeforeThePaneWasBuiltDoesNotOpenIt) {
    serve(sample({"news"}));
    make();
    model->setOpenAddFor("news");
    build(sample({"news"}));
    EXPECT_FALSE(pane->card("news")->expanded());
    model->setOpenAddFor(std::nullopt);
    EXPECT_TRUE(pane->expanded().empty());
}

TEST_F(SetsPaneView, DailyTotalSwitchedOnFromNone) {
    build(sample({}));
    DailyTotalCard* card = pane->totalCard();
    EXPECT_FALSE(card->switchRow()->toggle()->isChecked());
    EXPECT_FALSE(card->mostRow()->isVisible());
    ASSERT_TRUE(card->switchRow()->hintLabel());
    EXPECT_TRUE(card->switchRow()->hintLabel()->text().endsWith("Used today: 0 min."));
    EXPECT_TRUE(edits.entries().empty());

    card->switchRow()->toggle()->click();
    EXPECT_TRUE(card->mostRow()->isVisible());
    EXPECT_EQ(card->picker()->choice().seconds(), 3600);
    ASSERT_TRUE(edits.entries().contains("total"));
    EXPECT_EQ(edits.entries().at("total").commands, (ui::Commands{{"total", "1h"}}));

    // Choosing 45 minutes in the menu.
    QComboBox* menu = card->picker()->menu();
    const int at = menu->findText("45 min");
    ASSERT_GE(at, 0);
    menu->setCurrentIndex(at);
    emit menu->activated(at);
    EXPECT_EQ(edits.entries().at("total").commands, (ui::Commands{{"total", "45m"}}));

    // A new saved total drops the edit.
    Snapshot s = sample({});
    s.dailyTotal = 5400;
    refresh(s);
    EXPECT_FALSE(card->edited());
    EXPECT_TRUE(edits.entries().empty());
    EXPECT_EQ(card->picker()->choice().seconds(), 5400);
    EXPECT_TRUE(card->switchRow()->toggle()->isChecked());
}

TEST_F(SetsPaneView, DailyTotalSwitchedOffAndOnAgain) {
    Snapshot s = sample({});
    s.dailyTotal = 7200;
    s.totalUsed = 1500;
    build(s);
    DailyTotalCard* card = pane->totalCard();
    EXPECT_TRUE(card->switchRow()->toggle()->isChecked());
    EXPECT_TRUE(card->switchRow()->hintLabel()->text().endsWith("Used today: 25 min."));
    card->switchRow()->toggle()->click();
    EXPECT_FALSE(card->mostRow()->isVisible());
    EXPECT_EQ(edits.entries().at("total").commands, (ui::Commands{{"total", "off"}}));
    card->switchRow()->toggle()->click();
    EXPECT_EQ(card->picker()->choice().seconds(), 7200);
    EXPECT_TRUE(edits.entries().empty());

    // Revert from the save bar takes the override away.
    card->switchRow()->toggle()->click();
    edits.revertAll();
    EXPECT_FALSE(card->edited());
    EXPECT_TRUE(card->switchRow()->toggle()->isChecked());
}

TEST(DailyTotalWords, CommandsAgainstTheSavedTotal) {
    using T = DailyTotalCard::Total;
    EXPECT_TRUE(DailyTotalCard::commands(T(), T()).empty());
    EXPECT_TRUE(DailyTotalCard::commands(T(3600), T(3600)).empty());
    EXPECT_EQ(DailyTotalCard::commands(T(), T(3600)), (std::vector<RuleEdits::Words>{{"total", "off"}}));
    EXPECT_EQ(DailyTotalCard::commands(T(5400), T()), (std::vector<RuleEdits::Words>{{"total", "90m"}}));
}

}  // namespace
}  // namespace quindle
