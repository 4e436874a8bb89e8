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
//   build/bench/bench_control_socket [--reps=5] [--requests=2000] [--minute=120] [--cpus=A,B[,C] | --unpinned]
//
// --cpus: the daemon's, the peer's and the client's CPUs (the client is free without the third);
// by default the last usable CPU for both servers and the one before it for the client.
//
// Then `quindle version` as a whole process against the least C++ client doing the same exchange
// (bench_version_client), and one client asking `version` without pause for two minutes
// (`--minute` seconds; 0 skips it), the peer asked in turn: the median latency of each 5-second
// phase of the daemon's 30-second cycle against the peer's in the same phase, and the rewrites of
// state.json seen meanwhile. Printed last: each goal with its figure.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SocketServers.h"
#include "services/Socket.h"

extern char** environ;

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

/// One client, one request after another.
Round ask(const std::string& socket, const std::string& word, int requests) {
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(requests));
    auto begun = Clock::now();
    for (int i = 0; i < requests; ++i) latencies.push_back(timed(socket, word));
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

/// Microseconds of one run of a program, started with its output thrown away and waited for.
double runMicros(const std::vector<std::string>& args, char** env) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    // Four of the daemon's 30-second cycles: the machine's own drift over a few seconds is as
    // large as what a phase would show, and only evens out over several cycles.
    int reps = 5, requests = 2000, minute = 120;
    bool unpinned = false;
    std::vector<int> cpus;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--requests=", 0) == 0) requests = std::stoi(a.substr(11));
        else if (a.rfind("--minute=", 0) == 0) minute = std::stoi(a.substr(9));
        else if (a == "--unpinned") unpinned = true;
        else if (a.rfind("--cpus=", 0) == 0) {
            std::string spec = a.substr(7);
            for (size_t at = 0; at <= spec.size();) {
                size_t comma = spec.find(',', at);
                if (comma == std::string::npos) comma = spec.size();
                cpus.push_back(std::stoi(spec.substr(at, comma - at)));
                at = comma + 1;
            }
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    const std::vector<int> usable = bench::usableCPUs();
    if (cpus.size() < 2) {
        // The last CPU this process may use for both servers, the one before it for the client;
        // at least one more is left to everything else.
        cpus.clear();
        if (usable.size() >= 3) cpus = {usable.back(), usable.back(), usable[usable.size() - 2]};
    }
    std::optional<int> daemonCPU, peerCPU, clientCPU;
    if (cpus.size() >= 2 && !unpinned) {
        daemonCPU = cpus[0];
        peerCPU = cpus[1];
        if (cpus.size() >= 3) clientCPU = cpus[2];
    }

    const std::string base = (fs::temp_directory_path() / ("quindle-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    const std::string daemonRoot = base + "/daemon";
    {
        bench::PlainServer peer(base + "/plain.sock", peerCPU);
        bench::SimDaemon daemon(std::string(QUINDLE_BIN_DIR) + "/src/quindled/quindled", daemonRoot, daemonCPU);

        std::printf("control socket, one client; daemon on CPU %s, peer on CPU %s, client on CPU %s\n",
                    daemonCPU ? std::to_string(*daemonCPU).c_str() : "any",
                    peerCPU ? std::to_string(*peerCPU).c_str() : "any",
                    clientCPU ? std::to_string(*clientCPU).c_str() : "any");
        // The client's thread, for the requests; the processes started later go where they will.
        bench::pinTo(clientCPU);
        std::map<std::string, std::vector<double>> daemonP50, peerP50, p50Ratio, daemonRate, peerRate;
        for (int rep = 0; rep < reps; ++rep) {
            for (const std::string word : {"version", "status"}) {
                Round p = ask(base + "/plain.sock", word, requests);
                Round d = ask(daemon.socket(), word, requests);
                daemonP50[word].push_back(d.p50);
                peerP50[word].push_back(p.p50);
                p50Ratio[word].push_back(d.p50 / p.p50);
                daemonRate[word].push_back(d.perSecond);
                peerRate[word].push_back(p.perSecond);
            }
        }
        std::printf("%d repetitions of %d requests each\n", reps, requests);
        for (const std::string word : {"version", "status"}) {
            std::printf("%s\n", word.c_str());
            std::printf("  daemon p50 us      %s\n", list(daemonP50[word], "%.1f").c_str());
            std::printf("  peer p50 us        %s\n", list(peerP50[word], "%.1f").c_str());
            std::printf("  daemon / peer p50  %s  (median %.2f)\n", list(p50Ratio[word], "%.2f").c_str(),
                        median(p50Ratio[word]));
            std::printf("  daemon requests/s  %s\n", list(daemonRate[word], "%.0f").c_str());
            std::printf("  peer requests/s    %s\n", list(peerRate[word], "%.0f").c_str());
        }

        double phaseSpread = 0;
        int rewrites = -1;
        if (minute > 0) {
            // Phases of the daemon's 30-second cycle, 5 seconds each, by time since the start.
            // The peer is asked in turn with the daemon, and each phase is judged by the ratio of
            // the two: a machine that slows down for a few seconds slows both alike.
            std::vector<std::vector<double>> phases(6), peerPhases(6);
            ino_t inode = stateInode(daemonRoot);
            rewrites = 0;
            auto begun = Clock::now();
            for (;;) {
                double since = std::chrono::duration<double>(Clock::now() - begun).count();
                if (since >= minute) break;
                const size_t phase = static_cast<size_t>(since) % 30 / 5;
                phases[phase].push_back(timed(daemon.socket(), "version"));
                peerPhases[phase].push_back(timed(base + "/plain.sock", "version"));
                if (ino_t now = stateInode(daemonRoot); now != inode) {
                    ++rewrites;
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
            phaseSpread = fastest > 0 ? slowest / fastest : 0;
            std::printf("  daemon %s\n  peer   %s\n  ratio  %s\n", daemonLine.c_str(), peerLine.c_str(), ratioLine.c_str());
            std::printf("  slowest / fastest phase (by ratio) %.2f; state.json rewritten %d times in %d s\n", phaseSpread,
                        rewrites, minute);
        }

        // The command-line tool's `version` as a whole process, against the least client doing
        // the same exchange, run in turn.
        if (clientCPU) {
            cpu_set_t any;
            CPU_ZERO(&any);
            for (int cpu : usable) CPU_SET(cpu, &any);
            sched_setaffinity(0, sizeof any, &any);
        }
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QUINDLE_", 8) != 0) environment.emplace_back(*e);
        environment.push_back("QUINDLE_SOCKET=" + daemon.socket());
        environment.push_back("QUINDLE_SIM_ROOT=" + daemonRoot);
        std::vector<char*> env;
        for (auto& e : environment) env.push_back(e.data());
        env.push_back(nullptr);
        const std::string tool = std::string(QUINDLE_BIN_DIR) + "/src/quindle/quindle";
        const std::string least = std::string(QUINDLE_BIN_DIR) + "/bench/bench_version_client";
        std::vector<double> toolMs, leastMs, trueMs, processRatio;
        for (int rep = 0; rep < reps; ++rep) {
            std::vector<double> t, l, b;
            for (int i = 0; i < 100; ++i) {
                t.push_back(runMicros({tool, "version"}, env.data()));
                l.push_back(runMicros({least}, env.data()));
                b.push_back(runMicros({"/bin/true"}, env.data()));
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

        const double version = median(p50Ratio["version"]), status = median(p50Ratio["status"]);
        const double rate = median(daemonRate["version"]);
        auto met = [](bool yes) { return yes ? "met" : "NOT met"; };
        std::printf("goals\n");
        std::printf("  version p50 <= 2x the peer's:   %.2f  %s\n", version, met(version <= 2));
        std::printf("  status p50 <= 3x the peer's:    %.2f  %s\n", status, met(status <= 3));
        std::printf("  one client >= 8,000 requests/s: %.0f  %s\n", rate, met(rate >= 8000));
        std::printf("  quindle version <= 1.5x least:  %.2f  %s\n", median(processRatio), met(median(processRatio) <= 1.5));
        if (minute > 0) {
            std::printf("  no phase slower (<= 1.25x):     %.2f  %s\n", phaseSpread, met(phaseSpread <= 1.25));
            std::printf("  state.json rewrites in %d s:    %d (the 30-s stamps: %d)\n", minute, rewrites,
                        minute / 30 + 1);
        }
        std::fflush(stdout);
    }
    fs::remove_all(base);
    return 0;
}
