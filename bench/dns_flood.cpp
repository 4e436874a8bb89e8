// The DNS proxy under a flood of forwarded queries to an upstream that never answers: how long
// blocked names wait for their answer (against the same proxy unloaded, in the same run), whether
// every forwarded query gets its SERVFAIL, and what the health record makes of it. Run by hand,
// as root (the dead upstream sits on a loopback address at port 53, where the proxy asks).
//
//   build/bench/bench_dns_flood [forwarded queries per second, default 100] [seconds, default 5]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "services/DNSProxy.h"

using namespace quindle;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Returns an IPv4 UDP socket the caller must close, or -1 when it can't be created or bound. Port
// 0 lets the kernel pick a free port, which portOf can read back.
int boundSocket(const std::string& address, std::uint16_t port) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

std::uint16_t portOf(int fd) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    return ntohs(a.sin_port);
}

void sendTo(int fd, const Bytes& bytes, std::uint16_t port) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// Gives nullopt on a timeout and on an error alike, so callers can't tell them apart. The buffer
// is larger than any UDP datagram, so a reply is never cut short.
std::optional<Bytes> receive(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    Bytes buffer(65536);
    ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (n < 0) return std::nullopt;
    buffer.resize(static_cast<std::size_t>(n));
    return buffer;
}

struct Latencies {
    std::vector<double> ms;
    int unanswered = 0;
    // Sorts the samples in place, so it can't be const. The index is q times the count, rounded
    // down and clamped to the last sample: with 10 samples, 0.5 gives index 5 and 0.99 gives index
    // 9.
    double at(double q) {
        if (ms.empty()) return 0;
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * static_cast<double>(ms.size())))];
    }
};

/// Asks a blocked name every `every` until `until`, one at a time, and notes each wait.
Latencies blockedWhile(std::uint16_t port, std::chrono::milliseconds every, Steady::time_point until) {
    Latencies out;
    int fd = boundSocket("127.0.0.1", 0);
    std::uint16_t id = 0;
    // The deadline is checked only before a new query, so the last one may still wait for its
    // reply after `until`.
    while (Steady::now() < until) {
        Bytes q = DNSMessage::query("blocked.example", DNSMessage::typeA, ++id);
        auto sent = Steady::now();
        sendTo(fd, q, port);
        bool answered = false;
        while (auto reply = receive(fd, 2000ms)) {
            // A late reply to an earlier query that was given up on must not be timed as the
            // answer to this one. Skipping it starts a fresh 2 s wait.
            if (DNSMessage::identifier(*reply) != id) continue;
            out.ms.push_back(std::chrono::duration<double, std::milli>(Steady::now() - sent).count());
            answered = true;
            break;
        }
        // Unanswered queries add no sample, so the percentiles cover answered ones only and this
        // count has to be read beside them.
        if (!answered) ++out.unanswered;
        std::this_thread::sleep_for(every);
    }
    ::close(fd);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    const int rate = argc > 1 ? std::atoi(argv[1]) : 100;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 5;
    // An upstream that takes every query and never answers.
    std::string dead;
    int deadFd = -1;
    for (int i = 2; i < 250 && deadFd < 0; ++i) {
        dead = "127.78.0." + std::to_string(i);
        deadFd = boundSocket(dead, 53);
    }
    if (deadFd < 0) {
        std::printf("needs root: the dead upstream binds port 53 on a loopback address\n");
        return 0;
    }
    // Borrows a free port number from the kernel; the socket is closed again so that the proxy can
    // bind that port itself.
    int probe = boundSocket("127.0.0.1", 0);
    std::uint16_t port = portOf(probe);
    ::close(probe);
    DNSProxy proxy(port, {dead}, [](const std::string& name) { return name == "blocked.example"; });
    proxy.start();

    // The peer: the same proxy, unloaded.
    Latencies quiet = blockedWhile(port, 10ms, Steady::now() + 2s);

    // The flood: forwarded names at `rate` a second for `seconds`, from one client, with the
    // blocked name asked every 10 ms meanwhile and for 3 s after.
    const int total = rate * seconds;
    int flooder = boundSocket("127.0.0.1", 0);
    std::atomic<bool> flooding{true};
    // Send times of queries still waiting, by query id. The sending loop adds and the receiver
    // removes, both under sentLock. The counters and servfailMs belong to the receiver alone until
    // it is joined.
    std::map<std::uint16_t, Steady::time_point> sentAt;
    std::mutex sentLock;
    std::vector<double> servfailMs;
    int servfails = 0, others = 0;
    std::thread receiver([&] {
        while (true) {
            auto reply = receive(flooder, 200ms);
            if (!reply) {
                // A quiet 200 ms ends the thread only once the flood is declared over, so replies
                // already queued are still counted.
                if (!flooding) break;
                continue;
            }
            std::lock_guard hold(sentLock);
            auto it = sentAt.find(DNSMessage::identifier(*reply));
            if (it == sentAt.end()) continue;
            // The low four bits of the fourth header byte are the DNS response code, and 2 is
            // SERVFAIL.
            if (((*reply)[3] & 0x0F) == 2) {
                ++servfails;
                servfailMs.push_back(std::chrono::duration<double, std::milli>(Steady::now() - it->second).count());
            } else {
                ++others;
            }
            sentAt.erase(it);
        }
    });
    const auto floodStart = Steady::now();
    const auto floodEnd = floodStart + std::chrono::seconds(seconds);
    Latencies during;
    std::thread measurer([&] { during = blockedWhile(port, 10ms, floodEnd); });
    for (int i = 0; i < total; ++i) {
        // Each send is due at a fixed offset from the start, so one late wake-up doesn't slow the
        // whole flood: at 100 a second, query 250 is due at 2.5 s.
        std::this_thread::sleep_until(floodStart + std::chrono::microseconds(1'000'000LL * i / rate));
        Bytes q = DNSMessage::query("silent-" + std::to_string(i) + ".example", DNSMessage::typeA,
                                    static_cast<std::uint16_t>(i + 1));
        {
            // Recorded before the send, since a reply could otherwise arrive before its entry
            // exists and be ignored.
            std::lock_guard hold(sentLock);
            sentAt[static_cast<std::uint16_t>(i + 1)] = Steady::now();
        }
        sendTo(flooder, q, port);
    }
    measurer.join();
    Latencies after = blockedWhile(port, 10ms, Steady::now() + 3s);
    // The last forwards get their full wait to end in SERVFAIL before the receiver is told to
    // finish.
    std::this_thread::sleep_for(DNSProxy::forwardWait);
    flooding = false;
    receiver.join();
    // Read before the proxy is stopped, so the figure reflects the flood and not the shutdown.
    int failures = proxy.failuresSinceSuccess();
    proxy.stop();
    ::close(flooder);
    ::close(deadFd);

    auto line = [](const char* label, Latencies& l) {
        std::printf("  %-22s p50 %7.3f ms  p99 %7.3f ms  max %8.3f ms  unanswered %d of %zu\n", label, l.at(0.5),
                    l.at(0.99), l.ms.empty() ? 0.0 : *std::max_element(l.ms.begin(), l.ms.end()), l.unanswered,
                    l.ms.size() + static_cast<std::size_t>(l.unanswered));
    };
    std::printf("dead upstream, %d forwarded queries (%d/s for %d s) from one client, blocked name every 10 ms\n",
                total, rate, seconds);
    std::printf("blocked-name answers:\n");
    line("unloaded (peer)", quiet);
    line("during the flood", during);
    line("3 s after the flood", after);
    std::printf("  ratio p50 flood/unloaded %.2f, p99 %.2f\n", quiet.at(0.5) > 0 ? during.at(0.5) / quiet.at(0.5) : 0.0,
                quiet.at(0.99) > 0 ? during.at(0.99) / quiet.at(0.99) : 0.0);
    std::sort(servfailMs.begin(), servfailMs.end());
    // Splits the SERVFAILs by delay: under 500 ms counts as refused at once, anything slower as
    // having waited for the upstream.
    int atOnce = static_cast<int>(std::count_if(servfailMs.begin(), servfailMs.end(), [](double ms) { return ms < 500; }));
    std::printf("forwarded queries: %d SERVFAIL of %d sent (%d at once for want of room, %d after the %lld ms wait), "
                "%d other replies, %d unanswered\n",
                servfails, total, atOnce, servfails - atOnce,
                static_cast<long long>(DNSProxy::forwardWait.count()), others, total - servfails - others);
    std::printf("health: %d failures since the last success (limit of forwards waiting at once: %zu)\n", failures,
                DNSProxy::forwardLimit);
    return 0;
}
