#pragma once
// The tool's hidden root-command mode:  quindle run-as-root <shell line>
//
// The administrator dialog and the privileged session start the tool with administrator rights
// in this mode; as root it becomes "/bin/sh -c <line>", keeping standard input and output, which
// are the privileged pipe. It is tested before any other command.

#include <optional>

#include <sys/types.h>

namespace quindle {

/// When the arguments ask for the root-command mode (at least three counting the program path,
/// the first after the path exactly "run-as-root"), runs it. As root (`effectiveUser` 0) the
/// process becomes the shell running the line, so this returns only when that failed: 127. For
/// anyone else it writes "Quindle run-as-root: not root." to standard error and returns 1.
/// Returns nothing when the arguments ask for something else.
std::optional<int> runAsRootIfAsked(int argc, const char* const argv[], uid_t effectiveUser);

}  // namespace quindle
