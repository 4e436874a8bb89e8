#pragma once
// The daemon's filtering DNS forwarder on 127.0.0.1.
//
// Each UDP query is decided on the receiving thread, in this order: a query without a usable
// question gets no reply; a blocked name gets 0.0.0.0 / :: with a TTL of 5 s; a search host under
// forced Safe Search gets the A records of its forced host with a TTL of 300 s (an empty answer
// for AAAA and for HTTPS records, whose address hints would lead past it); everything else goes
// to the upstream resolvers (the longest matching split domain's, else the default ones) and
// their reply is passed back exactly as received, or SERVFAIL when none came within 2 s.
//
// Every datagram is hostile and no client may hold what others need:
// - blocked names and Safe Search answers never wait behind a forward: they are sent from the
//   receiving thread. The forced hosts' addresses are kept for their 300 s and fetched again in
//   the background, so only the first question for a forced host waits for them;
// - forwards wait on their upstreams together on one thread, without a thread each, through a
//   few sockets kept open and connected to each resolver (replies are matched to their forward by
//   identifier and question). At most
//   `forwardLimit` wait at once. When they are all taken, a client (address and port) that holds
//   fewer than the client holding the most takes the oldest place of that client, whose query
//   gets its SERVFAIL at once; any other query that does not fit gets SERVFAIL at once. Queries
//   turned away or pushed out never count as upstream failures: only real silence does.
//
// Every forwarded query leaves with a fresh random identifier, and a reply is taken only from a
// resolver that was asked, from its port 53, for the same question; the client's identifier is
// put back before the reply goes out. So a local program cannot slip a forged answer in by
// guessing the client's identifier.
//
// The proxy knows nothing of rules: the daemon hands in `isBlocked`, `rewrite` and `log`, which
// are called on the receiving thread (and `answer`'s caller) and must be safe from any thread.
// The daemon may replace `upstreams`, `split`, `rewrite` and `log` at any time; readers see the
// old or the new value.
//
//   DNSProxy proxy(53, {"192.0.2.53"}, [&](const std::string& name) { return list.contains(name); });
//   proxy.setRewrite([](const std::string& name) { return SafeSearch::target(name); });
//   proxy.start();   // throws DNSProxy::StartError("bind 127.0.0.1:53: Address already in use")
//   ...
//   if (proxy.unreachable(45)) { /* stand aside */ }
//   proxy.stop();

#include <asio/io_context.hpp>
#include <asio/executor_work_guard.hpp>

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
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
    /// Bytes of a query that are read; a longer datagram is cut.
    static constexpr std::size_t receiveBufferSize = 4096;
    /// Bytes of an upstream reply that are read: the largest UDP payload, so a reply is passed
    /// on whole.
    static constexpr std::size_t replyBufferSize = 65536;
    static constexpr std::uint32_t forcedTTL = 300;
    static constexpr std::uint16_t forcedQueryID = 0x7A7A;
    /// Bytes the kernel may queue for the listening socket before it drops queries.
    static constexpr std::size_t socketReceiveBuffer = 4 * 1024 * 1024;
    /// Most datagrams taken in one receive; under load they are answered and sent together.
    static constexpr std::size_t receiveBatch = 64;
    /// Most forwards waiting on the upstreams at once.
    static constexpr std::size_t forwardLimit = 256;
    /// Upstream sockets kept open per resolver; forwards take them in turn.
    static constexpr std::size_t socketsPerResolver = 4;
    /// Most queries waiting at once for one forced Safe Search host's addresses.
    static constexpr std::size_t forcedWaitLimit = 64;

    /// A stopped proxy whose last upstream success is the moment of creation.
    DNSProxy(std::uint16_t port, std::vector<std::string> upstreams, BlockTest isBlocked,
             std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    /// Stops the proxy and waits for answers still running.
    ~DNSProxy();
    DNSProxy(const DNSProxy&) = delete;
    DNSProxy& operator=(const DNSProxy&) = delete;

    /// Binds 127.0.0.1:`port` and starts the receive thread and the forwarding thread; throws
    /// StartError.
    void start();
    /// Ends the receive loop and closes the socket; forwards still waiting send nothing.
    void stop();

    /// The reply to one query, or nothing (no reply at all), worked out on the calling thread
    /// (a forward blocks it for up to `forwardWait`). The running proxy answers the same.
    std::optional<Bytes> answer(ByteView query);
    /// The resolvers for a name: those of the longest split domain that equals it or that it
    /// lies under, else `upstreams`.
    std::vector<std::string> servers(std::string_view name) const;
    /// Sends the query to every IPv4 resolver on port 53 and gives the first NOERROR or
    /// NXDOMAIN reply, else the first other reply within the wait, else nothing. The reply is
    /// the resolver's bytes as received, but for the query's own identifier.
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
    /// Forwards of clients waiting on the upstreams now.
    std::size_t forwardsWaiting() const;

private:
    struct Socket;
    struct Forward;
    struct Upstream;
    /// The sockets kept for one resolver.
    struct Kept {
        std::vector<std::shared_ptr<Upstream>> sockets;
        std::size_t next = 0;
    };
    /// A query that waits to be answered, and where its answer goes.
    struct Waiter {
        Bytes query;
        sockaddr_in from;
        std::shared_ptr<Socket> socket;
    };
    /// What is known of one forced Safe Search host.
    struct ForcedHost {
        std::vector<std::string> ipv4;  ///< its IPv4 addresses as last fetched
        std::optional<Date> fetchedAt;  ///< when; none before the first fetch that found some
        bool fetching = false;
        std::vector<Waiter> waiting;    ///< A queries waiting for its addresses
    };
    /// What can be told of a query without asking upstream.
    struct Decision {
        bool replied = false;                ///< the reply is known now: `reply`
        Bytes reply;
        bool upstream = false;               ///< the query goes to the upstream resolvers
        std::string name;                    ///< the asked name
        std::optional<std::string> target;   ///< the forced host of an A query
    };
    struct Replies;

    void serve(std::shared_ptr<Socket> socket);
    /// Decides into `d`, whose storage is reused: neither a reply, nor upstream, nor a target
    /// means no reply at all.
    void decide(ByteView query, Decision& d);

    // Forwards of the running proxy, which wait on the forwarding thread.
    /// Takes a place for a client's query and starts its forward; false when there is no room.
    bool admit(ByteView query, const sockaddr_in& from, const std::string& name,
               const std::shared_ptr<Socket>& socket, Replies& replies);
    /// Sends a forward's query to every IPv4 resolver through the sockets kept for it, under an
    /// identifier no other forward waits under there; false when none took it. On the
    /// forwarding thread.
    bool sendUpstream(const std::shared_ptr<Forward>& forward, const std::vector<std::string>& resolvers);
    /// Starts a forward on the forwarding thread.
    void launch(const std::shared_ptr<Forward>& forward, std::vector<std::string> resolvers);
    /// A forward is over, on the forwarding thread: hand its reply on.
    void finished(const std::shared_ptr<Forward>& forward, std::optional<Bytes> reply);
    /// Gives a client's place back; false when it was already taken from it.
    bool release(const std::shared_ptr<Forward>& forward);

    // The forced Safe Search hosts' addresses.
    /// The answer for an A query of a rewritten name when the forced host's addresses are known;
    /// otherwise the query waits for them (nothing), or SERVFAIL when too many wait already.
    std::optional<Bytes> forcedAnswer(ByteView query, const sockaddr_in& from, const std::string& target,
                                      const std::shared_ptr<Socket>& socket);
    /// The forced host's IPv4 addresses from an upstream reply.
    static std::vector<std::string> forcedAddresses(const std::optional<Bytes>& reply);
    /// Keeps fetched addresses (when there are any) and answers the queries that waited.
    void forcedFetched(const std::string& target, const std::vector<std::string>& ipv4);
    /// Whether addresses fetched at `at` still serve: within the forced TTL.
    bool fresh(const ForcedHost& host, Date now) const;
    void fetchForced(const std::string& target, const std::shared_ptr<Socket>& socket);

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

    // Declared before what holds forwards, which must go while the context still stands.
    asio::io_context forwarding_{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> keepForwarding_;
    std::thread forwarder_;
    std::vector<std::uint8_t> replyBuffer_;  ///< used on the forwarding thread only
    std::map<std::uint32_t, Kept> kept_;  ///< by resolver address; the forwarding thread's own

    mutable std::mutex flights_;  ///< guards the two members below
    std::map<std::uint64_t, std::deque<std::shared_ptr<Forward>>> byClient_;
    std::size_t waiting_ = 0;

    std::mutex forcedLock_;  ///< guards `forced_`
    std::map<std::string, ForcedHost> forced_;
};

}  // namespace quindle
