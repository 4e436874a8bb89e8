#pragma once
// Opening and reading files where someone else may have put something in their place.
//
// A root program reads files from places other accounts can write (an application's bundle, a
// home folder, /Applications, /tmp) and from its own folders, which the protected user can reach
// as root during an administrator window. Whoever controls such a place can put a FIFO there
// (opening it for reading waits for a writer that never comes), a link to a device (/dev/zero
// never ends), a folder, or a file of gigabytes. Nothing here waits on any of them: the open
// never blocks, only a regular file is taken, and a read stops at the caller's byte bound.
//
//   std::string why;
//   auto bytes = files::readRegular(bundle + "/Contents/Info.plist", Plist::maxFileBytes, &why);
//   if (!bytes) ...  // missing, not a regular file, too large or unreadable: `why` says which

#include <cstddef>
#include <limits>
#include <optional>
#include <string>

namespace quindle::files {

/// The bound of a file read whole, whatever its size (the program's own files and the system's).
inline constexpr size_t noLimit = std::numeric_limits<size_t>::max();

/// Opens the regular file at `path` with `flags` (the access mode, and O_APPEND, O_NOFOLLOW and the
/// like), never waiting on a FIFO or a device put in its place, nor taking a terminal there for the
/// caller's controlling terminal: the descriptor, blocking again, or -1 when there is none or
/// something else stands there. `error`, when given, receives the reason ("not a regular file",
/// or "it is a symbolic link" with O_NOFOLLOW among `flags`).
int openRegular(const std::string& path, int flags, std::string* error = nullptr);

/// The contents of the regular file at `path` (opened with `flags` added to O_RDONLY, so
/// O_NOFOLLOW refuses a link there; without it a link is followed and what it leads to must be a
/// regular file), when it holds at most `limit` bytes. Absent when the file is missing, is not a
/// regular file, holds more than `limit` bytes (also when it grows past them while being read)
/// or cannot be read: `error`, when given, receives the reason, and errno says it too (EFBIG for
/// a file over the bound).
std::optional<std::string> readRegular(const std::string& path, size_t limit, std::string* error = nullptr,
                                       int flags = 0);

}  // namespace quindle::files
