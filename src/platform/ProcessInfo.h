#pragma once
// Stand-in for the system's per-process facts (proc_pidpath, proc_pidinfo with the BSD-info
// flavour): the executable path of a process and the id of its parent, read from /proc; and the
// operating system's version text.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace quindle::platform {

/// Longest executable path read, as the system's own buffer.
inline constexpr size_t processPathLimit = 4096;

/// The executable path of a running process; empty when it cannot be read (or is longer than
/// `processPathLimit`). Symbolic links in it are not resolved beyond the system's own record.
std::string processPath(int32_t pid, const std::filesystem::path& procRoot = "/proc");

/// The id of a running process's parent; absent when the process cannot be read.
std::optional<int32_t> parentProcess(int32_t pid, const std::filesystem::path& procRoot = "/proc");

/// The operating system's own description of its version and build, for people to read
/// ("Version 14.5 (Build 23F79)" on a Mac; the kernel's release and version here).
std::string operatingSystemVersionString();

}  // namespace quindle::platform
