// `quindle status` while a window's end goes through the daemon's own folder, in which the
// window's user was given --files files (100,000 by default; each open to every account, so each
// is put right), against the same daemon whose window's end found its folder as it makes it (the
// peer): the built daemon and tool on a simulated Mac of their own, the two measured in turn in
// each repetition. The tool runs one `status` after another, as a person would, from `admin done`
// until the end is over (the daemon's own steps go on with the folder between requests), and as
// many times for the peer. Goal: the median and the mean of `status` during the sweep within 1.5x
// of those with none.
//
//   build/bench/bench_sweep_status [--reps=3] [--files=100000]
//
// Requests come from the protected user's account, as the daemon's rules name it (this
// process's: run it as an ordinary user).
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"

namespace fs = std::filesystem;
using quindle::bench::SimDaemon;

namespace {

constexpr double goalRatio = 1.5;
/// However many files were given, a run ends here: the figures then say the sweep never ended.
constexpr auto longest = std::chrono::minutes(15);

struct Figures {
    size_t count = 0;
    double median = 0, mean = 0, p90 = 0, max = 0;
};

Figures figures(std::vector<double> ms) {
    Figures f;
    if (ms.empty()) return f;
    std::sort(ms.begin(), ms.end());
    f.count = ms.size();
    f.median = ms[ms.size() / 2];
    f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
    f.p90 = ms[ms.size() * 9 / 10];
    f.max = ms.back();
    return f;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Whether the daemon's state on disk still has the window open (or ending).
bool windowOn(const std::string& root) {
    std::ifstream in(root + "/Library/quindle/state/state.json");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return text.find("\"adminOpen\" : true") != std::string::npos || text.find("\"adminOpen\":true") != std::string::npos;
}

/// `files` files in a folder of the daemon's, open to every account, as a window's user may leave.
void give(const std::string& root, int files) {
    const std::string folder = root + "/Library/quindle/made";
    fs::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        const int fd = ::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::fchmod(fd, 0666);
            ::close(fd);
        }
    }
    ::chmod(folder.c_str(), 0777);
}

struct Run {
    std::vector<double> ms;
    double sweepSeconds = 0;
    bool ended = true;
};

/// One window on a fresh simulated Mac, `files` given in it, ended; `status` timed until the end
/// is over, or `count` times when that is given.
Run once(const std::string& folder, int files, size_t count) {
    const std::string admin = R"(, "admin" : { "pause" : 0, "reasonMin" : 0, "hours" : [ { "start" : 0, "end" : 1440 } ] })";
    const std::string binary = std::string(quindle::bench::binDir()) + "/src/quindled/quindled";
    SimDaemon daemon(binary, folder, std::nullopt, 0, admin);
    quindle::bench::ToolEnvironment env(daemon.socket(), folder);
    const std::string tool = std::string(quindle::bench::binDir()) + "/src/quindle/quindle";

    for (const auto& [list, names] : {std::pair{"users", "root\ntester\n"}, std::pair{"admins", "root\n"}}) {
        fs::create_directories(folder + "/sim");
        std::ofstream(folder + "/sim/" + list, std::ios::trunc) << names;
    }
    const auto opened = quindle::bench::askAsProtected(daemon.socket(), {"admin", "update the printer driver"});
    if (!opened.reply || !opened.reply->ok || !windowOn(folder)) {
        std::fprintf(stderr, "no window opened on %s\n", folder.c_str());
        std::exit(1);
    }
    give(folder, files);
    ::sync();
    Run run;
    const auto begun = std::chrono::steady_clock::now();
    quindle::bench::askAsProtected(daemon.socket(), {"admin", "done"});
    for (;;) {
        const bool on = windowOn(folder);
        if (count == 0 && !on) break;
        if (count > 0 && run.ms.size() >= count) break;
        if (std::chrono::steady_clock::now() - begun > longest) {
            run.ended = false;
            break;
        }
        run.ms.push_back(quindle::bench::runMicros({tool, "status"}, env.get()) / 1000);
    }
    run.sweepSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3, files = 100'000;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::stoi(a.substr(7)));
        else if (a.rfind("--files=", 0) == 0) files = std::max(1, std::stoi(a.substr(8)));
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (::getuid() == 0) {
        std::fprintf(stderr, "run as an ordinary user: the daemon's protected user is this process's\n");
        return 1;
    }
    const std::string base = (fs::temp_directory_path() / ("quindle-sweep-status-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    std::printf("%d repetitions, %d files given in the window\n", reps, files);
    std::printf("  %4s %-12s %7s %9s %9s %9s %9s %9s\n", "rep", "", "runs", "median", "mean", "p90", "max", "sweep s");
    std::vector<double> medianRatios, meanRatios;
    for (int rep = 1; rep <= reps; ++rep) {
        const Run given = once(base + "/given", files, 0);
        const Run none = once(base + "/none", 0, std::max<size_t>(given.ms.size(), 50));
        const Figures g = figures(given.ms), n = figures(none.ms);
        std::printf("  %4d %-12s %7zu %9.2f %9.2f %9.2f %9.2f %9.1f%s\n", rep, "during sweep", g.count, g.median, g.mean,
                    g.p90, g.max, given.sweepSeconds, given.ended ? "" : " (never ended)");
        std::printf("  %4d %-12s %7zu %9.2f %9.2f %9.2f %9.2f\n", rep, "with none", n.count, n.median, n.mean, n.p90,
                    n.max);
        medianRatios.push_back(n.median > 0 ? g.median / n.median : 0);
        meanRatios.push_back(n.mean > 0 ? g.mean / n.mean : 0);
        std::fflush(stdout);
    }
    const double medianRatio = median(medianRatios), meanRatio = median(meanRatios);
    std::printf("status during the sweep / with none: median %.2fx, mean %.2fx (medians over repetitions)\n", medianRatio,
                meanRatio);
    std::printf("goal: within %.1fx, median and mean: %s\n", goalRatio,
                medianRatio <= goalRatio && meanRatio <= goalRatio ? "met" : "missed");
    fs::remove_all(base);
    return 0;
}
