/*
 * Reads a process's folder under a /proc tree anew on each call, and asks the kernel for its
 * version through uname. The functions share no state, and a process that can't be read gives an
 * empty or absent answer.
 */
#include "ProcessInfo.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string_view>

#include <sys/utsname.h>
#include <unistd.h>

namespace quindle::platform {

std::string processPath(int32_t pid, const std::filesystem::path& procRoot) {
    if (pid < 1) return {};
    auto link = procRoot / std::to_string(pid) / "exe";
    char buf[processPathLimit];
    auto n = ::readlink(link.c_str(), buf, sizeof buf);
    // readlink cuts a long path without saying so, so a result that fills all 4096 bytes is
    // refused; 4095 is the longest path returned.
    if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return {};
    return std::string(buf, static_cast<size_t>(n));
}

std::optional<int32_t> parentProcess(int32_t pid, const std::filesystem::path& procRoot) {
    if (pid < 1) return std::nullopt;
    std::ifstream in(procRoot / std::to_string(pid) / "stat");
    if (!in) return std::nullopt;
    std::string record((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name (field 2) may hold spaces and parentheses; the fields after it start
    // after the last ')': state, then the parent's id.
    auto close = record.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(record.substr(close + 1));
    std::string state;
    long long parent = -1;
    // For "7 (a) b) S 1 7" this reads S, then parent 1. A parent of 0 is a valid answer.
    if (!(rest >> state >> parent) || parent < 0 || parent > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(parent);
}

std::string operatingSystemVersionString() {
    struct utsname names {};
    if (::uname(&names) != 0) return "Version unknown";
    return std::string("Version ") + names.release + " (Build " + names.version + ")";
}

}  // namespace quindle::platform
