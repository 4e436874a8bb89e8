// Our DNS proxy against dnsmasq, side by side in one run, CPU for CPU: each server is pinned to
// the same one CPU (all our proxy's threads, and dnsmasq's one), the client thread and the
// resolver to others, and one client thread keeps a window of queries in flight against each
// server in turn. Both forward to the same trivial resolver in this binary (127.77.9.9:53, so it
// needs root), and dnsmasq keeps no cache, as our proxy keeps none. Names under slow.example go
// to a second resolver (127.77.9.10:53) that answers each query after 300 ms, as a distant one
// does: slow, not silent.
//
//   build/bench/bench_dns_proxy [--reps=5] [--seconds=2] [--window=64]
//
// Per repetition and server: answered queries per second, the server's CPU time per answered
// query (dnsmasq's from /proc; ours is this process's less the client's and the resolver's
// threads), and how many of a 500-query burst of blocked names, of one of forwarded names and of
// one of names the slow resolver answers, each sent from one client without reading, are lost or
// answered SERVFAIL.
// Printed as medians with min and max, and the ratio ours / dnsmasq taken per repetition. Last,
// how long our proxy's stop takes while forwards wait on the slow resolver (goal: at once, well
// within the 300 ms they wait: the stop never waits for a forward).
// Without dnsmasq (apt-get install dnsmasq-base) only our own figures are printed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Pinning.h"
#include "ProcessCpu.h"
#include "services/Blocklist.h"
#include "services/DNSProxy.h"

extern char** environ;

using namespace quindle;
using Steady = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t blockedNames = 1000;
const char* resolverAddress = "127.77.9.9";
const char* slowAddress = "127.77.9.10";
constexpr std::chrono::milliseconds slowAnswer{300};

double threadCPU(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

/// The CPU everything else runs on: the client thread and the resolver.
int elsewhere = -1;

double processCPU() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}


sockaddr_in at(const char* address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

/// The upstream both servers forward to: answers every query with one A record, at once or
/// after a delay (all of a burst together).
class Resolver {
public:
    explicit Resolver(const char* address = resolverAddress, std::chrono::milliseconds delay = {})
        : address_(address), delay_(delay) {}
    bool start() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = at(address_, 53);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
        timeval wake{0, 200 * 1000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
        // Room for a whole burst: what the servers lose must not be the resolver's.
        int room = 8 * 1024 * 1024;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &room, sizeof room);
        thread_ = std::thread([this] {
            if (resolverCPU >= 0) bench::pinTo(resolverCPU, 0);
            pthread_getcpuclockid(pthread_self(), &cpu_);
            ready_ = true;
            std::vector<std::uint8_t> buffer(4096);
            while (!stopping_) {
                sockaddr_in from{};
                socklen_t length = sizeof from;
                ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
                if (n <= 0) continue;
                Bytes reply = DNSMessage::response(ByteView(buffer.data(), static_cast<std::size_t>(n)), {"192.0.2.1"}, 60);
                if (delay_.count() == 0) {
                    ::sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
                } else {
                    std::lock_guard hold(lock_);
                    due_.push_back({Steady::now() + delay_, std::move(reply), from});
                    wake_.notify_one();
                }
            }
        });
        if (delay_.count() > 0) {
            sender_ = std::thread([this] {
                if (resolverCPU >= 0) bench::pinTo(resolverCPU, 0);
                std::unique_lock hold(lock_);
                while (!stopping_) {
                    if (due_.empty() || Steady::now() < due_.front().at) {
                        wake_.wait_until(hold, due_.empty() ? Steady::now() + std::chrono::milliseconds(200) : due_.front().at);
                        continue;
                    }
                    Due next = std::move(due_.front());
                    due_.pop_front();
                    ::sendto(fd_, next.reply.data(), next.reply.size(), 0, reinterpret_cast<sockaddr*>(&next.to), sizeof next.to);
                }
            });
        }
        while (!ready_) std::this_thread::yield();
        return true;
    }
    ~Resolver() {
        stopping_ = true;
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (sender_.joinable()) sender_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    double cpu() const { return threadCPU(cpu_); }
    int resolverCPU = -1;

private:
    struct Due {
        Steady::time_point at;
        Bytes reply;
        sockaddr_in to;
    };
    const char* address_;
    std::chrono::milliseconds delay_;
    int fd_ = -1;
    clockid_t cpu_{};
    std::atomic<bool> ready_{false}, stopping_{false};
    std::thread thread_, sender_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Due> due_;
};

struct Load {
    double perSecond = 0;
    double clientCPU = 0;
    long answered = 0, lost = 0;
};

/// One client thread keeps `window` queries of the names in flight for `seconds`.
Load keepBusy(std::uint16_t port, const std::vector<Bytes>& queries, int window, double seconds) {
    Load load;
    std::thread([&] {
        if (elsewhere >= 0) bench::pinTo(elsewhere, 0);
        clockid_t me{};
        pthread_getcpuclockid(pthread_self(), &me);
        double cpuBefore = threadCPU(me);
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        timeval wait{0, 100 * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        sockaddr_in to = at("127.0.0.1", port);
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        std::size_t next = 0;
        auto send = [&] {
            const Bytes& q = queries[next++ % queries.size()];
            ::send(fd, q.data(), q.size(), 0);
        };
        int inFlight = 0;
        std::uint8_t buffer[4096];
        auto begun = Steady::now();
        auto end = begun + std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(seconds));
        while (Steady::now() < end) {
            while (inFlight < window) {
                send();
                ++inFlight;
            }
            ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) {
                ++load.answered;
                --inFlight;
            } else {
                load.lost += inFlight;  // nothing for 100 ms: what was in flight is gone
                inFlight = 0;
            }
        }
        double took = std::chrono::duration<double>(Steady::now() - begun).count();
        while (inFlight > 0 && ::recv(fd, buffer, sizeof buffer, 0) > 0) --inFlight;
        ::close(fd);
        load.perSecond = static_cast<double>(load.answered) / took;
        load.clientCPU = threadCPU(me) - cpuBefore;
    }).join();
    return load;
}

struct Burst {
    long lost = 0, servfail = 0;
};

/// Sends `count` queries back to back without reading, then counts the replies: the lost ones
/// and the SERVFAILs.
Burst burst(std::uint16_t port, const std::vector<Bytes>& queries, int count) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int big = 8 * 1024 * 1024;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    timeval wait{0, 500 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in to = at("127.0.0.1", port);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    for (int i = 0; i < count; ++i) ::send(fd, queries[static_cast<std::size_t>(i) % queries.size()].data(),
                                           queries[static_cast<std::size_t>(i) % queries.size()].size(), 0);
    std::uint8_t buffer[4096];
    long got = 0;
    Burst out;
    for (ssize_t n; got < count && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0; ++got) {
        if (n > 3 && (buffer[3] & 0x0F) == 2) ++out.servfail;
    }
    ::close(fd);
    out.lost = count - got;
    return out;
}

std::string found(const char* program) {
    for (const char* dir : {"/usr/sbin", "/usr/bin", "/usr/local/sbin", "/usr/local/bin"}) {
        fs::path p = fs::path(dir) / program;
        if (fs::exists(p)) return p.string();
    }
    return {};
}

std::uint16_t freePort(std::uint16_t from) {
    for (std::uint16_t port = from; port < from + 1000; ++port) {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a = at("127.0.0.1", port);
        bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(fd);
        if (free) return port;
    }
    return 0;
}

void print(const std::string& what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("  %-44s %12.2f  (min %.2f, max %.2f)\n", what.c_str(), v[v.size() / 2], v.front(), v.back());
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 5, window = 64;
    double seconds = 2;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--seconds=", 0) == 0) seconds = std::stod(a.substr(10));
        else if (a.rfind("--window=", 0) == 0) window = std::stoi(a.substr(9));
    }
    ::signal(SIGPIPE, SIG_IGN);
    // The servers share one CPU, taking turns; the client and the resolver each have their own.
    std::vector<int> cpus = bench::usableCPUs();
    int serverCPU = cpus.size() >= 3 ? cpus[0] : -1;
    Resolver resolver, slow(slowAddress, slowAnswer);
    if (serverCPU >= 0) {
        elsewhere = cpus[1];
        resolver.resolverCPU = cpus[2];
        slow.resolverCPU = cpus[2];
        std::printf("pinned: servers on CPU %d, client on CPU %d, resolver on CPU %d\n", serverCPU, elsewhere,
                    resolver.resolverCPU);
    } else {
        std::printf("fewer than 3 CPUs usable: nothing is pinned\n");
    }
    if (!resolver.start() || !slow.start()) {
        std::printf("cannot bind the resolvers at %s:53 and %s:53 (needs root)\n", resolverAddress, slowAddress);
        return 0;
    }

    fs::path dir = fs::temp_directory_path() / ("quindle-dns-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::vector<Bytes> blocked, forwarded, slowForwarded;
    std::string listText;
    {
        std::ofstream conf(dir / "dnsmasq.conf");
        for (std::size_t i = 0; i < blockedNames; ++i) {
            std::string name = "blocked" + std::to_string(i) + ".example";
            conf << "address=/" << name << "/0.0.0.0\n";
            listText += "0.0.0.0 " + name + "\n";
            blocked.push_back(DNSMessage::query(name, DNSMessage::typeA, static_cast<std::uint16_t>(i)));
            forwarded.push_back(DNSMessage::query("open" + std::to_string(i) + ".example", DNSMessage::typeA,
                                                  static_cast<std::uint16_t>(i)));
            slowForwarded.push_back(DNSMessage::query("far" + std::to_string(i) + ".slow.example", DNSMessage::typeA,
                                                      static_cast<std::uint16_t>(i)));
        }
        conf << "server=" << resolverAddress << "\n";
        conf << "server=/slow.example/" << slowAddress << "\n";
    }

    Blocklist list;
    list.load(listText, Date{});
    std::uint16_t ourPort = freePort(25353);
    DNSProxy proxy(ourPort, {resolverAddress}, [&](const std::string& name) { return list.contains(name); });
    proxy.setSplit({{"slow.example", {slowAddress}}});
    // The proxy's threads take the CPU of the thread that starts them.
    if (serverCPU >= 0) bench::pinTo(serverCPU, 0);
    proxy.start();
    if (serverCPU >= 0) bench::pinTo(elsewhere, 0);

    pid_t peer = -1;
    std::uint16_t theirPort = 0;
    std::string dnsmasq = found("dnsmasq");
    if (dnsmasq.empty()) {
        std::printf("dnsmasq is not installed (apt-get install dnsmasq-base): only our own figures follow\n");
    } else {
        theirPort = freePort(static_cast<std::uint16_t>(ourPort + 1));
        std::vector<std::string> args{dnsmasq, "--keep-in-foreground", "--conf-file=" + (dir / "dnsmasq.conf").string(),
                                      "--no-resolv", "--no-hosts", "--no-poll", "--bind-interfaces",
                                      "--listen-address=127.0.0.1", "--port=" + std::to_string(theirPort),
                                      "--pid-file=", "--user=root", "--cache-size=0", "--dns-forward-max=1000"};
        std::vector<char*> argv2;
        for (auto& a : args) argv2.push_back(a.data());
        argv2.push_back(nullptr);
        if (posix_spawn(&peer, argv2[0], nullptr, nullptr, argv2.data(), environ) != 0) peer = -1;
        if (peer > 0 && serverCPU >= 0) bench::pinTo(serverCPU, peer);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (peer < 0 || ::waitpid(peer, nullptr, WNOHANG) != 0) {
            std::printf("dnsmasq did not start: only our own figures follow\n");
            peer = -1;
        }
    }

    std::printf("%zu blocked names and %zu forwarded ones, type A; one client keeping %d queries in flight for "
                "%.1f s per round; %d repetitions; medians (min, max)\n",
                blockedNames, blockedNames, window, seconds, reps);
    std::map<std::string, std::vector<double>> figures;
    for (int rep = 0; rep < reps; ++rep) {
        for (const auto& [kind, queries] : {std::pair{"blocked", &blocked}, std::pair{"forwarded", &forwarded}}) {
            double ourBefore = processCPU(), resolverBefore = resolver.cpu();
            Load ours = keepBusy(ourPort, *queries, window, seconds);
            double ourCPU = processCPU() - ourBefore - ours.clientCPU - (resolver.cpu() - resolverBefore);
            double ourPer = ourCPU / static_cast<double>(std::max(1L, ours.answered)) * 1e6;
            std::string k = kind;
            figures[k + ": ours, queries/s"].push_back(ours.perSecond);
            figures[k + ": ours, CPU us per query"].push_back(ourPer);
            figures[k + ": ours, lost in flight"].push_back(static_cast<double>(ours.lost));
            if (peer < 0) continue;
            double theirBefore = quindle::bench::processCpuSeconds(peer);
            Load theirs = keepBusy(theirPort, *queries, window, seconds);
            double theirPer = (quindle::bench::processCpuSeconds(peer) - theirBefore) / static_cast<double>(std::max(1L, theirs.answered)) * 1e6;
            figures[k + ": dnsmasq, queries/s"].push_back(theirs.perSecond);
            figures[k + ": dnsmasq, CPU us per query"].push_back(theirPer);
            figures[k + ": dnsmasq, lost in flight"].push_back(static_cast<double>(theirs.lost));
            figures[k + ": ratio ours/dnsmasq, queries/s"].push_back(ours.perSecond / theirs.perSecond);
            if (theirPer > 0) figures[k + ": ratio ours/dnsmasq, CPU per query"].push_back(ourPer / theirPer);
        }
        for (const auto& [kind, queries] :
             {std::pair{"blocked", &blocked}, std::pair{"forwarded", &forwarded},
              std::pair{"forwarded, answered in 300 ms", &slowForwarded}}) {
            std::string k = std::string("burst of 500 ") + kind;
            Burst ours = burst(ourPort, *queries, 500);
            figures[k + ": ours, lost"].push_back(static_cast<double>(ours.lost));
            figures[k + ": ours, SERVFAIL"].push_back(static_cast<double>(ours.servfail));
            if (peer < 0) continue;
            Burst theirs = burst(theirPort, *queries, 500);
            figures[k + ": dnsmasq, lost"].push_back(static_cast<double>(theirs.lost));
            figures[k + ": dnsmasq, SERVFAIL"].push_back(static_cast<double>(theirs.servfail));
        }
    }
    std::printf("(CPU per query of dnsmasq is read from /proc in clock ticks: coarse for short rounds)\n");
    for (const auto& [what, values] : figures) print(what, values);

    if (peer >= 0) {
        ::kill(peer, SIGTERM);
        ::waitpid(peer, nullptr, 0);
    }
    // Forwards on their way to the slow resolver when the proxy stops.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to = at("127.0.0.1", ourPort);
    ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
    for (std::size_t i = 0; i < 10 && i < slowForwarded.size(); ++i)
        ::send(fd, slowForwarded[i].data(), slowForwarded[i].size(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto stopping = std::chrono::steady_clock::now();
    proxy.stop();
    const double stopMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - stopping).count();
    std::printf("  %-44s %12.2f\n", "stop with 10 forwards waiting upstream, ms", stopMs);
    ::close(fd);
    fs::remove_all(dir);
    return 0;
}
