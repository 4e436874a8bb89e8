// The week-hours editor's model: what a drag, a key, a tick or an outside change does to the
// bound week, the day shown and the cursor; the bars of a day and the hours row's words.

#include "ui/WeekHoursModel.h"

#include <gtest/gtest.h>

namespace quindle::ui {
namespace {

TimeRange hm(int h1, int m1, int h2, int m2) { return {h1 * 60 + m1, h2 * 60 + m2}; }

/// A week from one list per day, Monday first; days left out are closed.
Week weekOf(std::vector<std::vector<TimeRange>> days) { return Week::fromDays(std::move(days)); }

/// The painting area's height at the middle of a slot.
double middle(int slot) { return slot * WeekHoursModel::rowHeight + 11; }

/// An editor that counts what it assigns to the binding.
struct Editor {
    explicit Editor(Week week, Week saved = {})
        : model(week, std::move(saved), [this](const Week& w) {
              ++assigned;
              bound = w;
          }),
          bound(std::move(week)) {}
    WeekHoursModel model;
    Week bound;
    int assigned = 0;
};

TEST(DayBars, StandAtTheirMinutesAndNeverBelowTheMinimum) {
    struct Case {
        TimeRange range;
        double height, minimum;
        DayBar bar;
    } cases[] = {
        {hm(0, 0, 24, 0), 28, 1.5, {0, 28}},            // the whole day fills the column
        {hm(12, 0, 12, 1), 28, 1.5, {14, 1.5}},         // one minute is still seen
        {hm(9, 15, 9, 20), 280, 2, {280.0 * 555 / 1440, 2}},
        {hm(6, 0, 18, 0), 144, 2, {36, 72}},
        {{-30, 2000}, 144, 2, {0, 144}},                // out of the day: held inside the column
        {{600, 300}, 144, 2, {60, 2}},                  // backwards: the minimum, never negative
    };
    for (const auto& c : cases) {
        const auto bars = dayBars({c.range}, c.height, c.minimum);
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_DOUBLE_EQ(bars[0].top, c.bar.top) << c.range.text();
        EXPECT_DOUBLE_EQ(bars[0].height, c.bar.height) << c.range.text();
    }
    EXPECT_TRUE(dayBars({}, 28, 1.5).empty());
}

TEST(HoursRowState, ChangedHintButtonAndAccessibleTexts) {
    const Week saved = weekOf({{hm(9, 0, 17, 0)}});
    HoursRowState row{saved, saved, "Only these hours count.", false};
    EXPECT_FALSE(row.changed());
    EXPECT_TRUE(row.hintShown());
    EXPECT_EQ(row.button(), "Edit hours");
    EXPECT_EQ(row.accessibleHint(), "Opens the hours to change them");
    EXPECT_EQ(row.accessibleLabel("Admin hours"), "Admin hours: Mon: 09:00 to 17:00. Tue to Sun: Closed");

    row.week = weekOf({{hm(9, 0, 17, 0)}, {hm(9, 0, 10, 0)}});
    EXPECT_TRUE(row.changed());
    row.week = weekOf({{hm(9, 0, 17, 0)}});  // the same hours set back by hand
    EXPECT_FALSE(row.changed());

    row.open = true;
    EXPECT_FALSE(row.hintShown());
    EXPECT_EQ(row.button(), "Done");
    EXPECT_EQ(row.accessibleHint(), "Closes the hours");
    row.hint.reset();
    row.open = false;
    EXPECT_FALSE(row.hintShown());
}

TEST(WeekHoursModel, AClosedDayReadsClosedWithNoBlocksAndTheCursorAtEight) {
    Editor e(weekOf({{}, {hm(9, 0, 10, 0)}}));
    EXPECT_EQ(e.model.dayHours(), "Closed");
    EXPECT_TRUE(e.model.blocks().empty());
    e.model.scrollToFirst();
    EXPECT_EQ(e.model.cursor(), 16);
    EXPECT_EQ(e.model.takeScroll(), (WeekHoursModel::Scroll{16, true}));
    EXPECT_EQ(e.model.takeScroll(), std::nullopt);  // asked once
}

TEST(WeekHoursModel, TheFirstOpenHalfHourTakesTheCursorWithAnHourAboveIt) {
    struct Case {
        TimeRange range;
        int cursor, top;
    } cases[] = {
        {hm(0, 0, 1, 0), 0, 0},
        {hm(0, 30, 1, 0), 1, 0},  // the top of the day, not a row above it
        {hm(1, 0, 2, 0), 2, 0},
        {hm(9, 15, 9, 20), 18, 16},
        {hm(23, 30, 24, 0), 47, 45},
    };
    for (const auto& c : cases) {
        Editor e(weekOf({{c.range}}));
        e.model.scrollToFirst();
        EXPECT_EQ(e.model.cursor(), c.cursor) << c.range.text();
        EXPECT_EQ(e.model.takeScroll(), (WeekHoursModel::Scroll{c.top, true})) << c.range.text();
    }
}

TEST(WeekHoursModel, HoursOffTheHalfHourShowAsTheirSlotAndAnyEditWritesTheSlot) {
    Editor e(weekOf({{hm(9, 15, 9, 20)}}));
    const auto flags = e.model.flags();
    for (int i = 0; i < 48; ++i) EXPECT_EQ(flags[static_cast<size_t>(i)], i == 18) << i;
    ASSERT_EQ(e.model.blocks().size(), 1u);
    EXPECT_EQ(WeekHoursModel::blockText(e.model.blocks()[0]), "09:00 to 09:30");
    EXPECT_EQ(e.model.slotValue(18), "Open");
    EXPECT_EQ(e.model.slotValue(19), "Closed");

    e.model.flip(40);
    EXPECT_EQ(e.bound[1], (std::vector<TimeRange>{hm(9, 0, 9, 30), hm(20, 0, 20, 30)}));
    EXPECT_EQ(e.assigned, 1);
}

TEST(WeekHoursModel, ARunToMidnightEndsAtTwentyFour) {
    Editor e(weekOf({{hm(22, 0, 24, 0)}}));
    ASSERT_EQ(e.model.blocks().size(), 1u);
    EXPECT_EQ(WeekHoursModel::blockText(e.model.blocks()[0]), "22:00 to 24:00");
}

TEST(WeekHoursModel, SlotsUnderTheAreaAreHeldToTheDay) {
    struct Case {
        double y;
        int slot;
    } cases[] = {{-500, 0}, {-0.5, 0}, {0, 0}, {21.9, 0}, {22, 1}, {1055, 47}, {1056, 47}, {9000, 47},
                 {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), 0}};
    for (const auto& c : cases) EXPECT_EQ(WeekHoursModel::slotAt(c.y), c.slot) << c.y;
}

TEST(WeekHoursModel, ADragOffTheAreaPaintsToTheFirstOrLastSlot) {
    Editor up(weekOf({}));
    up.model.dragTo(middle(4));
    up.model.dragTo(-80);
    up.model.endDrag();
    EXPECT_EQ(up.bound[1], (std::vector<TimeRange>{hm(0, 0, 2, 30)}));
    EXPECT_EQ(up.model.cursor(), 0);

    Editor down(weekOf({}));
    down.model.dragTo(middle(44));
    down.model.dragTo(2000);
    down.model.endDrag();
    EXPECT_EQ(down.bound[1], (std::vector<TimeRange>{hm(22, 0, 24, 0)}));
    EXPECT_EQ(down.model.cursor(), 47);
}

TEST(WeekHoursModel, AStrokePaintsTheOppositeOfItsFirstSlotFromTheAnchorToThePointer) {
    // 08:00-09:00 and 10:00-11:00 open; a drag from the open 08:00 down to 11:00 closes all of it.
    Editor closing(weekOf({{hm(8, 0, 9, 0), hm(10, 0, 11, 0)}}));
    closing.model.dragTo(middle(16));
    closing.model.dragTo(middle(22));
    closing.model.endDrag();
    EXPECT_TRUE(closing.bound[1].empty());

    // From the closed 09:00 over the open slots: all open.
    Editor opening(weekOf({{hm(8, 0, 9, 0), hm(10, 0, 11, 0)}}));
    opening.model.dragTo(middle(18));
    opening.model.dragTo(middle(14));
    opening.model.endDrag();
    EXPECT_EQ(opening.bound[1], (std::vector<TimeRange>{hm(7, 0, 9, 30), hm(10, 0, 11, 0)}));

    // Out and back again: the slots left go back to their state at the start of the stroke.
    Editor back(weekOf({{hm(8, 0, 9, 0), hm(10, 0, 11, 0)}}));
    back.model.dragTo(middle(17));
    back.model.dragTo(middle(23));
    back.model.dragTo(middle(17));
    back.model.endDrag();
    EXPECT_EQ(back.bound[1], (std::vector<TimeRange>{hm(8, 0, 8, 30), hm(10, 0, 11, 0)}));
    EXPECT_FALSE(back.model.dragging());

    // A press without movement flips one slot; the next press starts a new stroke.
    Editor click(weekOf({}));
    click.model.dragTo(middle(3));
    click.model.endDrag();
    click.model.dragTo(middle(3));
    click.model.endDrag();
    EXPECT_TRUE(click.bound[1].empty());
    EXPECT_EQ(click.assigned, 2);
}

TEST(WeekHoursModel, KeysMoveTheCursorFlipAndChangeTheDay) {
    Editor e(weekOf({{hm(0, 0, 0, 30)}}));
    e.model.scrollToFirst();
    e.model.takeScroll();
    e.model.key(WeekHoursModel::Key::up);  // at slot 0 it stays, and the scroll still follows
    EXPECT_EQ(e.model.cursor(), 0);
    EXPECT_EQ(e.model.takeScroll(), (WeekHoursModel::Scroll{0, false}));
    e.model.key(WeekHoursModel::Key::space);
    EXPECT_TRUE(e.bound[1].empty());
    for (int i = 0; i < 60; ++i) e.model.key(WeekHoursModel::Key::down);
    EXPECT_EQ(e.model.cursor(), 47);
    EXPECT_EQ(e.model.takeScroll(), (WeekHoursModel::Scroll{47, false}));
    e.model.key(WeekHoursModel::Key::space);
    EXPECT_EQ(e.bound[1], (std::vector<TimeRange>{hm(23, 30, 24, 0)}));

    e.model.key(WeekHoursModel::Key::left);
    EXPECT_EQ(e.model.day(), 6);
    EXPECT_EQ(WeekHoursModel::dayName(e.model.day()), "Sunday");
    EXPECT_EQ(e.model.cursor(), 16);  // Sunday is closed: 08:00
    EXPECT_EQ(e.model.takeScroll(), (WeekHoursModel::Scroll{16, true}));
    e.model.key(WeekHoursModel::Key::right);
    EXPECT_EQ(e.model.day(), 0);
    EXPECT_EQ(e.model.cursor(), 47);
}

TEST(WeekHoursModel, LabelsOfTheDayPane) {
    Editor e(weekOf({{hm(9, 0, 12, 0), hm(14, 0, 17, 0)}}));
    EXPECT_EQ(e.model.previousLabel(), "Previous day, Sunday");
    EXPECT_EQ(e.model.nextLabel(), "Next day, Tuesday");
    EXPECT_EQ(e.model.columnLabel(0), "Monday: 09:00 to 12:00, 14:00 to 17:00");
    EXPECT_EQ(e.model.columnLabel(3), "Thursday: Closed");
    EXPECT_EQ(e.model.gridLabel(), "Monday's hours");
    EXPECT_EQ(e.model.applyTitle(), "Apply Monday's hours to");
    EXPECT_EQ(e.model.otherDays(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(WeekHoursModel::slotLabel(19), "09:30");
    e.model.go(6);
    EXPECT_EQ(e.model.nextLabel(), "Next day, Monday");
    EXPECT_EQ(e.model.otherDays(), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(WeekHoursModel, TickingCopiesTheDayPaintingFollowsAndUntickingGivesTheHoursBack) {
    const Week saved = weekOf({{hm(9, 0, 12, 0)}, {hm(13, 0, 14, 0)}});
    Editor e(saved, saved);
    e.model.tick(1);
    EXPECT_TRUE(e.model.ticked(1));
    EXPECT_EQ(e.bound[2], (std::vector<TimeRange>{hm(9, 0, 12, 0)}));
    EXPECT_EQ(e.model.note(), "Tuesday has different hours now. Saving gives it Monday's.");

    e.model.flip(30);  // 15:00 on Monday, and so on Tuesday
    EXPECT_EQ(e.bound[1], (std::vector<TimeRange>{hm(9, 0, 12, 0), hm(15, 0, 15, 30)}));
    EXPECT_EQ(e.bound[2], e.bound[1]);

    e.model.tick(1);
    EXPECT_FALSE(e.model.ticked(1));
    EXPECT_EQ(e.bound[2], (std::vector<TimeRange>{hm(13, 0, 14, 0)}));
    EXPECT_EQ(e.model.note(), std::nullopt);

    e.model.tick(0);  // the day itself has no checkbox
    e.model.tick(9);
    EXPECT_TRUE(e.model.edit().ticked.empty());
}

TEST(WeekHoursModel, GoingToAnotherDayAndBackForgetsTheTicksButKeepsTheCopiedHours) {
    const Week saved = weekOf({{hm(9, 0, 12, 0)}, {hm(13, 0, 14, 0)}});
    Editor e(saved, saved);
    e.model.tick(1);
    e.model.go(2);
    e.model.go(0);
    EXPECT_FALSE(e.model.ticked(1));
    EXPECT_EQ(e.bound[2], (std::vector<TimeRange>{hm(9, 0, 12, 0)}));
    EXPECT_EQ(e.model.note(), std::nullopt);

    // The column of the day shown forgets the ticks too, without moving the cursor.
    e.model.tick(3);
    e.model.scrollToFirst();
    e.model.takeScroll();
    e.model.key(WeekHoursModel::Key::down);
    e.model.takeScroll();
    const int cursor = e.model.cursor();
    e.model.go(0);
    EXPECT_FALSE(e.model.ticked(3));
    EXPECT_EQ(e.model.cursor(), cursor);
    EXPECT_EQ(e.model.takeScroll(), std::nullopt);
}

TEST(WeekHoursModel, AnOutsideChangeForgetsTheTicksButTheEditorsOwnWriteDoesNot) {
    const Week saved = weekOf({{hm(9, 0, 12, 0)}});
    Editor e(saved, saved);
    e.model.go(2);
    e.model.go(0);
    e.model.tick(1);
    e.model.bound(e.bound);  // the host hands back what the editor wrote
    EXPECT_TRUE(e.model.ticked(1));

    const Week outside = weekOf({{hm(6, 0, 7, 0)}});
    e.model.bound(outside);
    EXPECT_FALSE(e.model.ticked(1));
    EXPECT_EQ(e.model.note(), std::nullopt);
    EXPECT_EQ(e.model.day(), 0);
    EXPECT_EQ(e.model.week(), outside);
    EXPECT_EQ(e.model.lastWrite(), outside);
}

TEST(WeekHoursModel, AnEditThatYieldsTheBoundWeekAssignsNothing) {
    // Already on half hours: ticking a day that has the same hours changes nothing.
    const Week same = weekOf({{hm(9, 0, 12, 0)}, {hm(9, 0, 12, 0)}});
    Editor e(same, same);
    e.model.tick(1);
    EXPECT_EQ(e.assigned, 0);
    EXPECT_EQ(e.model.lastWrite(), same);
    // A drag over a slot and back to where it began paints nothing new on its second change.
    e.model.dragTo(middle(18));
    e.model.dragTo(middle(18));
    e.model.endDrag();
    EXPECT_EQ(e.assigned, 1);
}

TEST(WeekHoursModel, UnsortedAndOverlappingHoursAreReadAsTheCoreNormalisesThem) {
    Week messy;
    messy.days = {{hm(14, 0, 15, 0), hm(9, 0, 11, 0), hm(10, 0, 12, 0)}, {}, {}};  // three days only
    Editor e(messy);
    ASSERT_EQ(e.model.blocks().size(), 2u);
    EXPECT_EQ(WeekHoursModel::blockText(e.model.blocks()[0]), "09:00 to 12:00");
    EXPECT_EQ(e.model.columnLabel(6), "Sunday: Closed");
    e.model.flip(47);
    EXPECT_EQ(e.bound.days.size(), 7u);
    EXPECT_EQ(e.bound[1], (std::vector<TimeRange>{hm(9, 0, 12, 0), hm(14, 0, 15, 0), hm(23, 30, 24, 0)}));
    e.model.go(6);
    e.model.tick(0);
    EXPECT_EQ(e.bound[1], std::vector<TimeRange>{});
}

}  // namespace
}  // namespace quindle::ui
