// Stand-in for the kernel's process table over a /proc folder.

#include "ProcessTable.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace quindle::platform::proc {

namespace {

std::string procFolder() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    return root ? std::string(root) + "/proc" : std::string("/proc");
}

std::vector<int32_t> allIDs() {
    std::vector<int32_t> ids;
    std::error_code ec;
    // With the error code, a folder that can't be opened or a failed step ends the walk instead of
    // throwing, and the ids found so far are kept.
    for (std::filesystem::directory_iterator it(procFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        int32_t pid = 0;
        auto [last, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
        // The whole name must be a positive number: "42" is kept, "self" and "42x" are not.
        if (error == std::errc() && last == name.data() + name.size() && pid > 0) ids.push_back(pid);
    }
    return ids;
}

}  // namespace

int listAllPids(int32_t* buffer, int bufferBytes) {
    std::vector<int32_t> ids = allIDs();
    if (!buffer) return static_cast<int>(ids.size() * sizeof(int32_t));
    if (bufferBytes < 0) return -1;
    // Only whole ids are copied: 10 bytes have room for two, so at most 8 is answered. Ids beyond
    // the room are left out.
    size_t room = static_cast<size_t>(bufferBytes) / sizeof(int32_t);
    size_t n = std::min(room, ids.size());
    std::memcpy(buffer, ids.data(), n * sizeof(int32_t));
    return static_cast<int>(n * sizeof(int32_t));
}

int pidPath(int32_t pid, char* buffer, uint32_t bufferSize) {
    if (pid <= 0 || !buffer || bufferSize < 2) return 0;
    const std::string link = procFolder() + "/" + std::to_string(pid) + "/exe";
    // One byte is kept back for the closing zero, which readlink doesn't write; hence a size below
    // 2 is refused above.
    ssize_t n = ::readlink(link.c_str(), buffer, bufferSize - 1);
    if (n <= 0) return 0;
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace quindle::platform::proc
