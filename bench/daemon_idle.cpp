// The daemon left alone: its CPU time a minute when nobody asks it anything, on a simulated Mac
// with no always-blocked site and with thousands (a person's real rules run to thousands), all
// in one run. An idle daemon still runs its 1-second step and its 5-second tick, and the tick
// looks at the hosts file, whose block grows with the sites; what it costs should not.
//
//   build/bench/bench_daemon_idle [--reps=5] [--seconds=30] [--settle=15] [--sites=0,6000]
//                                 [--daemon=LABEL=PATH ...]
//
// Every daemon runs at once, each on a simulated Mac of its own, all pinned to one CPU, so a
// loaded machine weighs on each alike. After --settle seconds (start-up, the first hosts block,
// the file settling) each repetition reads every daemon's CPU time over --seconds. Figures per
// daemon and rules document: CPU milliseconds a minute (from the running threads' schedstat, to
// the nanosecond), medians with min and max, and per repetition the ratio to the same daemon
// with the fewest sites; the goal line says whether the most sites stay within 1.5x of it.
// Without --daemon the daemon built beside this benchmark is used; give an older build's daemon
// as a second --daemon to compare before and after in the same run.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"

using SimDaemon = quindle::bench::SimDaemon;
namespace fs = std::filesystem;

namespace {

constexpr double goalRatio = 1.5;

struct Spread {
    double median, min, max;
};

Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Spread{v[v.size() / 2], v.front(), v.back()};
}

struct Idle {
    std::string label;
    int sites = 0;
    std::unique_ptr<SimDaemon> daemon;
    std::vector<double> perMinute;  ///< CPU ms a minute, one per repetition
    double coarseBefore = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int reps = 5;
    double seconds = 30, settle = 15;
    std::vector<int> siteCounts{0, 6000};
    std::vector<std::pair<std::string, std::string>> daemons;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::stoi(a.substr(7)));
        else if (a.rfind("--seconds=", 0) == 0) seconds = std::stod(a.substr(10));
        else if (a.rfind("--settle=", 0) == 0) settle = std::stod(a.substr(9));
        else if (a.rfind("--sites=", 0) == 0) {
            siteCounts = quindle::bench::siteCounts(a.substr(8));
            std::sort(siteCounts.begin(), siteCounts.end());
        } else if (a.rfind("--daemon=", 0) == 0) {
            if (!quindle::bench::addDaemon(a.substr(9), daemons)) return 1;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (daemons.empty()) daemons.emplace_back("daemon", std::string(quindle::bench::binDir()) + "/src/quindled/quindled");

    const std::string base = (fs::temp_directory_path() / ("quindle-idle-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    const std::vector<int> usable = quindle::bench::usableCPUs();
    std::optional<int> cpu;
    if (usable.size() >= 2) cpu = usable.back();
    std::printf("every daemon on CPU %s; %g s to settle, then %d repetitions of %g s\n",
                cpu ? std::to_string(*cpu).c_str() : "any", settle, reps, seconds);

    std::vector<Idle> idle;
    for (size_t i = 0; i < daemons.size(); ++i) {
        for (int sites : siteCounts) {
            Idle one;
            one.label = daemons[i].first;
            one.sites = sites;
            one.daemon = std::make_unique<SimDaemon>(daemons[i].second,
                                                     base + "/d" + std::to_string(i) + "-" + std::to_string(sites), cpu, sites);
            idle.push_back(std::move(one));
        }
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(settle));

    for (auto& d : idle) d.coarseBefore = d.daemon->cpuSeconds();
    for (int rep = 0; rep < reps; ++rep) {
        std::vector<double> before;
        for (auto& d : idle) before.push_back(d.daemon->cpuSecondsFine());
        auto begun = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
        for (size_t i = 0; i < idle.size(); ++i)
            idle[i].perMinute.push_back((idle[i].daemon->cpuSecondsFine() - before[i]) / took * 60 * 1000);
    }
    const double total = seconds * reps;

    std::printf("CPU ms a minute, medians (min, max); ratio to the same daemon with %d sites, per repetition\n",
                siteCounts.front());
    std::string goals;
    for (const auto& d : idle) {
        Spread s = spread(d.perMinute);
        // The clock-tick figure counts threads that ended too: a check on the fine one.
        double coarse = (d.daemon->cpuSeconds() - d.coarseBefore) / total * 60 * 1000;
        std::printf("%s, %d sites\n  %-26s %8.2f  (min %.2f, max %.2f)\n  %-26s %8.2f\n", d.label.c_str(), d.sites,
                    "CPU ms a minute", s.median, s.min, s.max, "in clock ticks, all reps", coarse);
        const Idle* none = nullptr;
        for (const auto& other : idle)
            if (other.label == d.label && other.sites == siteCounts.front()) none = &other;
        if (!none || none == &d) continue;
        std::vector<double> ratios;
        for (int rep = 0; rep < reps; ++rep)
            ratios.push_back(none->perMinute[rep] > 0 ? d.perMinute[rep] / none->perMinute[rep] : 0);
        Spread r = spread(ratios);
        std::printf("  %-26s %8.2f  (min %.2f, max %.2f)\n", "ratio", r.median, r.min, r.max);
        if (d.sites == siteCounts.back()) {
            bool met = r.median <= goalRatio;
            char line[256];
            std::snprintf(line, sizeof line, "goal: %s idle at %d sites within %.1fx of %d sites: %.2fx, %s\n",
                          d.label.c_str(), d.sites, goalRatio, siteCounts.front(), r.median, met ? "met" : "missed");
            goals += line;
        }
    }
    std::printf("%s", goals.c_str());
    std::fflush(stdout);
    idle.clear();
    fs::remove_all(base);
    return 0;
}
