#pragma once
// Disk images as the stand-in hdiutil reads them (a tar archive whose one top folder is the
// volume), and application bundles to put on them.
//
//   writeApp(box / "stage/quindle.app", {"studio.ostrel.quindle.bar", "0.9.60"});
//   platform::signBundle(box / "stage/quindle.app", testKey);
//   std::string image = diskImage(box / "stage", "quindle 0.9.60");

#include <filesystem>
#include <optional>
#include <string>

namespace quindle::test {

struct AppInfo {
    std::optional<std::string> identifier;
    std::optional<std::string> version;  ///< CFBundleShortVersionString; none: not stated
    std::string program = "#!/bin/sh\nexit 0\n";  ///< Contents/MacOS/QuindleBar
};

/// Lays out a bundle: Contents/Info.plist (with CFBundleExecutable "QuindleBar") and the program.
void writeApp(const std::filesystem::path& bundle, const AppInfo& info);

/// The image of everything in `folder`, below the top folder `volume`, entries in name order.
std::string diskImage(const std::filesystem::path& folder, const std::string& volume);

}  // namespace quindle::test
