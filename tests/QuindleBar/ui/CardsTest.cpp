// Cards, titles, tiles, meters and budget bars.

#include <QLabel>
#include <QLayout>
#include <QFontMetricsF>
#include <QLabel>
#include <gtest/gtest.h>

#include "UiTesting.h"
#include "ground/Brand.h"
#include "ui/Cards.h"
#include "ui/FractionBar.h"

namespace quindle::ui {
namespace {

TEST(Card, ATintChangesOnlyTheFillAndTheBorder) {
    const QPalette light = Brand::palette(Brand::Appearance::light);
    // The look is worked out from a tint and a palette alone, so colours and sizes can be compared
    // without drawing a card.
    const BoxLook neutral = Card::look(std::nullopt, light);
    const BoxLook tinted = Card::look(Brand::cobalt, light);
    EXPECT_EQ(neutral.radius, tinted.radius);
    EXPECT_EQ(neutral.padding, tinted.padding);
    EXPECT_EQ(neutral.radius, 12);
    EXPECT_EQ(neutral.padding, 12);
    EXPECT_EQ(neutral.fill, QColor::fromRgbF(0, 0, 0, 0.045f));
    EXPECT_EQ(neutral.border, QColor::fromRgbF(0, 0, 0, 0.08f));
    // The expected colours pass through setAlphaF just as a tint would. QColor stores its channels
    // as integers, and the same float must be rounded the same way for the equality to hold.
    QColor fill = Brand::cobalt, border = Brand::cobalt;
    fill.setAlphaF(0.1f);
    border.setAlphaF(0.35f);
    EXPECT_EQ(tinted.fill, fill);
    EXPECT_EQ(tinted.border, border);
    // Dark: the primary colour is white.
    EXPECT_EQ(Card::look(std::nullopt, Brand::palette(Brand::Appearance::dark)).fill, QColor::fromRgbF(1, 1, 1, 0.045f));

    Card a, b(Brand::emerald);
    // The padding reaches the widget as the margins of its content layout. The tinted card must
    // have the same margins, or cards side by side would not line up.
    EXPECT_EQ(a.content()->contentsMargins(), QMargins(12, 12, 12, 12));
    EXPECT_EQ(a.content()->contentsMargins(), b.content()->contentsMargins());
    EXPECT_EQ(a.content()->spacing(), 8);
}

TEST(SectionTitle, UpperCasedWithOrWithoutASymbol) {
    EXPECT_EQ(SectionTitle::shown("Today's sets"), "TODAY'S SETS");
    SectionTitle plain("Sets");
    EXPECT_EQ(plain.symbolLabel(), nullptr);
    EXPECT_EQ(plain.textLabel()->text(), "SETS");
    SectionTitle withSymbol("Sets", "globe");
    ASSERT_NE(withSymbol.symbolLabel(), nullptr);
    EXPECT_EQ(withSymbol.layout()->spacing(), 5);
}

TEST(Tile, AnEmptyDetailKeepsTheTileThreeLinesHigh) {
    EXPECT_EQ(Tile::detailShown(""), " ");
    EXPECT_EQ(Tile::detailShown("today"), "today");
    Tile empty("globe", "Blocked", "12", "", Brand::cobalt);
    Tile full("globe", "Blocked", "12", "since Monday", Brand::cobalt);
    // The two tiles differ only in their detail, so equal heights show that the detail's line
    // keeps its room when there is nothing to say. Tiles in one row would otherwise differ in
    // height.
    EXPECT_EQ(empty.sizeHint().height(), full.sizeHint().height());
    // The tint, deepened or lightened only as far as reading on the tile needs.
    EXPECT_EQ(empty.valueLabel()->palette().color(QPalette::WindowText), Tile::valueColour(Brand::cobalt, empty.palette()));
}

TEST(Tile, ALongDetailShrinksInANarrowTileInsteadOfBeingCut) {
    // A third of the panel's row: the detail of the sets tile must still read whole.
    Tile tile("square.grid.2x2", "Sites", "All closed", "opened 0 times today", Brand::emerald);
    // Only the width is forced; the height is what the tile asks for, so the text has to fit by
    // getting smaller and not by wrapping into extra room.
    tile.resize(118, tile.sizeHint().height());
    tile.show();
    QLabel* detail = tile.detailLabel();
    EXPECT_EQ(detail->text(), "opened 0 times today");
    // Measured in the label's own font after any shrinking. Together with the unchanged text
    // above, this rules out both an ellipsis and a cut-off end.
    EXPECT_LE(QFontMetricsF(detail->font()).horizontalAdvance(detail->text()), detail->width());
    EXPECT_EQ(detail->toolTip(), "opened 0 times today");
}

TEST(Meter, DotsAndTooltip) {
    struct Case {
        int64_t used, total;
        int dots, filled;
        const char* tooltip;
    };
    // The dots are the total held between 1 and 12, and the filled ones are the used count held
    // between 0 and the number of dots. Nothing is scaled: 15 of 20 fills all 12 dots, and 1 of
    // INT64_MAX fills one. The tooltip keeps the numbers as given, even negative ones, so it can
    // say more than the dots do.
    const std::vector<Case> cases{
        {0, 0, 1, 0, "0 of 0 today"},          {15, 20, 12, 12, "15 of 20 today"},
        {2, 3, 3, 2, "2 of 3 today"},          {5, 3, 3, 3, "5 of 3 today"},
        {-4, -7, 1, 0, "-4 of -7 today"},      {1, INT64_MAX, 12, 1, "1 of 9223372036854775807 today"},
        {INT64_MIN, 12, 12, 0, "-9223372036854775808 of 12 today"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Meter::dots(c.total), c.dots) << c.used << " of " << c.total;
        EXPECT_EQ(Meter::filled(c.used, c.total), c.filled) << c.used << " of " << c.total;
        EXPECT_EQ(Meter::tooltip(c.used, c.total), c.tooltip);
    }
}

TEST(Meter, DrawsUsedDotsInTheTintAndTheRestGrey) {
    Meter none(0, 0, Brand::cobalt);
    // A total of 0 still draws one dot, 7 pixels across, so the meter never shrinks to nothing.
    EXPECT_EQ(none.sizeHint(), QSize(7, 7));
    QImage one = test::drawn(none);
    // Pixel 3 is the middle of a 7 pixel dot, away from its smoothed edge, where the colour would
    // be mixed with the page.
    const QColor grey = one.pixelColor(3, 3);
    EXPECT_EQ(grey.red(), grey.blue());
    EXPECT_LT(grey.red(), 255);  // a grey dot, not the white page

    Meter full(15, 20, Brand::cobalt);
    EXPECT_EQ(full.toolTip(), "15 of 20 today");
    // Twelve dots of 7 pixels and the 11 gaps of 3 between them make 117 pixels.
    EXPECT_EQ(full.sizeHint(), QSize(12 * 7 + 11 * 3, 7));
    QImage twelve = test::drawn(full);
    // Dot and gap together take 10 pixels, so the middle of dot i lies at i * 10 + 3; the last one
    // is at 113.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(twelve.pixelColor(i * 10 + 3, 3), Brand::cobalt) << "dot " << i;

    Meter some(1, 3, Brand::cobalt);
    QImage three = test::drawn(some);
    EXPECT_EQ(three.pixelColor(3, 3), Brand::cobalt);
    EXPECT_NE(three.pixelColor(13, 3), Brand::cobalt);
}

TEST(FractionBar, FillsItsShareWithARoundEndAndNeverOverflows) {
    struct Case {
        double fraction, width, filled;
    };
    // The fraction is held between 0 and 1. A share above 0 gets at least 6 pixels, so 0.001 of
    // 200 draws 6 and not 0.2, but the bar's own width is the upper limit: half of 4 is 2, raised
    // to 6 and cut back to 4.
    for (const Case& c : {Case{0, 200, 0}, Case{-0.5, 200, 0}, Case{0.001, 200, 6}, Case{0.5, 200, 100},
                          Case{1, 200, 200}, Case{7, 200, 200}, Case{0.5, 0, 0}, Case{0.5, 4, 4}})
        EXPECT_EQ(FractionBar::filled(c.fraction, c.width), c.filled) << c.fraction << " of " << c.width;
}

TEST(BudgetBar, FillTextAndTooltip) {
    struct Case {
        int64_t left, total;
        double fill;
        const char* text;
    };
    // The fill is a share of 60 pixels, held between 2 and 60: 1500 of 3600 seconds gives 25, 9000
    // of 3600 stops at 60, and a total of 0 gives 2 without dividing. Whole hours are named as
    // hours, while 9000 seconds stay 150 min. INT64_MAX / 60 leaves a remainder and shows the next
    // whole minute, so the rounding must not overflow.
    const std::vector<Case> cases{
        {0, 0, 2, "0 min left"},         {3600, 7200, 30, "1 hour left"}, {-120, 3600, 2, "-1 min left"},
        {9000, 3600, 60, "150 min left"}, {1500, 3600, 25, "25 min left"}, {60, 0, 2, "1 min left"},
        {INT64_MAX, INT64_MAX, 60, "153722867280912931 min left"},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(BudgetBar::fillWidth(c.left, c.total), c.fill) << c.left << " of " << c.total;
        EXPECT_EQ(BudgetBar::text(c.left), c.text);
    }
    EXPECT_EQ(BudgetBar::tooltip(1200, 3600, false), "20 min of 1 hour left today");
    EXPECT_EQ(BudgetBar::tooltip(1200, 3600, true), "20 min of 1 hour left this week");

    BudgetBar bar(3600, 7200, false, Brand::emerald);
    EXPECT_EQ(bar.textLabel()->text(), "1 hour left");
    EXPECT_EQ(bar.toolTip(), "1 hour of 2 hours left today");
    // Found by its object name, so renaming the inner widget breaks this lookup.
    auto* drawnBar = bar.findChild<QWidget*>("bar");
    ASSERT_NE(drawnBar, nullptr);
    EXPECT_EQ(drawnBar->size(), QSize(60, 6));
    bar.resize(bar.sizeHint());
    QImage image(drawnBar->size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is filled first; otherwise the check outside the
    // filled part could read anything.
    image.fill(Qt::white);
    drawnBar->render(&image);
    // One of two hours fills 30 of the 60 pixels, so x = 20 lies inside the fill and x = 40 beyond
    // it. Row 3 is the middle of the 6 pixel height, clear of the rounded edges.
    EXPECT_EQ(image.pixelColor(20, 3), Brand::emerald);
    EXPECT_NE(image.pixelColor(40, 3), Brand::emerald);
}

}  // namespace
}  // namespace quindle::ui
