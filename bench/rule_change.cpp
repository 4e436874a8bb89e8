// A change as the protected user meets it, through the built daemon on a simulated Mac of its
// own, against the least the same change must cost on the same disk: writing that Mac's hosts
// file and settings.json anew, at the sizes they have then, with an fsync each (the daemon's own
// `files::replace`). Measured with 0, 6,000 and 20,000 always-blocked sites to start with (a
// person's real rules run to thousands): `always add` of one new name (each adds one more, so a
// run ends --reps x --requests names above its start), and `open` and `close` of a set.
//
//   build/bench/bench_rule_change [--reps=5] [--requests=20] [--sites=0,6000,20000]
//                                 [--daemon=LABEL=PATH ...]
//
// Each daemon runs once per rules document, all of them started before the first figure; every
// repetition asks each in turn and writes the peer's two files right after each request, so a
// loaded machine weighs on both alike, and the ratio is taken per repetition (the median request
// against the median write of the same repetition), with the daemon's CPU time for each request
// (its threads' schedstat, the median). Requests come from the protected user's
// account, as the daemon's own rules name it: this process's, or nobody's (65534) when run as
// root, each request then sent from a child that took that account (the fork is not timed).
// Without --daemon the daemon built beside this benchmark is used; give an older build's daemon
// as a second --daemon to compare before and after in the same run. Printed last: the goal, one
// name added at the most sites within 10 times the peer.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"
#include "mac/Files.h"
#include "services/SocketClient.h"

using namespace quindle;
using SimDaemon = quindle::bench::SimDaemon;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr double goalRatio = 10;

/// One set that may open at any time, as often as asked, at once, with no cooldown after it.
constexpr const char* newsSet =
    R"(, "sets" : [ { "name" : "news", "sites" : [ "news.example.com" ], "days" : [ 1, 2, 3, 4, 5, 6, 7 ],)"
    R"( "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 3600, "perDay" : 100000, "cooldown" : 0,)"
    R"( "pause" : 0 } ])";

/// Milliseconds of one request sent from the protected user's account, and whether it was
/// answered ok; absent when it was not answered at all.
std::optional<std::pair<double, bool>> askAsMe(const std::string& socket, const std::vector<std::string>& words) {
    auto timed = [&]() -> std::pair<double, bool> {
        const auto start = Clock::now();
        bool ok = false;
        try {
            ok = UnixSocketClient::send(words, socket, std::chrono::milliseconds(60000)).ok;
        } catch (...) {
            return {-1, false};
        }
        return {std::chrono::duration<double, std::milli>(Clock::now() - start).count(), ok};
    };
    if (::getuid() != 0) {
        auto [ms, ok] = timed();
        if (ms < 0) return std::nullopt;
        return std::make_pair(ms, ok);
    }
    int pipe[2];
    if (::pipe(pipe) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        const std::pair<double, bool> result = timed();
        (void)!::write(pipe[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::pair<double, bool> result{-1, false};
    const bool read = ::read(pipe[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
    ::close(pipe[0]);
    ::waitpid(child, nullptr, 0);
    if (!read || result.first < 0) return std::nullopt;
    return result;
}

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Spread {
    double median, min, max;
};
Spread spread(std::vector<double> v) {
    if (v.empty()) return Spread{0, 0, 0};
    std::sort(v.begin(), v.end());
    return Spread{v[v.size() / 2], v.front(), v.back()};
}
double median(const std::vector<double>& v) { return spread(v).median; }

/// One daemon on one rules document, and what it was found to take.
struct Run {
    std::string label;
    int sites = 0;
    std::unique_ptr<SimDaemon> daemon;
    std::string root, peerFolder;
    /// Per repetition: the median milliseconds of each request and of the peer's writes.
    std::map<std::string, std::vector<double>> ms;
    /// Per repetition: each request's median against the peer's median.
    std::map<std::string, std::vector<double>> ratio;
    int refused = 0;
    uint64_t hostsBytes = 0, settingsBytes = 0;
};

const std::vector<std::string> requestKinds{"always add", "open", "close"};

}  // namespace

int main(int argc, char** argv) {
    int reps = 5, requests = 20;
    std::vector<int> siteCounts{0, 6000, 20000};
    std::vector<std::pair<std::string, std::string>> daemons;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--requests=", 0) == 0) requests = std::stoi(a.substr(11));
        else if (a.rfind("--sites=", 0) == 0) siteCounts = quindle::bench::siteCounts(a.substr(8));
        else if (a.rfind("--daemon=", 0) == 0) {
            if (!quindle::bench::addDaemon(a.substr(9), daemons)) return 1;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (reps < 1 || requests < 1) {
        std::fprintf(stderr, "--reps and --requests want at least 1\n");
        return 1;
    }
    if (daemons.empty()) daemons.emplace_back("daemon", std::string(quindle::bench::binDir()) + "/src/quindled/quindled");

    const std::string base = (fs::temp_directory_path() / ("quindle-bench-change-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    // The daemons' sockets are reached from the protected user's account.
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    std::vector<Run> runs;
    for (size_t d = 0; d < daemons.size(); ++d)
        for (int sites : siteCounts) {
            Run run;
            run.label = daemons[d].first;
            run.sites = sites;
            run.root = base + "/d" + std::to_string(d) + "-" + std::to_string(sites);
            run.peerFolder = run.root + "-peer";
            fs::create_directories(run.peerFolder);
            run.daemon = std::make_unique<SimDaemon>(daemons[d].second, run.root, std::nullopt, sites, newsSet);
            fs::permissions(run.root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
            runs.push_back(std::move(run));
        }

    int added = 0;
    for (int rep = 0; rep < reps; ++rep) {
        for (Run& run : runs) {
            std::map<std::string, std::vector<double>> taken;
            // The peer: the two files as the daemon has them now, written anew with an fsync each.
            auto peer = [&] {
                const std::string hosts = contents(run.root + "/private/etc/hosts");
                const std::string settings = contents(run.root + "/Library/quindle/settings.json");
                run.hostsBytes = hosts.size();
                run.settingsBytes = settings.size();
                const auto start = Clock::now();
                files::replace(run.peerFolder + "/hosts", hosts, 0644);
                files::replace(run.peerFolder + "/settings.json", settings, 0600);
                taken["peer"].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            };
            auto ask = [&](const std::string& kind, const std::vector<std::string>& words) {
                const double cpuBefore = run.daemon->cpuSecondsFine();
                const auto answer = askAsMe(run.daemon->socket(), words);
                taken[kind + " CPU"].push_back((run.daemon->cpuSecondsFine() - cpuBefore) * 1e3);
                if (!answer) {
                    std::fprintf(stderr, "%s (%d sites) did not answer %s\n", run.label.c_str(), run.sites, kind.c_str());
                    std::exit(1);
                }
                if (!answer->second) ++run.refused;
                taken[kind].push_back(answer->first);
            };
            for (int i = 0; i < requests; ++i) {
                ask("always add", {"change", "always", "add", "added" + std::to_string(++added) + ".example.org"});
                peer();
                ask("open", {"open", "news"});
                ask("close", {"close"});
            }
            for (const auto& [kind, values] : taken) run.ms[kind].push_back(median(values));
            for (const std::string& kind : requestKinds)
                run.ratio[kind].push_back(median(taken[kind]) / median(taken["peer"]));
        }
    }

    std::printf("%d repetitions of %d requests of each kind; per repetition the median, then the median over\n"
                "repetitions (min, max); ratio: the request's median to the peer's in the same repetition\n",
                reps, requests);
    for (const Run& run : runs) {
        std::printf("%s, %d always-blocked sites (hosts %.1f KB, settings.json %.1f KB)%s\n", run.label.c_str(),
                    run.sites, static_cast<double>(run.hostsBytes) / 1000, static_cast<double>(run.settingsBytes) / 1000,
                    run.refused ? " (some requests refused!)" : "");
        const Spread peer = spread(run.ms.at("peer"));
        std::printf("  %-12s %8.2f ms  (min %.2f, max %.2f)\n", "peer", peer.median, peer.min, peer.max);
        for (const std::string& kind : requestKinds) {
            const Spread ms = spread(run.ms.at(kind));
            const Spread ratio = spread(run.ratio.at(kind));
            const Spread cpu = spread(run.ms.at(kind + " CPU"));
            std::printf("  %-12s %8.2f ms  (min %.2f, max %.2f)   %6.2f x peer  (min %.2f, max %.2f)   daemon CPU %.2f ms\n",
                        kind.c_str(), ms.median, ms.min, ms.max, ratio.median, ratio.min, ratio.max, cpu.median);
        }
    }
    // The goal: at the most sites, one name added within 10 times the peer.
    const int most = *std::max_element(siteCounts.begin(), siteCounts.end());
    for (const Run& run : runs) {
        if (run.sites != most) continue;
        const double ratio = median(run.ratio.at("always add"));
        std::printf("goal: %s, `always add` at %d sites within %.0fx the peer: %.2fx, %s\n", run.label.c_str(), most,
                    goalRatio, ratio, ratio <= goalRatio ? "met" : "NOT met");
    }
    std::fflush(stdout);
    runs.clear();
    fs::remove_all(base);
    return 0;
}
