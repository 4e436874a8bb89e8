#pragma once
// CPU time of another process, for benchmarks that compare ours with a peer's per request.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <string>

namespace quindle::bench {

/// User and system seconds the process has used so far, from /proc/<pid>/stat (0 when gone).
inline double processCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    auto close = all.rfind(')');
    if (close == std::string::npos || close + 2 > all.size()) return 0;
    // Fields after the command's closing parenthesis start at the state (field 3); utime and
    // stime are fields 14 and 15.
    std::istringstream fields(all.substr(close + 2));
    std::string skip;
    for (int i = 3; i < 14; ++i) fields >> skip;
    double user = 0, system = 0;
    fields >> user >> system;
    return (user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

/// Seconds the process's threads now running have spent on a CPU, to the nanosecond (from
/// /proc/<pid>/task/*/schedstat); for a quiet process, whose clock ticks are too coarse.
inline double processCpuSecondsFine(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream stat(task.path() / "schedstat");
        double onCPU = 0;
        if (stat >> onCPU) total += onCPU / 1e9;
    }
    return total;
}

}  // namespace quindle::bench
