// Requests through the running daemon against the plainest server that speaks the same wire, in
// one run: each daemon given is started on a simulated Mac of its own, and every repetition asks
// each server in turn, so a loaded machine slows all of them alike and the ratios stay fair.
//
//   build/bench/bench_daemon_socket [--reps=5] [--requests=2000] [--sites=0,6000] [--daemon=LABEL=PATH ...]
//
// The daemons and the peer share one CPU (they are asked in turn, never at once) and the clients
// have another, as printed first: servers and clients left free meet now on one CPU, now across
// two, and the ratios moved by several times from run to run. Every daemon runs once per rules
// document of --sites always-blocked sites (a person's real rules run to thousands).
// Without --daemon the daemon built beside this benchmark is used. Give an older build's daemon
// as a second --daemon to compare before and after in the same run. Reported per server and
// request: requests per second for one client and for eight, the one-client median latency, and
// the server's CPU time per request (the daemon's from /proc, the peer's from its thread's clock);
// medians over the repetitions with min and max, and the ratio to the peer taken per repetition.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"
#include "services/SocketClient.h"

using namespace quindle;
using quindle::bench::PlainServer;
using SimDaemon = quindle::bench::SimDaemon;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

struct Server {
    std::string label;
    std::string socket;
    std::function<double()> cpu;
};

struct Round {
    double perSecond = 0, p50 = 0, cpuPerRequest = 0;
};

/// The CPU every client thread runs on; any when absent.
std::optional<int> clientCPU;

Round ask(const Server& server, const std::string& word, int clients, int requests) {
    std::vector<double> latencies(static_cast<size_t>(requests));
    std::atomic<int> next{0};
    double cpuBefore = server.cpu();
    auto begun = Clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t)
        threads.emplace_back([&] {
            quindle::bench::pinTo(clientCPU);
            for (int i; (i = next++) < requests;) {
                auto start = Clock::now();
                try {
                    UnixSocketClient::send({word}, server.socket);
                } catch (...) {
                }
                latencies[static_cast<size_t>(i)] = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
            }
        });
    for (auto& t : threads) t.join();
    double seconds = std::chrono::duration<double>(Clock::now() - begun).count();
    double cpu = server.cpu() - cpuBefore;
    std::sort(latencies.begin(), latencies.end());
    return Round{requests / seconds, latencies[latencies.size() / 2], cpu / requests * 1e6};
}

struct Spread {
    double median, min, max;
};
Spread spread(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return Spread{v[v.size() / 2], v.front(), v.back()};
}
void print(const char* what, const std::vector<double>& v, const char* unit) {
    Spread s = spread(v);
    std::printf("  %-28s %10.2f %s  (min %.2f, max %.2f)\n", what, s.median, unit, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5, requests = 2000;
    std::vector<int> siteCounts{0, 6000};
    std::vector<std::pair<std::string, std::string>> daemons;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--requests=", 0) == 0) requests = std::stoi(a.substr(11));
        else if (a.rfind("--sites=", 0) == 0) {
            siteCounts = quindle::bench::siteCounts(a.substr(8));
        } else if (a.rfind("--daemon=", 0) == 0) {
            if (!quindle::bench::addDaemon(a.substr(9), daemons)) return 1;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (daemons.empty()) daemons.emplace_back("daemon", std::string(quindle::bench::binDir()) + "/src/quindled/quindled");

    const std::string base = (fs::temp_directory_path() / ("quindle-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    // The last usable CPU for every server, the one before it for the clients.
    const std::vector<int> usable = quindle::bench::usableCPUs();
    std::optional<int> serverCPU;
    if (usable.size() >= 3) {
        serverCPU = usable.back();
        clientCPU = usable[usable.size() - 2];
    }
    auto cpuName = [](std::optional<int> cpu) { return cpu ? std::to_string(*cpu) : std::string("any"); };
    std::printf("daemons and peer on CPU %s, clients on CPU %s\n", cpuName(serverCPU).c_str(),
                cpuName(clientCPU).c_str());
    auto plainServer = std::make_unique<PlainServer>(base + "/plain.sock", serverCPU);
    PlainServer& plain = *plainServer;
    std::vector<std::unique_ptr<SimDaemon>> running;
    std::vector<Server> servers{{"peer", base + "/plain.sock", [&plain] { return plain.cpuSeconds(); }}};
    for (size_t i = 0; i < daemons.size(); ++i) {
        for (int sites : siteCounts) {
            const std::string folder = base + "/d" + std::to_string(i) + "-" + std::to_string(sites);
            running.push_back(std::make_unique<SimDaemon>(daemons[i].second, folder, serverCPU, sites));
            SimDaemon* d = running.back().get();
            servers.push_back(Server{daemons[i].first + " (" + std::to_string(sites) + " sites)", d->socket(),
                                     [d] { return d->cpuSeconds(); }});
        }
    }

    // figures[label/word/what] = one value per repetition
    std::map<std::string, std::vector<double>> figures;
    for (int rep = 0; rep < reps; ++rep) {
        for (const std::string word : {"version", "status"}) {
            std::map<std::string, Round> one, eight;
            for (const Server& s : servers) {
                one[s.label] = ask(s, word, 1, requests);
                eight[s.label] = ask(s, word, 8, requests);
            }
            const Round& peer = one["peer"];
            for (const Server& s : servers) {
                std::string key = s.label + " " + word;
                figures[key + "|1 client, requests/s"].push_back(one[s.label].perSecond);
                figures[key + "|8 clients, requests/s"].push_back(eight[s.label].perSecond);
                figures[key + "|1 client, p50 us"].push_back(one[s.label].p50);
                figures[key + "|CPU us per request"].push_back(one[s.label].cpuPerRequest);
                if (s.label == "peer") continue;
                figures[key + "|p50 / peer's"].push_back(one[s.label].p50 / peer.p50);
                figures[key + "|rate / peer's"].push_back(one[s.label].perSecond / peer.perSecond);
            }
        }
    }
    std::printf("%d repetitions of %d requests each; medians (min, max)\n", reps, requests);
    std::string shown;
    for (const auto& [key, values] : figures) {
        auto bar = key.find('|');
        std::string who = key.substr(0, bar);
        if (who != shown) std::printf("%s\n", (shown = who).c_str());
        print(key.substr(bar + 1).c_str(), values, "");
    }
    std::fflush(stdout);
    running.clear();
    plainServer.reset();
    fs::remove_all(base);
    return 0;
}
