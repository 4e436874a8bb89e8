// The editor of the grace steps after a forced break.

#include <QFrame>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "settings/GraceTiles.h"

namespace quindle {
namespace {

using Steps = GraceTiles::Steps;

// Lengths in seconds, ascending. Tests click and check menu rows by position, so inserting or
// reordering a length here moves the indexes they expect.
const Steps choices{30, 60, 90, 120, 180, 240, 300};
const std::vector<std::string> names{"First lock", "Second", "Third"};

/// The editor on a list, remembering every list it called back with.
struct Editor {
    // Each call back is appended rather than kept as the last value, so told shows how often the
    // editor reported as well as what, and an empty told means it never did.
    explicit Editor(Steps steps) : tiles(std::move(steps), choices, names, [this](Steps s) { told.push_back(s); }) {
        tiles.resize(600, 80);
        tiles.show();
    }
    std::vector<std::string> tileNames() const {
        std::vector<std::string> out;
        for (auto* tile : tiles.tiles()) out.push_back(tile->accessibleName().toStdString());
        return out;
    }
    std::vector<std::string> optionTexts() const {
        std::vector<std::string> out;
        for (auto* row : tiles.optionRows()) out.push_back(row->text().toStdString());
        return out;
    }
    // Returns positions in optionRows(), not texts, because two lengths can read the same. A list
    // also lets a test catch no tick or two ticks.
    std::vector<size_t> ticked() const {
        std::vector<size_t> out;
        for (size_t i = 0; i < tiles.optionRows().size(); ++i)
            if (tiles.optionRows()[i]->accessibleDescription() == "Chosen") out.push_back(i);
        return out;
    }
    GraceTiles tiles;
    std::vector<Steps> told;
};

// The expected values fit half of the last step, rounded down to a multiple of 30 and held between
// 30 and 300: 150 gives 75, so 60; 1000 gives 500, so 300; -60 gives 30. Earlier steps don't
// count: {180, 120} gives 60, from the 120. An empty list has no last step and starts at 60.
TEST(GraceTilesRules, TheAddTableAndItsLimits) {
    const struct {
        Steps steps;
        int64_t added;
    } cases[] = {
        {{}, 60},       {{300}, 150},      {{240}, 120}, {{180}, 90}, {{150}, 60}, {{120}, 60},
        {{90}, 30},     {{60}, 30},        {{30}, 30},   {{180, 120}, 60},
        // From outside the editor's range, the new step still lies inside it.
        {{1000}, 300},  {{10}, 30},        {{-60}, 30},
    };
    // The message prints the last step to tell the cases apart; back() on an empty vector is
    // undefined, hence the 0.
    for (const auto& c : cases) EXPECT_EQ(GraceTiles::added(c.steps), c.added) << (c.steps.empty() ? 0 : c.steps.back());
    EXPECT_TRUE(GraceTiles::offersAdd({180, 120}));
    // Three steps is the most the editor offers to reach; a list that already holds four is
    // refused too.
    EXPECT_FALSE(GraceTiles::offersAdd({180, 120, 60}));
    EXPECT_FALSE(GraceTiles::offersAdd({180, 120, 60, 30}));
    // The place counts from zero, but the fallback text counts from one, so place 3, past the
    // three names, reads "Step 4".
    EXPECT_EQ(GraceTiles::name(names, 2), "Third");
    EXPECT_EQ(GraceTiles::name(names, 3), "Step 4");
    // A step that isn't among the choices is slotted in by order, while one that is there already
    // must not appear twice.
    EXPECT_EQ(GraceTiles::options(choices, 150), (Steps{30, 60, 90, 120, 150, 180, 240, 300}));
    EXPECT_EQ(GraceTiles::options(choices, 60), choices);
}

TEST(GraceTilesView, AnEmptyListSaysSoAndAddMakesTheFirstLock) {
    Editor e({});
    ASSERT_TRUE(e.tiles.noneLabel());
    EXPECT_EQ(e.tiles.noneLabel()->text(), "None. Your screen locks again right away.");
    ASSERT_TRUE(e.tiles.addTile());
    EXPECT_EQ(e.tiles.addTile()->toolTip(), "Add a shorter step after the last");

    QTest::mouseClick(e.tiles.addTile(), Qt::LeftButton);
    EXPECT_EQ(e.told, (std::vector<Steps>{{60}}));
    EXPECT_EQ(e.tiles.steps(), (Steps{60}));
    EXPECT_FALSE(e.tiles.noneLabel());
    EXPECT_EQ(e.tileNames(), (std::vector<std::string>{"First lock: 1 min"}));
}

TEST(GraceTilesView, TilesAreNamedByPlaceAndRemovingRenamesTheRest) {
    Editor e({180, 120, 60});
    EXPECT_EQ(e.tileNames(), (std::vector<std::string>{"First lock: 3 min", "Second: 2 min", "Third: 1 min"}));
    EXPECT_FALSE(e.tiles.addTile()) << "three steps leave no room";
    EXPECT_FALSE(e.tiles.noneLabel());

    QTest::mouseClick(e.tiles.tiles()[0], Qt::LeftButton);
    // editing() must tell the first tile, place 0, from no tile at all: it equals 0u here and is
    // false once the step is removed.
    ASSERT_EQ(e.tiles.editing(), 0u);
    ASSERT_TRUE(e.tiles.popover());
    EXPECT_TRUE(e.tiles.popover()->isVisible());
    ASSERT_TRUE(e.tiles.removeRow());
    EXPECT_EQ(e.tiles.removeRow()->text(), "Remove this step");
    QTest::mouseClick(e.tiles.removeRow(), Qt::LeftButton);
    EXPECT_FALSE(e.tiles.editing());
    EXPECT_FALSE(e.tiles.popover());
    // Removal reports once, with the whole remaining list. Names go by place, so the 120 that was
    // "Second" becomes "First lock".
    EXPECT_EQ(e.told, (std::vector<Steps>{{120, 60}}));
    EXPECT_EQ(e.tileNames(), (std::vector<std::string>{"First lock: 2 min", "Second: 1 min"}));

    ASSERT_TRUE(e.tiles.addTile()) << "the Add tile comes back";
    e.tiles.add();
    EXPECT_EQ(e.tiles.steps(), (Steps{120, 60, 30}));
    EXPECT_FALSE(e.tiles.addTile());
}

TEST(GraceTilesView, TheMenuListsTheChoicesWithTheStepTicked) {
    Editor e({300});
    e.tiles.add();
    ASSERT_EQ(e.tiles.steps(), (Steps{300, 150}));
    e.tiles.open(1);
    // The rows stand for 30, 60, 90, 120, 150, 180, 240 and 300 seconds, with half minutes rounded
    // up: 90 reads "2 min" and 150 reads "3 min". As 150 and 180 share a text, only the index 4
    // shows that the 150 is ticked.
    EXPECT_EQ(e.optionTexts(),
              (std::vector<std::string>{"1 min", "1 min", "2 min", "2 min", "3 min", "3 min", "4 min", "5 min"}));
    EXPECT_EQ(e.ticked(), (std::vector<size_t>{4}));

    // Choosing another length sets the step and closes the menu.
    QTest::mouseClick(e.tiles.optionRows()[6], Qt::LeftButton);
    EXPECT_EQ(e.tiles.steps(), (Steps{300, 240}));
    EXPECT_FALSE(e.tiles.editing());
    EXPECT_FALSE(e.tiles.popover());
}

TEST(GraceTilesView, AThirtySecondStepReadsOneMinuteAndItsTickedLengthChangesNothing) {
    Editor e({30});
    EXPECT_EQ(e.tileNames(), (std::vector<std::string>{"First lock: 1 min"}));
    e.tiles.open(0);
    ASSERT_EQ(e.ticked(), (std::vector<size_t>{0}));
    EXPECT_EQ(e.optionTexts()[0], "1 min");
    QTest::mouseClick(e.tiles.optionRows()[0], Qt::LeftButton);
    EXPECT_FALSE(e.tiles.editing());
    EXPECT_FALSE(e.tiles.popover());
    // Clicking the length already set closes the menu without a call back, so the owner sees no
    // edit where nothing changed.
    EXPECT_TRUE(e.told.empty());
    EXPECT_EQ(e.tiles.steps(), (Steps{30}));
}

TEST(GraceTilesView, AStepOutsideTheChoicesIsOfferedTickedAndTheSystemMayCloseTheMenu) {
    Editor e({45, 400});
    e.tiles.open(0);
    // 45 joins the seven choices between 30 and 60, which makes eight rows with the tick at 1. For
    // the other step, 400 goes after 300, at 7, and its 6.67 minutes read "7 min".
    EXPECT_EQ(e.optionTexts().size(), 8u);
    EXPECT_EQ(e.ticked(), (std::vector<size_t>{1}));
    e.tiles.open(1);
    EXPECT_EQ(e.ticked(), (std::vector<size_t>{7}));
    EXPECT_EQ(e.optionTexts().back(), "7 min");

    // A click outside or Escape: nothing is being edited any more, and nothing changed.
    e.tiles.popover()->hide();
    // Hiding the popover directly, without going through a row, must still reset the editor's own
    // state.
    EXPECT_FALSE(e.tiles.editing());
    EXPECT_FALSE(e.tiles.popover());
    EXPECT_TRUE(e.told.empty());

    // A new bound list closes an open menu and is shown without a call back.
    e.tiles.open(0);
    e.tiles.setSteps({90});
    EXPECT_FALSE(e.tiles.popover());
    EXPECT_EQ(e.tileNames(), (std::vector<std::string>{"First lock: 2 min"}));
    EXPECT_TRUE(e.told.empty());
}

}  // namespace
}  // namespace quindle
