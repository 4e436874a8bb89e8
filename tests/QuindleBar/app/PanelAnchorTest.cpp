// The panel's place under its status item: the plain geometry, the anchor with a scripted
// locator, and the locator of this desktop on the offscreen screen.

#include <map>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

#include "app/QuindleBarApp.h"
#include "panel/PanelAnchor.h"

namespace quindle::test {
namespace {

// Checks where a panel is put under its status item, in three layers: the plain functions
// anchorFit and lockNear, then a PanelAnchor fed by a scripted locator, and last the locator that
// reads Qt's screens. Rectangles have y growing upwards, so a panel's top edge is y plus height.
// The fixture scripts items, screens and frames, calls update with a height, and reads back the
// placed frames and reported rooms. Rooms arrive through the event loop, so it must run before
// they are read. Rectangles are compared as text, which also covers having none.
std::string shown(const std::optional<AnchorRect>& r) {
    if (!r) return "none";
    return "{" + std::to_string(r->x) + ", " + std::to_string(r->y) + ", " + std::to_string(r->width) + ", " +
           std::to_string(r->height) + "}";
}

// --- the plain geometry ------------------------------------------------------------------------------

const AnchorRect screen{0, 0, 1440, 876};
// The item's origin is level with the top of the visible frame, 876. The gap of 2 puts a panel's
// top at 874, and keeping 8 free at the bottom leaves a room of 866.
const AnchorRect item{600, 876, 30, 24};

// The expected numbers follow one calculation. The top is the lower of the item's y minus 2 and
// the visible frame's top. The room is that top minus the visible bottom minus 8. The height is
// rounded and capped to the room, and y is top minus height. An item at 900 gives a top of 876
// rather than 898, so the room is 868 and a 500-high panel sits at y 376.
TEST(AnchorFit, HangsTwoUnderTheItemAndKeepsEightAboveTheScreensBottom) {
    struct Case {
        const char* what;
        // The visible frame bounds x too, with the left edge having the last word: a 400-wide
        // panel on a frame from 100 to 400 would be pulled left to 0, and ends at 100.
        AnchorRect item, visible;
        double height;
        std::optional<AnchorRect> current;
        double room;
        // The frame to move to, or none when the panel is hidden or already close enough: 0.4 off
        // is left alone, 0.6 off is corrected.
        std::optional<AnchorRect> frame;
    } cases[] = {
        {"a 500-high panel", item, screen, 500, AnchorRect{0, 0, 400, 300}, 866, AnchorRect{600, 374, 400, 500}},
        {"taller than the room", item, screen, 900, AnchorRect{0, 0, 400, 300}, 866, AnchorRect{600, 8, 400, 866}},
        {"the width is kept", item, screen, 500, AnchorRect{0, 0, 360, 300}, 866, AnchorRect{600, 374, 360, 500}},
        {"an item above the visible frame: the top is the frame's", AnchorRect{600, 900, 30, 24}, screen, 500,
         AnchorRect{0, 0, 400, 300}, 868, AnchorRect{600, 376, 400, 500}},
        {"near the right edge: pulled left to the edge", AnchorRect{1400, 876, 30, 24}, screen, 500,
         AnchorRect{0, 0, 400, 300}, 866, AnchorRect{1040, 374, 400, 500}},
        {"never past the left edge", AnchorRect{250, 876, 30, 24}, AnchorRect{100, 0, 300, 876}, 500,
         AnchorRect{0, 0, 400, 300}, 866, AnchorRect{100, 374, 400, 500}},
        {"a screen that does not start at 0", AnchorRect{600, 876, 30, 24}, AnchorRect{0, 100, 1440, 776}, 500,
         AnchorRect{0, 0, 400, 300}, 766, AnchorRect{600, 374, 400, 500}},
        {"halves round away from zero", item, screen, 300.5, AnchorRect{0, 0, 400, 300}, 866,
         AnchorRect{600, 573, 400, 301}},
        {"hidden: the room alone", item, screen, 500, std::nullopt, 866, std::nullopt},
        {"already in place", item, screen, 500, AnchorRect{600, 374, 400, 500}, 866, std::nullopt},
        {"0.4 higher: untouched", item, screen, 500, AnchorRect{600, 374, 400, 500.4}, 866, std::nullopt},
        {"0.4 lower top: untouched", item, screen, 500, AnchorRect{600, 373.6, 400, 500}, 866, std::nullopt},
        {"0.4 to the left: untouched", item, screen, 500, AnchorRect{599.6, 374, 400, 500}, 866, std::nullopt},
        {"0.6 to the left: moved", item, screen, 500, AnchorRect{599.4, 374, 400, 500}, 866,
         AnchorRect{600, 374, 400, 500}},
        {"0.6 higher: sized", item, screen, 500, AnchorRect{600, 373.4, 400, 500.6}, 866,
         AnchorRect{600, 374, 400, 500}},
    };
    for (const auto& c : cases) {
        const AnchorFitResult r = anchorFit(c.item, c.visible, c.height, c.current);
        // The room is expected even where no frame comes back, so a hidden or settled panel still
        // learns how tall it may be.
        EXPECT_EQ(r.room, c.room) << c.what;
        EXPECT_EQ(shown(r.frame), shown(c.frame)) << c.what;
    }
}

// The result is an index into the list, or nothing for an empty list. The point is the panel's
// top-left corner, which is x and y plus height in these upward coordinates.
TEST(LockNear, TheStatusItemNearestThePanelsTopLeftCorner) {
    EXPECT_EQ(lockNear(0, 0, {}), std::nullopt);
    EXPECT_EQ(lockNear(5000, 5000, {AnchorRect{0, 876, 30, 24}}), 0u) << "one item is the item, however far";
    const std::vector<AnchorRect> two{{600, 876, 30, 24}, {2040, 1056, 30, 24}};
    EXPECT_EQ(lockNear(600, 874, two), 0u);
    // The corner is about 40 from the second item's origin and more than 1400 from the first's.
    EXPECT_EQ(lockNear(2000, 1050, two), 1u);
    // The distance is to the item's origin; on equal distances the earlier window wins.
    const std::vector<AnchorRect> even{{100, 0, 30, 24}, {300, 0, 30, 24}};
    // Both origins are 100 away here. One step to the right makes it 101 against 99, and the
    // second item wins.
    EXPECT_EQ(lockNear(200, 0, even), 0u);
    EXPECT_EQ(lockNear(201, 0, even), 1u);
}

// --- the anchor with a scripted locator ----------------------------------------------------------------

class ScriptedLocator : public StatusItemLocator {
public:
    std::vector<AnchorRect> items;
    /// The visible frame of the screen of each item, by the item's x.
    std::map<double, AnchorRect> itemScreens;
    // The screen of the panel's own window, used when the item's screen is unknown. It starts
    // empty, so that a test can meet the case of no screen at all.
    std::optional<AnchorRect> windowScreen;
    std::map<const QWidget*, AnchorRect> frames;
    std::vector<AnchorRect> placed;

    std::vector<AnchorRect> statusItems() const override { return items; }
    // The lookup is by exact x, so items scripted at the same x share a screen, and an x that is
    // not listed stands for an item on no screen.
    std::optional<AnchorRect> visibleFrame(const AnchorRect& i) const override {
        auto it = itemScreens.find(i.x);
        if (it == itemScreens.end()) return std::nullopt;
        return it->second;
    }
    std::optional<AnchorRect> visibleFrame(const QWidget&) const override { return windowScreen; }
    AnchorRect frame(const QWidget& window) const override {
        auto it = frames.find(&window);
        return it == frames.end() ? AnchorRect{} : it->second;
    }
    // Writing the frame back lets the next fit read it through frame() and find the panel in
    // place. The widget itself is not moved.
    void place(QWidget& window, const AnchorRect& frame) override {
        placed.push_back(frame);
        frames[&window] = frame;
    }
};

// Starts with one item on its screen and a hidden window framed 400 by 300. The anchor is declared
// after the window and so destroyed before it, while content, the window's child, still exists.
class Anchor : public ::testing::Test {
protected:
    Anchor() {
        auto made = std::make_unique<ScriptedLocator>();
        // The anchor takes the locator over, so the plain pointer is taken before the move and is
        // good for as long as the anchor lives.
        locator = made.get();
        locator->items = {item};
        locator->itemScreens[item.x] = screen;
        content = new QWidget(&window);
        anchor = std::make_unique<PanelAnchor>(*content, std::move(made));
        locator->frames[&window] = AnchorRect{0, 0, 400, 300};
    }

    /// Updates the anchor and lets the room arrive.
    void update(double height) {
        anchor->update(height, [this](double room) { rooms.push_back(room); });
        QTest::qWait(5);
    }

    MenuBarExtraWindow window;
    QWidget* content;
    ScriptedLocator* locator;
    std::unique_ptr<PanelAnchor> anchor;
    std::vector<double> rooms;
};

// The move happens inside the call, the report after it. The first step calls the anchor directly
// because the fixture's update() waits, which would hide that difference.
TEST_F(Anchor, AVisiblePanelIsMovedUnderTheItemAndTheRoomReportedLater) {
    window.show();
    anchor->update(500, [this](double room) { rooms.push_back(room); });
    EXPECT_TRUE(rooms.empty()) << "the room is handed over on the next turn of the event loop";
    ASSERT_FALSE(locator->placed.empty());
    EXPECT_EQ(shown(locator->placed.back()), shown(AnchorRect{600, 374, 400, 500}));
    QTest::qWait(5);
    ASSERT_FALSE(rooms.empty());
    EXPECT_EQ(rooms.back(), 866);

    // In place now: another fit leaves the window alone.
    const size_t moves = locator->placed.size();
    update(500);
    // 500.4 is less than half away from the height in place, so no move is logged. The 900 below
    // is cut to the room of 866 and does move the panel, to y 8.
    update(500.4);
    EXPECT_EQ(locator->placed.size(), moves);
    update(900);
    EXPECT_EQ(shown(locator->placed.back()), shown(AnchorRect{600, 8, 400, 866}));
}

// Being hidden stops the move but not the report. The number of reports is left open, so the test
// looks at every one.
TEST_F(Anchor, AHiddenPanelStillReportsItsRoomButStaysWhereItIs) {
    ASSERT_FALSE(window.isVisible());
    update(500);
    ASSERT_FALSE(rooms.empty());
    for (double room : rooms) EXPECT_EQ(room, 866);
    EXPECT_TRUE(locator->placed.empty());
}

// Takes away one input at a time with the window visible, so an empty log cannot be due to a
// hidden panel.
TEST_F(Anchor, WithoutAnItemOrAScreenOrAHeightNothingHappens) {
    window.show();
    update(0);
    EXPECT_TRUE(rooms.empty()) << "no height yet";

    locator->items.clear();
    update(500);
    EXPECT_TRUE(rooms.empty()) << "no status item";
    EXPECT_TRUE(locator->placed.empty());

    locator->items = {item};
    locator->itemScreens.clear();
    update(500);
    EXPECT_TRUE(rooms.empty()) << "no screen";
    EXPECT_TRUE(locator->placed.empty());

    // The panel window's own screen stands in for the item's.
    locator->windowScreen = AnchorRect{0, 0, 1440, 700};
    update(500);
    ASSERT_FALSE(rooms.empty());
    // The item at 876 lies above this frame's top of 700, so the top is 700 and the room 700 - 8 =
    // 692.
    EXPECT_EQ(rooms.back(), 692);
}

// The panel's corner picks the second item, whose y gives a top of 1054 and so y 554 for a height
// of 500. Its x of 2040 stands, since 2440 is well inside the right edge at 3360.
TEST_F(Anchor, OfTwoStatusItemsTheNearestOneIsUsedOnItsOwnScreen) {
    const AnchorRect second{2040, 1056, 30, 24};
    locator->items = {item, second};
    locator->itemScreens[second.x] = AnchorRect{1440, 0, 1920, 1056};
    locator->frames[&window] = AnchorRect{2000, 600, 400, 450};  // top-left corner at (2000, 1050)
    window.show();
    update(500);
    ASSERT_FALSE(rooms.empty());
    EXPECT_EQ(rooms.back(), 1054 - 8);
    EXPECT_EQ(shown(locator->placed.back()), shown(AnchorRect{2040, 554, 400, 500}));
}

TEST_F(Anchor, ItWatchesOnlyThePanelWindowItIsIn) {
    EXPECT_EQ(anchor->watchedWindow(), &window);
    EXPECT_GT(anchor->watching(), 0u);

    // A resize of the window fits again, on the next turn of the event loop.
    update(500);
    window.show();
    QTest::qWait(5);
    locator->placed.clear();
    // Puts the scripted frame out of place again. Left where place() wrote it, the fit after the
    // resize would find nothing to move and the log would stay empty.
    locator->frames[&window] = AnchorRect{0, 0, 400, 300};
    window.resize(400, 320);
    QTest::qWait(5);
    EXPECT_FALSE(locator->placed.empty());

    // Moved out of its window: no observer remains, and nothing fits any more. (What was already
    // under way is let through first.)
    QTest::qWait(20);
    content->setParent(nullptr);
    EXPECT_EQ(anchor->watching(), 0u);
    EXPECT_EQ(anchor->watchedWindow(), nullptr);
    locator->placed.clear();
    rooms.clear();
    window.resize(400, 340);
    update(500);
    QTest::qWait(20);
    EXPECT_TRUE(locator->placed.empty());
    EXPECT_TRUE(rooms.empty());

    // Another window that is not a panel's: watched no more than none.
    QWidget other;
    content->setParent(&other);
    EXPECT_EQ(anchor->watching(), 0u);
    update(500);
    EXPECT_TRUE(rooms.empty());

    // Back in a panel window.
    MenuBarExtraWindow again;
    // Without a scripted frame the window would read as 0 wide. It is never shown, so the room is
    // what there is to check.
    locator->frames[&again] = AnchorRect{0, 0, 400, 300};
    content->setParent(&again);
    EXPECT_EQ(anchor->watchedWindow(), &again);
    EXPECT_GT(anchor->watching(), 0u);
    update(500);
    EXPECT_EQ(rooms.back(), 866);
    content->setParent(&window);  // the fixture's window owns it again, past `again`
}

// --- this desktop's locator ------------------------------------------------------------------------------

TEST(ScreenLocator, TurnsQtsDownwardYUpwardsFromTheBottomOfTheMainScreen) {
    QScreen* main = QGuiApplication::primaryScreen();
    ASSERT_TRUE(main);
    const QRect g = main->geometry();
    // Adds the height to y because QRect::bottom() is one less than the real edge, which would
    // shift the converted y values by one.
    const double bottom = g.y() + g.height();

    // No rectangle and an empty one both come out as no status item, rather than as an item of
    // size 0.
    auto none = StatusItemLocator::onScreens([] { return std::optional<QRect>(); });
    EXPECT_TRUE(none->statusItems().empty());
    auto empty = StatusItemLocator::onScreens([] { return std::optional<QRect>(QRect()); });
    EXPECT_TRUE(empty->statusItems().empty());

    auto locator = StatusItemLocator::onScreens([] { return std::optional<QRect>(QRect(100, 0, 22, 24)); });
    const auto items = locator->statusItems();
    ASSERT_EQ(items.size(), 1u);
    // The item runs from Qt's y 0 to 24, so its lower edge, the upward origin, is at bottom - 24.
    EXPECT_EQ(shown(items[0]), shown(AnchorRect{100, bottom - 24, 22, 24}));
    const QRect available = main->availableGeometry();
    EXPECT_EQ(shown(locator->visibleFrame(items[0])),
              shown(AnchorRect{double(available.x()), bottom - available.y() - available.height(),
                               double(available.width()), double(available.height())}));
    EXPECT_FALSE(locator->visibleFrame(AnchorRect{-50000, -50000, 10, 10})) << "off every screen";

    QWidget window;
    // Placing turns y back again: bottom - (bottom - 326) - 300 = 26 in Qt's terms. Reading the
    // frame afterwards must give the same rectangle.
    locator->place(window, AnchorRect{100, bottom - 26 - 300, 400, 300});
    EXPECT_EQ(window.geometry(), QRect(100, 26, 400, 300));
    EXPECT_EQ(shown(locator->frame(window)), shown(AnchorRect{100, bottom - 326, 400, 300}));
}

}  // namespace
}  // namespace quindle::test
