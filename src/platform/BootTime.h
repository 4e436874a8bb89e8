#pragma once
// Stand-in for the system control "kern.boottime": when the machine last started, in whole
// seconds since 1970. On this machine the kernel's own record is the "btime" line of /proc/stat.
// A simulated Mac may name its own boot time in <simulation root>/sim/boottime (a decimal number
// of seconds since 1970), so tests and rehearsals choose the uptime.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quindle::platform {

/// The boot time in seconds since 1970; 0 when it cannot be read, as the system control leaves
/// its zeroed value. With a simulation root whose sim/boottime exists, that file alone is read.
int64_t bootTime(const std::optional<std::filesystem::path>& simulationRoot = std::nullopt,
                 const std::filesystem::path& procStat = "/proc/stat");

}  // namespace quindle::platform
