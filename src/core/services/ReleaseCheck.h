#pragma once
// Checks of copies of the menu-bar application: the code requirement a copy must meet, the
// version a bundle states, and the refusal to put an older copy over a newer one.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quindle::ReleaseCheck {

/// The menu-bar application's executable where it is installed.
inline constexpr std::string_view appExecutable = "/Applications/quindle.app/Contents/MacOS/QuindleBar";

/// The code requirement of the menu-bar application: its executable at the installed path,
/// with the digest of the release's executable. The digest goes with the building of each
/// release, so it is handed in rather than built into the programs.
std::string requirement(std::string_view releaseDigest);

/// The menu-bar application's bundle identifier.
inline constexpr std::string_view appIdentifier = "studio.ostrel.quindle.bar";

/// The maker's public signing key this build trusts (hexadecimal), chosen when the programs are
/// built: a development key unless the build names the release key.
std::string_view makerKey();

/// The code requirement that a newer release's copy must meet: the application's identifier,
/// signed by the maker's key (the code-signing stand-in's maker form). Tests pass keys of their own.
std::string makerRequirement(std::string_view key = makerKey());

/// The "CFBundleShortVersionString" of the bundle's Contents/Info.plist when that file reads
/// as a property-list dictionary and the value is text; else absent.
std::optional<std::string> version(const std::filesystem::path& app);

/// Why a copy stating `incoming` (empty when it states none) may not be installed over the
/// installed copy's version; absent when it may (the same version again, or a newer one).
std::optional<std::string> refusal(const std::string& incoming, const std::optional<std::string>& installed);

}  // namespace quindle::ReleaseCheck
