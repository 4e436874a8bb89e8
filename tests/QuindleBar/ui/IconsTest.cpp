// Service, category and member icons, the folder tile and the symbol registry.

#include <gtest/gtest.h>

#include "UiTesting.h"
#include "ground/Brand.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

using test::count;
using test::drawn;

// Pure red has each channel at 0 or 255, so the tests below can compare pixels exactly.
const SitePresets::Preset red{"Redline", {"redline.example"}, 0xFF0000};

TEST(ServiceIcon, WithoutAPresetTheGreyGlobe) {
    // The look has either a letter or a symbol: here the globe with no colour and no letter, and
    // for a preset its colour and letter with no symbol.
    EXPECT_EQ(serviceIconLook(std::nullopt), (ServiceIconLook{std::nullopt, "", "globe"}));
    ServiceIcon icon(std::nullopt, 30);
    EXPECT_EQ(icon.size(), QSize(30, 30));
    const QImage image = drawn(icon);
    const QColor fill = image.pixelColor(15, 2);  // the square's top edge, clear of the globe
    // Equal channels make the fill grey. The bounds leave the exact shade free but rule out near
    // black and near white.
    EXPECT_EQ(fill.red(), fill.green());
    EXPECT_EQ(fill.green(), fill.blue());
    EXPECT_GT(fill.red(), 60);
    EXPECT_LT(fill.red(), 200);
    // The patch is the middle 14 × 14 of the 30 × 30 icon. A few white pixels show that something
    // is drawn there without fixing its shape.
    EXPECT_GT(count(image, QRect(8, 8, 14, 14), Qt::white), 10);  // the white globe
}

TEST(ServiceIcon, APresetOfPureRedDrawsAPureRedSquareWithItsFirstLetter) {
    EXPECT_EQ(serviceIconLook(red), (ServiceIconLook{QColor(255, 0, 0), "R", ""}));
    ServiceIcon icon(red, 30);
    const QImage image = drawn(icon);
    EXPECT_EQ(image.pixelColor(15, 2), QColor(255, 0, 0));
    EXPECT_EQ(image.pixelColor(2, 15), QColor(255, 0, 0));
    EXPECT_GT(count(image, QRect(8, 8, 14, 14), Qt::white), 10);  // the white letter
    // The rounded corner (radius 0.26 × 30) leaves the very corner pixel white.
    EXPECT_GT(image.pixelColor(0, 0).green(), 200);
}

TEST(ServiceIcon, AnEmptyNameAndTinySizesDrawWithoutFault) {
    const SitePresets::Preset nameless{"", {}, 0x00FF00};
    EXPECT_EQ(serviceIconLook(nameless).monogram, "");
    // Zero and negative sizes must survive construction, and 1000 stands for the other extreme.
    for (double size : {0.0, -5.0, 1.0, 1000.0}) {
        ServiceIcon icon(nameless, size);
        ServiceIcon none(std::nullopt, size);
        icon.resize(icon.size());
        // An icon with an empty size has no pixels to render, so only its construction is tested.
        // The comma keeps both drawings under the one condition.
        if (!icon.size().isEmpty()) drawn(icon), drawn(none);
    }
}

TEST(CategoryIcon, TheCategoryColourWithItsWhiteSymbol) {
    const auto news = *SiteCategories::named("news");
    // Checked before drawing, so that a missing symbol fails here and not as a puzzling pixel
    // count.
    ASSERT_TRUE(Symbols::has(news.symbol));
    CategoryIcon icon(news, 30);
    const QImage image = drawn(icon);
    EXPECT_EQ(image.pixelColor(15, 2), Look::fromRGB(news.color));
    EXPECT_GT(count(image, QRect(8, 8, 14, 14), Qt::white), 10);
}

TEST(Symbols, EveryCategorySymbolAndEverySymbolTheseComponentsNameIsDrawn) {
    // These names are kept by hand, so a symbol newly used by a component has to be added here.
    // The categories' symbols come from their own table and follow it.
    std::vector<std::string> wanted{"xmark", "info.circle", "globe", "square.dashed", "checkmark.circle.fill",
                                    "exclamationmark.circle.fill", "shield"};
    for (const auto& c : SiteCategories::all()) wanted.push_back(c.symbol);
    for (const std::string& name : wanted) {
        ASSERT_TRUE(Symbols::has(name)) << name;
        const QImage image = Symbols::image(name, 24, Qt::black, 1);
        // A pixel counts as inked when it is more than half opaque, which leaves out the faint
        // edges of smoothed lines. Over 20 of the 576 must be inked.
        int inked = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) inked += image.pixelColor(x, y).alpha() > 128;
        EXPECT_GT(inked, 20) << name;
    }
}

TEST(Symbols, AnUnknownNameDrawsNothing) {
    EXPECT_FALSE(Symbols::has("no.such.symbol"));
    // An unknown name still returns an image that can be read, and its centre is fully
    // transparent.
    const QImage image = Symbols::image("no.such.symbol", 10, Qt::black, 1);
    EXPECT_EQ(image.pixelColor(5, 5).alpha(), 0);
}

TEST(Symbols, TheColourIsTheOneAsked) {
    const QImage image = Symbols::image("heart.fill", 24, QColor(255, 0, 0), 1);
    // The heart is filled at its centre, so this pixel has the pure colour and not a blend from a
    // smoothed edge.
    EXPECT_EQ(image.pixelColor(12, 12), QColor(255, 0, 0));
}

TEST(MemberIcon, ByKind) {
    const auto site = Member::site("example.org");
    const auto netflix = Member::list({"netflix.com", "www.netflix.com"}, {}, {}).front();
    const auto app = Member::app("com.example.notes");

    // A site with no known service must match the plain globe icon pixel for pixel.
    const QImage globe = drawn(*new ServiceIcon(std::nullopt, 30));
    MemberIcon siteIcon(site, 30);
    EXPECT_EQ(drawn(siteIcon), globe);

    MemberIcon serviceIcon(netflix, 30);
    // The expected colour is read from the preset table, so changing it there does not break this
    // test.
    EXPECT_EQ(drawn(serviceIcon).pixelColor(15, 2), Look::fromRGB(SitePresets::named("Netflix")->color));

    // An application's icon comes from the app model, stretched to the square.
    std::vector<std::string> asked;
    // The pixmap is smaller than the 30 × 30 icon, so blue in both opposite corners shows that it
    // was scaled up to fill the square.
    QPixmap blue(8, 8);
    blue.fill(QColor(0, 0, 255));
    MemberIcon appIcon(app, 30, [&](const std::string& id) {
        asked.push_back(id);
        return QIcon(blue);
    });
    const QImage image = drawn(appIcon);
    // Only the last request is checked, as the icon may be asked for more than once.
    EXPECT_EQ(asked.back(), "com.example.notes");
    EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(29, 29), QColor(0, 0, 255));
}

TEST(FolderTile, LayoutByNumberOfMembers) {
    using Kind = FolderTile::Layout::Kind;
    const auto none = FolderTile::layout(0, 44);
    EXPECT_EQ(none.kind, Kind::empty);
    EXPECT_TRUE(none.cells.empty());

    const auto one = FolderTile::layout(1, 44);
    EXPECT_EQ(one.kind, Kind::single);
    // At 44 the members lie 5 in from each edge, which leaves 44 - 10 = 34 for a single one.
    EXPECT_EQ(one.cells, std::vector<QRectF>{QRectF(5, 5, 34, 34)});

    const auto four = FolderTile::layout(4, 44);
    EXPECT_EQ(four.kind, Kind::grid);
    EXPECT_EQ(four.columns, 2);
    // Two columns share the 34 with a gap of 2: (34 - 2) / 2 = 16. The second column starts at 5 +
    // 16 + 2 = 23.
    EXPECT_DOUBLE_EQ(four.cell, 16);
    EXPECT_EQ(four.cells, (std::vector<QRectF>{{5, 5, 16, 16}, {23, 5, 16, 16}, {5, 23, 16, 16}, {23, 23, 16, 16}}));

    const auto two = FolderTile::layout(2, 44);
    EXPECT_EQ(two.columns, 2);
    // A single row of 16 is centred in the height: (44 - 16) / 2 = 14.
    EXPECT_EQ(two.cells, (std::vector<QRectF>{{5, 14, 16, 16}, {23, 14, 16, 16}}));  // one row, centred

    const auto five = FolderTile::layout(5, 44);
    EXPECT_EQ(five.columns, 3);
    // Three columns have two gaps of 2: (34 - 4) / 3 = 10, and the third starts at 5 + 2 × 12 =
    // 29.
    EXPECT_DOUBLE_EQ(five.cell, 10);

    const auto nine = FolderTile::layout(9, 44);
    EXPECT_EQ(nine.columns, 3);
    EXPECT_DOUBLE_EQ(nine.cell, 10);
    ASSERT_EQ(nine.cells.size(), 9u);
    EXPECT_EQ(nine.cells.front(), QRectF(5, 5, 10, 10));
    EXPECT_EQ(nine.cells.back(), QRectF(29, 29, 10, 10));

    const auto twelve = FolderTile::layout(12, 44);
    EXPECT_EQ(twelve.cells, nine.cells);  // only the first nine

    // These sizes are smaller than the two margins together, so a plain subtraction would give
    // cells of negative width.
    for (double size : {0.0, 4.0, -20.0})
        for (const QRectF& cell : FolderTile::layout(7, size).cells) EXPECT_GE(cell.width(), 0) << size;
}

TEST(FolderTile, DrawsTheDashedSquareOrTheMembersIcons) {
    FolderTile empty({}, 44);
    const QImage dashed = drawn(empty);
    EXPECT_EQ(dashed.size(), QSize(44, 44));
    // The dashed square (0.4 × 44 wide, centred): inked along its edge, clear in its middle and
    // between its dashes.
    const QColor background = dashed.pixelColor(22, 4);
    int inked = 0;
    // The row crosses the 18 pixels along the square's edge. More than 4 dark ones show that there
    // are dashes, and fewer than 18 that there are gaps.
    for (int x = 13; x <= 30; ++x) inked += dashed.pixelColor(x, 15).lightness() < background.lightness() - 40;
    EXPECT_GT(inked, 4);
    EXPECT_LT(inked, 18);
    EXPECT_EQ(dashed.pixelColor(22, 22), background);

    // Twelve red services: the nine shown fill their cells; nothing is drawn past the grid.
    std::vector<Member> members;
    for (int i = 0; i < 12; ++i) members.push_back(Member::service({"S" + std::to_string(i), {}, 0xFF0000}, {}));
    FolderTile full(members, 44);
    const QImage grid = drawn(full);
    // Each cell is sampled 4 above its centre, which is still inside a cell 10 high but clear of
    // the white letter in the middle.
    for (const QRectF& cell : FolderTile::layout(12, 44).cells)
        EXPECT_EQ(grid.pixelColor(cell.center().toPoint() + QPoint(0, -4)), QColor(255, 0, 0)) << cell.x() << "," << cell.y();
    // The grid starts at 5, so the top three rows must hold no red.
    EXPECT_EQ(count(grid, QRect(0, 0, 44, 3), QColor(255, 0, 0)), 0);

    FolderTile single({Member::service(red, {})}, 44);
    const QImage big = drawn(single);
    // The single icon also starts at 5: row 6 is inside it and row 3 is above it.
    EXPECT_EQ(big.pixelColor(22, 6), QColor(255, 0, 0));
    EXPECT_NE(big.pixelColor(22, 3), QColor(255, 0, 0));
}

}  // namespace
}  // namespace quindle::ui
