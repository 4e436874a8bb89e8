#pragma once
// The fixed paths more than one part of the Mac adapter names, each below the root prefix
// (`RealSystem::path`): one place for each, so that no part can drift from another.

#include <string_view>

namespace quindle {

inline constexpr std::string_view kQuindleFolder = "/Library/quindle";
/// The daemon's reports, kept to be sent; a folder the daemon's own.
inline constexpr std::string_view kReports = "/Library/quindle/reports";
inline constexpr std::string_view kHosts = "/private/etc/hosts";

}  // namespace quindle
