// Where the keys take the keyboard in a long list: the arrow keys, Page Up and Page Down, Home and
// End over a grid and over lines of chips of different widths, and Tab through every member and
// its remove button.

#include <QRect>
#include <gtest/gtest.h>

#include "ui/MemberList.h"

namespace quindle::ui {
namespace {

/// Ten members in a grid of four columns, cells 10 wide and 10 high, 2 apart.
QRect grid(size_t i) {
    const int column = static_cast<int>(i % 4), row = static_cast<int>(i / 4);
    return {column * 12, row * 12, 10, 10};
}

/// Chips of different widths in lines 20 high: [0 1 2] [3] [4 5] [6 7 8 9], from x 0.
QRect chips(size_t i) {
    static const QRect at[] = {{0, 0, 30, 16},   {34, 0, 80, 16},  {118, 0, 20, 16}, {0, 20, 140, 16},
                               {0, 40, 60, 16},  {64, 40, 60, 16}, {0, 60, 20, 16},  {24, 60, 20, 16},
                               {48, 60, 20, 16}, {72, 60, 60, 16}};
    return at[i];
}

TEST(MemberListKeys, MovesOverAGridAndOverLinesOfChips) {
    const struct {
        QRect (*at)(size_t);
        int key;
        size_t from;
        std::optional<size_t> to;
        const char* why;
    } cases[] = {
        {grid, Qt::Key_Right, 3, 4, "Right goes on to the next line"},
        {grid, Qt::Key_Left, 4, 3, "Left comes back"},
        {grid, Qt::Key_Left, 0, 0, "the first member stays"},
        {grid, Qt::Key_Right, 9, 9, "the last member stays"},
        {grid, Qt::Key_Down, 1, 5, "Down keeps the column"},
        {grid, Qt::Key_Down, 7, 9, "the last line's nearest when the column ends above it"},
        {grid, Qt::Key_Down, 9, 9, "Down on the last line stays"},
        {grid, Qt::Key_Up, 9, 5, "Up keeps the column"},
        {grid, Qt::Key_Up, 2, 2, "Up on the first line stays"},
        {grid, Qt::Key_Home, 7, 0, "Home"},
        {grid, Qt::Key_End, 1, 9, "End"},
        {grid, Qt::Key_PageDown, 1, 5, "a page of 22 is one line more"},
        {grid, Qt::Key_PageDown, 8, 9, "Page Down from the last line goes to the last"},
        {grid, Qt::Key_PageUp, 9, 5, "Page Up comes back a line"},
        {grid, Qt::Key_PageUp, 2, 0, "Page Up on the first line goes to the first"},
        {grid, Qt::Key_A, 2, std::nullopt, "other keys are left to others"},
        {chips, Qt::Key_Down, 1, 3, "a line of one chip takes whatever is below"},
        {chips, Qt::Key_Down, 3, 5, "the nearest across: 3's middle is at 70, 4's at 30, 5's at 94"},
        {chips, Qt::Key_Down, 5, 9, "the chip nearest across, not the first of the line"},
        {chips, Qt::Key_Up, 9, 5, "and back"},
        {chips, Qt::Key_Up, 3, 1, "a wide chip goes up to the one under its middle"},
        {chips, Qt::Key_Up, 4, 3, "a line of one chip takes whatever is above"},
        {chips, Qt::Key_PageDown, 0, 3, "a page of 22 reaches the last line whose top is within it"},
        {chips, Qt::Key_PageUp, 9, 5, "and back up to the line within a page, nearest across"},
    };
    for (const auto& c : cases) {
        const std::function<QRect(size_t)> at = c.at;
        EXPECT_EQ(MemberList::moved(c.key, c.from, 10, at, 22 + at(c.from).height()), c.to) << c.why;
    }
    EXPECT_EQ(MemberList::moved(Qt::Key_Down, 0, 0, grid, 40), std::nullopt) << "an empty list takes no key";
}

TEST(MemberListKeys, TabReachesEveryMemberAndEachRemoveButtonInTurn) {
    // Member 1 is on its way out: it has no remove button.
    const auto removable = [](size_t i) { return i != 1; };
    using Stop = MemberList::Stop;
    std::vector<Stop> forward{{0, false}};
    while (auto next = MemberList::stepped(forward.back(), true, 3, removable)) forward.push_back(*next);
    EXPECT_EQ(forward, (std::vector<Stop>{{0, false}, {0, true}, {1, false}, {2, false}, {2, true}}));

    std::vector<Stop> back{{2, true}};
    while (auto next = MemberList::stepped(back.back(), false, 3, removable)) back.push_back(*next);
    EXPECT_EQ(back, (std::vector<Stop>{{2, true}, {2, false}, {1, false}, {0, true}, {0, false}}));
    EXPECT_EQ(MemberList::stepped({0, false}, true, 0, removable), std::nullopt);
}

}  // namespace
}  // namespace quindle::ui
