#pragma once
// The kernel's process table: the ids of all processes and the executable of each.
//
//   int bytes = proc::listAllPids(nullptr, 0);            // room needed, in bytes
//   std::vector<int32_t> ids(bytes / 4 + 32);
//   bytes = proc::listAllPids(ids.data(), int(ids.size() * 4));
//   char path[proc::maxPathSize];
//   if (proc::pidPath(ids[0], path, sizeof path) > 0) ...
//
// The stand-in reads a /proc folder: this machine's, or <sim root>/proc in a simulated run
// (QUINDLE_SIM_ROOT set), where fixtures put one folder per process id holding a symbolic link
// "exe" to the executable's path (the link need not lead anywhere).

#include <cstdint>

namespace quindle::platform::proc {

inline constexpr uint32_t maxPathSize = 4096;

/// With no buffer: the bytes needed for all ids. Otherwise fills `buffer` with as many ids as
/// fit in `bufferBytes` and answers the bytes filled; -1 on failure.
int listAllPids(int32_t* buffer, int bufferBytes);
/// Writes the executable's path, ended by a zero byte, and answers its length; 0 or less when
/// the process is gone or its path cannot be read.
int pidPath(int32_t pid, char* buffer, uint32_t bufferSize);

}  // namespace quindle::platform::proc
