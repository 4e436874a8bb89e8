// The week strip, the hours row and the week-hours editor as the user meets them: what they draw,
// what a click, a drag or a key does to the bound week, and what accessibility tools read.

#include "ui/WeekHoursModel.h"

#include <QAccessible>
#include <QCheckBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ground/Brand.h"
#include "ui/HoursRow.h"
#include "ui/WeekHoursEditor.h"
#include "ui/WeekStrip.h"

namespace quindle::ui {
namespace {

// Ranges count minutes from midnight, so hm(9, 30, 10, 0) is {570, 600} and the whole day, hm(0,
// 0, 24, 0), is {0, 1440}.
TimeRange hm(int h1, int m1, int h2, int m2) { return {h1 * 60 + m1, h2 * 60 + m2}; }
// Takes the days from Monday on; a day left out is closed. A Week is indexed from 1, so [1] is
// Monday and [2] Tuesday, while the strip's boxes and the editor's columns and checkboxes count
// from 0.
Week weekOf(std::vector<std::vector<TimeRange>> days) { return Week::fromDays(std::move(days)); }

/// The widget drawn at two pixels per point on white.
QImage drawnAt2(QWidget& widget) {
    // The widget is drawn without being shown, so nothing else has given it the size the tests'
    // pixel positions rely on.
    widget.resize(widget.sizeHint());
    QImage image(widget.size() * 2, QImage::Format_ARGB32);
    image.setDevicePixelRatio(2);
    image.fill(Qt::white);
    // With DrawChildren alone the window background is not painted, so the white fill stays
    // wherever the widget draws nothing.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

/// How many pixels of one pixel column, between two rows, are exactly cobalt.
int cobaltIn(const QImage& image, int x, int top, int bottom) {
    int n = 0;
    // Both end rows count, so 0 to 55 takes in the 56 pixels of a 28-point strip. The comparison
    // is exact: a blended edge pixel is left out.
    for (int y = top; y <= bottom; ++y) n += image.pixelColor(x, y) == Brand::cobalt;
    return n;
}

TEST(WeekStrip, AWholeDayFillsItsColumnAndAMinuteIsAPointAndAHalf) {
    WeekStrip strip(weekOf({{hm(0, 0, 24, 0)}, {hm(12, 0, 12, 1)}, {}}), 9, 28, false);
    const QImage image = drawnAt2(strip);
    // Seven columns of 9 points and six gaps of 3 make 81 points across.
    EXPECT_EQ(strip.sizeHint(), QSize(7 * 9 + 6 * 3, 28));
    // Monday, down its middle: every pixel but the rounded ends' antialiased edge.
    EXPECT_EQ(cobaltIn(image, 9, 0, 55), 56);
    // Tuesday: 1.5 points at 12:00, three pixels, nothing else.
    const int tuesday = static_cast<int>(strip.dayBox(1).center().x() * 2);
    // To scale, one minute of 1440 on 28 points would be about 0.02 points and vanish, so it is
    // drawn at a least height. Noon lies at 14 points, pixel row 28, and 1.5 points fill rows 28
    // to 30.
    EXPECT_EQ(cobaltIn(image, tuesday, 0, 55), 3);
    EXPECT_EQ(image.pixelColor(tuesday, 28), Brand::cobalt);
    EXPECT_EQ(image.pixelColor(tuesday, 30), Brand::cobalt);
    // Wednesday: only the faint box.
    const int wednesday = static_cast<int>(strip.dayBox(2).center().x() * 2);
    EXPECT_EQ(cobaltIn(image, wednesday, 0, 55), 0);
    // A closed day still shows its box; without this check a strip that drew nothing there would
    // pass.
    EXPECT_NE(image.pixelColor(wednesday, 20), QColor(Qt::white));
}

TEST(WeekStrip, LabelsAreTheDayLettersAndTheLabelIsTheWeekInWords) {
    EXPECT_EQ(WeekStrip::letters(), (std::vector<std::string>{"M", "T", "W", "T", "F", "S", "S"}));
    const Week week = weekOf({{hm(9, 0, 17, 0)}, {hm(9, 0, 17, 0)}});
    WeekStrip plain(week, 9, 34, false), labelled(week, 9, 34, true);
    EXPECT_GT(labelled.sizeHint().height(), plain.sizeHint().height());
    // Days with equal hours share one entry: two are joined by a comma, the five closed ones
    // become a span.
    EXPECT_EQ(labelled.accessibleName(), "Mon, Tue: 09:00 to 17:00. Wed to Sun: Closed");
    EXPECT_TRUE(labelled.findChildren<QWidget*>().empty());  // one element, no children
}

/// An hours row bound to a draft, as a page holds it.
struct Page {
    // The week goes in twice, as the hours to edit and the saved ones to compare with, so a row
    // starts unchanged. The callback plays the page's part: it keeps the written week and counts
    // the writes.
    explicit Page(Week saved, std::optional<std::string> hint = "Only these hours count.", bool open = false)
        : draft(saved), row("Admin hours", std::move(hint), saved, saved, [this](const Week& w) {
              draft = w;
              ++writes;
          }, open) {}
    // This and the count stand before the row because members are built in this order and
    // destroyed in reverse, and the row's callback refers to both.
    Week draft;
    int writes = 0;
    HoursRow row;
};

TEST(HoursRow, ChangedShowsWhileTheWeekDiffersAndGoesWhenSetBackByHand) {
    Page page(weekOf({{hm(9, 0, 12, 0)}}));
    page.row.show();
    EXPECT_FALSE(page.row.changedLabel()->isVisible());
    // There is no editor until the row is opened, so a test has to click the header before it uses
    // editor().
    EXPECT_EQ(page.row.editor(), nullptr);
    page.row.header()->click();
    ASSERT_NE(page.row.editor(), nullptr);
    // Slots are half hours counted from midnight: slot 30 starts at minute 900 and covers 15:00 to
    // 15:30.
    page.row.editor()->flip(30);
    EXPECT_TRUE(page.row.changedLabel()->isVisible());
    EXPECT_EQ(page.draft[1], (std::vector<TimeRange>{hm(9, 0, 12, 0), hm(15, 0, 15, 30)}));
    EXPECT_EQ(page.row.wordsLabel()->text(), "Mon: 09:00 to 12:00, 15:00 to 15:30. Tue to Sun: Closed");
    page.row.editor()->flip(30);
    // The same slot flipped twice gives the saved week again. "Changed" follows from comparing the
    // weeks, not from an edit having been made.
    EXPECT_FALSE(page.row.changedLabel()->isVisible());
    EXPECT_EQ(page.writes, 2);

    // A revert from outside: the saved week again, no "Changed".
    page.row.editor()->flip(2);
    page.row.setWeek(weekOf({{hm(9, 0, 12, 0)}}));
    EXPECT_FALSE(page.row.changedLabel()->isVisible());
    // The open editor has to follow too, or slot 2, flipped just before, would still be in its
    // model.
    EXPECT_EQ(page.row.editor()->model().week(), weekOf({{hm(9, 0, 12, 0)}}));
}

TEST(HoursRow, TheHintHidesWhileOpenAndTheAccessibleHintSaysWhatAClickDoes) {
    Page page(weekOf({{hm(9, 0, 12, 0)}}));
    // isVisible() is true only when the ancestors are shown as well, so the row must be on screen
    // before its labels are asked.
    page.row.show();
    EXPECT_TRUE(page.row.hintLabel()->isVisible());
    EXPECT_EQ(page.row.buttonLabel()->text(), "Edit hours");
    EXPECT_EQ(page.row.header()->accessibleDescription(), "Opens the hours to change them");
    EXPECT_EQ(page.row.header()->accessibleName(), "Admin hours: Mon: 09:00 to 12:00. Tue to Sun: Closed");

    QTest::mouseClick(page.row.header(), Qt::LeftButton, {}, QPoint(40, 10));
    EXPECT_TRUE(page.row.isOpen());
    EXPECT_FALSE(page.row.hintLabel()->isVisible());
    EXPECT_EQ(page.row.buttonLabel()->text(), "Done");
    EXPECT_EQ(page.row.header()->accessibleDescription(), "Closes the hours");
    // The chevron turns over time, so its last angle is waited for, while the texts above are
    // right as soon as the click returns.
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.row.chevronTurn() == 180; }, quindle::test::patienceMs));

    page.row.header()->click();
    EXPECT_FALSE(page.row.isOpen());
    // Closing drops the editor again, so a pointer to it must not be kept across a click on the
    // header.
    EXPECT_EQ(page.row.editor(), nullptr);
    EXPECT_TRUE(page.row.hintLabel()->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return page.row.chevronTurn() == 0; }, quindle::test::patienceMs));

    Page bare(Week{}, std::nullopt);
    // Without a hint no label is made at all, so callers get null here, not an empty label.
    EXPECT_EQ(bare.row.hintLabel(), nullptr);
}

TEST(HoursRow, OpenAtFirstOnlyWhenARenderExpandsEverything) {
    Page expanded(Week{}, "Only these hours count.", true);
    EXPECT_TRUE(expanded.row.isOpen());
    EXPECT_NE(expanded.row.editor(), nullptr);
    // A row built open has its chevron fully turned at once: nothing is waited for here.
    EXPECT_EQ(expanded.row.chevronTurn(), 180);
    Page plain(Week{});
    EXPECT_FALSE(plain.row.isOpen());
}

/// An editor on screen, bound to a week it writes through.
struct Shown {
    // The same week goes to the bound copy and the editor; a test that names no saved week
    // compares with an empty one. The editor is declared last because its callback refers to the
    // two members before it.
    explicit Shown(Week week, Week saved = {})
        : bound(week), editor(week, std::move(saved), "Hours", std::nullopt, false, [this](const Week& w) {
              bound = w;
              ++writes;
          }) {
        editor.resize(640, 560);
        editor.show();
        // Runs the pending show and layout events, so heights and scroll position are settled
        // before a test reads them.
        QCoreApplication::processEvents();
    }
    // In points from the top of the grid. A slot is 22 points high, so 352 means slot 16, 08:00,
    // is the topmost.
    int scrolled() const { return editor.scrollArea()->verticalScrollBar()->value(); }
    Week bound;
    int writes = 0;
    WeekHoursEditor editor;
};

TEST(WeekHoursEditor, AClosedDayShowsClosedAndEightOClockAtTheTop) {
    Shown s(weekOf({{}, {hm(9, 0, 10, 0)}}));
    EXPECT_EQ(s.editor.dayTitle()->text(), "Monday");
    EXPECT_EQ(s.editor.dayHoursLabel()->text(), "Closed");
    EXPECT_TRUE(s.editor.model().blocks().empty());
    // Monday has no opening to go to, so the cursor takes slot 16, 08:00; Tuesday's 09:00 plays no
    // part.
    EXPECT_EQ(s.editor.model().cursor(), 16);
    EXPECT_EQ(s.scrolled(), 16 * 22);
    // 352 points show sixteen of the 48 rows, eight hours at a time.
    EXPECT_EQ(s.editor.scrollArea()->height(), 352);
    EXPECT_EQ(s.editor.grid()->height(), 48 * 22);
}

TEST(WeekHoursEditor, ADayOpeningAtHalfPastMidnightShowsTheTopOfTheDay) {
    Shown s(weekOf({{hm(0, 30, 2, 0)}}));
    EXPECT_EQ(s.scrolled(), 0);
    // Slot 1 starts at 00:30, where the day opens.
    EXPECT_EQ(s.editor.model().cursor(), 1);
    // Going to a day that opens at 09:15 puts 08:00 at the top.
    Shown later(weekOf({{}, {hm(9, 15, 9, 20)}}));
    QTest::mouseClick(later.editor.column(1), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(later.editor.dayHoursLabel()->text(), "09:15 to 09:20");
    EXPECT_EQ(later.scrolled(), 16 * 22);
    // 09:15 is minute 555, inside slot 18 (540 to 570): the cursor goes to the slot that holds the
    // opening, two rows below the top one.
    EXPECT_EQ(later.editor.model().cursor(), 18);
}

TEST(WeekHoursEditor, ADragAcrossTheGridPaintsFromItsAnchorAndPastTheEdges) {
    Shown s(weekOf({}));
    QWidget* grid = s.editor.grid();
    const int x = WeekHoursEditor::labelsWidth + 30;
    // 4 * 22 + 5 is 93, inside row 4, which is 02:00 to 02:30; the 5 keeps the press off the row's
    // border.
    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(x, 4 * 22 + 5));
    QTest::mouseMove(grid, QPoint(x, -40));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(x, -40));
    // A position above the grid is held to slot 0, and both ends of the drag are painted: slots 0
    // to 4 give 00:00 to 02:30.
    EXPECT_EQ(s.bound[1], (std::vector<TimeRange>{hm(0, 0, 2, 30)}));
    EXPECT_FALSE(s.editor.model().dragging());

    QTest::mousePress(grid, Qt::LeftButton, {}, QPoint(x, 44 * 22 + 5));
    QTest::mouseMove(grid, QPoint(x, 48 * 22 + 300));
    QTest::mouseRelease(grid, Qt::LeftButton, {}, QPoint(x, 48 * 22 + 300));
    // Below the grid the drag is held to slot 47, which ends at 24:00, and the block painted
    // earlier stays.
    EXPECT_EQ(s.bound[1], (std::vector<TimeRange>{hm(0, 0, 2, 30), hm(22, 0, 24, 0)}));

    // The hour labels take no drag.
    const int before = s.writes;
    QTest::mouseClick(grid, Qt::LeftButton, {}, QPoint(10, 10 * 22 + 5));
    // Counting the writes also catches a click that wrote the same week back.
    EXPECT_EQ(s.writes, before);
}

TEST(WeekHoursEditor, KeysFlipMoveAndChangeTheDayWhileReturnIsLeftAlone) {
    Shown s(weekOf({{hm(9, 0, 10, 0)}}));
    QWidget* grid = s.editor.grid();
    grid->setFocus();
    EXPECT_EQ(s.editor.model().cursor(), 18);
    QTest::keyClick(grid, Qt::Key_Space);
    // Space flips the slot under the cursor: slot 18 closes and the half hour after it is left.
    EXPECT_EQ(s.bound[1], (std::vector<TimeRange>{hm(9, 30, 10, 0)}));
    QTest::keyClick(grid, Qt::Key_Up);
    EXPECT_EQ(s.editor.model().cursor(), 17);
    // False tells the caller that the key was not taken.
    EXPECT_FALSE(s.editor.key(Qt::Key_Return));
    QTest::keyClick(grid, Qt::Key_Left);
    // The days go round: left of Monday is Sunday, column 6.
    EXPECT_EQ(s.editor.dayTitle()->text(), "Sunday");
    EXPECT_TRUE(s.editor.column(6)->isChecked());
    QTest::keyClick(grid, Qt::Key_Right);
    EXPECT_EQ(s.editor.dayTitle()->text(), "Monday");
    s.editor.nextButton()->click();
    EXPECT_EQ(s.editor.dayTitle()->text(), "Tuesday");
    EXPECT_EQ(s.editor.previousButton()->toolTip(), "Previous day, Monday");
    EXPECT_EQ(s.editor.nextButton()->accessibleName(), "Next day, Wednesday");
}

TEST(WeekHoursEditor, TheCursorIsAnAccentOutlineInsideItsRowOnlyWhileTheGridHasTheKeyboardAndShowsOnOpenHours) {
    Shown s(weekOf({}));
    // An accent of its own: the cursor must follow the palette, at full strength.
    const QColor accent(0, 170, 60);
    QWidget* grid = s.editor.grid();
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Highlight, accent);
    grid->setPalette(palette);
    // Keyboard focus takes effect only in an active window; without this the grid would not get it
    // and no cursor would be drawn.
    s.editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.editor, quindle::test::patienceMs));
    const QImage plain = grid->grab().toImage();
    grid->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(s.editor.model().cursor(), 16);
    const QImage focused = grid->grab().toImage();
    const double scale = focused.devicePixelRatio();
    // Takes points and reads the device pixel there, so the positions below hold at whatever ratio
    // the screen has.
    auto at = [scale](const QImage& image, double x, double y) {
        return image.pixelColor(static_cast<int>(x * scale), static_cast<int>(y * scale));
    };

    // Row 16 runs from 352 to 374 points, and the outline ends 8 points short of the grid's right
    // edge.
    const double left = WeekHoursEditor::labelsWidth, right = grid->width() - 8.0, top = 16 * 22.0, bottom = top + 22;
    const double middle = (left + right) / 2;
    // The stroke's two points lie inside the row, in the accent itself.
    for (auto [x, y] : {std::pair{middle, top + 0.5}, {middle, top + 1.5}, {middle, bottom - 0.5}, {left + 0.5, top + 11},
                        {right - 0.5, top + 11}})
        EXPECT_EQ(at(focused, x, y), accent) << x << ", " << y;
    // Nothing outside it or within it changes, nor the corners a radius of 5 leaves out.
    for (auto [x, y] : {std::pair{middle, top - 0.5}, {middle, top + 2.5}, {middle, bottom + 0.5}, {left - 0.5, top + 11},
                        {right + 0.5, top + 11}, {middle, top + 11}, {left + 0.5, top + 0.5}, {right - 0.5, bottom - 0.5}})
        EXPECT_EQ(at(focused, x, y), at(plain, x, y)) << x << ", " << y;

    // On an open slot, the accent's own blue, a white line inside the stroke keeps it in sight.
    QTest::keyClick(grid, Qt::Key_Space);
    ASSERT_TRUE(s.editor.model().flags()[16]);
    const QImage open = grid->grab().toImage();
    EXPECT_EQ(at(open, middle, top + 1.5), accent);
    // The stroke takes the first two points from the row's edge and the white line the third,
    // where a closed slot showed no change.
    EXPECT_EQ(at(open, middle, top + 2.5), QColor(Qt::white));
    EXPECT_EQ(at(open, middle, bottom - 2.5), QColor(Qt::white));

    // The slot is closed again first, or the comparison below would fail on the open hours
    // whatever the cursor did.
    QTest::keyClick(grid, Qt::Key_Space);
    grid->clearFocus();
    EXPECT_EQ(grid->grab().toImage(), plain);
}

TEST(WeekHoursEditor, TickingADayCopiesTheHoursAndTheNoteSaysSo) {
    const Week saved = weekOf({{hm(9, 0, 12, 0)}, {hm(13, 0, 14, 0)}});
    Shown s(saved, saved);
    // The day being shown has no checkbox, as it is the one the hours are copied from.
    EXPECT_EQ(s.editor.checkbox(0), nullptr);
    ASSERT_NE(s.editor.checkbox(1), nullptr);
    EXPECT_EQ(s.editor.checkbox(1)->text(), "Tue");
    EXPECT_EQ(s.editor.checkbox(1)->accessibleName(), "Tuesday");
    EXPECT_FALSE(s.editor.noteRow()->isVisible());

    s.editor.checkbox(1)->click();
    EXPECT_TRUE(s.editor.checkbox(1)->isChecked());
    EXPECT_EQ(s.bound[2], (std::vector<TimeRange>{hm(9, 0, 12, 0)}));
    EXPECT_TRUE(s.editor.noteRow()->isVisible());
    EXPECT_EQ(s.editor.noteLabel()->text(), "Tuesday has different hours now. Saving gives it Monday's.");

    s.editor.flip(30);
    // While Tuesday is ticked, an edit to Monday is written to it as well.
    EXPECT_EQ(s.bound[2], s.bound[1]);
    s.editor.checkbox(1)->click();
    // Unticking brings back Tuesday's own hours from before the tick, so they have to be
    // remembered while the copy stands.
    EXPECT_EQ(s.bound[2], (std::vector<TimeRange>{hm(13, 0, 14, 0)}));
    EXPECT_FALSE(s.editor.noteRow()->isVisible());

    // Ticked, then Wednesday and back: unticked, the copied hours kept.
    s.editor.checkbox(1)->click();
    s.editor.column(2)->click();
    EXPECT_EQ(s.editor.checkbox(2), nullptr);
    s.editor.column(0)->click();
    EXPECT_FALSE(s.editor.checkbox(1)->isChecked());
    EXPECT_EQ(s.bound[2], s.bound[1]);

    // An outside change forgets the ticks and the note.
    s.editor.checkbox(3)->click();
    EXPECT_TRUE(s.editor.noteRow()->isVisible());
    s.editor.setWeek(s.bound);  // the editor's own write comes back: nothing forgotten
    EXPECT_TRUE(s.editor.checkbox(3)->isChecked());
    // This week lacks the 15:00 slot flipped above, so it differs from what the editor holds and
    // counts as a change from outside.
    s.editor.setWeek(saved);
    EXPECT_FALSE(s.editor.checkbox(3)->isChecked());
    EXPECT_FALSE(s.editor.noteRow()->isVisible());
    EXPECT_EQ(s.editor.dayTitle()->text(), "Monday");
}

TEST(WeekHoursEditor, AccessibilityToolsReadTheSlotsColumnsAndGrid) {
    Shown s(weekOf({{hm(9, 15, 9, 20)}}));
    EXPECT_EQ(s.editor.column(0)->accessibleName(), "Monday: 09:15 to 09:20");
    EXPECT_EQ(s.editor.column(0)->toolTip(), "Monday");
    EXPECT_EQ(s.editor.grid()->accessibleName(), "Monday's hours");
    QAccessibleInterface* slot = QAccessible::queryAccessibleInterface(s.editor.slotRow(18));
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->text(QAccessible::Name), "09:00");
    // Five open minutes of the slot's thirty are enough for it to read as open.
    EXPECT_EQ(slot->text(QAccessible::Value), "Open");
    EXPECT_TRUE(slot->state().checkable);
    EXPECT_TRUE(slot->state().checked);
    ASSERT_NE(slot->actionInterface(), nullptr);
    slot->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_EQ(slot->text(QAccessible::Value), "Closed");
    // Closing the slot removes whatever part of it was open, here 09:15 to 09:20.
    EXPECT_TRUE(s.bound[1].empty());
    EXPECT_EQ(s.writes, 1);
}

TEST(WeekHoursEditor, MessyHoursAreShownAsTheCoreNormalisesThemAndNeverCrash) {
    Week messy;
    // Filled in directly, not through fromDays: ranges out of order, overlapping and beyond the
    // day, and one day where seven are usual.
    messy.days = {{hm(14, 0, 15, 0), hm(9, 0, 11, 0), hm(10, 0, 12, 0), {-20, 3000}}};
    Shown s(messy);
    EXPECT_EQ(s.editor.model().blocks().size(), 1u);  // the out-of-day range covers the whole day
    s.editor.flip(0);
    // One day went in, yet a full week is written back.
    EXPECT_EQ(s.bound.days.size(), 7u);
    // The range from -20 to 3000 is cut to 0 to 1440 and takes in the others; closing slot 0 then
    // leaves 00:30 to 24:00.
    EXPECT_EQ(s.bound[1], (std::vector<TimeRange>{hm(0, 30, 24, 0)}));
    (void)s.editor.grab();
}

}  // namespace
}  // namespace quindle::ui
