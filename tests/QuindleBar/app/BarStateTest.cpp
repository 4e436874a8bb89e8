// The state of the menu-bar item and the image or symbol it shows.

#include <filesystem>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "app/BarState.h"
#include "ground/Brand.h"
#include "ground/Bundle.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

// The edit runs on a snapshot that already has a user name, so a case names just the fields it is
// about and the rest keep their defaults. An edit that does nothing therefore tests those
// defaults.
Snapshot snapshotWith(const std::function<void(Snapshot&)>& edit) {
    Snapshot s;
    s.me = "tester";
    edit(s);
    return s;
}

// Most cases set two conditions that compete, and the expected value shows which is looked at
// first: a break or an admin window before an open set, an open set before a pending one, pending
// before a freeze, and a freeze before focus. Locked is what remains when none of them holds.
TEST(BarState, TheFirstStateThatHoldsWins) {
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> edit;
        BarState expected;
    };
    const Date past = Date::since1970(1000);
    // 4e9 seconds after 1970 falls in 2096, while 1000 seconds is under 17 minutes into 1970. The
    // case "a past freeze" still expects frozen, because barState gets no clock: a date that is
    // set counts, even when it is over.
    const Date later = Date::since1970(4e9);
    const std::vector<Case> cases{
        {"nothing special", [](Snapshot&) {}, BarState::locked},
        {"break with a set open", [](Snapshot& s) { s.breaks.enforcing = true; s.openSet = "news"; }, BarState::onBreak},
        {"window on with a set open", [](Snapshot& s) { s.admin.state = "on"; s.openSet = "news"; }, BarState::adminOn},
        {"open plus a pending set", [](Snapshot& s) { s.openSet = "news"; s.pendingSet = "games"; }, BarState::open},
        {"pending set alone", [](Snapshot& s) { s.pendingSet = "games"; }, BarState::pending},
        {"admin pending alone", [](Snapshot& s) { s.admin.state = "pending"; }, BarState::pending},
        {"admin pending beats a freeze", [=](Snapshot& s) { s.admin.state = "pending"; s.frozenUntil = later; }, BarState::pending},
        {"a past freeze", [=](Snapshot& s) { s.frozenUntil = past; }, BarState::frozen},
        {"freeze with focus", [=](Snapshot& s) { s.frozenUntil = later; s.focusUntil = later; }, BarState::frozen},
        {"focus, even one over", [=](Snapshot& s) { s.focusUntil = past; }, BarState::focus},
        {"admin off is nothing", [](Snapshot& s) { s.admin.state = "off"; }, BarState::locked},
    };
    // Names are compared instead of enum values so that a failure prints readable states.
    for (const auto& c : cases) EXPECT_EQ(name(barState(snapshotWith(c.edit))), name(c.expected)) << c.what;
    // No snapshot at all gives none, which differs from locked, the result for a snapshot with
    // nothing set.
    EXPECT_EQ(barState(std::nullopt), BarState::none);
}

// Nothing ties this list to the enum, so a new state has to be added here by hand or the loops
// below pass over it.
constexpr BarState allStates[] = {BarState::none,    BarState::onBreak, BarState::adminOn, BarState::open,
                                  BarState::pending, BarState::frozen,  BarState::focus,   BarState::locked};

/// A bundle of the test's own as the main bundle, with or without the two images.
class BarIcons : public ::testing::Test {
protected:
    // Resources is created empty, so image lookups find nothing until a test calls put().
    BarIcons() {
        std::filesystem::create_directories(box / "quindle.app/Contents/Resources");
        Bundle::useAsMain(box / "quindle.app");
    }
    // The main bundle is set through a static call and outlives the fixture. It is reset in the
    // destructor body, which runs before the box is destroyed, so later tests don't look into a
    // folder of this one.
    ~BarIcons() override { Bundle::useAsMain(std::nullopt); }
    void put(const std::string& name) { box.write("quindle.app/Contents/Resources/" + name, pngOf(Qt::black, 36)); }

    Sandbox box;
};

TEST_F(BarIcons, WithoutTheImagesEveryStateShowsItsOwnSymbol) {
    std::map<BarState, std::string> expected{
        {BarState::none, "lock.slash"},  {BarState::onBreak, "cup.and.saucer.fill"}, {BarState::adminOn, "key.fill"},
        {BarState::open, "lock.open.fill"}, {BarState::pending, "hourglass"},        {BarState::frozen, "snowflake"},
        {BarState::focus, "scope"},      {BarState::locked, "lock.fill"},
    };
    for (BarState state : allStates) {
        const BarIcon icon = barIcon(state);
        EXPECT_FALSE(icon.image) << name(state);
        // A state left out of the map would get an empty string from operator[], so it fails here
        // unless its symbol is empty too.
        EXPECT_EQ(icon.symbol, expected[state]) << name(state);
    }
}

/// The strongest opacity in the image, 0 to 255.
int strongest(const QImage& image) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) most = std::max(most, image.pixelColor(x, y).alpha());
    return most;
}

TEST_F(BarIcons, ThePictureIsDrawnHereForEveryStateAndTheNoneStateIsDimmed) {
    // Without the images every state's symbol is drawn (no letters); with them, the images.
    for (bool images : {false, true}) {
        // The files are written in the second round and stay there, so the round without images
        // has to come first.
        if (images) {
            put("menubar-locked.png");
            put("menubar-open.png");
        }
        for (BarState state : allStates) {
            SCOPED_TRACE(name(state) + (images ? " with images" : ""));
            const BarPicture picture = barPicture(state);
            // 36 pixels at a ratio of 2 make the 18 points of the menu-bar item.
            EXPECT_EQ(picture.image.size(), QSize(36, 36));
            EXPECT_EQ(picture.image.devicePixelRatio(), 2.0);
            EXPECT_EQ(picture.image.text("template"), "true");
            // barImageName is dereferenced just when the icon has an image, since some states have
            // no file name.
            EXPECT_EQ(picture.source, barIcon(state).image ? *barImageName(state) : barSymbol(state));
            EXPECT_EQ(picture.dimmed, state == BarState::none);
            const int most = strongest(picture.image);
            if (state == BarState::none) EXPECT_NEAR(most, 255 * dimmedOpacity, 3);
            else EXPECT_GT(most, 250);
        }
    }
}

TEST_F(BarIcons, WithTheImagesTheLockedAndOpenStatesShowThemAsTemplates) {
    put("menubar-locked.png");
    put("menubar-open.png");
    const QString locked = QString::fromStdString((box / "quindle.app/Contents/Resources/menubar-locked.png").string());
    for (BarState state : allStates) {
        const BarIcon icon = barIcon(state);
        const auto file = barImageName(state);
        if (state == BarState::none || state == BarState::frozen || state == BarState::locked) {
            EXPECT_EQ(file, "menubar-locked.png") << name(state);
        } else if (state == BarState::open) {
            EXPECT_EQ(file, "menubar-open.png");
        } else {
            EXPECT_FALSE(file) << name(state);
            EXPECT_FALSE(icon.image) << name(state);
            EXPECT_EQ(icon.symbol, barSymbol(state));
            // States without a file end here, because the assertion on the image below would stop
            // the whole test.
            continue;
        }
        ASSERT_TRUE(icon.image) << name(state);
        EXPECT_TRUE(icon.symbol.empty());
        EXPECT_EQ(icon.image->text("template"), "true");
        EXPECT_EQ(icon.image->deviceIndependentSize(), QSizeF(18, 18));
    }
    // One image object per file: the locked states share it.
    EXPECT_EQ(barIcon(BarState::none).image.get(), barIcon(BarState::locked).image.get());
}

TEST_F(BarIcons, AnImageThatAppearsLaterIsUsedOnTheNextDrawing) {
    // A file that is there but can't be decoded falls back to the symbol. That failure must not be
    // remembered: the next call has to read the file again after put() has replaced it.
    box.write("quindle.app/Contents/Resources/menubar-open.png", "not a picture");
    EXPECT_EQ(barIcon(BarState::open).symbol, "lock.open.fill");
    put("menubar-open.png");
    EXPECT_TRUE(barIcon(BarState::open).image);
}

TEST(BarIcon, TheShippedImagesAreDrawnAt18Points) {
    Bundle::useAsMain(std::filesystem::path(quindle::test::appBundle()));
    for (BarState state : {BarState::locked, BarState::open}) {
        const BarIcon icon = barIcon(state);
        ASSERT_TRUE(icon.image) << name(state);
        EXPECT_EQ(icon.image->deviceIndependentSize(), QSizeF(18, 18));
    }
    Bundle::useAsMain(std::nullopt);
}

}  // namespace
}  // namespace quindle::test
