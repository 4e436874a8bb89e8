// Blocked-name answers per second of our DNS proxy against dnsmasq answering the same names
// with 0.0.0.0, both on loopback, measured with dnsperf in one run. Needs the Debian packages
// dnsperf and dnsmasq (or dnsmasq-base); run by hand, as root (dnsmasq is kept in the
// foreground and ended when the run ends).
//
//   build/bench/bench_dns_proxy [seconds per round, default 10] [rounds, default 2]
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/Blocklist.h"
#include "services/DNSProxy.h"

extern char** environ;

using namespace quindle;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t blockedNames = 1000;

std::string found(const char* program) {
    for (const char* dir : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/local/sbin"}) {
        fs::path p = fs::path(dir) / program;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

std::uint16_t freePort() {
    for (std::uint16_t port = 25353; port < 26353; ++port) {
        DNSProxy probe(port, {}, [](const std::string&) { return false; });
        try {
            probe.start();
            probe.stop();
            return port;
        } catch (const DNSProxy::StartError&) {
        }
    }
    return 0;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

/// Runs dnsperf against 127.0.0.1:port and gives its queries per second (0 on failure).
double dnsperf(const std::string& program, const fs::path& queries, std::uint16_t port, int seconds) {
    std::string command = program + " -s 127.0.0.1 -p " + std::to_string(port) + " -d " + queries.string() +
                          " -l " + std::to_string(seconds) + " -c 8 -T 4 -q 500 2>&1";
    FILE* out = ::popen(command.c_str(), "r");
    if (!out) return 0;
    char line[512];
    double qps = 0;
    unsigned long lost = 0;
    while (std::fgets(line, sizeof line, out)) {
        std::sscanf(line, "  Queries per second: %lf", &qps);
        std::sscanf(line, "  Queries lost: %lu", &lost);
    }
    ::pclose(out);
    if (lost) std::printf("    (%lu queries lost)\n", lost);
    return qps;
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 2;
    std::string perf = found("dnsperf"), dnsmasq = found("dnsmasq");
    if (perf.empty() || dnsmasq.empty()) {
        std::printf("needs dnsperf and dnsmasq: apt-get install dnsperf dnsmasq-base\n");
        return 0;
    }

    fs::path dir = fs::temp_directory_path() / ("quindle-dns-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::string listText;
    {
        std::ofstream queries(dir / "queries.txt");
        std::ofstream conf(dir / "dnsmasq.conf");
        for (std::size_t i = 0; i < blockedNames; ++i) {
            std::string name = "blocked" + std::to_string(i) + ".example";
            queries << name << " A\n";
            conf << "address=/" << name << "/0.0.0.0\n";
            listText += "0.0.0.0 " + name + "\n";
        }
    }

    Blocklist list;
    list.load(listText, Date{});
    std::mutex countLock;
    std::uint64_t blocked = 0;
    std::uint16_t ourPort = freePort();
    DNSProxy proxy(ourPort, {}, [&](const std::string& name) { return list.contains(name); });
    proxy.setLog([&](const std::string& text) {
        if (text.starts_with("blocked ")) {
            std::lock_guard lock(countLock);
            ++blocked;
        }
    });
    proxy.start();

    std::uint16_t theirPort = static_cast<std::uint16_t>(ourPort + 1);
    pid_t peer = spawn({dnsmasq, "--keep-in-foreground", "--conf-file=" + (dir / "dnsmasq.conf").string(), "--no-resolv",
                        "--no-hosts", "--no-poll", "--bind-interfaces", "--listen-address=127.0.0.1",
                        "--port=" + std::to_string(theirPort), "--pid-file=", "--user=root"});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (peer < 0 || ::waitpid(peer, nullptr, WNOHANG) != 0) {
        std::printf("dnsmasq did not start\n");
        fs::remove_all(dir);
        return 1;
    }

    std::printf("%zu blocked names, type A, dnsperf -c 8 -T 4 -q 500, %d s per round\n", blockedNames, seconds);
    double bestOurs = 0, bestTheirs = 0;
    for (int round = 1; round <= rounds; ++round) {
        double ours = dnsperf(perf, dir / "queries.txt", ourPort, seconds);
        double theirs = dnsperf(perf, dir / "queries.txt", theirPort, seconds);
        std::printf("  round %d: quindle %.0f q/s, dnsmasq %.0f q/s, ratio %.2f\n", round, ours, theirs,
                    theirs > 0 ? ours / theirs : 0.0);
        bestOurs = std::max(bestOurs, ours);
        bestTheirs = std::max(bestTheirs, theirs);
    }
    std::printf("best: quindle %.0f q/s, dnsmasq %.0f q/s, ratio %.2f (%llu blocked lookups logged)\n", bestOurs,
                bestTheirs, bestTheirs > 0 ? bestOurs / bestTheirs : 0.0, static_cast<unsigned long long>(blocked));

    ::kill(peer, SIGTERM);
    ::waitpid(peer, nullptr, 0);
    proxy.stop();
    fs::remove_all(dir);
    return 0;
}
