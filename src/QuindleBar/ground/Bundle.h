#pragma once
// An application bundle on disk, laid out as on the Mac:
//
//   quindle.app/
//     Contents/Info.plist        CFBundleIdentifier "studio.ostrel.quindle.bar", names, version
//     Contents/MacOS/QuindleBar  the program
//     Contents/Resources/        images the program ships ("quindle-icon-256.png", ...)
//
// The running program's own bundle (`main`) is found from the executable's path: a program at
// <bundle>/Contents/MacOS/<name> belongs to <bundle>; any other program's bundle is the folder it
// lies in.

#include <filesystem>
#include <optional>
#include <string>

#include "base/Plist.h"

namespace quindle {

class Bundle {
public:
    /// The bundle at `path`; absent when `path` is not a folder. Its information is read once, now.
    static std::optional<Bundle> at(const std::filesystem::path& path);

    /// The bundle of the program whose executable lies at `executable`.
    static Bundle ofExecutable(const std::filesystem::path& executable);

    /// The running program's bundle; any thread.
    static Bundle main();
    /// Makes `main` answer the bundle at `path` from now on (tests and tools that draw the
    /// application from outside its bundle); absent goes back to the executable's own.
    static void useAsMain(const std::optional<std::filesystem::path>& path);

    const std::filesystem::path& path() const { return path_; }
    /// Contents/Resources when that is a folder.
    std::optional<std::filesystem::path> resources() const;
    /// The text of a key of Contents/Info.plist.
    std::optional<std::string> infoString(const std::string& key) const;
    /// CFBundleIdentifier, e.g. "studio.ostrel.quindle.bar".
    std::optional<std::string> identifier() const { return infoString("CFBundleIdentifier"); }

private:
    explicit Bundle(std::filesystem::path path);

    std::filesystem::path path_;
    std::optional<Plist> info_;
};

/// Whether the bundle at `bundlePath` lies in the Mac's Applications folder below `rootPrefix`
/// (empty on a Mac): a look at the path only, not at the disk. A copy that runs from its disk
/// image, or from anywhere else, does not.
bool inApplications(const std::string& bundlePath, const std::string& rootPrefix);

}  // namespace quindle
