#pragma once
// Detaches the disk image the installer ran from, once the installed program is up.
//
//   Ejector::ejectLater(rootPrefix, "/Volumes/Quindle", std::chrono::seconds(3));
//
// The volume must already be one that ejectVolume() accepted. After the delay (on the main
// thread's timer) <root>/usr/bin/hdiutil runs with "detach", "-force" and the volume on the
// thread pool, which waits for it; whether it started and how it ended are not looked at.

#include <chrono>
#include <string>

namespace quindle::Ejector {

/// How long hdiutil may take before it is stopped.
inline constexpr double hdiutilLimit = 60.0;

void ejectLater(const std::string& rootPrefix, const std::string& volume, std::chrono::milliseconds delay);

}  // namespace quindle::Ejector
