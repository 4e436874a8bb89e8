/*
 * Resolves the kernel's /proc/self/exe link, with an error code so a failed lookup doesn't throw.
 */
#include "ExecutablePath.h"

#include <filesystem>
#include <system_error>

namespace quindle::platform {

std::string executablePath() {
    std::error_code ec;
    auto path = std::filesystem::canonical("/proc/self/exe", ec);
    return ec ? std::string() : path.string();
}

}  // namespace quindle::platform
