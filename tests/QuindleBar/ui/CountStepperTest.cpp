// The count stepper: steps of one that never leave the range.

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "ui/CountStepper.h"

namespace quindle {
namespace {

// Each row is worked through the static function alone, with no widget. A value outside the range
// lands on the nearer end: -3 + 1 is -2, which gives 0, and 30 - 1 is 29, which gives 20. The last
// two rows start at the limits of int64_t, where a plain signed sum would overflow.
TEST(CountStepper, StepsStayInsideTheRange) {
    struct Case {
        int64_t value;
        int step;
        ui::CountRange range;
        int64_t next;
    } cases[] = {
        {0, -1, {0, 20}, 0},   {20, 1, {0, 20}, 20},  {1, -1, {1, 20}, 1},   {5, 1, {0, 20}, 6},
        {5, -1, {0, 20}, 4},   {-3, 1, {0, 20}, 0},   {30, -1, {0, 20}, 20}, {30, 1, {0, 20}, 20},
        {INT64_MAX, 1, {0, INT64_MAX}, INT64_MAX},    {INT64_MIN, -1, {INT64_MIN, 0}, INT64_MIN},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ui::CountStepper::stepped(c.value, c.step, c.range), c.next) << c.value << " " << c.step;
}

TEST(CountStepper, AtTheEndsTheArrowsDoNothing) {
    for (const ui::CountRange range : {ui::CountRange{0, 20}, ui::CountRange{1, 20}}) {
        int64_t value = range.lower;
        int calls = 0;
        // The test's value changes only through this callback, so checking it also checks what the
        // stepper reported.
        ui::CountStepper stepper(value, range, [&](int64_t n) {
            value = n;
            ++calls;
        });
        // The stepper is never shown, so it is given its size here, before the clicks at fixed
        // points.
        stepper.resize(stepper.sizeHint());
        stepper.decrement();
        EXPECT_EQ(value, range.lower);
        EXPECT_EQ(calls, 0);
        // The upper arrow, clicked as the user does.
        QTest::mouseClick(stepper.arrows(), Qt::LeftButton, {}, QPoint(7, 4));
        EXPECT_EQ(value, range.lower + 1);
        EXPECT_EQ(stepper.label()->text().toLongLong(), range.lower + 1);
        // Forty steps are more than either range holds, so the later ones push against the upper
        // end.
        for (int i = 0; i < 40; ++i) stepper.increment();
        EXPECT_EQ(value, 20);
        const int before = calls;
        QTest::mouseClick(stepper.arrows(), Qt::LeftButton, {}, QPoint(7, 4));
        QTest::keyClick(&stepper, Qt::Key_Up);
        EXPECT_EQ(value, 20);
        EXPECT_EQ(calls, before);
        QTest::mouseClick(stepper.arrows(), Qt::LeftButton, {}, QPoint(7, 18));  // the lower arrow
        EXPECT_EQ(value, 19);
        EXPECT_EQ(stepper.label()->text(), "19");
        EXPECT_GE(stepper.label()->minimumWidth(), 22);
    }
}

}  // namespace
}  // namespace quindle
