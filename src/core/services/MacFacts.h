#pragma once
// Facts of the Mac that the set-up worker (as root) and the menu-bar application (as the person)
// both read, kept here once so the two never disagree: where the browsers' extensions leave their
// signs of life, how old such a sign may be, the program's Chrome extension and Chrome profile,
// and the installed tool's version line.
//
//   auto mark = MacFacts::readSafariMark(home + std::string(MacFacts::safariMarkPath), clock.now());
//   if (mark.seen && mark.full) ...
//   MacFacts::chromeProfile(rootPrefix) == MacFacts::ChromeProfile::outdated
//
// Everything read here is outside input: an unreadable or garbled file gives the negative answer.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/Time.h"

namespace quindle::MacFacts {

/// The Safari extension's seen mark, below the person's home folder. The Safari handler touches
/// it on every message and writes "full" or "partial", then optionally " private" or " noprivate".
inline constexpr std::string_view safariMarkPath =
    "/Library/Containers/studio.ostrel.quindle.bar.safari/Data/Library/Caches/safari-seen";
/// Most bytes of a mark that are read: its words take a few dozen.
inline constexpr size_t safariMarkBytes = 4096;
/// Seconds within which a sign of life of an extension counts; one exactly this old does not.
inline constexpr double seenWindow = 86400;

/// The program's Chrome extension. The payload's Chrome profile forces the same identifier.
inline constexpr std::string_view chromeExtensionID = "pkcfdjmbhaloenigpbkdfjcamhleognj";
/// Chrome's managed preferences, which list the forced extensions.
inline constexpr std::string_view chromeManagedPreferences = "/Library/Managed Preferences/com.google.Chrome.plist";
/// The program's Chrome configuration profile: its identifier, and the file it is installed
/// from (written by the payload's installation).
inline constexpr std::string_view chromeProfileIdentifier = "studio.ostrel.quindle.chrome";
inline constexpr std::string_view chromeProfileFile = "/Library/quindle/quindle-chrome.mobileconfig";
/// The address that opens System Settings at its profiles pane.
inline constexpr std::string_view profilesPane = "x-apple.systempreferences:com.apple.Profiles-Settings.extension";
/// Where Chrome is installed.
inline constexpr std::string_view chromeApp = "/Applications/Google Chrome.app";

/// A sign of life at `seenAt` still counts at `now` (seconds since 1970); one from the future does.
bool recent(double seenAt, double now);
/// The daemon's answer to ["seen", <extension>]: a decimal number of seconds since 1970; none for
/// the empty text (never seen) and anything else.
std::optional<double> seenTime(std::string_view text);

/// What the Safari extension's mark says.
struct SafariMark {
    bool seen = false;                    ///< the mark is under a day old
    bool full = false;                    ///< it may read every site
    std::optional<bool> privateBrowsing;  ///< absent: it did not say

    bool operator==(const SafariMark&) const = default;
};
/// What a mark's text says of the extension's access (`seen` is left false): the words, split at
/// spaces, "full", then "private" or "noprivate".
SafariMark safariMarkWords(std::string_view text);
/// The mark at `path` as of `now`. A missing or old mark is not seen, and then says nothing else.
SafariMark readSafariMark(const std::filesystem::path& path, Date now);

/// Whether Chrome is made to load the program's extension, and by which profile.
enum class ChromeProfile {
    none,      ///< the extension is not forced
    outdated,  ///< forced by a profile installed by hand that is not the current one
    current,   ///< forced, and nothing shows the profile to be out of date
};
/// Chrome's state on the Mac whose paths lie below `rootPrefix`.
ChromeProfile chromeProfile(const std::string& rootPrefix);

/// The first non-empty line of a tool's output, trimmed of spaces and tabs.
std::string firstLine(std::string_view output);
/// Whether `line` is a version such as "0.9.59" or "1.2".
bool isVersion(std::string_view line);

}  // namespace quindle::MacFacts
