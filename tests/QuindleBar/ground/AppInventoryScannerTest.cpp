// The inventory of installed applications, on a simulated Mac's application folders.

#include <algorithm>
#include <filesystem>

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "base/Base64.h"
#include "ground/AppInventoryScanner.h"
#include "ground/Bundle.h"

namespace quindle::test {
namespace {

using Found = AppInventoryScanner::Found;

// Gives each test a sandbox of its own as the simulated disk. A test writes bundles through `app`,
// runs `AppInventoryScanner::scan`, and compares the result through `paths`, `names` or `decoded`.
class Scanner : public ::testing::Test {
protected:
    Scanner() {
        // The shared folders are looked for below this root and the personal one below HOME, so
        // both must point into the box to keep the machine's real applications out of the results.
        env.set("QUINDLE_SIM_ROOT", box.path().string());
        env.set("HOME", (box / "Users/tester").string());
        // The other four folders appear only when a test writes into them, so scans here also run
        // with some folders missing.
        std::filesystem::create_directories(box / "Applications");
    }
    // Drops the main bundle that the generic icon test sets, which would otherwise still name a
    // folder of this box in later tests.
    ~Scanner() override { Bundle::useAsMain(std::nullopt); }

    /// An application with an identifier and optional names.
    std::filesystem::path app(const std::string& folder, const std::string& entry, const std::string& id,
                              std::map<std::string, std::string> info = {}) {
        // Replaces any identifier already in `info`. A test that needs a bundle without one has to
        // call `writeApp` directly.
        info["CFBundleIdentifier"] = id;
        return writeApp(box, folder, entry, info);
    }

    // Keeps the order of the scan, so comparing the result checks the sorting as well as the
    // selection. `names` does the same.
    static std::vector<std::string> paths(const std::vector<Found>& found) {
        std::vector<std::string> out;
        for (const auto& f : found) out.push_back(f.path);
        return out;
    }
    static std::vector<std::string> names(const std::vector<Found>& found) {
        std::vector<std::string> out;
        for (const auto& f : found) out.push_back(f.info.name);
        return out;
    }
    std::string at(const std::string& relative) const { return box.path().string() + "/" + relative; }

    /// The image a Base64 icon holds; null when it is not a PNG.
    static QImage decoded(const std::string& icon) {
        auto bytes = base64::decode(icon);
        if (!bytes) return {};
        // The buffer reads from `data` and the reader from the buffer, so all three have to stay
        // alive until `read` returns.
        QByteArray data(bytes->data(), static_cast<qsizetype>(bytes->size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer, "PNG");
        return reader.read();
    }

    ScopedEnvironment env;
    Sandbox box;
};

// The order counts as much as the set, because an identifier found in two folders is taken from
// the earlier one.
TEST_F(Scanner, SearchesTheFiveFoldersBelowTheRootAndHome) {
    const std::string root = box.path().string();
    EXPECT_EQ(AppInventoryScanner::folders(), (std::vector<std::string>{
                                                  root + "/Applications",
                                                  root + "/Applications/Utilities",
                                                  root + "/System/Applications",
                                                  root + "/System/Applications/Utilities",
                                                  root + "/Users/tester/Applications",
                                              }));
}

TEST_F(Scanner, TheFirstFolderAndTheFirstEntryOfAnIdentifierWinWhateverItsCase) {
    // Written first but searched last: the copy in /Applications must win, which shows that folder
    // order decides and not the order of writing.
    app("Users/tester/Applications", "Notes.app", "com.example.notes", {{"CFBundleName", "My Notes"}});
    app("Applications", "Notes.app", "com.example.Notes", {{"CFBundleName", "Notes"}});
    app("System/Applications/Utilities", "Terminal.app", "com.apple.Terminal");
    // Within one folder the entry name decides, so Aa.app comes before Bb.app. The two identifiers
    // differ only in case and count as one.
    app("Applications/Utilities", "Aa.app", "COM.EXAMPLE.TWIN", {{"CFBundleName", "Twin A"}});
    app("Applications/Utilities", "Bb.app", "com.example.twin", {{"CFBundleName", "Twin B"}});

    auto found = AppInventoryScanner::scan();
    // The result is in order of name, not of folder: Notes, Terminal, Twin A. That puts Terminal
    // ahead of Twin A although Utilities below /Applications is searched earlier.
    EXPECT_EQ(paths(found), (std::vector<std::string>{at("Applications/Notes.app"), at("System/Applications/Utilities/Terminal.app"),
                                                      at("Applications/Utilities/Aa.app")}));
    // Stops the test here on a wrong count, before the indexes below reach past the end.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].info.id, "com.example.notes");
    EXPECT_EQ(found[0].info.name, "Notes");
    EXPECT_EQ(found[1].info.id, "com.apple.terminal");
    EXPECT_EQ(found[1].info.name, "Terminal");  // no names: the entry without ".app"
    EXPECT_EQ(found[2].info.id, "com.example.twin");
    EXPECT_EQ(found[2].info.name, "Twin A");
}

TEST_F(Scanner, TheSkipListStaysOutWhereverItIsInstalled) {
    app("Applications", "Quindle.app", "studio.ostrel.quindle.bar");
    // The same identifier in other letters, in another folder and under another entry name, is
    // left out too.
    app("Users/tester/Applications", "Quindle Copy.app", "Studio.Ostrel.Quindle.Bar");
    app("System/Applications", "Finder.app", "com.apple.finder");
    app("System/Applications", "System Settings.app", "com.apple.systempreferences");
    app("System/Applications/Utilities", "loginwindow.app", "com.apple.loginwindow");
    app("Applications/Utilities", "Dock.app", "com.apple.Dock");
    // The one application that must remain, so that a scan finding nothing at all cannot pass.
    app("Applications", "Mail.app", "com.apple.mail");
    EXPECT_EQ(names(AppInventoryScanner::scan()), (std::vector<std::string>{"Mail"}));
}

TEST_F(Scanner, OnlyBundlesEndingInDotAppAtTheTopOfEachFolderWithAnIdentifier) {
    app("Applications", "Kept.app", "com.example.kept");
    // The suffix is compared with its case, unlike identifiers.
    app("Applications", "Shouting.APP", "com.example.upper");
    app("Applications", "NoSuffix", "com.example.nosuffix");
    app("Applications", "Games/Chess.app", "com.example.chess");  // a folder of applications
    box.write("Applications/File.app", "a file, not a bundle");
    writeApp(box, "Applications", "NoInfo.app", {});
    box.write("Applications/Garbled.app/Contents/Info.plist", "<plist><dict><key>CFBundleIdentifier");
    // Has a readable Info.plist with a name but no identifier, and that alone keeps it out.
    writeApp(box, "Applications", "NoIdentifier.app", {{"CFBundleName", "Nameless"}});
    // The length of 10 is needed because the text holds a zero byte after its first eight
    // characters; without it the string would end there.
    box.write("Applications/Binary.app/Contents/Info.plist", std::string("bplist00\0\x01", 10));
    EXPECT_EQ(names(AppInventoryScanner::scan()), (std::vector<std::string>{"Kept"}));
}

TEST_F(Scanner, NamesComeFromTheDisplayNameThenTheBundleNameThenTheEntry) {
    app("Applications", "A.app", "a", {{"CFBundleDisplayName", "Alpha Display"}, {"CFBundleName", "Alpha"}});
    app("Applications", "B.app", "b", {{"CFBundleName", "Beta"}});
    app("Applications", "Gamma Ray.app", "c");
    // The category is shown by the last part of its identifier with a capital:
    // "public.app-category.productivity" becomes "Productivity". The others set none and get an
    // empty one.
    app("Applications", "D.app", "d", {{"CFBundleName", "Delta"}, {"LSApplicationCategoryType", "public.app-category.productivity"}});
    auto found = AppInventoryScanner::scan();
    EXPECT_EQ(names(found), (std::vector<std::string>{"Alpha Display", "Beta", "Delta", "Gamma Ray"}));
    // Index 2 is D.app, since "Delta" sorts third among the names above.
    EXPECT_EQ(found[2].info.category, "Productivity");
    EXPECT_EQ(found[0].info.category, "");
}

TEST_F(Scanner, SortsByNameWithoutRegardToCaseKeepingTheOrderFoundForEqualNames) {
    // Found in this order (folder order, then entries by name).
    app("Applications", "1.app", "one", {{"CFBundleName", "zebra"}});
    app("Applications", "2.app", "two", {{"CFBundleName", "Notes"}});
    app("Applications", "3.app", "three", {{"CFBundleName", "apple"}});
    app("Applications/Utilities", "4.app", "four", {{"CFBundleName", "notes"}});
    app("Applications/Utilities", "5.app", "five", {{"CFBundleName", "Banana"}});
    app("Users/tester/Applications", "6.app", "six", {{"CFBundleName", "NOTES"}});
    // Comparing bytes would put "Banana", "NOTES" and "Notes" before "apple". Without case the
    // three spellings of notes are equal, so they stay as found: entries 2, 4 and 6. Their
    // identifiers differ, so none is dropped as a duplicate.
    EXPECT_EQ(names(AppInventoryScanner::scan()),
              (std::vector<std::string>{"apple", "Banana", "Notes", "notes", "NOTES", "zebra"}));
}

TEST_F(Scanner, MissingFoldersAddNothing) {
    // Removes the one folder the fixture made, so none of the five exists and the scan must return
    // an empty list instead of failing.
    std::filesystem::remove_all(box / "Applications");
    EXPECT_TRUE(AppInventoryScanner::scan().empty());
    app("Applications", "Only.app", "only");
    // The folder is back and the next scan sees it, so the earlier empty result was not kept.
    EXPECT_EQ(AppInventoryScanner::scan().size(), 1u);
}

TEST_F(Scanner, IconsAreTheBundlesOwnImageDrawnAt32PixelsAsPNG) {
    auto red = app("Applications", "Red.app", "red", {{"CFBundleIconFile", "Red.png"}});
    // One source is larger than 32 pixels and the other smaller, so both shrinking and enlarging
    // are covered.
    box.write("Applications/Red.app/Contents/Resources/Red.png", pngOf(Qt::red, 128));
    // The icon is named without an extension here, and AppIcon.png must still be found.
    auto blue = app("Applications", "Blue.app", "blue", {{"CFBundleIconFile", "AppIcon"}});
    box.write("Applications/Blue.app/Contents/Resources/AppIcon.png", pngOf(Qt::blue, 16));

    auto found = AppInventoryScanner::scan();
    ASSERT_EQ(found.size(), 2u);
    // Results are sorted by name, so Blue is at 0 and Red at 1.
    for (const auto& [index, colour] : {std::pair{0, QColor(Qt::blue)}, std::pair{1, QColor(Qt::red)}}) {
        const std::string& icon = found[index].info.icon;
        // The Base64 text has to be a single line.
        EXPECT_EQ(icon.find_first_of("\r\n"), std::string::npos);
        QImage image = decoded(icon);
        ASSERT_FALSE(image.isNull()) << index;
        EXPECT_EQ(image.size(), QSize(32, 32));
        EXPECT_TRUE(image.hasAlphaChannel());
        EXPECT_EQ(image.pixelColor(16, 16), colour) << index;
        // The bottom left corner has the full colour as well as the middle, so the image fills the
        // square without a margin.
        EXPECT_EQ(image.pixelColor(0, 31), colour) << index;
    }
}

TEST_F(Scanner, WithoutAReadableIconOfItsOwnTheGenericIconIsDrawnOrNothing) {
    app("Applications", "Plain.app", "plain");
    app("Applications", "Broken.app", "broken", {{"CFBundleIconFile", "Broken.icns"}});
    box.write("Applications/Broken.app/Contents/Resources/Broken.icns", "icns but not really");
    // Four steps up from Contents/Resources lead to the box itself, where Red.png does exist.
    // Simply joining the paths would load a red icon, so the green expected below shows that the
    // file outside the bundle is not used.
    app("Applications", "Escape.app", "escape", {{"CFBundleIconFile", "../../../../Red.png"}});
    box.write("Red.png", pngOf(Qt::red));

    // No generic image to fall back on: the icons are empty, the applications still listed.
    std::filesystem::create_directories(box / "Empty.app/Contents/Resources");
    // The generic image comes from the main bundle, so this must be set before the scan. Its
    // Resources folder is still empty.
    Bundle::useAsMain(box / "Empty.app");
    auto bare = AppInventoryScanner::scan();
    ASSERT_EQ(bare.size(), 3u);
    for (const auto& f : bare) EXPECT_EQ(f.info.icon, "") << f.path;

    // With the application's own generic image, every one of them shows it.
    box.write("Empty.app/Contents/Resources/generic-app.png", pngOf(Qt::green));
    // The image that was missing in the first scan is found now, so the failure was not
    // remembered.
    auto found = AppInventoryScanner::scan();
    ASSERT_EQ(found.size(), 3u);
    for (const auto& f : found) {
        QImage image = decoded(f.info.icon);
        ASSERT_FALSE(image.isNull()) << f.path;
        EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::green)) << f.path;
    }
}

}  // namespace
}  // namespace quindle::test
