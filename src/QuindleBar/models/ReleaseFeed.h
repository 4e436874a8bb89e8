#pragma once
// The release feed: one JSON object at "/release.json" on the web service's site, read
// leniently: other keys are ignored, and a key of the wrong JSON type counts as absent.
//
//   {"version": "0.9.60", "url": "https://downloads.example/quindle-0.9.60.dmg",
//    "sha256": "9F86D081...", "size": 48213504, "notes": "Breaks can be skipped.", "date": "2026-12-01"}
//
// "version", "url" (absolute, with a scheme and a host) and "sha256" are required; "size" must be
// a whole number (12.0 counts, 12.5 does not) and gives 0 otherwise; "notes" and "date" give "".
// The version becomes part of a file name and a volume path, so one holding "/" or a control
// character makes the feed unusable.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quindle {

/// A release of the application as the feed announces it.
struct UpdateRelease {
    std::string version;
    std::string url;     ///< the disk image
    std::string sha256;  ///< the image's published digest, lower-case hexadecimal
    int64_t size = 0;    ///< bytes; 0 when the feed gives none
    std::string notes;
    std::string date;  ///< as the feed states it
    bool operator==(const UpdateRelease&) const = default;
};

namespace ReleaseFeed {

/// The feed's path on the service's site.
inline constexpr std::string_view document = "/release.json";
/// The most bytes of a feed that are read; a longer one is no feed.
inline constexpr size_t maxBytes = 1024 * 1024;
/// The longest version text taken.
inline constexpr size_t maxVersionBytes = 128;

/// The feed's address on the service whose address (scheme and host) is `serviceBase`.
std::string address(std::string_view serviceBase);

/// The release the feed's bytes announce; absent for anything that is no usable feed.
std::optional<UpdateRelease> read(std::string_view body);

/// The feed's bytes at `url`: one GET, https (or http to this machine only), each exchange
/// within `timeout` seconds (0: the transport's own limits). Absent when the fetch fails, the
/// reply is not 200 or it is longer than `maxBytes`. Blocks; any thread.
std::optional<std::string> fetch(const std::string& url, double timeout = 0);

/// The notes the installer shows for the running `version`: the feed's "notes" when its
/// "version" is exactly `version`, with a full stop added when they lack one. Absent when the
/// body is no JSON object, states another version or no version, or has no (or empty) notes.
std::optional<std::string> notes(std::string_view body, std::string_view version);

}  // namespace ReleaseFeed

}  // namespace quindle
