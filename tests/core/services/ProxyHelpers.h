#pragma once
// Helpers shared by the DNS proxy's tests: a started proxy on a free port and a loopback client.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FakeResolver.h"
#include "Patience.h"
#include "base/Time.h"
#include "services/DNSProxy.h"

namespace quindle::test {

/// A started proxy on a free test port. Its connections may wait on the test as long as the
/// suite's patience: a test that does not look at those limits never meets them, however long a
/// busy machine keeps it between a connection's bytes.
inline std::unique_ptr<DNSProxy> startedProxy(std::vector<std::string> upstreams, DNSProxy::BlockTest isBlocked,
                                       std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>()) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto proxy = std::make_unique<DNSProxy>(freePort(), upstreams, isBlocked, clock);
        proxy->setStreamTimeLimits(patience, patience);
        try {
            proxy->start();
            return proxy;
        } catch (const DNSProxy::StartError&) {
        }
    }
    return nullptr;
}

/// A loopback client socket.
struct Client {
    int fd = boundSocket("127.0.0.1", 0);
    ~Client() { ::close(fd); }
    void send(std::uint16_t port, const Bytes& query) const { sendTo(fd, query, socketAddress("127.0.0.1", port)); }
    std::optional<Bytes> ask(std::uint16_t port, const Bytes& query, std::chrono::milliseconds wait = patience) const {
        send(port, query);
        return receive(fd, wait);
    }
};

}  // namespace quindle::test
