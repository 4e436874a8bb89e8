// The brand colours, the bundle's images and the shared look.

#include <filesystem>

#include <QFontInfo>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "ground/Brand.h"
#include "ground/Bundle.h"

namespace quindle::test {
namespace {

TEST(Brand, TheTwoColoursInSRGB) {
    EXPECT_EQ(Brand::cobalt, QColor::fromRgb(40, 105, 232));
    EXPECT_EQ(Brand::emerald, QColor::fromRgb(20, 192, 138));
    EXPECT_EQ(Brand::cobalt.spec(), QColor::Rgb);
    // Fully opaque, so the colour looks the same on every background.
    EXPECT_EQ(Brand::emerald.alpha(), 255);
}

/// Makes a bundle in a sandbox the main bundle for one test.
class BrandImages : public ::testing::Test {
protected:
    // Images are looked up in the main bundle's Resources folder, so the folder is made and the
    // bundle set before a test asks for one.
    BrandImages() {
        std::filesystem::create_directories(box / "quindle.app/Contents/Resources");
        Bundle::useAsMain(box / "quindle.app");
    }
    // Later tests in the same process must not look for images in this box.
    ~BrandImages() override { Bundle::useAsMain(std::nullopt); }

    void put(const std::string& name, QColor colour) { box.write("quindle.app/Contents/Resources/" + name, pngOf(colour, 8)); }

    Sandbox box;
};

TEST_F(BrandImages, AnImageIsLoadedOnceAndSharedByEveryCaller) {
    // Each test here uses a file name of its own, so an image cached by one cannot answer for
    // another.
    put("brand-shared.png", Qt::red);
    auto first = Brand::image("brand-shared.png");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->pixelColor(0, 0), QColor(Qt::red));

    // The file changes on disk; the cache keeps what it loaded.
    put("brand-shared.png", Qt::blue);
    auto second = Brand::image("brand-shared.png");
    // Both calls return the same object, not equal copies. A caller that wants to change the image
    // for itself alone has to copy it first.
    EXPECT_EQ(second.get(), first.get());
    EXPECT_EQ(second->pixelColor(0, 0), QColor(Qt::red));

    // A change one caller makes is seen by the next.
    first->setDevicePixelRatio(2);
    EXPECT_EQ(Brand::image("brand-shared.png")->devicePixelRatio(), 2);
}

TEST_F(BrandImages, AMissingFileIsTriedAgainOnEveryCall) {
    EXPECT_FALSE(Brand::image("brand-late.png"));
    EXPECT_FALSE(Brand::image("brand-late.png"));
    // A file that exists but cannot be decoded counts as a miss too. Only a successful load is
    // kept, so the real image written next is picked up.
    box.write("quindle.app/Contents/Resources/brand-late.png", "not an image");
    EXPECT_FALSE(Brand::image("brand-late.png"));
    put("brand-late.png", Qt::green);
    auto found = Brand::image("brand-late.png");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->pixelColor(0, 0), QColor(Qt::green));
}

TEST_F(BrandImages, ABundleWithoutAResourcesFolderHasNoImages) {
    // Undoes what the fixture made. The lookup must then give null, as for a missing file.
    std::filesystem::remove_all(box / "quindle.app/Contents/Resources");
    EXPECT_FALSE(Brand::image("brand-none.png"));
}

TEST(Brand, ThePalettesSelectInCobaltAndSetTextAgainstTheirWindows) {
    for (auto appearance : {Brand::Appearance::light, Brand::Appearance::dark}) {
        QPalette p = Brand::palette(appearance);
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Highlight), Brand::cobalt);
        EXPECT_EQ(p.color(QPalette::Active, QPalette::Link), Brand::cobalt);
        // `qGray` weighs red, green and blue into one brightness from 0 to 255. The checks below
        // compare only which is brighter, window or text, not how strong the contrast is.
        const int window = qGray(p.color(QPalette::Window).rgb());
        const int text = qGray(p.color(QPalette::WindowText).rgb());
        if (appearance == Brand::Appearance::light) EXPECT_GT(window, text);
        else EXPECT_LT(window, text);
    }
}

TEST(Brand, TextStylesAreInterAtTheSystemSizes) {
    // `QFontInfo` describes the font really in use, while `QFont` only repeats what was asked for,
    // so a missing Inter shows up here.
    QFontInfo body(Brand::font(Brand::TextStyle::body));
    EXPECT_EQ(body.family(), "Inter") << "is fonts-inter installed?";
    EXPECT_EQ(body.pixelSize(), 13);
    // `QFont::pixelSize` is -1 for a font sized in points, so these lines also require the styles
    // to be set in pixels.
    EXPECT_EQ(Brand::font(Brand::TextStyle::largeTitle).pixelSize(), 26);
    EXPECT_EQ(Brand::font(Brand::TextStyle::headline).pixelSize(), 13);
    // Headline and body are both 13 pixels, so weight is what sets them apart.
    EXPECT_GT(Brand::font(Brand::TextStyle::headline).weight(), Brand::font(Brand::TextStyle::body).weight());
    EXPECT_EQ(Brand::font(Brand::TextStyle::caption).pixelSize(), 10);
}

}  // namespace
}  // namespace quindle::test
