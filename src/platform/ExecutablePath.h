#pragma once
// Where the running program's executable is.

#include <string>

namespace quindle::platform {

/// The absolute path of the running executable with symbolic links resolved; empty when the
/// system cannot tell.
std::string executablePath();

}  // namespace quindle::platform
