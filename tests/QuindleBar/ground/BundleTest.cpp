// The application bundle: found from the program's own path, and laid out so by the build.

#include <filesystem>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "ground/Bundle.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

TEST(Bundle, AProgramInContentsMacOSBelongsToTheBundleAboveIt) {
    Sandbox box;
    writeApp(box, "Applications", "quindle.app", {{"CFBundleIdentifier", "studio.ostrel.quindle.bar"}});
    std::filesystem::create_directories(box / "Applications/quindle.app/Contents/Resources");

    // Takes off three parts, QuindleBar, MacOS and Contents, which leaves
    // Applications/quindle.app.
    Bundle bundle = Bundle::ofExecutable(box / "Applications/quindle.app/Contents/MacOS/QuindleBar");
    EXPECT_EQ(bundle.path(), box / "Applications/quindle.app");
    EXPECT_EQ(bundle.resources(), box / "Applications/quindle.app/Contents/Resources");
    EXPECT_EQ(bundle.identifier(), "studio.ostrel.quindle.bar");
}

TEST(Bundle, AnyOtherProgramBelongsToItsFolderWhichHasNoResourcesOrIdentifier) {
    Sandbox box;
    std::filesystem::create_directories(box / "bin");
    // Only the full Contents/MacOS layout counts.
    for (const char* program : {"bin/tool", "Contents/tool", "x.app/MacOS/tool"}) {
        // The first path lacks both folder names, the second MacOS and the third Contents. Each
        // falls back to the program's own folder, so the third gives x.app/MacOS and not x.app.
        // Only bin was created, so the path alone decides.
        Bundle bundle = Bundle::ofExecutable(box / program);
        EXPECT_EQ(bundle.path(), (box / program).parent_path()) << program;
        EXPECT_EQ(bundle.resources(), std::nullopt) << program;
        EXPECT_EQ(bundle.identifier(), std::nullopt) << program;
    }
}

TEST(Bundle, OnlyAFolderIsABundleAndUnreadableInformationIsNone) {
    Sandbox box;
    box.write("file.app", "not a folder");
    // A file, a missing path and an empty path all give no bundle, whatever the name ends in.
    EXPECT_FALSE(Bundle::at(box / "file.app"));
    EXPECT_FALSE(Bundle::at(box / "missing.app"));
    EXPECT_FALSE(Bundle::at(""));

    box.write("Broken.app/Contents/Info.plist", "<plist><dict><key>CFBundleIdentifier</key>");
    auto broken = Bundle::at(box / "Broken.app");
    // A folder with a plist that breaks off is still a bundle; only the values read from the plist
    // are missing.
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->identifier(), std::nullopt);

    // A well-formed plist whose top level is a list has no keys to look up, so it gives no
    // identifier either.
    box.write("List.app/Contents/Info.plist", "<plist version=\"1.0\"><array><string>x</string></array></plist>");
    ASSERT_TRUE(Bundle::at(box / "List.app"));
    EXPECT_EQ(Bundle::at(box / "List.app")->identifier(), std::nullopt);

    // An identifier of the wrong type counts as none: the integer 4 is not turned into the text
    // "4".
    box.write("Number.app/Contents/Info.plist",
              "<plist version=\"1.0\"><dict><key>CFBundleIdentifier</key><integer>4</integer></dict></plist>");
    EXPECT_EQ(Bundle::at(box / "Number.app")->identifier(), std::nullopt);
}

TEST(Bundle, TheBuildLaysTheApplicationOutAsOnTheMac) {
    // This is the bundle the build produced, not one written by the test, so a failure here points
    // to the build's layout or its Info.plist.
    const std::filesystem::path app = quindle::test::appBundle();
    EXPECT_EQ(app.filename(), "quindle.app");
    ASSERT_TRUE(std::filesystem::is_regular_file(app / "Contents/MacOS/QuindleBar"));

    Bundle bundle = Bundle::ofExecutable(app / "Contents/MacOS/QuindleBar");
    EXPECT_EQ(bundle.identifier(), "studio.ostrel.quindle.bar");
    EXPECT_EQ(bundle.infoString("CFBundleExecutable"), "QuindleBar");
    ASSERT_TRUE(bundle.resources());
    // Loading each image catches a file that is damaged as well as one that is missing, since both
    // give a null `QImage`.
    for (const char* image : {"quindle-icon-256.png", "menubar-locked.png", "menubar-open.png", "generic-app.png"})
        EXPECT_FALSE(QImage(QString::fromStdString((*bundle.resources() / image).string())).isNull()) << image;
}

}  // namespace
}  // namespace quindle::test
