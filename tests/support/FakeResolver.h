#pragma once
// Test helpers for the DNS proxy: an upstream resolver on a loopback address at port 53 that
// answers through a handler, and a loopback client.
//
// Each resolver takes a random address in 127.77.0.0/16 so that tests running side by side
// never share one. Binding port 53 needs root; `FakeResolver::make` gives nothing when it
// cannot bind, and the tests skip.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "services/DNSMessage.h"
#include "services/DNSProxy.h"

namespace quindle::test {

/// A UDP socket bound to address:port, or -1.
inline int boundSocket(const std::string& address, std::uint16_t port, bool reuse = false) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int on = 1;
    if (reuse) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // A stand-in starved of the CPU on a busy machine must not drop what a burst sent it: the
    // tests count every answer. Above the system's ceiling only root gets the size asked.
    int big = 8 * 1024 * 1024;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// A loopback port free for UDP and TCP a moment ago.
inline std::uint16_t freePort() {
    // The proxy takes the port for datagrams and for TCP: both must be free.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int fd = boundSocket("127.0.0.1", 0);
        sockaddr_in a{};
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        int stream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(stream, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        bool free = ::bind(stream, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(stream);
        ::close(fd);
        if (free) return ntohs(a.sin_port);
    }
    return 0;
}

inline std::string randomLoopback() {
    static std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<int> octet(1, 254);
    return "127.77." + std::to_string(octet(engine)) + "." + std::to_string(octet(engine));
}

inline sockaddr_in socketAddress(const std::string& address, std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    return a;
}

inline void sendTo(int fd, const Bytes& bytes, const sockaddr_in& to) {
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

/// Waits up to `wait` for one datagram on fd.
inline std::optional<Bytes> receive(int fd, std::chrono::milliseconds wait, sockaddr_in* from = nullptr) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(65536);
    sockaddr_in source{};
    socklen_t length = sizeof source;
    ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&source), &length);
    if (n < 0) return std::nullopt;
    if (from) *from = source;
    return Bytes(buffer.begin(), buffer.begin() + n);
}

/// A reply to `query` with the given rcode and A records (name by pointer).
inline Bytes replyTo(const Bytes& query, std::uint8_t rcode, const std::vector<std::string>& ipv4 = {},
                     std::uint32_t ttl = 60) {
    Bytes r = DNSMessage::response(query, ipv4, ttl);
    r[3] = static_cast<std::uint8_t>(0x80 | rcode);
    return r;
}

class FakeResolver {
public:
    /// One query as it arrived, and where from.
    struct Seen {
        Bytes query;
        sockaddr_in from;
    };
    /// Given the query and its sender, sends whatever it likes through `reply`.
    using Handler = std::function<void(const Bytes& query, const sockaddr_in& from, FakeResolver& self)>;

    static std::unique_ptr<FakeResolver> make(Handler handler) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            std::string address = randomLoopback();
            int fd = boundSocket(address, 53);
            if (fd >= 0) return std::unique_ptr<FakeResolver>(new FakeResolver(fd, address, std::move(handler)));
        }
        return nullptr;
    }

    /// Answers every query with the given rcode and addresses.
    static Handler answering(std::uint8_t rcode, std::vector<std::string> ipv4 = {}) {
        return [rcode, ipv4](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
            self.reply(replyTo(q, rcode, ipv4), from);
        };
    }

    ~FakeResolver() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }

    const std::string& address() const { return address_; }
    void reply(const Bytes& bytes, const sockaddr_in& to) { sendTo(fd_, bytes, to); }
    std::vector<Seen> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    FakeResolver(int fd, std::string address, Handler handler)
        : fd_(fd), address_(std::move(address)), handler_(std::move(handler)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                sockaddr_in from{};
                std::optional<Bytes> q = receive(fd_, std::chrono::milliseconds(50), &from);
                if (!q) continue;
                {
                    std::lock_guard lock(mutex_);
                    seen_.push_back({*q, from});
                }
                handler_(*q, from, *this);
            }
        });
    }

    int fd_;
    std::string address_;
    Handler handler_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<Seen> seen_;
    std::thread thread_;
};

/// While it stands, the proxies made and the forwards sent in this process wait far longer for
/// their resolvers than the product's own 2 s, and take far longer silence of theirs for silence:
/// long beyond what a machine busy with other work takes to pass a fake resolver's answer on, so
/// that no answer that comes turns into a SERVFAIL. A test that waits a forward's whole wait out
/// takes that long; one that waits for silence, the floor's.
struct RoomyProxyWaits {
    static constexpr DNSProxy::Waits roomy{std::chrono::seconds(15), std::chrono::seconds(5)};
    const DNSProxy::Waits before = DNSProxy::waits();
    RoomyProxyWaits() { DNSProxy::setWaits(roomy); }
    ~RoomyProxyWaits() { DNSProxy::setWaits(before); }
    RoomyProxyWaits(const RoomyProxyWaits&) = delete;
    RoomyProxyWaits& operator=(const RoomyProxyWaits&) = delete;
};

}  // namespace quindle::test
