// Sidebar rows and the sidebar header.

#include <filesystem>

#include <QLabel>
#include <QLayout>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "UiTesting.h"
#include "ground/Brand.h"
#include "ground/Bundle.h"
#include "ui/Sidebar.h"

namespace quindle::ui {
namespace {

using Mark = SidebarRow::Mark;

// The count outranks the tick: a badge above zero gives Mark::badge whatever `done` says, and zero
// or a negative count is treated as no badge, leaving `done` to decide. So {3, true} is a badge
// and {-1, true} a tick. Each case asks the static rule first and then a built row, so the two
// cannot drift apart.
TEST(SidebarRow, TheTrailingMark) {
    struct Case {
        int64_t badge;
        bool done;
        Mark mark;
    };
    const std::vector<Case> cases{
        {3, true, Mark::badge}, {3, false, Mark::badge},  {1, false, Mark::badge}, {0, true, Mark::done},
        {-1, true, Mark::done}, {0, false, Mark::none},   {-1, false, Mark::none}, {INT64_MIN, true, Mark::done},
        {INT64_MAX, false, Mark::badge},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SidebarRow::mark(c.badge, c.done), c.mark) << c.badge << " " << c.done;
        SidebarRow row("bolt.fill", "Focus", "", false, c.done, c.badge, Brand::cobalt);
        EXPECT_EQ(row.badgeLabel() != nullptr, c.mark == Mark::badge) << c.badge;
        EXPECT_EQ(row.doneMark() != nullptr, c.mark == Mark::done) << c.badge;
    }
    SidebarRow three("bolt.fill", "Focus", "", false, true, 3, Brand::cobalt);
    EXPECT_EQ(three.badgeLabel()->text(), "3");
    EXPECT_EQ(three.doneMark(), nullptr);
}

// The expected margins are written out again for the built rows, so a row that stopped using
// `padding` would fail even with the static function still right.
TEST(SidebarRow, AnEmptyCaptionPads4InsteadOf5) {
    EXPECT_EQ(SidebarRow::padding(""), QMargins(8, 4, 8, 4));
    EXPECT_EQ(SidebarRow::padding("2 to do"), QMargins(8, 5, 8, 5));
    SidebarRow bare("globe", "Sites", "", false, false, 0, Brand::cobalt);
    SidebarRow captioned("globe", "Sites", "2 to do", false, false, 0, Brand::cobalt);
    EXPECT_EQ(bare.captionLabel(), nullptr);
    ASSERT_NE(captioned.captionLabel(), nullptr);
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(8, 4, 8, 4));
    EXPECT_EQ(captioned.layout()->contentsMargins(), QMargins(8, 5, 8, 5));
}

TEST(SidebarRow, SelectedRowsAreSemiboldOnTheGreyBackground) {
    SidebarRow on("globe", "Sites", "", true, false, 0, Brand::cobalt);
    SidebarRow off("globe", "Sites", "", false, false, 0, Brand::cobalt);
    EXPECT_EQ(on.titleLabel()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(off.titleLabel()->font().weight(), QFont::Normal);
    // The fixed size gives the sampled points their meaning: y 16 is mid-height, x 10 lies just
    // inside the 8-pixel left margin, on the icon square, and x 150 lies far to the right of it,
    // on bare background.
    on.resize(200, 32);
    off.resize(200, 32);
    const QImage a = test::drawn(on), b = test::drawn(off);
    EXPECT_NE(a.pixelColor(150, 16), QColor(Qt::white));  // the selection background
    EXPECT_EQ(b.pixelColor(150, 16), QColor(Qt::white));
    // The icon square: the full tint when selected, the tint at 17 % otherwise.
    EXPECT_EQ(a.pixelColor(10, 16), Brand::cobalt);
    EXPECT_NE(b.pixelColor(10, 16), Brand::cobalt);
}

// The bundle override is set through a static function and would outlast the test, so the
// destructor takes it back. Its body runs before `box` is destroyed, while the sandbox still
// exists.
class SidebarHeaderTest : public ::testing::Test {
protected:
    // QImage::save creates no missing directories, so the folder has to be there before the icon
    // test writes into it.
    SidebarHeaderTest() { std::filesystem::create_directories(box / "quindle.app/Contents/Resources"); }
    ~SidebarHeaderTest() override { Bundle::useAsMain(std::nullopt); }
    quindle::test::Sandbox box;
};

TEST_F(SidebarHeaderTest, WithoutTheIconFileTheNameAndSubtitleAlone) {
    Bundle::useAsMain(box / "quindle.app");
    SidebarHeader header("Settings");
    EXPECT_EQ(header.iconLabel(), nullptr);
    QStringList texts;
    for (auto* label : header.findChildren<QLabel*>()) texts << label->text();
    EXPECT_EQ(texts, (QStringList{"Quindle", "Settings"}));
    EXPECT_EQ(header.layout()->contentsMargins(), QMargins(0, 0, 0, 10));
}

// The picture is 64 pixels square and the label still measures 36, so the label's size does not
// follow the file's. The file is written before the header is built.
TEST_F(SidebarHeaderTest, WithTheIconFileA36PointIcon) {
    QImage icon(64, 64, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    icon.save(QString::fromStdString((box / "quindle.app/Contents/Resources/quindle-icon-256.png").string()));
    Bundle::useAsMain(box / "quindle.app");
    SidebarHeader header("Set up");
    ASSERT_NE(header.iconLabel(), nullptr);
    EXPECT_EQ(header.iconLabel()->size(), QSize(36, 36));
}

}  // namespace
}  // namespace quindle::ui
