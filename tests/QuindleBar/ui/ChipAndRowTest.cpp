// Chips and info rows: buttons, tooltips, accessible names, where the hint goes and the padding
// inside and outside a row group.

#include <QAbstractButton>
#include <QLabel>
#include <QLayout>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ui/Chip.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle::ui {
namespace {

TEST(Chip, WithoutAnActionNoButtonAnd8OnBothSides) {
    // QMargins takes left, top, right and bottom in that order. The rest of the look is the
    // spacing, whether there is a button, and the button's tooltip.
    EXPECT_EQ(Chip::look("x.com", false), (Chip::Look{QMargins(8, 3, 8, 3), 4, false, ""}));
    Chip chip("x.com");
    EXPECT_EQ(chip.removeButton(), nullptr);
    EXPECT_EQ(chip.layout()->contentsMargins(), QMargins(8, 3, 8, 3));
}

TEST(Chip, WithAnActionTheXmarkButtonItsTooltipAnd6Trailing) {
    // The third margin is the right one: it drops from 8 to 6 where the button ends the chip,
    // while the other three stay as they are.
    EXPECT_EQ(Chip::look("x.com", true), (Chip::Look{QMargins(8, 3, 6, 3), 4, true, "Remove x.com"}));
    int removed = 0;
    Chip chip("x.com", [&] { ++removed; });
    ASSERT_NE(chip.removeButton(), nullptr);
    EXPECT_EQ(chip.removeButton()->toolTip(), "Remove x.com");
    // The button carries its symbol's name as a property, so the test can tell which icon it has
    // without comparing pixels.
    EXPECT_EQ(chip.removeButton()->property("symbol").toString(), "xmark");
    EXPECT_EQ(chip.layout()->contentsMargins(), QMargins(8, 3, 6, 3));
    chip.removeButton()->click();
    EXPECT_EQ(removed, 1);
}

TEST(Chip, AnEmptyTextIsStillAChip) {
    // A callback that does nothing is still an action, so the chip has its remove button and the
    // pointer below is not null.
    Chip chip("", [] {});
    EXPECT_EQ(chip.removeButton()->toolTip(), "Remove ");
    EXPECT_GT(chip.sizeHint().width(), 0);
}

TEST(Chip, TheKeyboardsRingShowsOnTheRemoveButtonWhileItHasFocus) {
    QWidget window;
    // The window owns the chip and deletes it when the test ends.
    auto* chip = new Chip("x.com", [] {}, &window);
    window.show();
    window.activateWindow();
    // A widget has keyboard focus only while its window is active. Without this wait hasFocus
    // could still be false and the test would fail by chance.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));
    QAbstractButton* button = chip->removeButton();
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    // The button is drawn with focus, without it and with it again. The last picture must equal
    // the first, which shows that the difference comes from the focus and not from some other
    // change between two drawings.
    const QImage ringed = button->grab().toImage();
    button->clearFocus();
    EXPECT_NE(button->grab().toImage(), ringed);
    button->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(button->grab().toImage(), ringed);
}

TEST(Row, WhereTheHintGoes) {
    struct Case {
        const char* name;
        std::string hint;
        bool under, button;
    };
    // A hint goes under the label when it has at most 170 characters and no line break; any other
    // hint moves behind the information button. Without a hint there is neither. 170 and 171 sit
    // on the two sides of the limit.
    const std::vector<Case> cases{
        {"empty", "", false, false},
        {"short", "How long a loosened rule waits.", true, false},
        {"170 characters", std::string(170, 'a'), true, false},
        {"171 characters", std::string(171, 'a'), false, true},
        {"170 characters of two bytes each", [] {
             // 170 characters but 340 bytes in UTF-8. A limit counted in bytes would send this
             // hint behind the button.
             std::string s;
             for (int i = 0; i < 170; ++i) s += "\xC3\xA9";  // é
             return s;
         }(), true, false},
        {"one line break", "Two\nlines", false, true},
        {"only a line break", "\n", false, true},
    };
    for (const Case& c : cases) {
        // The decision is checked on its own and then on a real row, so the widget cannot drift
        // from what look says.
        const Row::Look l = Row::look("Delay", c.hint, false);
        EXPECT_EQ(l.hintUnder, c.under) << c.name;
        EXPECT_EQ(l.infoButton, c.button) << c.name;
        Row row("Delay", c.hint);
        EXPECT_EQ(row.hintLabel() != nullptr, c.under) << c.name;
        EXPECT_EQ(row.infoButton() != nullptr, c.button) << c.name;
        if (c.under) {
            EXPECT_EQ(row.hintLabel()->text().toStdString(), c.hint) << c.name;
        }
    }
}

TEST(Row, TheInformationButtonIsNamedAfterTheLabelAndShowsTheWholeHint) {
    // Past the 170 character limit, so the hint has to go behind the button.
    const std::string hint = std::string(200, 'h');
    Row row("Delay", hint);
    ASSERT_NE(row.infoButton(), nullptr);
    EXPECT_EQ(row.infoButton()->accessibleName(), "About Delay");
    EXPECT_EQ(row.infoButton()->toolTip().toStdString(), hint);
    EXPECT_EQ(row.infoButton()->property("symbol").toString(), "info.circle");

    row.show();
    row.infoButton()->click();
    ASSERT_NE(row.popover(), nullptr);
    EXPECT_EQ(row.popover()->width(), 300);
    // Takes the first label found in the popover. If another label were added ahead of the hint,
    // this would read the wrong text.
    auto* text = row.popover()->findChild<QLabel*>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text().toStdString(), hint);
    // A long hint grows the popover downwards, never wider.
    Row longer("Delay", std::string(2000, 'h').append(" ").append(10, 'w'));
    longer.show();
    longer.infoButton()->click();
    EXPECT_EQ(longer.popover()->width(), 300);
    EXPECT_GT(longer.popover()->height(), row.popover()->height());
}

TEST(Row, Padding14And10InAGroupNoneOutside) {
    EXPECT_EQ(Row::look("a", "", true).padding, QMargins(14, 10, 14, 10));
    EXPECT_EQ(Row::look("a", "", false).padding, QMargins(0, 0, 0, 0));

    // Made without a parent and placed in the page afterwards: the padding follows from where a
    // row sits and not from how it was constructed.
    auto* alone = new Row("Alone", "");
    QWidget page;
    alone->setParent(&page);
    EXPECT_EQ(alone->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_FALSE(inRowGroup(alone));

    RowGroup group("Rules");
    auto* inside = new Row("Inside", "");
    // The padding must change as soon as the row joins the group; it is read below before anything
    // has been shown.
    group.add(inside);
    EXPECT_TRUE(inRowGroup(inside));
    EXPECT_EQ(inside->layout()->contentsMargins(), QMargins(14, 10, 14, 10));

    // The flag is inherited: a row inside a block inside the group pads itself as well.
    auto* block = new GroupBlock(12);
    group.add(block);
    // This row enters the block after the block has joined the group, so it has to find the group
    // through its parents and not through a call to the group's own add.
    auto* nested = new SwitchRow("Nested", "", false, {});
    block->content()->addWidget(nested);
    group.show();
    EXPECT_EQ(nested->layout()->contentsMargins(), QMargins(14, 10, 14, 10));

    // Taken out of the group it reads false again.
    inside->setParent(&page);
    EXPECT_EQ(inside->layout()->contentsMargins(), QMargins(0, 0, 0, 0));
}

TEST(SwitchRow, IsAnInfoRowWithASwitchBoundToTheValue) {
    std::vector<bool> seen;
    // 171 characters is one over the limit for a hint under the label, so the detail must appear
    // as an information button.
    SwitchRow row("Quit apps", std::string(171, 'd'), true, [&](bool on) { seen.push_back(on); });
    EXPECT_TRUE(row.toggle()->isChecked());
    EXPECT_NE(row.infoButton(), nullptr);  // the detail is the row's hint
    // The switch starts on, so one click turns it off and the callback gets a single false.
    row.toggle()->click();
    EXPECT_EQ(seen, std::vector<bool>{false});
    row.setOn(true);
    EXPECT_TRUE(row.toggle()->isChecked());
    EXPECT_EQ(seen, std::vector<bool>{false});  // showing a value does not call back
}

}  // namespace
}  // namespace quindle::ui
