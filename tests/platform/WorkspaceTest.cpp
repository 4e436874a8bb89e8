// The workspace stand-in: addresses it is asked to open, and the icon files of bundles.

#include <cstdlib>
#include <filesystem>
#include <optional>

#include <gtest/gtest.h>

#include "AuthorizationFixture.h"
#include "Sandbox.h"
#include "Workspace.h"

namespace quindle::platform {
namespace {

using test::Sandbox;

// Checks which addresses and files the workspace agrees to open, how it records them, and which
// icon path it finds for a bundle. The opening tests take the length of the shared record before
// they act and compare against that, because the record may already hold entries. They also
// compare the simulated root's sim/opened file as a whole. The icon tests build small bundles in a
// sandbox, with this function supplying a property list into which the name goes unescaped.
std::string infoWithIcon(const std::string& name) {
    return "<plist version=\"1.0\"><dict><key>CFBundleIconFile</key><string>" + name + "</string></dict></plist>";
}

class WorkspaceTest : public test::AuthorizationFixture {};

TEST_F(WorkspaceTest, RecordsEveryAddressAndInASimulatedRunAppendsItBelowTheRoot) {
    const size_t before = Workspace::openedURLs().size();
    EXPECT_TRUE(Workspace::openURL("https://example.com/a"));
    EXPECT_TRUE(Workspace::openURL("https://example.com/b?c=d"));
    EXPECT_FALSE(Workspace::openURL(""));
    // The record file holds one entry a line, so an address with a line feed would read back as
    // two. It must be refused whole, not cut.
    EXPECT_FALSE(Workspace::openURL("https://example.com/\nforged line"));
    auto opened = Workspace::openedURLs();
    ASSERT_EQ(opened.size(), before + 2);
    EXPECT_EQ(opened[before], "https://example.com/a");
    EXPECT_EQ(opened[before + 1], "https://example.com/b?c=d");
    EXPECT_EQ(root.read("sim/opened"), "https://example.com/a\nhttps://example.com/b?c=d\n");

    // Without this variable the run is no longer simulated: the address still joins the list in
    // memory, but sim/opened must stay at its two lines.
    unsetEnv("QUINDLE_SIM_ROOT");
    EXPECT_TRUE(Workspace::openURL("https://example.com/c"));
    EXPECT_EQ(Workspace::openedURLs().back(), "https://example.com/c");
    EXPECT_EQ(root.read("sim/opened"), "https://example.com/a\nhttps://example.com/b?c=d\n");
}

TEST_F(WorkspaceTest, OpensOnlyFilesThatAreThereAndRecordsThemWithTheAddresses) {
    root.write("tmp/quindle-management.mobileconfig", "<plist/>");
    // The file really exists under this name, so its refusal below can come only from the line
    // feed and not from a missing file.
    root.write("tmp/odd\nname", "x");
    const std::string file = (root / "tmp/quindle-management.mobileconfig").string();
    const size_t before = Workspace::openedFiles().size();
    EXPECT_TRUE(Workspace::openFile(file));
    EXPECT_FALSE(Workspace::openFile((root / "tmp/gone.mobileconfig").string()));
    EXPECT_FALSE(Workspace::openFile((root / "tmp").string())) << "a folder is no file to open";
    EXPECT_FALSE(Workspace::openFile((root / "tmp/odd\nname").string())) << "one line a file";
    EXPECT_FALSE(Workspace::openFile(""));
    EXPECT_TRUE(Workspace::openURL("https://example.com/a"));
    auto opened = Workspace::openedFiles();
    // Addresses do not count here: the openURL call above leaves this list alone, while sim/opened
    // takes both kinds in the order of the calls.
    ASSERT_EQ(opened.size(), before + 1);
    EXPECT_EQ(opened.back(), file);
    EXPECT_EQ(root.read("sim/opened"), file + "\nhttps://example.com/a\n");
}

TEST(WorkspaceIcon, TheIconFileTheBundleNamesInItsResources) {
    Sandbox box;
    struct Case {
        const char* name;         // CFBundleIconFile
        const char* file;         // the file present in Contents/Resources (empty: none)
        std::optional<const char*> found;
    };
    // A name without an extension may match .icns, .png or the bare file, but one with an
    // extension is taken as it stands, so AppIcon.png does not find AppIcon.icns. The
    // sub/AppIcon.png file is present, so its refusal comes from the folder in the name.
    const Case cases[] = {
        {"AppIcon.icns", "AppIcon.icns", "AppIcon.icns"},
        {"AppIcon", "AppIcon.icns", "AppIcon.icns"},
        {"AppIcon", "AppIcon.png", "AppIcon.png"},
        {"AppIcon", "AppIcon", "AppIcon"},
        {"AppIcon.png", "AppIcon.icns", std::nullopt},
        {"Missing", "", std::nullopt},
        {"", "", std::nullopt},
        {"../Info.plist", "", std::nullopt},
        {"..", "", std::nullopt},
        {"sub/AppIcon.png", "sub/AppIcon.png", std::nullopt},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets a bundle of its own, App0.app, App1.app and so on, so an image left by
        // one case cannot satisfy a later one.
        const std::string app = "App" + std::to_string(n++) + ".app";
        box.write(app + "/Contents/Info.plist", infoWithIcon(c.name));
        if (*c.file) box.write(app + "/Contents/Resources/" + c.file, "image");
        auto found = Workspace::iconFile(box / app);
        if (c.found) EXPECT_EQ(found, box / app / "Contents/Resources" / *c.found) << c.name;
        else EXPECT_EQ(found, std::nullopt) << c.name;
    }
}

TEST(WorkspaceIcon, NoInformationNoIcon) {
    Sandbox box;
    // The image lies where an icon would, but no property list names it, so the lookup must not
    // guess.
    box.write("Plain.app/Contents/Resources/AppIcon.icns", "image");
    EXPECT_EQ(Workspace::iconFile(box / "Plain.app"), std::nullopt);
    box.write("Broken.app/Contents/Info.plist", "<plist><dict><key>CFBundleIconFile");
    EXPECT_EQ(Workspace::iconFile(box / "Broken.app"), std::nullopt);
    box.write("file.txt", "not a bundle");
    EXPECT_EQ(Workspace::iconFile(box / "file.txt"), std::nullopt);
    EXPECT_EQ(Workspace::iconFile(box / "missing"), std::nullopt);
}

}  // namespace
}  // namespace quindle::platform
