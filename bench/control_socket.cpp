// The control socket as its clients meet it: requests through the built daemon (on a simulated
// Mac of its own), against the plainest server that speaks the same wire, measured in the same
// run. The client is pinned to a CPU of its own, and the daemon and the peer share one other CPU
// (thread for thread; they are asked in turn, never at once). A client left free lands now beside
// one server, now away from it, and one on its server's CPU is answered without a wake-up across
// CPUs, which moved the peer's figure by half from one run to the next; and servers on two CPUs
// each meet the machine's own changes of pace (a virtual CPU moved to a slower core) at other
// times, which moved the ratio by a third within a minute. Repetitions ask the two in turn, so a
// loaded machine slows both alike, and the ratio is taken per repetition.
//
//   build/bench/bench_control_socket [--reps=5] [--requests=2000] [--minute=120] [--idle=60]
//                                    [--sites=0,6000] [--cpus=A,B[,C] | --unpinned] [--daemon=PATH]
//
// --cpus: the daemon's, the peer's and the client's CPUs (the client is free without the third);
// by default the last usable CPU for both servers and the one before it for the client.
// --sites: everything is measured once per rules document, with that many always-blocked sites
// (a person's real rules run to thousands); --idle: seconds in which the daemons, asked nothing,
// are watched for the CPU they use; --daemon: another build's daemon in place of the one built
// beside this benchmark (a figure from before a change, on the same machine at the same time).
//
// Then `quindle version` as a whole process against the least C++ client doing the same exchange
// (bench_version_client), and one client asking `version` without pause for two minutes
// (`--minute` seconds; 0 skips it), the peer asked in turn: the median latency of each 5-second
// phase of the daemon's 30-second cycle against the peer's in the same phase, and the rewrites of
// state.json seen meanwhile. Printed last: each goal with its figure. The daemon's CPU for a
// `snapshot` is also set against `status` asked at the snapshot's pace, since a daemon that idles
// between requests pays for waking up in each.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"
#include "services/SocketClient.h"

using namespace quindle;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct Round {
    double perSecond = 0, p50 = 0;
};

/// Microseconds of one request, answered or not.
double timed(const std::string& socket, const std::string& word) {
    auto start = Clock::now();
    try {
        UnixSocketClient::send({word}, socket);
    } catch (...) {
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

/// One client, one request after another; `between` is the client's own work after each.
Round ask(const std::string& socket, const std::string& word, int requests, const std::function<void()>& between = {}) {
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(requests));
    auto begun = Clock::now();
    for (int i = 0; i < requests; ++i) {
        latencies.push_back(timed(socket, word));
        if (between) between();
    }
    double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    std::sort(latencies.begin(), latencies.end());
    return Round{requests / seconds, latencies[latencies.size() / 2]};
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string list(const std::vector<double>& v, const char* format) {
    std::string out;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, format, x);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

/// The inode of state.json, which every rewrite (a rename over it) changes; 0 when missing.
ino_t stateInode(const std::string& root) {
    struct stat info {};
    return ::stat((root + "/Library/quindle/state/state.json").c_str(), &info) == 0 ? info.st_ino : 0;
}

/// Where everything runs.
struct Placement {
    std::optional<int> daemon, peer, client;
    std::vector<int> usable;
};

std::string cpuName(std::optional<int> cpu) { return cpu ? std::to_string(*cpu) : std::string("any"); }

/// What one rules document's run found, for the goals.
struct Figures {
    double version = 0, status = 0, snapshot = 0, snapshotCpu = 0, pacedCpu = 0, rate = 0, process = 0,
           phaseSpread = 0;
    int rewrites = -1;
};

/// The daemon measured.
std::string daemonBinary = std::string(quindle::bench::binDir()) + "/src/quindled/quindled";

Figures measure(const std::string& base, int sites, const Placement& at, int reps, int requests, int minute) {
    Figures f;
    const std::string daemonRoot = base + "/daemon" + std::to_string(sites);
    bench::PlainServer peer(base + "/plain.sock", at.peer);
    bench::SimDaemon daemon(daemonBinary, daemonRoot, at.daemon, sites);

    std::printf("\n== %d always-blocked sites\n", sites);
    std::printf("control socket, one client; daemon on CPU %s, peer on CPU %s, client on CPU %s\n",
                cpuName(at.daemon).c_str(), cpuName(at.peer).c_str(), cpuName(at.client).c_str());
    // The client's thread, for the requests; the processes started later go where they will.
    bench::pinTo(at.client);
    const std::vector<std::string> words{"version", "status", "snapshot"};
    std::map<std::string, std::vector<double>> daemonP50, peerP50, p50Ratio, daemonRate, peerRate, daemonCpu;
    for (int rep = 0; rep < reps; ++rep) {
        for (const std::string& word : words) {
            // The snapshot is what the menu-bar application asks every 2 s: fewer of them.
            const int n = word == "snapshot" ? std::max(requests / 10, 50) : requests;
            Round p = ask(base + "/plain.sock", word, n);
            // The daemon's own CPU, which a long reply's transfer and reading by the client leave out.
            const double cpuBefore = daemon.cpuSecondsFine();
            Round d = ask(daemon.socket(), word, n);
            daemonCpu[word].push_back((daemon.cpuSecondsFine() - cpuBefore) * 1e6 / n);
            daemonP50[word].push_back(d.p50);
            peerP50[word].push_back(p.p50);
            p50Ratio[word].push_back(d.p50 / p.p50);
            daemonRate[word].push_back(d.perSecond);
            peerRate[word].push_back(p.perSecond);
        }
        // A daemon that idles between requests pays for waking up in each, and the client reading
        // a long snapshot leaves it idle for longer than a `status` does. So `status` is asked
        // again at the snapshot's pace: after each reply the client reads a snapshot line it
        // kept, as it reads each snapshot reply.
        const std::string kept = SocketProtocol::encodeReply(UnixSocketClient::send({"snapshot"}, daemon.socket()));
        const int n = std::max(requests / 10, 50);
        const double cpuBefore = daemon.cpuSecondsFine();
        ask(daemon.socket(), "status", n, [&] { (void)SocketProtocol::decodeReply(kept); });
        daemonCpu["status, paced"].push_back((daemon.cpuSecondsFine() - cpuBefore) * 1e6 / n);
    }
    std::printf("%d repetitions of %d requests each (snapshot: a tenth)\n", reps, requests);
    for (const std::string& word : words) {
        std::printf("%s\n", word.c_str());
        std::printf("  daemon p50 us      %s\n", list(daemonP50[word], "%.1f").c_str());
        std::printf("  peer p50 us        %s\n", list(peerP50[word], "%.1f").c_str());
        std::printf("  daemon / peer p50  %s  (median %.2f)\n", list(p50Ratio[word], "%.2f").c_str(),
                    median(p50Ratio[word]));
        std::printf("  daemon requests/s  %s\n", list(daemonRate[word], "%.0f").c_str());
        std::printf("  daemon CPU us/req  %s\n", list(daemonCpu[word], "%.1f").c_str());
        std::printf("  peer requests/s    %s\n", list(peerRate[word], "%.0f").c_str());
    }
    f.version = median(p50Ratio["version"]);
    f.status = median(p50Ratio["status"]);
    f.snapshot = median(daemonP50["snapshot"]) / median(daemonP50["status"]);
    f.snapshotCpu = median(daemonCpu["snapshot"]) / median(daemonCpu["status"]);
    f.pacedCpu = median(daemonCpu["snapshot"]) / median(daemonCpu["status, paced"]);
    std::printf("status at the snapshot's pace\n  daemon CPU us/req  %s\n", list(daemonCpu["status, paced"], "%.1f").c_str());
    f.rate = median(daemonRate["version"]);

    if (minute > 0) {
        // Phases of the daemon's 30-second cycle, 5 seconds each, by time since the start.
        // The peer is asked in turn with the daemon, and each phase is judged by the ratio of
        // the two: a machine that slows down for a few seconds slows both alike.
        std::vector<std::vector<double>> phases(6), peerPhases(6);
        ino_t inode = stateInode(daemonRoot);
        f.rewrites = 0;
        auto begun = Clock::now();
        for (;;) {
            double since = std::chrono::duration<double>(Clock::now() - begun).count();
            if (since >= minute) break;
            const size_t phase = static_cast<size_t>(since) % 30 / 5;
            phases[phase].push_back(timed(daemon.socket(), "version"));
            peerPhases[phase].push_back(timed(base + "/plain.sock", "version"));
            if (ino_t now = stateInode(daemonRoot); now != inode) {
                ++f.rewrites;
                inode = now;
            }
        }
        std::printf("%d s of version requests, one client, the peer asked in turn: p50 us per 5-s phase of 30 s\n",
                    minute);
        std::string daemonLine, peerLine, ratioLine;
        double slowest = 0, fastest = 1e18;
        for (size_t i = 0; i < phases.size(); ++i) {
            if (phases[i].empty() || peerPhases[i].empty()) continue;
            const double d = median(phases[i]), p = median(peerPhases[i]), r = d / p;
            auto add = [i](std::string& line, const char* format, double value) {
                char buf[64];
                std::snprintf(buf, sizeof buf, format, i * 5, i * 5 + 5, value);
                line += buf;
            };
            add(daemonLine, " %zu-%zu s: %.1f", d);
            add(peerLine, " %zu-%zu s: %.1f", p);
            add(ratioLine, " %zu-%zu s: %.2f", r);
            slowest = std::max(slowest, r);
            fastest = std::min(fastest, r);
        }
        f.phaseSpread = fastest > 0 ? slowest / fastest : 0;
        std::printf("  daemon %s\n  peer   %s\n  ratio  %s\n", daemonLine.c_str(), peerLine.c_str(), ratioLine.c_str());
        std::printf("  slowest / fastest phase (by ratio) %.2f; state.json rewritten %d times in %d s\n", f.phaseSpread,
                    f.rewrites, minute);
    }

    // The command-line tool's `version` as a whole process, against the least client doing
    // the same exchange, run in turn.
    if (at.client) {
        cpu_set_t any;
        CPU_ZERO(&any);
        for (int cpu : at.usable) CPU_SET(cpu, &any);
        sched_setaffinity(0, sizeof any, &any);
    }
    bench::ToolEnvironment env(daemon.socket(), daemonRoot);
    const std::string tool = std::string(quindle::bench::binDir()) + "/src/quindle/quindle";
    const std::string least = std::string(quindle::bench::binDir()) + "/bench/bench_version_client";
    std::vector<double> toolMs, leastMs, trueMs, processRatio;
    for (int rep = 0; rep < reps; ++rep) {
        std::vector<double> t, l, b;
        for (int i = 0; i < 100; ++i) {
            t.push_back(bench::runMicros({tool, "version"}, env.get()));
            l.push_back(bench::runMicros({least}, env.get()));
            b.push_back(bench::runMicros({"/bin/true"}, env.get()));
        }
        toolMs.push_back(median(t) / 1000);
        leastMs.push_back(median(l) / 1000);
        trueMs.push_back(median(b) / 1000);
        processRatio.push_back(median(t) / median(l));
    }
    std::printf("quindle version as a process, medians of 100 runs per repetition\n");
    std::printf("  quindle version ms      %s\n", list(toolMs, "%.2f").c_str());
    std::printf("  least client ms         %s\n", list(leastMs, "%.2f").c_str());
    std::printf("  /bin/true ms            %s\n", list(trueMs, "%.2f").c_str());
    std::printf("  quindle / least client  %s  (median %.2f)\n", list(processRatio, "%.2f").c_str(),
                median(processRatio));
    f.process = median(processRatio);
    std::fflush(stdout);
    return f;
}

/// Milliseconds of CPU each daemon uses in a minute asked nothing, all watched over the same
/// `seconds` on the daemon's CPU.
std::vector<double> idleCPU(const std::string& base, const std::vector<int>& siteCounts, const Placement& at,
                            int seconds) {
    std::vector<std::unique_ptr<bench::SimDaemon>> daemons;
    for (int sites : siteCounts)
        daemons.push_back(std::make_unique<bench::SimDaemon>(daemonBinary, base + "/idle" + std::to_string(sites),
                                                             at.daemon, sites));
    // Past the start-up's first steps.
    std::this_thread::sleep_for(std::chrono::seconds(6));
    std::vector<double> before;
    for (auto& d : daemons) before.push_back(d->cpuSecondsFine());
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    std::vector<double> perMinute;
    for (size_t i = 0; i < daemons.size(); ++i)
        perMinute.push_back((daemons[i]->cpuSecondsFine() - before[i]) * 1000 * 60 / seconds);
    return perMinute;
}

}  // namespace

int main(int argc, char** argv) {
    // Four of the daemon's 30-second cycles: the machine's own drift over a few seconds is as
    // large as what a phase would show, and only evens out over several cycles.
    int reps = 5, requests = 2000, minute = 120, idle = 60;
    bool unpinned = false;
    std::vector<int> cpus, siteCounts{0, 6000};
    auto numbers = [](const std::string& list) {
        std::vector<int> out;
        for (size_t at = 0; at <= list.size();) {
            size_t comma = list.find(',', at);
            if (comma == std::string::npos) comma = list.size();
            out.push_back(std::stoi(list.substr(at, comma - at)));
            at = comma + 1;
        }
        return out;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--requests=", 0) == 0) requests = std::stoi(a.substr(11));
        else if (a.rfind("--minute=", 0) == 0) minute = std::stoi(a.substr(9));
        else if (a.rfind("--idle=", 0) == 0) idle = std::stoi(a.substr(7));
        else if (a == "--unpinned") unpinned = true;
        else if (a.rfind("--cpus=", 0) == 0) cpus = numbers(a.substr(7));
        else if (a.rfind("--sites=", 0) == 0) siteCounts = numbers(a.substr(8));
        else if (a.rfind("--daemon=", 0) == 0) daemonBinary = a.substr(9);
        else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    Placement at;
    at.usable = bench::usableCPUs();
    if (cpus.size() < 2) {
        // The last CPU this process may use for both servers, the one before it for the client;
        // at least one more is left to everything else.
        cpus.clear();
        if (at.usable.size() >= 3) cpus = {at.usable.back(), at.usable.back(), at.usable[at.usable.size() - 2]};
    }
    if (cpus.size() >= 2 && !unpinned) {
        at.daemon = cpus[0];
        at.peer = cpus[1];
        if (cpus.size() >= 3) at.client = cpus[2];
    }

    const std::string base = (fs::temp_directory_path() / ("quindle-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    std::vector<Figures> figures;
    for (int sites : siteCounts) figures.push_back(measure(base, sites, at, reps, requests, minute));
    std::vector<double> idleMs;
    if (idle > 0) {
        idleMs = idleCPU(base, siteCounts, at, idle);
        std::printf("\nidle daemons on CPU %s, asked nothing for %d s: CPU ms a minute\n", cpuName(at.daemon).c_str(),
                    idle);
        for (size_t i = 0; i < siteCounts.size(); ++i)
            std::printf("  %5d sites  %.2f\n", siteCounts[i], idleMs[i]);
    }

    auto met = [](bool yes) { return yes ? "met" : "NOT met"; };
    std::printf("\ngoals\n");
    for (size_t i = 0; i < siteCounts.size(); ++i) {
        const Figures& f = figures[i];
        std::printf("  with %d sites\n", siteCounts[i]);
        std::printf("    version p50 <= 1.5x the peer's:  %.2f  %s\n", f.version, met(f.version <= 1.5));
        std::printf("    status p50 <= 2x the peer's:     %.2f  %s\n", f.status, met(f.status <= 2));
        std::printf("    one client >= 10,000 requests/s: %.0f  %s\n", f.rate, met(f.rate >= 10000));
        std::printf("    snapshot p50 / status p50:       %.2f\n", f.snapshot);
        std::printf("    snapshot CPU / status CPU:       %.2f\n", f.snapshotCpu);
        std::printf("    the same, at the snapshot's pace: %.2f\n", f.pacedCpu);
        std::printf("    quindle version <= 1.5x least:   %.2f  %s\n", f.process, met(f.process <= 1.5));
        if (minute > 0) {
            std::printf("    no phase slower (<= 1.25x):      %.2f  %s\n", f.phaseSpread, met(f.phaseSpread <= 1.25));
            std::printf("    state.json rewrites in %d s:    %d (the 30-s stamps: %d)\n", minute, f.rewrites,
                        minute / 30 + 1);
        }
        if (idle > 0 && i > 0 && idleMs[0] > 0)
            std::printf("    idle CPU <= 1.5x with no sites:  %.2f  %s\n", idleMs[i] / idleMs[0],
                        met(idleMs[i] / idleMs[0] <= 1.5));
    }
    std::fflush(stdout);
    fs::remove_all(base);
    return 0;
}
