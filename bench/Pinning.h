#pragma once
// Pinning for benchmarks that compare thread for thread: which CPUs may be used, and one CPU for
// a thread or a process.

#include <sched.h>
#include <sys/types.h>

#include <optional>
#include <vector>

namespace quindle::bench {

/// The CPUs this process may run on, in order.
inline std::vector<int> usableCPUs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cpus;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

/// Pins the calling thread (0) or a process's threads made from now on (its id) to one CPU.
inline void pinTo(std::optional<int> cpu, pid_t who = 0) {
    if (!cpu) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*cpu, &one);
    sched_setaffinity(who, sizeof one, &one);
}

}  // namespace quindle::bench
