#pragma once
// The fixed paths more than one part of the Mac adapter names, each below the root prefix
// (`RealSystem::path`): one place for each, so that no part can drift from another.

#include <string_view>

namespace quindle {

inline constexpr std::string_view kQuindleFolder = "/Library/quindle";
/// The daemon's reports, kept to be sent; a folder the daemon's own.
inline constexpr std::string_view kReports = "/Library/quindle/reports";
inline constexpr std::string_view kHosts = "/private/etc/hosts";
/// Where a window keeps the copies on disk of the protected files, each named by its digest, for
/// a daemon started again inside it.
inline constexpr std::string_view kKept = "/Library/quindle/state/kept";
/// Where what a put-back took out of a protected place waits to be removed.
inline constexpr std::string_view kAside = "/Library/quindle/state/aside";
/// The secrets the daemon holds for a leave.
inline constexpr std::string_view kHeld = "/Library/quindle/held";
/// What the job that leaves writes, a log of the daemon's own outside its folder.
inline constexpr std::string_view kLeaveLog = "/var/log/quindle-leave.log";

}  // namespace quindle
