#pragma once
// The daemon's filtering DNS forwarder on 127.0.0.1.
//
// Each query is decided in this order: a query without a usable question gets no reply; a blocked
// name gets 0.0.0.0 / :: with a TTL of 5 s; a search host under forced Safe Search gets the A
// records of its forced host with a TTL of 300 s, and an empty NOERROR answer for every other
// type (AAAA, HTTPS, SVCB, ANY, CNAME...), whose data would lead past the forced host; everything
// else goes to the upstream resolvers (the longest matching split domain's, else the default
// ones) and their reply is passed back exactly as received, or SERVFAIL when none came within 2 s.
//
// Queries come as UDP datagrams and, on the same address and port, over TCP: each message behind
// its two-byte length, several per connection (see `DNSFraming`), answered in the same way. A
// client whose UDP answer came back truncated retries there; a forward for a TCP client whose
// UDP reply from upstream is truncated asks that resolver again over TCP.
//
// Every datagram and every byte of a connection is hostile and no client may hold what others
// need:
// - blocked names and Safe Search answers never wait behind a forward: they are sent from the
//   receiving thread (UDP) or the connection's turn (TCP). The forced hosts' addresses are kept
//   for their 300 s and fetched again in the background, so only the first question for a forced
//   host waits for them;
// - forwards wait on their upstreams together on one thread, without a thread each. At most
//   `forwardLimit` wait on the upstreams at once. Beyond them a query waits for a place while the
//   upstreams are answering (something was answered since the oldest forward waiting left, or it
//   left less than the silence limit ago), in a room that holds as many as the upstreams answered
//   in the last `forwardWait` (at least `parkFloor`, at most `parkCeiling`); so a burst from the
//   Mac's one system resolver is forwarded whole. A slow upstream is not a silent one: the
//   silence limit is `roundTripsToSilence` times the slowest round trip answered lately (in this
//   `forwardWait` or the one before), at least `silenceFloor`, at most `forwardWait`, and the
//   whole `forwardWait` while none was answered lately; so a silent upstream holds no more than
//   `forwardLimit` for longer than that. A query that waits `forwardWait` for a place, or is still
//   waiting when the upstreams fall silent, gets SERVFAIL. When nothing more fits, a client (address and port, or
//   connection) that holds fewer than the client holding the most goes ahead of the waiting
//   queries, or takes the oldest place of that client, whose query gets its SERVFAIL at once; any
//   other query that does not fit gets SERVFAIL at once. Queries turned away or pushed out never
//   count as upstream failures: only real silence does;
// - TCP connections are capped in total and per user id (`streamLimit`, `userStreamLimit`), the
//   last `reservedStreams` places kept for privileged users; one over a cap is closed at once,
//   unread. A connection with nothing being answered must bring its next whole message within
//   `streamReadLimit`, and take each answer within `streamWriteLimit`, or it is closed; at most
//   `streamQueryLimit` of its queries are answered or wait to be written at once (it is read on
//   as its answers are written).
//
// Upstream queries leave from sockets each kept for only `queriesPerPort` queries and then
// replaced, so they come from ever new source ports the system picks at random; each carries a
// fresh random identifier, and a reply is taken only from a resolver that was asked, from its port
// 53, for the same question; the client's identifier is put back before the reply goes out. So a
// program cannot slip a forged answer in by guessing a port, an identifier or the client's.
//
// The UDP listener is bound without SO_REUSEADDR, so no other program can bind the same address
// and port beside it and take queries meant for it; the TCP listener keeps SO_REUSEADDR (which for
// TCP only lets a restart bind over connections still closing) and never SO_REUSEPORT.
//
// The proxy knows nothing of rules: the daemon hands in `isBlocked`, `rewrite`, `log` and
// `privileged`, which are called on the proxy's threads (and `answer`'s caller) and must be safe
// from any thread. The daemon may replace `upstreams`, `split`, `rewrite`, `log` and `privileged`
// at any time; readers see the old or the new value.
//
//   DNSProxy proxy(53, {"192.0.2.53"}, [&](const std::string& name) { return list.contains(name); });
//   proxy.setRewrite([](const std::string& name) { return SafeSearch::target(name); });
//   proxy.start();   // throws DNSProxy::StartError("bind 127.0.0.1:53: Address already in use")
//   ...
//   if (proxy.unreachable(45)) { /* stand aside */ }
//   proxy.stop();

#include <asio/io_context.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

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
    /// Queries that may wait for a place among them before the upstreams have answered much...
    static constexpr std::size_t parkFloor = 1024;
    /// ...and most that may, however much they answer.
    static constexpr std::size_t parkCeiling = 4096;
    /// How many of the slowest round trip answered lately the oldest forward may go without any
    /// answer from upstream before the upstreams count as silent and queries no longer wait for a
    /// place...
    static constexpr int roundTripsToSilence = 4;
    /// ...but never less than this, whatever the round trips (a resolver on this Mac answers in
    /// microseconds, and its next answer may still take a network's round trip).
    static constexpr std::chrono::milliseconds silenceFloor{500};
    /// How often queries waiting for a place are looked at while nothing frees one.
    static constexpr std::chrono::milliseconds parkCheck{50};
    /// Upstream sockets open per resolver at once; forwards take them in turn.
    static constexpr std::size_t socketsPerResolver = 4;
    /// Queries sent through one upstream socket before it is replaced by one on a new port.
    static constexpr std::size_t queriesPerPort = 16;
    /// TCP connections open at once...
    static constexpr std::size_t streamLimit = 128;
    /// ...of which the last this many are kept for privileged users...
    static constexpr std::size_t reservedStreams = 32;
    /// ...and most open at once from one user id.
    static constexpr std::size_t userStreamLimit = 16;
    /// How long a connection with nothing being answered has to send its next whole message.
    static constexpr std::chrono::milliseconds streamReadLimit{5000};
    /// How long a connection has to take one answer.
    static constexpr std::chrono::milliseconds streamWriteLimit{5000};
    /// Queries of one connection being answered or waiting to be written at once...
    static constexpr std::size_t streamQueryLimit = 16;
    /// ...and bytes of its answers waiting to be written, beyond which it is not read on.
    static constexpr std::size_t streamOutLimit = 65536;
    /// Pause before accepting again when no descriptor is left.
    static constexpr std::chrono::milliseconds acceptPause{200};
    /// The user id of a TCP peer whose owner cannot be found: never privileged.
    static constexpr std::uint32_t unknownUser = 0xFFFFFFFFu;
    /// Most queries waiting at once for one forced Safe Search host's addresses.
    static constexpr std::size_t forcedWaitLimit = 64;

    /// A stopped proxy whose last upstream success is the moment of creation.
    DNSProxy(std::uint16_t port, std::vector<std::string> upstreams, BlockTest isBlocked,
             std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>());
    /// Stops the proxy and waits for answers still running.
    ~DNSProxy();
    DNSProxy(const DNSProxy&) = delete;
    DNSProxy& operator=(const DNSProxy&) = delete;

    /// Binds 127.0.0.1:`port` for UDP and TCP and starts the receive thread and the forwarding
    /// thread (which also serves the TCP connections); throws StartError.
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
    /// Which user ids may use the reserved TCP places; by default only root.
    void setPrivileged(std::function<bool(std::uint32_t uid)> privileged);
    /// Shorter connection time limits, for tests; set before `start`.
    void setStreamTimeLimits(std::chrono::milliseconds read, std::chrono::milliseconds write);

    /// How long forwards wait for their resolvers, and the least silence of theirs that counts,
    /// in this process: `forwardWait` and `silenceFloor`. Tests on a machine busy with other work
    /// set longer ones, so that no answer a resolver of theirs gives turns into a SERVFAIL for
    /// coming late. A proxy takes them when it is made; `forward` whenever it is called.
    struct Waits {
        std::chrono::milliseconds forward = forwardWait;
        std::chrono::milliseconds silenceFloor = DNSProxy::silenceFloor;
    };
    static Waits waits();
    static void setWaits(Waits waits);

    /// The listening socket, -1 when closed.
    int fd() const { return fd_.load(); }
    bool running() const { return running_.load(); }
    Date lastSuccess() const;
    std::optional<Date> lastFailure() const;
    int failuresSinceSuccess() const;
    /// Forwards of clients waiting now: on the upstreams or for a place.
    std::size_t forwardsWaiting() const;
    /// TCP connections open now.
    std::size_t openStreams() const { return openStreams_.load(); }

private:
    struct Socket;
    struct Forward;
    struct Upstream;
    struct Stream;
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
        std::shared_ptr<Stream> stream;  ///< set for a TCP client, whose answer goes there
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
    /// Takes a place for a client's query and starts its forward, or lets it wait for one;
    /// false when there is no room. A SERVFAIL for a query pushed out goes into `replies` when
    /// given, else straight to its client.
    bool admit(ByteView query, const sockaddr_in& from, const std::string& name,
               const std::shared_ptr<Socket>& socket, const std::shared_ptr<Stream>& stream, Replies* replies);
    /// Under `flights_`: whether the upstreams count as answering (see the header).
    bool answering(std::chrono::steady_clock::time_point now);
    /// Under `flights_`: how long the oldest forward may go unanswered before the upstreams count
    /// as silent.
    std::chrono::steady_clock::duration silenceLimit(std::chrono::steady_clock::time_point now);
    /// Under `flights_`: how many queries may wait for a place now.
    std::size_t parkLimit(std::chrono::steady_clock::time_point now);
    /// Under `flights_`: starts a new window of answers once `forwardWait` has passed.
    void roll(std::chrono::steady_clock::time_point now);
    /// Under `flights_`: counts an upstream's answer that took `roundTrip` from sending to its
    /// first reply.
    void noteAnswered(std::chrono::steady_clock::duration roundTrip);
    /// Under `flights_`: counts a forward as waiting on the upstreams.
    void fly(const std::shared_ptr<Forward>& forward, std::chrono::steady_clock::time_point now);
    /// Under `flights_`: takes a client's place away; false when it holds none.
    bool unhold(const std::shared_ptr<Forward>& forward);
    /// Under `flights_`: moves waiting queries onto free places (into `go`) and takes those that
    /// waited too long, or all when the upstreams are silent (into `expired`).
    void drain(std::chrono::steady_clock::time_point now, std::vector<std::shared_ptr<Forward>>& go,
               std::vector<std::shared_ptr<Forward>>& expired);
    /// Sends a forward's SERVFAIL without counting it (turned away, pushed out, waited too long).
    void turnAway(const std::shared_ptr<Forward>& forward);
    /// On the forwarding thread, while queries wait for a place: turns them away once the
    /// upstreams fall silent.
    void watchParked();
    /// Sends a forward's query to every IPv4 resolver through the sockets kept for it, under an
    /// identifier no other forward waits under there; false when none took it. On the
    /// forwarding thread.
    bool sendUpstream(const std::shared_ptr<Forward>& forward, const std::vector<std::string>& resolvers);
    /// Starts a forward on the forwarding thread.
    void launch(const std::shared_ptr<Forward>& forward);
    /// Sends an answer to where the forward's client waits; on the forwarding thread for a TCP
    /// client.
    static void deliver(const std::shared_ptr<Forward>& forward, const Bytes& reply);
    /// A forward is over, on the forwarding thread: hand its reply on.
    void finished(const std::shared_ptr<Forward>& forward, std::optional<Bytes> reply);
    /// Gives a client's place back; false when it was already taken from it.
    bool release(const std::shared_ptr<Forward>& forward);

    // The forced Safe Search hosts' addresses.
    /// The answer for an A query of a rewritten name when the forced host's addresses are known;
    /// otherwise the query waits for them (nothing), or SERVFAIL when too many wait already.
    std::optional<Bytes> forcedAnswer(ByteView query, const sockaddr_in& from, const std::string& target,
                                      const std::shared_ptr<Socket>& socket, const std::shared_ptr<Stream>& stream);
    /// The forced host's IPv4 addresses from an upstream reply.
    static std::vector<std::string> forcedAddresses(const std::optional<Bytes>& reply);
    /// Keeps fetched addresses (when there are any) and answers the queries that waited.
    void forcedFetched(const std::string& target, const std::vector<std::string>& ipv4);
    /// Whether addresses fetched at `at` still serve: within the forced TTL.
    bool fresh(const ForcedHost& host, Date now) const;
    void fetchForced(const std::string& target, const std::shared_ptr<Socket>& socket);

    // TCP connections, all on the forwarding thread.
    void accept();
    void admitStream(asio::ip::tcp::socket peer);
    /// One whole message from a connection.
    void streamQuery(const std::shared_ptr<Stream>& stream, ByteView query);
    void streamClosed(const std::shared_ptr<Stream>& stream);

    std::optional<Bytes> forwardNoting(ByteView query, std::string_view name);
    void noteFailure();
    std::shared_ptr<const Rewrite> currentRewrite() const;
    std::shared_ptr<const Log> currentLog() const;
    std::shared_ptr<const std::function<bool(std::uint32_t)>> currentPrivileged() const;

    const std::uint16_t port_;
    const BlockTest isBlocked_;
    const std::shared_ptr<const Clock> clock_;

    mutable std::mutex shared_;  ///< guards the four values the daemon may replace
    std::shared_ptr<const std::vector<std::string>> upstreams_;
    std::shared_ptr<const Split> split_;
    std::shared_ptr<const Rewrite> rewrite_;
    std::shared_ptr<const Log> log_;
    std::shared_ptr<const std::function<bool(std::uint32_t)>> privileged_;
    std::chrono::milliseconds streamReadLimit_ = streamReadLimit;
    std::chrono::milliseconds streamWriteLimit_ = streamWriteLimit;
    const Waits waits_ = waits();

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
    // The TCP side; the forwarding thread's own.
    std::optional<asio::ip::tcp::acceptor> acceptor_;
    std::optional<asio::steady_timer> acceptTimer_;
    std::map<Stream*, std::shared_ptr<Stream>> streams_;
    std::map<std::uint32_t, std::size_t> streamsByUser_;
    std::atomic<std::size_t> openStreams_{0};
    std::optional<asio::steady_timer> parkTimer_;
    bool watching_ = false;  ///< `parkTimer_` is armed

    mutable std::mutex flights_;  ///< guards the members below
    std::map<std::uint64_t, std::deque<std::shared_ptr<Forward>>> byClient_;  ///< each client's places, oldest first
    std::size_t waiting_ = 0;     ///< places held: flying and parked
    std::map<std::uint64_t, std::chrono::steady_clock::time_point> flying_;  ///< by launch order: when it left
    std::uint64_t launches_ = 0;
    std::uint64_t lastAnswered_ = 0;  ///< the launch order of the latest forward answered
    std::deque<std::shared_ptr<Forward>> parked_;  ///< waiting for a place, in turn
    std::chrono::steady_clock::time_point windowStart_{};
    std::size_t answeredNow_ = 0, answeredBefore_ = 0;  ///< answers in this window and the one before
    /// The slowest round trip answered in this window and in the one before; zero for none.
    std::chrono::steady_clock::duration slowestNow_{}, slowestBefore_{};

    std::mutex forcedLock_;  ///< guards `forced_`
    std::map<std::string, ForcedHost> forced_;
};

}  // namespace quindle
