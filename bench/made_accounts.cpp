// One step of the daemon after an administrator window in which its user made N accounts, all
// administrators (0, 100, 1,000 and 3,000 by default), through the built daemon on a simulated
// Mac of its own: with room, and on a volume that is full (the simulated Mac's "refilled" volume,
// its common reserve spent, as after an ordinary request). Timed: the `admin done` that ends the
// window (the end's step), then --steps `status` requests one after another, each of which runs
// one step (the median is the step's time). The peer is the same daemon in the same repetition
// with no account made; the ratio is taken per repetition. Goal: flat, whatever was made: on
// either volume the step at the most accounts made takes no more than the step with none and
// `stepGoalMs` (with room, where each step deletes `Engine::madeWorkPerStep`: a count, never a
// time), and on the full volume, where nothing can go, within 10x of it.
//
//   build/bench/bench_made_accounts [--reps=3] [--steps=5] [--made=0,100,1000,3000] [--length=0]
//                                   [--daemon=LABEL=PATH ...]
//
// --length pads every made name to that many bytes. Without --daemon the daemon built beside this
// benchmark is used; give an older build's daemon as a second --daemon to compare before and after
// in the same run. Requests come from the protected user's account, as the daemon's rules name it
// (this process's: run it as an ordinary user).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"
#include "engine/Engine.h"
#include "mac/DiskReserve.h"

namespace fs = std::filesystem;
using quindle::bench::SimDaemon;

namespace {

/// On the full volume a step reads the lists, whose length the user chose, and tries one
/// deletion: the least it can do.
constexpr double goalRatio = 10.0;
/// What a step with room may spend on what a window made, beyond a step with none.
constexpr double stepGoalMs = 250;

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void put(const std::string& root, const std::string& relative, const std::string& text) {
    fs::create_directories(fs::path(root + "/" + relative).parent_path());
    std::ofstream(root + "/" + relative, std::ios::trunc) << text;
}

/// Milliseconds one request takes, answered or not (a request the client gave up on counts as
/// the time it waited).
double timed(const std::string& socket, const std::vector<std::string>& words, bool* ok = nullptr) {
    const auto begun = std::chrono::steady_clock::now();
    bool answered = false;
    try {
        answered = quindle::UnixSocketClient::send(words, socket).ok;
    } catch (const std::exception&) {
    }
    if (ok) *ok = answered;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
}

struct Run {
    double end = 0;   ///< `admin done`, ms
    double step = 0;  ///< the median step after it, ms
};

/// One window on a fresh simulated Mac: opened, `made` accounts made in it, ended, then stepped.
Run once(const std::string& binary, const std::string& folder, int made, size_t length, bool full, int steps) {
    const std::string admin = R"(, "admin" : { "pause" : 0, "reasonMin" : 0, "hours" : [ { "start" : 0, "end" : 1440 } ] })";
    SimDaemon daemon(binary, folder, std::nullopt, 0, admin);
    put(folder, "sim/users", "root\ntester\n");
    put(folder, "sim/admins", "root\n");
    bool ok = false;
    timed(daemon.socket(), {"admin", "update the printer driver"}, &ok);
    if (!ok) {
        std::fprintf(stderr, "no window opened on %s\n", folder.c_str());
        std::exit(1);
    }
    std::string users = "root\ntester\nquindle-admin\n", admins = "root\nquindle-admin\n";
    for (int i = 1; i <= made; ++i) {
        std::string name = "made" + std::to_string(i);
        if (name.size() < length) name.resize(length, 'x');
        users += name + "\n";
        admins += name + "\n";
    }
    put(folder, "sim/users", users);
    put(folder, "sim/admins", admins);
    if (full) {
        // Full up, and the common reserve spent by an ordinary request before.
        put(folder, "sim/disk-full", "refilled");
        for (int i = 0; i < quindle::DiskReserve::mostPieces; ++i)
            fs::remove(folder + "/" + quindle::DiskReserve::piece(quindle::DiskReserve::path + 1, i));
    }
    Run run;
    run.end = timed(daemon.socket(), {"admin", "done"});
    std::vector<double> each;
    for (int i = 0; i < steps; ++i) each.push_back(timed(daemon.socket(), {"status"}));
    run.step = median(each);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3, steps = 5;
    size_t length = 0;
    std::vector<int> made{0, 100, 1000, 3000};
    std::vector<std::pair<std::string, std::string>> daemons;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::stoi(a.substr(7)));
        else if (a.rfind("--steps=", 0) == 0) steps = std::max(1, std::stoi(a.substr(8)));
        else if (a.rfind("--length=", 0) == 0) length = std::stoul(a.substr(9));
        else if (a.rfind("--made=", 0) == 0) {
            made = quindle::bench::siteCounts(a.substr(7));
            std::sort(made.begin(), made.end());
        } else if (a.rfind("--daemon=", 0) == 0) {
            if (!quindle::bench::addDaemon(a.substr(9), daemons)) return 1;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (::getuid() == 0) {
        std::fprintf(stderr, "run as an ordinary user: the daemon's protected user is this process's\n");
        return 1;
    }
    if (daemons.empty()) daemons.emplace_back("daemon", std::string(quindle::bench::binDir()) + "/src/quindled/quindled");

    const std::string base = (fs::temp_directory_path() / ("quindle-made-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    std::printf("%d repetitions, %d steps after each end, names %s\n", reps, steps,
                length ? (std::to_string(length) + " bytes long").c_str() : "short");

    // (daemon, full, made) -> one run per repetition.
    std::map<std::tuple<size_t, bool, int>, std::vector<Run>> runs;
    for (int rep = 0; rep < reps; ++rep)
        for (size_t d = 0; d < daemons.size(); ++d)
            for (const bool full : {false, true})
                for (const int n : made)
                    runs[{d, full, n}].push_back(once(daemons[d].second, base + "/m", n, length, full, steps));

    std::string goals;
    for (size_t d = 0; d < daemons.size(); ++d) {
        for (const bool full : {false, true}) {
            std::printf("%s, %s\n  %8s %14s %12s %18s\n", daemons[d].first.c_str(), full ? "full volume" : "with room",
                        "made", "admin done ms", "step ms", "step ratio to none");
            const auto& none = runs[{d, full, made.front()}];
            for (const int n : made) {
                const auto& these = runs[{d, full, n}];
                std::vector<double> ends, stepsMs, ratios;
                for (size_t r = 0; r < these.size(); ++r) {
                    ends.push_back(these[r].end);
                    stepsMs.push_back(these[r].step);
                    ratios.push_back(none[r].step > 0 ? these[r].step / none[r].step : 0);
                }
                std::printf("  %8d %14.1f %12.2f %18.2f\n", n, median(ends), median(stepsMs), median(ratios));
                if (n == made.back() && n != made.front()) {
                    const double ratio = median(ratios);
                    std::vector<double> beyond;
                    for (size_t r = 0; r < these.size(); ++r) beyond.push_back(these[r].step - none[r].step);
                    const double more = median(beyond);
                    const bool met = more <= stepGoalMs && (!full || ratio <= goalRatio);
                    char line[320];
                    std::snprintf(line, sizeof line,
                                  "goal: %s, %s, a step at %d made at most %.0f ms%s above none: %+.2f ms, %.2fx, %s\n",
                                  daemons[d].first.c_str(), full ? "full volume" : "with room", n,
                                  stepGoalMs, full ? " and within 10x" : "", more, ratio,
                                  met ? "met" : "missed");
                    goals += line;
                }
            }
        }
    }
    std::printf("%s", goals.c_str());
    std::fflush(stdout);
    fs::remove_all(base);
    return 0;
}
