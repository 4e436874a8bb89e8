#pragma once
// The applications installed in the usual application folders of this Mac, one entry per bundle
// identifier, with a display name, a category name and a 32 x 32 icon ready to travel as text.
// The model takes the list at start and every 6 hours, keeps it for the pickers and sends the
// first `AppInventory::limit` entries to the daemon.
//
//   for (const auto& found : AppInventoryScanner::scan())
//       use(found.info.id, found.info.name, found.path);   // "com.example.notes", "Notes", ...

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "state/AppInventory.h"

namespace quindle {

class AppInventoryScanner {
public:
    /// One application found.
    struct Found {
        AppInfo info;      ///< id in lower case; icon the Base64 of a 32 x 32 PNG, or empty
        std::string path;  ///< the bundle: folder + "/" + entry
        bool operator==(const Found&) const = default;
    };

    /// Identifiers (lower case) never listed: this application and parts of the system.
    static constexpr std::array<std::string_view, 5> skip{
        "studio.ostrel.quindle.bar", "com.apple.finder", "com.apple.systempreferences", "com.apple.loginwindow",
        "com.apple.dock",
    };

    /// The image drawn for a bundle without a readable icon of its own, in the application's
    /// resources folder.
    static constexpr std::string_view genericIcon = "generic-app.png";
    /// Width and height of the icons, in pixels.
    static constexpr int iconSize = 32;

    /// The folders searched, in order: /Applications, /Applications/Utilities,
    /// /System/Applications, /System/Applications/Utilities (each below the root prefix,
    /// QUINDLE_SIM_ROOT in a simulated run) and $HOME/Applications.
    static std::vector<std::string> folders();

    /// Lists the folders' applications (one level, entries ending in ".app"), the first of each
    /// identifier winning, sorted by name without regard to case (equal names keep the order they
    /// were found in). Never fails: whatever cannot be read is left out. Any thread.
    static std::vector<Found> scan();
    static std::vector<Found> scan(const std::vector<std::string>& folders);

    /// The icon of the bundle at `path` as Base64 PNG: its own icon file, else the generic one,
    /// drawn at 32 x 32 pixels; empty when neither can be drawn.
    static std::string icon(const std::filesystem::path& path);
};

}  // namespace quindle
