#pragma once
// The workspace: opening an address with the user's default handler, and the icon the Finder
// shows for a file.
//
//   Workspace::openURL("https://api.quindle.ostrel.studio/member");
//   auto icon = Workspace::iconFile("/Applications/Notes.app");   // .../Resources/AppIcon.icns
//
// The stand-in on this machine opens nothing. It records every address it is asked to open and,
// in a simulated run (QUINDLE_SIM_ROOT set), appends each as one line to <root>/sim/opened, so a
// test or a rehearsal sees what would have opened. A file's icon is an image file: for a bundle,
// the file its Contents/Info.plist names under CFBundleIconFile in Contents/Resources (".icns"
// or ".png" added to a name without an extension). Anything else has no icon file of its own; the
// caller then draws its generic icon, as the Finder would.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quindle::platform::Workspace {

/// Hands the address to the default handler; false when nothing took it.
bool openURL(const std::string& url);

/// The addresses this process has opened, oldest first (the stand-in's record).
std::vector<std::string> openedURLs();

/// The image file shown as the icon of the file at `path`; absent when it has none of its own.
/// The icon name is outside input: a name that would reach out of the resources folder is none.
std::optional<std::filesystem::path> iconFile(const std::filesystem::path& path);

}  // namespace quindle::platform::Workspace
