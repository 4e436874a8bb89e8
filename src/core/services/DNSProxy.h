#pragma once
// The daemon's filtering DNS forwarder on 127.0.0.1.
//
// Each UDP query is answered on a pool of answer threads, in this order: a query without a
// usable question gets no reply; a blocked name gets 0.0.0.0 / :: with a TTL of 5 s; a search
// host under forced Safe Search gets the A records of its forced host with a TTL of 300 s (an
// empty answer for AAAA); everything else goes to the upstream resolvers (the longest matching
// split domain's, else the default ones) and their reply is passed back unchanged, or SERVFAIL
// when none came within 2 s.
//
// Every forwarded query leaves with a fresh random identifier, and a reply is taken only from a
// resolver that was asked, from its port 53, for the same question; the client's identifier is
// put back before the reply goes out. So a local program cannot slip a forged answer in by
// guessing the client's identifier.
//
// The proxy knows nothing of rules: the daemon hands in `isBlocked`, `rewrite` and `log`, which
// are called on the answer threads and must be safe from any thread. The daemon may replace
// `upstreams`, `split`, `rewrite` and `log` at any time; readers see the old or the new value.
//
//   DNSProxy proxy(53, {"192.0.2.53"}, [&](const std::string& name) { return list.contains(name); });
//   proxy.setRewrite([](const std::string& name) { return SafeSearch::target(name); });
//   proxy.start();   // throws DNSProxy::StartError("bind 127.0.0.1:53: Address already in use")
//   ...
//   if (proxy.unreachable(45)) { /* stand aside */ }
//   proxy.stop();

#include <asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/Time.h"
#include "services/DNSMessage.h"

namespace quindle {

class DNSProxy : public DNSMessage {
public:
    using BlockTest = std::function<bool(const std::string& name)>;
    using Rewrite = std::function<std::optional<std::string>(const std::string& name)>;
    using Log = std::function<void(const std::string& text)>;
    /// Resolvers for the names under particular domains.
    using Split = std::map<std::string, std::vector<std::string>>;

    struct StartError : std::runtime_error {
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };

    static constexpr std::uint16_t resolverPort = 53;
    /// How long one forward waits for its resolvers.
    static constexpr std::chrono::milliseconds forwardWait{2000};
    static constexpr std::size_t receiveBufferSize = 4096;
    static constexpr std::uint32_t forcedTTL = 300;
    static constexpr std::uint16_t forcedQueryID = 0x7A7A;
    /// Answers run in parallel on this many threads, each possibly waiting on a forward.
    static constexpr std::size_t answerThreads = 16;
    /// Most datagrams taken in one receive; under load they are answered and sent together.
    static constexpr std::size_t receiveBatch = 64;

    /// A stopped proxy whose last upstream success is the moment of creation.
    DNSProxy(std::uint16_t port, std::vector<std::string> upstreams, BlockTest isBlocked,
             std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    /// Stops the proxy and waits for answers still running.
    ~DNSProxy();
    DNSProxy(const DNSProxy&) = delete;
    DNSProxy& operator=(const DNSProxy&) = delete;

    /// Binds 127.0.0.1:`port` and starts the receive thread; throws StartError.
    void start();
    /// Ends the receive loop and closes the socket; answers still running send nothing.
    void stop();

    /// The reply to one query, or nothing (no reply at all).
    std::optional<Bytes> answer(ByteView query);
    /// The resolvers for a name: those of the longest split domain that equals it or that it
    /// lies under, else `upstreams`.
    std::vector<std::string> servers(std::string_view name) const;
    /// Sends the query to every IPv4 resolver on port 53 and gives the first NOERROR or
    /// NXDOMAIN reply, else the first other reply within the wait, else nothing. The reply
    /// carries the query's own identifier.
    static std::optional<Bytes> forward(ByteView query, const std::vector<std::string>& resolvers);

    void noteSuccess();
    /// True when forwarding failed at least three times since the last success, and that
    /// success lies at least `seconds` back.
    bool unreachable(double seconds) const;

    std::uint16_t port() const { return port_; }
    const BlockTest& isBlocked() const { return isBlocked_; }
    std::vector<std::string> upstreams() const;
    void setUpstreams(std::vector<std::string> upstreams);
    Split split() const;
    void setSplit(Split split);
    Rewrite rewrite() const;
    void setRewrite(Rewrite rewrite);
    Log log() const;
    void setLog(Log log);

    /// The listening socket, -1 when closed.
    int fd() const { return fd_.load(); }
    bool running() const { return running_.load(); }
    Date lastSuccess() const;
    std::optional<Date> lastFailure() const;
    int failuresSinceSuccess() const;

private:
    struct Socket;
    struct Datagram;
    /// What can be told of a query without asking upstream.
    struct Decision {
        bool upstream = false;               ///< the answer needs the upstream resolvers
        std::optional<Bytes> reply;          ///< otherwise the reply, or none
        std::string name;                    ///< the asked name, when upstream
        std::optional<std::string> target;   ///< the forced host of an A query, when upstream
    };

    void serve(std::shared_ptr<Socket> socket);
    void answerBatch(const std::shared_ptr<Socket>& socket, std::vector<Datagram>& batch);
    Decision decide(ByteView query);
    std::optional<Bytes> askUpstream(ByteView query, const Decision& decision);
    std::optional<Bytes> forwardNoting(ByteView query, std::string_view name);
    void noteFailure();
    std::shared_ptr<const Rewrite> currentRewrite() const;
    std::shared_ptr<const Log> currentLog() const;

    const std::uint16_t port_;
    const BlockTest isBlocked_;
    const std::shared_ptr<const Clock> clock_;

    mutable std::mutex shared_;  ///< guards the four values the daemon may replace
    std::shared_ptr<const std::vector<std::string>> upstreams_;
    std::shared_ptr<const Split> split_;
    std::shared_ptr<const Rewrite> rewrite_;
    std::shared_ptr<const Log> log_;

    std::mutex lifecycle_;  ///< serialises start and stop
    std::atomic<int> fd_{-1};
    std::atomic<bool> running_{false};
    std::shared_ptr<Socket> socket_;
    std::thread receiver_;

    mutable std::mutex health_;  ///< guards the three health fields
    Date lastSuccess_;
    std::optional<Date> lastFailure_;
    int failuresSinceSuccess_ = 0;

    asio::thread_pool queue_{answerThreads};
};

}  // namespace quindle
