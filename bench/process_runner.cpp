// One run of a tool through the process runner against the tool's own time, in one run: the peer
// starts the same program with posix_spawn and waits for it with a blocking waitpid, reading
// nothing. Every repetition times both in turn, so a loaded machine slows both alike.
//
//   build/bench/bench_process_runner [--reps=5] [--runs=200]
//
// Reported: the median time of one run of /bin/true and of `/bin/echo` with a line of output,
// per repetition (the two taken in turn, run by run), as medians with min and max, what the
// runner adds to the tool's own time (in microseconds) and the ratio of each repetition.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Spawn.h"
#include "base/ProcessRunner.h"

extern char** environ;

using namespace quindle;
using Clock = std::chrono::steady_clock;

namespace {

/// The median time of each of two ways of running, taken in turn run by run so that the
/// machine's load drifts over both alike.
std::pair<double, double> medianMicros(int runs, const std::function<void()>& first, const std::function<void()>& second) {
    std::vector<double> a, b;
    auto time = [](const std::function<void()>& once) {
        auto start = Clock::now();
        once();
        return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    };
    for (int i = 0; i < runs; ++i) {
        a.push_back(time(first));
        b.push_back(time(second));
    }
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return {a[a.size() / 2], b[b.size() / 2]};
}

void print(const char* what, std::vector<double> v, const char* unit) {
    std::sort(v.begin(), v.end());
    // Microseconds with one decimal: a few microseconds added must not print as nothing.
    std::printf("  %-34s %9.1f %s  (min %.1f, max %.1f)\n", what, v[v.size() / 2], unit, v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5, runs = 200;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--runs=", 0) == 0) runs = std::stoi(a.substr(7));
    }
    const std::vector<std::vector<std::string>> tools{{"/bin/true"}, {"/bin/echo", "one line of output"}};
    std::printf("%d repetitions of %d runs each; medians of the per-repetition medians (min, max)\n", reps, runs);
    for (const auto& tool : tools) {
        std::vector<double> ours, peer, added, ratio;
        for (int rep = 0; rep < reps; ++rep) {
            auto [o, p] = medianMicros(runs, [&] { ProcessRunner::run(tool[0], tool, std::nullopt, 10); },
                                       [&] { bench::spawnAndWait(tool, environ); });
            ours.push_back(o);
            peer.push_back(p);
            added.push_back(o - p);
            ratio.push_back(o / p);
        }
        std::printf("%s\n", tool[0].c_str());
        print("runner, one run", ours, "us");
        print("spawn + waitpid, one run", peer, "us");
        print("added by the runner", added, "us");
        std::vector<double> inOrder = ratio;
        std::sort(ratio.begin(), ratio.end());
        std::printf("  %-34s %9.2f     (min %.2f, max %.2f)\n", "runner / spawn + waitpid", ratio[ratio.size() / 2],
                    ratio.front(), ratio.back());
        std::printf("  per repetition, runner / peer:");
        for (double r : inOrder) std::printf(" %.2f", r);
        std::printf("\n");
    }
    return 0;
}
