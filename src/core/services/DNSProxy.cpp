#include "services/DNSProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>
#include <algorithm>
#include <cerrno>
#include <unordered_map>
#include <random>
#include <system_error>

#include "LoopbackPeer.h"
#include "base/Text.h"
#include "services/DNSFraming.h"

namespace quindle {

namespace {

std::string errorText(int error) { return std::system_category().message(error); }

/// A fresh unpredictable query identifier. Secure random bytes are drawn a few thousand at a
/// time into a buffer of the thread's own, each used once: one draw per query cost more than the
/// rest of the forward's own work.
std::uint16_t randomIdentifier() {
    struct Pool {
        std::uint8_t bytes[4096];
        std::size_t used = sizeof bytes;
        ~Pool() { OPENSSL_cleanse(bytes, sizeof bytes); }
    };
    thread_local Pool pool;
    if (pool.used + 2 > sizeof pool.bytes) {
        if (RAND_bytes(pool.bytes, sizeof pool.bytes) != 1) {
            std::random_device device;
            return static_cast<std::uint16_t>(device());
        }
        pool.used = 0;
    }
    std::uint16_t id = static_cast<std::uint16_t>((pool.bytes[pool.used] << 8) | pool.bytes[pool.used + 1]);
    // Spent bytes are wiped, so nothing left in memory tells an identifier already sent.
    pool.bytes[pool.used] = pool.bytes[pool.used + 1] = 0;
    pool.used += 2;
    return id;
}

/// The TC bit in the third byte of a message: the answer did not fit the datagram.
constexpr std::uint8_t truncatedFlag = 0x02;

std::uint8_t asciiFold(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

/// True when the reply holds the question the query asked (the name compared without regard
/// to ASCII case, type and class exactly). `end` is where the query's question ends.
bool sameQuestion(ByteView reply, ByteView query, std::size_t end) {
    if (reply.size() < end) return false;
    for (std::size_t i = DNSMessage::headerSize; i + 4 < end; ++i) {
        if (asciiFold(reply[i]) != asciiFold(query[i])) return false;
    }
    for (std::size_t i = end - 4; i < end; ++i) {
        if (reply[i] != query[i]) return false;
    }
    return true;
}

/// Closes a descriptor when dropped.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

/// One query on its way to the upstream resolvers, and what its replies are matched against.
/// Shared by the blocking `forward` and the running proxy's forwards.
struct Outgoing {
    Bytes sent;                  ///< the query under our own identifier
    std::uint16_t clientID = 0;  ///< the identifier put back into the reply
    std::uint16_t ourID = 0;
    std::size_t end = 0;         ///< where the question ends
    std::vector<in_addr> asked;

    /// Nothing when the query cannot be forwarded.
    static std::optional<Outgoing> of(ByteView query) {
        std::optional<std::size_t> end = DNSMessage::questionEnd(query);
        if (!end || query.size() < DNSMessage::headerSize) return std::nullopt;
        Outgoing out;
        out.sent.assign(query.begin(), query.end());
        out.clientID = DNSMessage::identifier(query);
        out.ourID = randomIdentifier();
        DNSMessage::setIdentifier(out.sent, out.ourID);
        out.end = *end;
        return out;
    }

    /// Sends the query from `fd` to every IPv4 resolver on port 53; false when none took it.
    bool send(int fd, const std::vector<std::string>& resolvers) {
        for (const std::string& resolver : resolvers) {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(DNSProxy::resolverPort);
            if (::inet_pton(AF_INET, resolver.c_str(), &to.sin_addr) != 1) continue;  // IPv6 is not used
            ssize_t n = ::sendto(fd, sent.data(), sent.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                                 sizeof to);
            if (n == static_cast<ssize_t>(sent.size())) asked.push_back(to.sin_addr);
        }
        return !asked.empty();
    }

    enum class Take { ignore, answer, hold };

    /// What one datagram is: not ours (forged, stray or cut short), the answer, or an error
    /// reply to hold. For the last two, `restored` is the datagram under the client's identifier.
    Take take(ByteView reply, const sockaddr_in& from, Bytes& restored) const {
        if (reply.size() < DNSMessage::headerSize + 1 || DNSMessage::identifier(reply) != ourID || !wasAsked(from) ||
            !sameQuestion(reply, sent, end)) {
            return Take::ignore;
        }
        restored.assign(reply.begin(), reply.end());
        DNSMessage::setIdentifier(restored, clientID);
        return DNSMessage::isAnswer(restored) ? Take::answer : Take::hold;
    }

    bool wasAsked(const sockaddr_in& from) const {
        if (from.sin_family != AF_INET || ntohs(from.sin_port) != DNSProxy::resolverPort) return false;
        for (const in_addr& a : asked) {
            if (a.s_addr == from.sin_addr.s_addr) return true;
        }
        return false;
    }
};

/// One client: its address and port.
std::uint64_t clientKey(const sockaddr_in& from) {
    return (static_cast<std::uint64_t>(from.sin_addr.s_addr) << 16) | from.sin_port;
}

}  // namespace

/// The replies of one batch, sent together. Their storage is kept from batch to batch, so making
/// and sending a blocked name's answer allocates nothing once the first batches have run.
struct DNSProxy::Replies {
    std::vector<Bytes> bytes;
    std::vector<sockaddr_in> to;
    std::size_t count = 0;
    std::vector<mmsghdr> messages;
    std::vector<iovec> parts;

    /// The storage of the next reply, which goes to `where`.
    Bytes& add(const sockaddr_in& where) {
        if (count == bytes.size()) {
            bytes.emplace_back();
            to.emplace_back();
        }
        to[count] = where;
        return bytes[count++];
    }

    /// Sends every reply, in as few system calls as the socket takes them in, and starts over.
    void send(int fd) {
        messages.resize(std::max(messages.size(), count));
        parts.resize(std::max(parts.size(), count));
        for (std::size_t i = 0; i < count; ++i) {
            parts[i] = {bytes[i].data(), bytes[i].size()};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &to[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        std::size_t sent = 0;
        while (sent < count) {
            int n = ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(count - sent), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            sent += n > 0 ? static_cast<std::size_t>(n) : 1;  // a reply that cannot be sent is dropped
        }
        count = 0;
    }
};

/// The listening socket, shared by the receive thread and the forwards in flight, so its
/// descriptor is closed only when the last of them is done and is never reused under them.
struct DNSProxy::Socket {
    Descriptor descriptor;
    std::atomic<bool> open{true};
    explicit Socket(int fd) : descriptor(fd) {}

    void send(const Bytes& reply, const sockaddr_in& to) const {
        if (!open) return;
        ::sendto(descriptor.fd, reply.data(), reply.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                 sizeof to);
    }
};

/// One socket connected to one resolver's port 53, kept open and shared by the forwards asked
/// through it: the system passes it only datagrams from that address and port, and each is
/// handed to the forward waiting under its identifier, which still checks the question. Touched
/// on the forwarding thread only.
struct DNSProxy::Upstream : std::enable_shared_from_this<Upstream> {
    Upstream(asio::io_context& io, DNSProxy& proxy, in_addr address) : proxy(proxy), address(address), socket(io) {}

    DNSProxy& proxy;
    in_addr address;
    asio::ip::udp::socket socket;
    bool broken = false;  ///< could not be opened or connected; made again at the next use
    bool reading = false;
    std::size_t sent = 0;   ///< queries sent through it
    bool retired = false;   ///< replaced: takes no more queries and closes once none waits
    std::unordered_map<std::uint16_t, std::shared_ptr<Forward>> waiting;  ///< by our identifier

    /// Closes a retired socket once nobody waits on it, which also ends its read.
    void settle() {
        if (!retired || !waiting.empty()) return;
        asio::error_code ignored;
        socket.close(ignored);
    }

    bool open() {
        asio::error_code ec;
        socket.open(asio::ip::udp::v4(), ec);
        if (ec) return false;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(DNSProxy::resolverPort);
        to.sin_addr = address;
        socket.non_blocking(true, ec);
        return !ec && ::connect(socket.native_handle(), reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    }

    void read() {
        if (reading || !socket.is_open()) return;
        reading = true;
        socket.async_wait(asio::ip::udp::socket::wait_read, [self = shared_from_this()](const asio::error_code& ec) {
            self->reading = false;
            if (ec) return;
            self->takeAll();
            // Read on only while someone waits: a datagram that comes for nobody is dropped with
            // the next one read.
            if (!self->waiting.empty()) self->read();
            self->settle();
        });
    }

    void takeAll();
};

/// One forward of the running proxy, waiting on the forwarding thread: a client's query, or the
/// fetch of a forced host's addresses (no client). Touched only there once started.
struct DNSProxy::Forward : std::enable_shared_from_this<Forward> {
    Forward(asio::io_context& io, DNSProxy& proxy) : proxy(proxy), timer(io) {}

    DNSProxy& proxy;
    // Set before it starts, read-only after.
    Bytes query;                         ///< as the client sent it
    sockaddr_in from{};                  ///< the client
    std::uint64_t client = 0;
    std::optional<std::string> target;   ///< the forced host being fetched, for a fetch
    std::shared_ptr<Socket> listener;    ///< where a UDP client's answer goes
    std::shared_ptr<Stream> stream;      ///< where a TCP client's answer goes
    std::vector<std::string> resolvers;  ///< whom it asks
    std::chrono::steady_clock::time_point arrived{};

    // Guarded by the proxy's `flights_`.
    std::uint64_t order = 0;  ///< its launch order once it waits on the upstreams
    bool parked = false;      ///< waiting for a place

    // The forwarding thread's own.
    std::optional<Outgoing> outgoing;
    std::vector<std::shared_ptr<Upstream>> via;  ///< where it waits under its identifier
    asio::steady_timer timer;
    std::optional<Bytes> held;
    bool over = false;
    std::chrono::steady_clock::time_point sentAt{};
    std::optional<std::chrono::steady_clock::time_point> repliedAt;  ///< its first reply, of any rcode
    std::optional<asio::ip::tcp::socket> tcp;  ///< asking again over TCP after a truncated reply
    sockaddr_in tcpFrom{};                     ///< the resolver asked over TCP
    std::uint8_t tcpLength[2] = {};
    Bytes tcpBytes;

    void start() {
        outgoing = Outgoing::of(query);
        if (!outgoing || !proxy.sendUpstream(shared_from_this(), resolvers)) {
            end(std::nullopt);
            return;
        }
        sentAt = std::chrono::steady_clock::now();
        timer.expires_after(proxy.waits_.forward);
        timer.async_wait([self = shared_from_this()](const asio::error_code& waited) {
            if (!waited) self->end(std::move(self->held));
        });
    }

    /// One datagram from a resolver it asked, under its identifier.
    void offer(ByteView reply, const sockaddr_in& sender) {
        if (over) return;
        Bytes restored;
        const Outgoing::Take take = outgoing->take(reply, sender, restored);
        if (take != Outgoing::Take::ignore && !repliedAt) repliedAt = std::chrono::steady_clock::now();
        switch (take) {
            case Outgoing::Take::answer:
                // A TCP client takes the whole answer, which the resolver gives over TCP.
                if (stream && !tcp && restored.size() > 2 && (restored[2] & truncatedFlag)) {
                    askOverTCP(sender.sin_addr, std::move(restored));
                    return;
                }
                end(std::move(restored));
                return;
            case Outgoing::Take::hold:
                if (!held) held = std::move(restored);
                return;
            case Outgoing::Take::ignore:
                return;
        }
    }

    void end(std::optional<Bytes> reply) {
        if (over) return;
        over = true;
        cancel();
        proxy.finished(shared_from_this(), std::move(reply));
    }

    /// Stops waiting; on the forwarding thread only.
    void cancel() {
        timer.cancel();
        unlist();
        if (tcp) {
            asio::error_code ignored;
            tcp->close(ignored);
        }
    }

    /// Stops waiting on the UDP sockets it was sent through.
    void unlist() {
        for (const auto& upstream : via) {
            auto it = upstream->waiting.find(outgoing->ourID);
            if (it != upstream->waiting.end() && it->second.get() == this) upstream->waiting.erase(it);
            upstream->settle();
        }
        via.clear();
    }

    /// Asks the resolver that gave a truncated reply again over TCP, for up to `forwardWait`;
    /// the truncated reply is the answer when that fails.
    void askOverTCP(in_addr resolver, Bytes truncated) {
        held = std::move(truncated);
        unlist();
        tcp.emplace(timer.get_executor());
        tcpFrom.sin_family = AF_INET;
        tcpFrom.sin_port = htons(DNSProxy::resolverPort);
        tcpFrom.sin_addr = resolver;
        tcpBytes = DNSFraming::framed(outgoing->sent);
        auto self = shared_from_this();
        timer.expires_after(proxy.waits_.forward);
        timer.async_wait([self](const asio::error_code& waited) {
            if (!waited) self->end(std::move(self->held));
        });
        asio::ip::tcp::endpoint to(asio::ip::address_v4(ntohl(resolver.s_addr)), DNSProxy::resolverPort);
        tcp->async_connect(to, [self](const asio::error_code& ec) {
            if (!self->tcpStep(ec)) return;
            asio::async_write(*self->tcp, asio::buffer(self->tcpBytes),
                              [self](const asio::error_code& ec, std::size_t) { self->readLength(ec); });
        });
    }

    /// Whether the TCP exchange goes on after a step; a failed step ends it with what is held.
    bool tcpStep(const asio::error_code& ec) {
        if (over) return false;
        if (ec) end(std::move(held));
        return !ec;
    }

    void readLength(const asio::error_code& written) {
        if (!tcpStep(written)) return;
        asio::async_read(*tcp, asio::buffer(tcpLength), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            if (!self->tcpStep(ec)) return;
            std::size_t length = static_cast<std::size_t>(self->tcpLength[0] << 8 | self->tcpLength[1]);
            if (length < DNSMessage::headerSize + 1) return self->end(std::move(self->held));
            self->tcpBytes.assign(length, 0);
            asio::async_read(*self->tcp, asio::buffer(self->tcpBytes),
                             [self](const asio::error_code& ec, std::size_t) { self->takeTCPReply(ec); });
        });
    }

    void takeTCPReply(const asio::error_code& read) {
        if (!tcpStep(read)) return;
        Bytes restored;
        if (outgoing->take(tcpBytes, tcpFrom, restored) == Outgoing::Take::ignore) return end(std::move(held));
        end(std::move(restored));
    }
};

void DNSProxy::Upstream::takeAll() {
    std::vector<std::uint8_t>& buffer = proxy.replyBuffer_;
    sockaddr_in sender{};
    sender.sin_family = AF_INET;
    sender.sin_port = htons(DNSProxy::resolverPort);
    sender.sin_addr = address;
    for (;;) {
        ssize_t n = ::recv(socket.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        // A refusal reported for an earlier send carries nothing to read: read on.
        if (n < 0 && (errno == EINTR || errno == ECONNREFUSED)) continue;
        if (n < 0) return;  // nothing more for now
        ByteView reply(buffer.data(), static_cast<std::size_t>(n));
        if (reply.size() < DNSMessage::headerSize) continue;
        auto it = waiting.find(DNSMessage::identifier(reply));
        if (it == waiting.end()) continue;
        std::shared_ptr<Forward> forward = it->second;  // kept: an answer ends it, which unlists it
        forward->offer(reply, sender);
    }
}

bool DNSProxy::sendUpstream(const std::shared_ptr<Forward>& forward, const std::vector<std::string>& resolvers) {
    Outgoing& out = *forward->outgoing;
    // The sockets it goes through: one per resolver, taken in turn.
    std::vector<std::shared_ptr<Upstream>> chosen;
    for (const std::string& resolver : resolvers) {
        in_addr address{};
        if (::inet_pton(AF_INET, resolver.c_str(), &address) != 1) continue;  // IPv6 is not used
        auto& kept = kept_[address.s_addr];
        if (kept.sockets.empty()) {
            for (std::size_t i = 0; i < socketsPerResolver; ++i)
                kept.sockets.push_back(std::make_shared<Upstream>(forwarding_, *this, address));
        }
        std::shared_ptr<Upstream>& upstream = kept.sockets[kept.next++ % kept.sockets.size()];
        if (!upstream->socket.is_open() || upstream->broken || upstream->sent >= queriesPerPort) {
            // A socket that served its few queries gives way to one on a new port; it stays open
            // only for the replies still due to it.
            upstream->retired = true;
            upstream->settle();
            upstream = std::make_shared<Upstream>(forwarding_, *this, address);
            upstream->broken = !upstream->open();
        }
        if (!upstream->broken) chosen.push_back(upstream);
    }
    // An identifier no other forward waits under on any of those sockets.
    for (int draw = 0; draw < 16; ++draw) {
        bool taken = false;
        for (const auto& upstream : chosen) taken = taken || upstream->waiting.count(out.ourID) > 0;
        if (!taken) break;
        out.ourID = randomIdentifier();
        DNSMessage::setIdentifier(out.sent, out.ourID);
    }
    for (const auto& upstream : chosen) {
        if (upstream->waiting.count(out.ourID)) continue;
        ssize_t n = ::send(upstream->socket.native_handle(), out.sent.data(), out.sent.size(), MSG_NOSIGNAL);
        ++upstream->sent;
        if (n != static_cast<ssize_t>(out.sent.size())) continue;
        out.asked.push_back(upstream->address);
        upstream->waiting.emplace(out.ourID, forward);
        forward->via.push_back(upstream);
        upstream->read();
    }
    return !out.asked.empty();
}

/// One TCP connection of a client, on the forwarding thread only. Its messages are read one
/// after another and answered in the order their answers are ready.
struct DNSProxy::Stream : std::enable_shared_from_this<Stream> {
    Stream(DNSProxy& proxy, asio::ip::tcp::socket peer, std::uint32_t user)
        : proxy(proxy), socket(std::move(peer)), timer(socket.get_executor()), user(user) {}

    DNSProxy& proxy;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    const std::uint32_t user;
    /// Unread bytes: at most one whole message of the largest size taken, with its length.
    std::vector<std::uint8_t> unread = std::vector<std::uint8_t>(DNSFraming::lengthSize + receiveBufferSize);
    std::size_t have = 0;
    std::deque<Bytes> out;      ///< framed answers not yet written
    std::size_t outBytes = 0;   ///< bytes in `out`
    bool writing = false;
    bool reading = false;
    bool taking = false;        ///< `read` is taking messages; answers made meanwhile do not read
    bool finishing = false;     ///< the peer sent its last byte; closed once all is answered
    bool closed = false;
    std::size_t answering = 0;  ///< its queries being answered
    std::uint64_t deadlines = 0;  ///< counts the timer's settings, so an old expiry does nothing

    void begin() {
        idle();
        read();
    }

    /// Nothing being answered or written: the next whole message must come in time.
    void idle() { deadline(proxy.streamReadLimit_); }

    void deadline(std::chrono::milliseconds limit) {
        std::uint64_t mine = ++deadlines;
        timer.expires_after(limit);
        timer.async_wait([self = shared_from_this(), mine](const asio::error_code& ec) {
            if (!ec && mine == self->deadlines) self->close();
        });
    }

    void noDeadline() {
        ++deadlines;
        timer.cancel();
    }

    /// Takes the whole messages already read, then reads on while it may.
    void read() {
        if (closed || reading || taking) return;
        taking = true;
        while (roomForMore() && !closed) {
            DNSFraming::Next next = DNSFraming::next(ByteView(unread.data(), have), receiveBufferSize);
            if (next.status == DNSFraming::Status::unusable) {
                taking = false;
                return close();
            }
            if (next.status == DNSFraming::Status::more) break;
            std::size_t end = DNSFraming::lengthSize + next.length;
            Bytes query(unread.begin() + DNSFraming::lengthSize, unread.begin() + static_cast<std::ptrdiff_t>(end));
            std::copy(unread.begin() + static_cast<std::ptrdiff_t>(end), unread.begin() + static_cast<std::ptrdiff_t>(have),
                      unread.begin());
            have -= end;
            proxy.streamQuery(shared_from_this(), query);
        }
        taking = false;
        if (closed) return;
        // At the limit it is read on as its answers go out.
        if (!roomForMore()) return;
        reading = true;
        socket.async_read_some(asio::buffer(unread.data() + have, unread.size() - have),
                               [self = shared_from_this()](const asio::error_code& ec, std::size_t n) { self->received(ec, n); });
    }

    void received(const asio::error_code& ec, std::size_t n) {
        reading = false;
        if (closed) return;
        if (ec == asio::error::eof) {
            // The peer is done sending; answers still due are written first.
            if (answering == 0 && out.empty()) return close();
            finishing = true;
            return;
        }
        if (ec) return close();
        have += n;
        read();
    }

    /// Whether another query may be taken: a peer that does not read its answers gets no more
    /// answered, so what waits for it stays bounded.
    bool roomForMore() const {
        return answering + out.size() < streamQueryLimit && outBytes < streamOutLimit;
    }

    /// The answer to one of its queries.
    void answer(const Bytes& reply) {
        if (closed) return;
        if (answering > 0) --answering;
        Bytes framed = DNSFraming::framed(reply);
        if (!framed.empty()) {
            outBytes += framed.size();
            out.push_back(std::move(framed));
        }
        write();
        if (!finishing) read();
    }

    void write() {
        if (closed || writing) return;
        if (out.empty()) {
            if (answering > 0) return;
            if (finishing) return close();
            return idle();
        }
        writing = true;
        deadline(proxy.streamWriteLimit_);
        asio::async_write(socket, asio::buffer(out.front()), [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
            self->writing = false;
            if (self->closed) return;
            if (ec) return self->close();
            self->outBytes -= self->out.front().size();
            self->out.pop_front();
            if (self->out.empty() && self->answering > 0) self->noDeadline();
            if (!self->finishing) self->read();
            self->write();
        });
    }

    void close() {
        if (closed) return;
        closed = true;
        noDeadline();
        asio::error_code ignored;
        socket.close(ignored);
        out.clear();
        proxy.streamClosed(shared_from_this());
    }
};

void DNSProxy::accept() {
    acceptor_->async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket peer) {
        if (ec == asio::error::operation_aborted || !acceptor_->is_open()) return;
        if (ec) {
            // Out of descriptors or memory: wait a moment rather than spin; any other failure
            // concerns that one connection.
            if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space || ec == asio::error::no_memory) {
                acceptTimer_->expires_after(acceptPause);
                acceptTimer_->async_wait([this](const asio::error_code& waited) {
                    if (!waited) accept();
                });
                return;
            }
            return accept();
        }
        admitStream(std::move(peer));
        accept();
    });
}

void DNSProxy::admitStream(asio::ip::tcp::socket peer) {
    sockaddr_in remote{}, local{};
    socklen_t length = sizeof remote;
    std::uint32_t user = unknownUser;
    if (::getpeername(peer.native_handle(), reinterpret_cast<sockaddr*>(&remote), &length) == 0 &&
        (length = sizeof local, ::getsockname(peer.native_handle(), reinterpret_cast<sockaddr*>(&local), &length) == 0)) {
        user = loopbackPeerUID(remote, local).value_or(unknownUser);
    }
    bool privileged = user != unknownUser && (*currentPrivileged())(user);
    std::size_t& mine = streamsByUser_[user];
    // Over a cap: closed at once, unread.
    if (streams_.size() >= streamLimit || (!privileged && streams_.size() >= streamLimit - reservedStreams) ||
        mine >= userStreamLimit) {
        if (mine == 0) streamsByUser_.erase(user);
        return;
    }
    ++mine;
    asio::error_code ignored;
    peer.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto stream = std::make_shared<Stream>(*this, std::move(peer), user);
    streams_.emplace(stream.get(), stream);
    openStreams_ = streams_.size();
    stream->begin();
}

void DNSProxy::streamClosed(const std::shared_ptr<Stream>& stream) {
    if (streams_.erase(stream.get()) == 0) return;
    auto it = streamsByUser_.find(stream->user);
    if (it != streamsByUser_.end() && --it->second == 0) streamsByUser_.erase(it);
    openStreams_ = streams_.size();
}

void DNSProxy::streamQuery(const std::shared_ptr<Stream>& stream, ByteView query) {
    Decision decision;
    decide(query, decision);
    if (!decision.replied && !decision.target && !decision.upstream) return;  // no reply at all
    ++stream->answering;
    // Waiting on the proxy is no idling: the time limits start again once all is answered.
    if (!stream->writing) stream->noDeadline();
    if (decision.replied) {
        stream->answer(decision.reply);
    } else if (decision.target) {
        if (auto reply = forcedAnswer(query, sockaddr_in{}, *decision.target, socket_, stream)) stream->answer(*reply);
    } else if (!admit(query, sockaddr_in{}, decision.name, socket_, stream, nullptr)) {
        stream->answer(servfail(query));
    }
}

DNSProxy::DNSProxy(std::uint16_t port, std::vector<std::string> upstreams, BlockTest isBlocked,
                   std::shared_ptr<const Clock> clock)
    : port_(port),
      isBlocked_(std::move(isBlocked)),
      clock_(std::move(clock)),
      upstreams_(std::make_shared<const std::vector<std::string>>(std::move(upstreams))),
      split_(std::make_shared<const Split>()),
      rewrite_(std::make_shared<const Rewrite>([](const std::string&) { return std::optional<std::string>(); })),
      log_(std::make_shared<const Log>([](const std::string&) {})),
      privileged_(std::make_shared<const std::function<bool(std::uint32_t)>>([](std::uint32_t uid) { return uid == 0; })),
      lastSuccess_(clock_->now()) {}

DNSProxy::~DNSProxy() { stop(); }

void DNSProxy::start() {
    std::lock_guard lock(lifecycle_);
    if (running_) return;
    int fd = -1;
    asio::ip::tcp::acceptor acceptor(forwarding_);
    // Any free port (0) is the one the datagram socket is given, tried again a few times when
    // TCP has it taken.
    for (int attempt = 0; fd < 0; ++attempt) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw StartError("socket: " + errorText(errno));
        // No SO_REUSEADDR: with it another program could bind this address and port beside the
        // proxy and be handed the queries meant for it.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            int error = errno;
            ::close(fd);
            fd_ = -1;
            throw StartError("bind 127.0.0.1:" + std::to_string(port_) + ": " + errorText(error));
        }
        // The TCP listener on the same address and port. SO_REUSEADDR lets a restarted proxy
        // bind while connections of the last one are still closing; for TCP it never lets
        // another socket listen beside this one, and SO_REUSEPORT, which would, stays off.
        asio::error_code ec;
        asio::ip::tcp::endpoint here(asio::ip::address_v4::loopback(), ntohs(address.sin_port));
        acceptor.open(asio::ip::tcp::v4(), ec);
        if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        if (!ec) acceptor.bind(here, ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            asio::error_code ignored;
            acceptor.close(ignored);
            ::close(fd);
            fd = -1;
            fd_ = -1;
            if (port_ != 0 || attempt == 15)
                throw StartError("bind 127.0.0.1:" + std::to_string(port_) + ": " + errorText(ec.value()));
        }
    }
    // A burst of queries queues in the kernel while the receiving thread answers the batch
    // before it. Above the system's ceiling only a privileged process gets the size it asks.
    int buffer = static_cast<int>(socketReceiveBuffer);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // Shutting the socket down wakes a waiting receive here; the timeout is a second way out
    // for systems where it does not.
    timeval wake{0, 500 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    socket_ = std::make_shared<Socket>(fd);
    fd_ = fd;
    running_ = true;
    replyBuffer_.resize(replyBufferSize);
    forwarding_.restart();
    keepForwarding_.emplace(forwarding_.get_executor());
    acceptor_.emplace(std::move(acceptor));
    acceptTimer_.emplace(forwarding_);
    parkTimer_.emplace(forwarding_);
    accept();
    forwarder_ = std::thread([this] { forwarding_.run(); });
    receiver_ = std::thread([this, socket = socket_] { serve(socket); });
}

void DNSProxy::stop() {
    std::lock_guard lock(lifecycle_);
    running_ = false;
    if (socket_) {
        socket_->open = false;
        ::shutdown(socket_->descriptor.fd, SHUT_RDWR);
    }
    if (receiver_.joinable()) receiver_.join();
    // Forwards still waiting are dropped unanswered: their replies could not be sent any more.
    keepForwarding_.reset();
    forwarding_.stop();
    if (forwarder_.joinable()) forwarder_.join();
    // The forwarding thread has ended: its sockets may be closed here.
    if (acceptor_) {
        asio::error_code ignored;
        acceptor_->close(ignored);
    }
    for (auto& [raw, stream] : streams_) {
        asio::error_code ignored;
        stream->socket.close(ignored);
    }
    streams_.clear();
    streamsByUser_.clear();
    openStreams_ = 0;
    for (auto& [address, kept] : kept_) {
        for (auto& upstream : kept.sockets) {
            upstream->waiting.clear();
            asio::error_code ignored;
            upstream->socket.close(ignored);
        }
    }
    kept_.clear();
    {
        std::lock_guard hold(flights_);
        byClient_.clear();
        waiting_ = 0;
        flying_.clear();
        parked_.clear();
    }
    {
        std::lock_guard hold(forcedLock_);
        for (auto& [target, host] : forced_) {
            host.fetching = false;
            host.waiting.clear();
        }
    }
    socket_.reset();
    fd_ = -1;
}

// ---- the receiving thread

void DNSProxy::serve(std::shared_ptr<Socket> socket) {
    // One receive takes whatever has queued up, up to a batch; it waits only for the first.
    std::vector<std::uint8_t> buffers(receiveBatch * receiveBufferSize);
    std::vector<sockaddr_in> senders(receiveBatch);
    std::vector<iovec> parts(receiveBatch);
    std::vector<mmsghdr> messages(receiveBatch);
    Replies replies;
    Decision decision;  // its storage is kept from query to query
    while (running_) {
        for (std::size_t i = 0; i < receiveBatch; ++i) {
            parts[i] = {buffers.data() + i * receiveBufferSize, receiveBufferSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int n = ::recvmmsg(socket->descriptor.fd, messages.data(), receiveBatch, MSG_WAITFORONE, nullptr);
        if (n < 1) continue;
        for (int i = 0; i < n; ++i) {
            std::size_t length = messages[i].msg_len;  // a longer datagram was cut to the buffer
            if (length < 1) continue;
            ByteView query(buffers.data() + static_cast<std::size_t>(i) * receiveBufferSize, length);
            const sockaddr_in& from = senders[i];
            decide(query, decision);
            if (decision.replied) {
                replies.add(from).swap(decision.reply);
            } else if (decision.target) {
                if (auto reply = forcedAnswer(query, from, *decision.target, socket, nullptr))
                    replies.add(from) = std::move(*reply);
            } else if (decision.upstream) {
                if (!admit(query, from, decision.name, socket, nullptr, &replies)) replies.add(from) = servfail(query);
            }
        }
        if (socket->open) replies.send(socket->descriptor.fd);
        replies.count = 0;
    }
}

void DNSProxy::decide(ByteView query, Decision& d) {
    d.replied = false;
    d.upstream = false;
    d.target.reset();
    std::optional<std::uint16_t> type = questionInto(query, d.name);
    if (!type) return;  // no reply at all
    const std::string& name = d.name;
    if (isBlocked_(name)) {
        thread_local std::string line;
        line.assign("blocked ").append(name);
        (*currentLog())(line);
        blockedResponseInto(query, *type, d.reply);
        d.replied = true;
        return;
    }
    if (std::optional<std::string> target = (*currentRewrite())(name)) {
        if (*type != typeA) {
            // No record of any other type: IPv6 addresses, service bindings with their address
            // hints, aliases and whatever ANY gathers would all lead around the forced host.
            blockedResponseInto(query, 0, d.reply);
            d.replied = true;
            return;
        }
        d.target = std::move(target);
        return;
    }
    d.upstream = true;
}

// ---- forwards of the running proxy

bool DNSProxy::admit(ByteView query, const sockaddr_in& from, const std::string& name,
                     const std::shared_ptr<Socket>& socket, const std::shared_ptr<Stream>& stream, Replies* replies) {
    auto forward = std::make_shared<Forward>(forwarding_, *this);
    forward->query.assign(query.begin(), query.end());
    forward->from = from;
    // A connection is a client of its own; the top bit keeps its key apart from any address's.
    forward->client = stream ? (std::uint64_t{1} << 63) | reinterpret_cast<std::uintptr_t>(stream.get()) : clientKey(from);
    forward->listener = socket;
    forward->stream = stream;
    forward->resolvers = servers(name);
    const auto now = std::chrono::steady_clock::now();
    forward->arrived = now;
    std::shared_ptr<Forward> pushedOut;
    bool pushedOutFlew = false;
    bool goes = false;
    bool watch = false;
    {
        std::lock_guard hold(flights_);
        auto& mine = byClient_[forward->client];
        std::size_t held = mine.size();
        if (flying_.size() < forwardLimit) {
            fly(forward, now);
            goes = true;
        } else {
            // No place on the upstreams. A client holding fewer places than the one holding the
            // most goes first.
            auto most = byClient_.end();
            for (auto it = byClient_.begin(); it != byClient_.end(); ++it) {
                if (most == byClient_.end() || it->second.size() > most->second.size()) most = it;
            }
            bool smaller = most != byClient_.end() && most->second.size() > held + 1;
            if (answering(now) && parked_.size() < parkLimit(now)) {
                forward->parked = true;
                if (smaller) {
                    parked_.push_front(forward);
                } else {
                    parked_.push_back(forward);
                }
                watch = parked_.size() == 1;
            } else if (smaller) {
                pushedOut = most->second.front();
                most->second.pop_front();
                if (most->second.empty()) byClient_.erase(most);
                --waiting_;
                if (pushedOut->parked) {
                    parked_.erase(std::find(parked_.begin(), parked_.end(), pushedOut));
                    pushedOut->parked = false;
                    forward->parked = true;
                    parked_.push_front(forward);
                } else {
                    pushedOutFlew = true;
                    flying_.erase(pushedOut->order);
                    fly(forward, now);
                    goes = true;
                }
            } else {
                if (mine.empty()) byClient_.erase(forward->client);
                return false;
            }
        }
        mine.push_back(forward);
        ++waiting_;
    }
    if (pushedOut) {
        // Answered now; its forward ends unheard and counts for nothing.
        if (replies && !pushedOut->stream) {
            replies->add(pushedOut->from) = servfail(pushedOut->query);
        } else {
            turnAway(pushedOut);
        }
        if (pushedOutFlew) {
            asio::post(forwarding_, [pushedOut] {
                pushedOut->over = true;
                pushedOut->cancel();
            });
        }
    }
    if (goes) launch(forward);
    if (watch) asio::post(forwarding_, [this] { watchParked(); });
    return true;
}

bool DNSProxy::answering(std::chrono::steady_clock::time_point now) {
    if (flying_.empty()) return true;
    const auto& [order, left] = *flying_.begin();
    return lastAnswered_ > order || now - left < silenceLimit(now);
}

std::chrono::steady_clock::duration DNSProxy::silenceLimit(std::chrono::steady_clock::time_point now) {
    roll(now);
    const auto slowest = std::max(slowestNow_, slowestBefore_);
    // Nothing answered lately tells nothing of how long an answer takes: the forwards' own wait.
    if (slowest == std::chrono::steady_clock::duration::zero()) return waits_.forward;
    return std::clamp<std::chrono::steady_clock::duration>(roundTripsToSilence * slowest,
                                                           std::min(waits_.silenceFloor, waits_.forward), waits_.forward);
}

std::size_t DNSProxy::parkLimit(std::chrono::steady_clock::time_point now) {
    roll(now);
    return std::clamp(answeredNow_ + answeredBefore_, parkFloor, parkCeiling);
}

void DNSProxy::roll(std::chrono::steady_clock::time_point now) {
    // Answers are counted in windows of `forwardWait`: this one and the one before.
    if (now - windowStart_ < waits_.forward) return;
    const bool adjoining = now - windowStart_ < 2 * waits_.forward;
    answeredBefore_ = adjoining ? answeredNow_ : 0;
    slowestBefore_ = adjoining ? slowestNow_ : std::chrono::steady_clock::duration::zero();
    answeredNow_ = 0;
    slowestNow_ = std::chrono::steady_clock::duration::zero();
    windowStart_ = now;
}

void DNSProxy::noteAnswered(std::chrono::steady_clock::duration roundTrip) {
    roll(std::chrono::steady_clock::now());
    ++answeredNow_;
    // At least a tick, so that an answer counts as one even when the clock did not move.
    slowestNow_ = std::max({slowestNow_, roundTrip, std::chrono::steady_clock::duration(1)});
}

void DNSProxy::fly(const std::shared_ptr<Forward>& forward, std::chrono::steady_clock::time_point now) {
    forward->order = ++launches_;
    forward->parked = false;
    flying_.emplace(forward->order, now);
}

bool DNSProxy::unhold(const std::shared_ptr<Forward>& forward) {
    auto it = byClient_.find(forward->client);
    if (it == byClient_.end()) return false;
    auto& queue = it->second;
    auto at = std::find(queue.begin(), queue.end(), forward);
    if (at == queue.end()) return false;
    queue.erase(at);
    if (queue.empty()) byClient_.erase(it);
    --waiting_;
    return true;
}

void DNSProxy::drain(std::chrono::steady_clock::time_point now, std::vector<std::shared_ptr<Forward>>& go,
                     std::vector<std::shared_ptr<Forward>>& expired) {
    const bool silent = !answering(now);
    while (!parked_.empty()) {
        bool old = now - parked_.front()->arrived >= waits_.forward;
        if (!silent && !old && flying_.size() >= forwardLimit) break;
        std::shared_ptr<Forward> next = std::move(parked_.front());
        parked_.pop_front();
        next->parked = false;
        if (silent || old) {
            unhold(next);
            expired.push_back(std::move(next));
        } else {
            fly(next, now);
            go.push_back(std::move(next));
        }
    }
}

void DNSProxy::turnAway(const std::shared_ptr<Forward>& forward) {
    if (forward->stream) {
        asio::post(forwarding_, [forward, reply = servfail(forward->query)] { deliver(forward, reply); });
    } else {
        forward->listener->send(servfail(forward->query), forward->from);
    }
}

void DNSProxy::watchParked() {
    if (watching_) return;
    watching_ = true;
    parkTimer_->expires_after(parkCheck);
    parkTimer_->async_wait([this](const asio::error_code& ec) {
        watching_ = false;
        if (ec || !running_) return;
        std::vector<std::shared_ptr<Forward>> go, expired;
        bool more = false;
        {
            std::lock_guard hold(flights_);
            drain(std::chrono::steady_clock::now(), go, expired);
            more = !parked_.empty();
        }
        for (const auto& f : expired) turnAway(f);
        for (const auto& f : go) launch(f);
        if (more) watchParked();
    });
}

void DNSProxy::launch(const std::shared_ptr<Forward>& forward) {
    asio::post(forwarding_, [forward] {
        if (!forward->over) forward->start();
    });
}

void DNSProxy::deliver(const std::shared_ptr<Forward>& forward, const Bytes& reply) {
    if (forward->stream) {
        forward->stream->answer(reply);
    } else {
        forward->listener->send(reply, forward->from);
    }
}

void DNSProxy::finished(const std::shared_ptr<Forward>& forward, std::optional<Bytes> reply) {
    if (forward->target) {
        if (reply) {
            if (forward->repliedAt) {
                std::lock_guard hold(flights_);
                noteAnswered(*forward->repliedAt - forward->sentAt);
            }
            noteSuccess();
        } else {
            noteFailure();
        }
        forcedFetched(*forward->target, forcedAddresses(reply));
        return;
    }
    std::vector<std::shared_ptr<Forward>> go, expired;
    {
        std::lock_guard hold(flights_);
        // A place taken from the client was answered then and is not counted.
        if (!unhold(forward)) return;
        flying_.erase(forward->order);
        if (reply) {
            lastAnswered_ = std::max(lastAnswered_, forward->order);
            noteAnswered(forward->repliedAt ? *forward->repliedAt - forward->sentAt : std::chrono::steady_clock::duration{});
        }
        drain(std::chrono::steady_clock::now(), go, expired);
    }
    if (reply) {
        noteSuccess();
    } else {
        noteFailure();
    }
    deliver(forward, reply ? *reply : servfail(forward->query));
    for (const auto& f : expired) turnAway(f);
    for (const auto& f : go) launch(f);
}

std::size_t DNSProxy::forwardsWaiting() const {
    std::lock_guard hold(flights_);
    return waiting_;
}

// ---- forced Safe Search hosts

bool DNSProxy::fresh(const ForcedHost& host, Date now) const {
    return host.fetchedAt && now >= *host.fetchedAt && now - *host.fetchedAt < forcedTTL;
}

std::optional<Bytes> DNSProxy::forcedAnswer(ByteView query, const sockaddr_in& from, const std::string& target,
                                            const std::shared_ptr<Socket>& socket, const std::shared_ptr<Stream>& stream) {
    Date now = clock_->now();
    std::optional<Bytes> reply;
    bool fetch = false;
    {
        std::lock_guard hold(forcedLock_);
        ForcedHost& host = forced_[target];
        if (fresh(host, now)) {
            reply = response(query, host.ipv4, forcedTTL);
            // Fetched again in the background half-way through, so answers never wait for it.
            fetch = !host.fetching && now - *host.fetchedAt >= forcedTTL / 2.0;
        } else if (host.waiting.size() >= forcedWaitLimit) {
            reply = servfail(query);
        } else {
            host.waiting.push_back({Bytes(query.begin(), query.end()), from, socket, stream});
            fetch = !host.fetching;
        }
        if (fetch) host.fetching = true;
    }
    if (fetch) fetchForced(target, socket);
    return reply;
}

void DNSProxy::fetchForced(const std::string& target, const std::shared_ptr<Socket>& socket) {
    auto forward = std::make_shared<Forward>(forwarding_, *this);
    forward->query = DNSMessage::query(target, typeA, forcedQueryID);
    forward->target = target;
    forward->listener = socket;
    forward->resolvers = servers(target);
    launch(forward);
}

std::vector<std::string> DNSProxy::forcedAddresses(const std::optional<Bytes>& reply) {
    std::vector<std::string> ipv4;
    if (!reply) return ipv4;
    for (std::string& address : addresses(*reply)) {
        if (address.find('.') != std::string::npos) ipv4.push_back(std::move(address));
    }
    return ipv4;
}

void DNSProxy::forcedFetched(const std::string& target, const std::vector<std::string>& ipv4) {
    std::vector<Waiter> waiting;
    {
        std::lock_guard hold(forcedLock_);
        ForcedHost& host = forced_[target];
        host.fetching = false;
        if (!ipv4.empty()) {
            host.ipv4 = ipv4;
            host.fetchedAt = clock_->now();
        }
        waiting.swap(host.waiting);
    }
    for (const Waiter& w : waiting) {
        Bytes reply = ipv4.empty() ? servfail(w.query) : response(w.query, ipv4, forcedTTL);
        if (w.stream) {
            w.stream->answer(reply);  // on the forwarding thread, where this runs
        } else {
            w.socket->send(reply, w.from);
        }
    }
}

// ---- answers on the caller's thread

std::optional<Bytes> DNSProxy::answer(ByteView query) {
    Decision decision;
    decide(query, decision);
    if (decision.replied) return std::move(decision.reply);
    if (decision.target) {
        const std::string& target = *decision.target;
        {
            std::lock_guard hold(forcedLock_);
            auto it = forced_.find(target);
            if (it != forced_.end() && fresh(it->second, clock_->now()))
                return response(query, it->second.ipv4, forcedTTL);
        }
        std::vector<std::string> ipv4 =
            forcedAddresses(forwardNoting(DNSMessage::query(target, typeA, forcedQueryID), target));
        if (ipv4.empty()) return servfail(query);
        {
            std::lock_guard hold(forcedLock_);
            ForcedHost& host = forced_[target];
            host.ipv4 = ipv4;
            host.fetchedAt = clock_->now();
        }
        return response(query, ipv4, forcedTTL);
    }
    if (!decision.upstream) return std::nullopt;
    if (std::optional<Bytes> reply = forwardNoting(query, decision.name)) return reply;
    return servfail(query);
}

std::vector<std::string> DNSProxy::servers(std::string_view name) const {
    std::shared_ptr<const Split> split;
    std::shared_ptr<const std::vector<std::string>> upstreams;
    {
        std::lock_guard lock(shared_);
        split = split_;
        upstreams = upstreams_;
    }
    const std::vector<std::string>* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [domain, resolvers] : *split) {
        bool under = name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                                        name[name.size() - domain.size() - 1] == '.');
        if (!under) continue;
        std::size_t length = text::characterCount(domain);
        if (!best || length > bestLength) {
            best = &resolvers;
            bestLength = length;
        }
    }
    return best ? *best : *upstreams;
}

std::optional<Bytes> DNSProxy::forward(ByteView query, const std::vector<std::string>& resolvers) {
    std::optional<Outgoing> outgoing = Outgoing::of(query);
    if (resolvers.empty() || !outgoing) return std::nullopt;
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) return std::nullopt;
    if (!outgoing->send(socket.fd, resolvers)) return std::nullopt;

    std::optional<Bytes> held;
    std::vector<std::uint8_t> buffer(replyBufferSize);
    const auto deadline = std::chrono::steady_clock::now() + waits().forward;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{socket.fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(socket.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                               &fromLength);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        Bytes restored;
        switch (outgoing->take(ByteView(buffer.data(), static_cast<std::size_t>(n)), from, restored)) {
            case Outgoing::Take::answer:
                return restored;
            case Outgoing::Take::hold:
                if (!held) held = std::move(restored);
                break;
            case Outgoing::Take::ignore:
                break;
        }
    }
    return held;
}

std::optional<Bytes> DNSProxy::forwardNoting(ByteView query, std::string_view name) {
    std::optional<Bytes> reply = forward(query, servers(name));
    if (reply) {
        noteSuccess();
    } else {
        noteFailure();
    }
    return reply;
}

void DNSProxy::noteSuccess() {
    Date now = clock_->now();
    std::lock_guard lock(health_);
    lastSuccess_ = now;
    lastFailure_.reset();
    failuresSinceSuccess_ = 0;
}

void DNSProxy::noteFailure() {
    Date now = clock_->now();
    std::lock_guard lock(health_);
    lastFailure_ = now;
    ++failuresSinceSuccess_;
}

bool DNSProxy::unreachable(double seconds) const {
    Date now = clock_->now();
    std::lock_guard lock(health_);
    return lastFailure_.has_value() && failuresSinceSuccess_ >= 3 && now - lastSuccess_ >= seconds;
}

std::vector<std::string> DNSProxy::upstreams() const {
    std::lock_guard lock(shared_);
    return *upstreams_;
}

void DNSProxy::setUpstreams(std::vector<std::string> upstreams) {
    auto value = std::make_shared<const std::vector<std::string>>(std::move(upstreams));
    std::lock_guard lock(shared_);
    upstreams_ = std::move(value);
}

DNSProxy::Split DNSProxy::split() const {
    std::lock_guard lock(shared_);
    return *split_;
}

void DNSProxy::setSplit(Split split) {
    auto value = std::make_shared<const Split>(std::move(split));
    std::lock_guard lock(shared_);
    split_ = std::move(value);
}

DNSProxy::Rewrite DNSProxy::rewrite() const { return *currentRewrite(); }

std::shared_ptr<const DNSProxy::Rewrite> DNSProxy::currentRewrite() const {
    std::lock_guard lock(shared_);
    return rewrite_;
}

void DNSProxy::setRewrite(Rewrite rewrite) {
    auto value = std::make_shared<const Rewrite>(std::move(rewrite));
    std::lock_guard lock(shared_);
    rewrite_ = std::move(value);
}

DNSProxy::Log DNSProxy::log() const { return *currentLog(); }

std::shared_ptr<const DNSProxy::Log> DNSProxy::currentLog() const {
    std::lock_guard lock(shared_);
    return log_;
}

void DNSProxy::setPrivileged(std::function<bool(std::uint32_t uid)> privileged) {
    auto value = std::make_shared<const std::function<bool(std::uint32_t)>>(std::move(privileged));
    std::lock_guard lock(shared_);
    privileged_ = std::move(value);
}

std::shared_ptr<const std::function<bool(std::uint32_t)>> DNSProxy::currentPrivileged() const {
    std::lock_guard lock(shared_);
    return privileged_;
}

void DNSProxy::setStreamTimeLimits(std::chrono::milliseconds read, std::chrono::milliseconds write) {
    streamReadLimit_ = read;
    streamWriteLimit_ = write;
}

namespace {
std::atomic<std::int64_t> forwardWaitMs{DNSProxy::forwardWait.count()};
std::atomic<std::int64_t> silenceFloorMs{DNSProxy::silenceFloor.count()};
}  // namespace

DNSProxy::Waits DNSProxy::waits() {
    return Waits{std::chrono::milliseconds(forwardWaitMs.load()), std::chrono::milliseconds(silenceFloorMs.load())};
}

void DNSProxy::setWaits(Waits waits) {
    forwardWaitMs = waits.forward.count();
    silenceFloorMs = waits.silenceFloor.count();
}

void DNSProxy::setLog(Log log) {
    auto value = std::make_shared<const Log>(std::move(log));
    std::lock_guard lock(shared_);
    log_ = std::move(value);
}

Date DNSProxy::lastSuccess() const {
    std::lock_guard lock(health_);
    return lastSuccess_;
}

std::optional<Date> DNSProxy::lastFailure() const {
    std::lock_guard lock(health_);
    return lastFailure_;
}

int DNSProxy::failuresSinceSuccess() const {
    std::lock_guard lock(health_);
    return failuresSinceSuccess_;
}

}  // namespace quindle
