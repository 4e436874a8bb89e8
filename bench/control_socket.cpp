// Round trips over the control socket: requests per second and the median and 99th-percentile
// latency of one request (connect, write, read, close) with 1, 8 and 16 clients at once (16 is
// the most one account may hold open), against a handler that answers at once.
//
// The peer measured in the same run is the plainest server that speaks the same wire: one thread
// that accepts, reads the peer's credentials, reads one line and writes a fixed reply, one
// connection after another. The ratio printed at the end is ours over the peer's.

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "services/Socket.h"

using namespace quindle;
using Clock = std::chrono::steady_clock;

namespace {

std::string socketPath(const char* name) {
    return (std::filesystem::temp_directory_path() / (std::string("quindle-bench-") + std::to_string(::getpid()) + "-" + name + ".sock")).string();
}

/// The control socket's server on a thread of its own.
class OurServer {
public:
    OurServer() : path_(socketPath("ours")), server_(path_) {
        thread_ = std::thread([this] {
            server_.serve([](const std::vector<std::string>&, uint32_t, int32_t) { return Reply{true, "ok"}; });
        });
    }
    ~OurServer() {
        server_.stop();
        thread_.join();
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    UnixSocketServer server_;
    std::thread thread_;
};

/// The peer: one blocking loop, one connection at a time.
class PlainServer {
public:
    PlainServer() : path_(socketPath("plain")) {
        ::unlink(path_.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SocketProtocol::bindTo(fd_, path_);
        ::listen(fd_, UnixSocketServer::backlog);
        thread_ = std::thread([this] {
            const std::string reply = SocketProtocol::encodeReply(Reply{true, "ok"}) + "\n";
            while (!stopping_) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                ucred cred{};
                socklen_t length = sizeof cred;
                ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &length);
                SocketProtocol::decodeRequest(SocketProtocol::readLine(c));
                SocketProtocol::writeAll(c, reply);
                ::close(c);
            }
        });
    }
    ~PlainServer() {
        stopping_ = true;
        try {
            UnixSocketClient::send({}, path_);  // wakes the accept
        } catch (...) {
        }
        thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    int fd_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

struct Figures {
    double perSecond = 0;
    double p50 = 0;  // microseconds
    double p99 = 0;
};
std::map<std::string, Figures> results;

constexpr int requestsPerRound = 4000;

template <class Server>
void roundTrips(benchmark::State& state, const char* label) {
    static Server server;  // one per kind, kept for every client count
    const int clients = static_cast<int>(state.range(0));
    const int each = requestsPerRound / clients;
    std::vector<double> latencies;
    latencies.reserve(static_cast<size_t>(requestsPerRound) * 8);
    std::mutex lock;
    double seconds = 0;
    long failures = 0;
    for (auto _ : state) {
        auto begun = Clock::now();
        std::vector<std::thread> threads;
        for (int t = 0; t < clients; ++t) {
            threads.emplace_back([&] {
                std::vector<double> mine;
                mine.reserve(static_cast<size_t>(each));
                long failed = 0;
                for (int i = 0; i < each; ++i) {
                    auto start = Clock::now();
                    try {
                        benchmark::DoNotOptimize(UnixSocketClient::send({"status"}, server.path()));
                    } catch (const std::exception&) {
                        ++failed;
                    }
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
                }
                std::lock_guard guard(lock);
                latencies.insert(latencies.end(), mine.begin(), mine.end());
                failures += failed;
            });
        }
        for (auto& t : threads) t.join();
        seconds += std::chrono::duration<double>(Clock::now() - begun).count();
    }
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) { return latencies[static_cast<size_t>(q * static_cast<double>(latencies.size() - 1))]; };
    Figures f{static_cast<double>(latencies.size()) / seconds, at(0.50), at(0.99)};
    results[std::string(label) + "/" + std::to_string(clients)] = f;
    state.counters["requests_per_s"] = f.perSecond;
    state.counters["p50_us"] = f.p50;
    state.counters["p99_us"] = f.p99;
    state.counters["failures"] = static_cast<double>(failures);
    state.SetItemsProcessed(static_cast<int64_t>(latencies.size()));
}

void BM_ControlSocket(benchmark::State& state) { roundTrips<OurServer>(state, "ours"); }
void BM_PlainSerialPeer(benchmark::State& state) { roundTrips<PlainServer>(state, "peer"); }

BENCHMARK(BM_ControlSocket)->Arg(1)->Arg(8)->Arg(16)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSerialPeer)->Arg(1)->Arg(8)->Arg(16)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%-8s %14s %10s %10s   %s\n", "clients", "requests/s", "p50 us", "p99 us", "ours / plain serial peer");
    for (int clients : {1, 8, 16}) {
        auto ours = results.find("ours/" + std::to_string(clients));
        auto peer = results.find("peer/" + std::to_string(clients));
        if (ours == results.end()) continue;
        const Figures& o = ours->second;
        std::printf("%-8d %14.0f %10.1f %10.1f", clients, o.perSecond, o.p50, o.p99);
        if (peer != results.end()) {
            const Figures& p = peer->second;
            std::printf("   rate x%.2f, p50 x%.2f, p99 x%.2f", o.perSecond / p.perSecond, o.p50 / p.p50, o.p99 / p.p99);
        }
        std::printf("\n");
    }
    return 0;
}
