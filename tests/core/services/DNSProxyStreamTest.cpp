// The DNS proxy over TCP: messages behind their length, several per connection, answered as
// datagrams are, with connections capped and timed like the control socket's.
#include <gtest/gtest.h>
#include <sys/syscall.h>

#include <atomic>
#include <map>
#include <thread>

#include "FakeResolver.h"
#include "Patience.h"
#include "ProxyHelpers.h"
#include "services/DNSFraming.h"
#include "services/DNSProxy.h"
#include "services/SafeSearch.h"

using namespace quindle;
using namespace quindle::test;
using namespace std::chrono_literals;

namespace {

bool isBlockedName(const std::string& name) { return name == "ads.example"; }

#define NEED_RESOLVER(r)                                                              \
    if (!(r)) GTEST_SKIP() << "cannot bind a fake resolver on 127.77.x.y:53 (not root?)"

/// A TCP socket made under another user id (the creating thread's file-system user id names a
/// socket's owner), or -1.
int socketOf(std::uint32_t uid) {
    int fd = -1;
    std::thread([&] {
        ::syscall(SYS_setfsuid, uid);
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::syscall(SYS_setfsuid, 0);
    }).join();
    return fd;
}

// Every proxy here waits for its fake resolvers far longer than the product does.
const RoomyProxyWaits roomyWaits;

/// The connection limits of the tests that wait them out: far beyond the few steps of the test's
/// own that must come before them, even on a busy machine.
constexpr std::chrono::milliseconds waitedOut = 5s;

/// A TCP connection to the proxy, owned by `uid`.
struct Connection {
    int fd;
    /// Takes over a connected socket.
    struct Adopt {};
    Connection(Adopt, int connected) : fd(connected) {}
    explicit Connection(std::uint16_t port, std::uint32_t uid = 0) : fd(socketOf(uid)) {
        sockaddr_in to = socketAddress("127.0.0.1", port);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }
    void write(const Bytes& bytes) const { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send(const Bytes& message) const { write(DNSFraming::framed(message)); }

    /// Exactly n bytes, waiting up to `wait` for each piece; nothing at end of file or time-out.
    std::optional<Bytes> read(std::size_t n, std::chrono::milliseconds wait) const {
        Bytes out(n);
        std::size_t have = 0;
        while (have < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
            ssize_t got = ::recv(fd, out.data() + have, n - have, 0);
            if (got <= 0) return std::nullopt;
            have += static_cast<std::size_t>(got);
        }
        return out;
    }
    std::optional<Bytes> receive(std::chrono::milliseconds wait = patience) const {
        auto length = read(2, wait);
        if (!length) return std::nullopt;
        return read(static_cast<std::size_t>((*length)[0] << 8 | (*length)[1]), wait);
    }
    std::optional<Bytes> ask(const Bytes& query) const {
        send(query);
        return receive();
    }
    /// True when the proxy closed the connection (end of file or reset) within `wait`.
    bool closedByProxy(std::chrono::milliseconds wait = patience) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return false;
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
    }
};

/// The TCP side of a fake resolver: answers each framed query through the handler, one
/// connection after another.
class StreamResolver {
public:
    using Handler = std::function<Bytes(const Bytes& query)>;
    StreamResolver(const std::string& address, Handler handler) : handler_(std::move(handler)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a = socketAddress(address, 53);
        ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0;
        thread_ = std::thread([this] {
            while (!stop_) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 50) <= 0) continue;
                Connection peer(Connection::Adopt{}, ::accept(fd_, nullptr, nullptr));
                // The proxy's queries are read for as long as it keeps the connection, until the
                // test ends: a busy machine may keep the next one a while.
                while (!stop_) {
                    pollfd next{peer.fd, POLLIN, 0};
                    if (::poll(&next, 1, 50) == 0) continue;
                    auto query = peer.receive();
                    if (!query) break;
                    ++asked;
                    peer.write(DNSFraming::framed(handler_(*query)));
                }
            }
        });
    }
    ~StreamResolver() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool ok() const { return ok_; }
    std::atomic<int> asked{0};

private:
    int fd_ = -1;
    bool ok_ = false;
    Handler handler_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<std::string> manyAddresses(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("198.51.100." + std::to_string(i));
    return out;
}

/// A proxy with the given connection time limits, started on a free port.
std::unique_ptr<DNSProxy> quickProxy(std::vector<std::string> upstreams, std::chrono::milliseconds read,
                                     std::chrono::milliseconds write) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        auto proxy = std::make_unique<DNSProxy>(freePort(), upstreams, isBlockedName);
        proxy->setStreamTimeLimits(read, write);
        try {
            proxy->start();
            return proxy;
        } catch (const DNSProxy::StartError&) {
        }
    }
    return nullptr;
}

}  // namespace

TEST(DNSFraming, MessagesAreTakenOnlyWholeAndBadLengthsSpoilTheStream) {
    struct Case {
        Bytes unread;
        DNSFraming::Status status;
        std::size_t length;
    };
    const std::size_t limit = 16;
    for (const Case& c : std::vector<Case>{
             {{}, DNSFraming::Status::more, 0},
             {{0x00}, DNSFraming::Status::more, 0},
             {{0x00, 0x03, 'a', 'b'}, DNSFraming::Status::more, 3},
             {{0x00, 0x03, 'a', 'b', 'c'}, DNSFraming::Status::message, 3},
             {{0x00, 0x03, 'a', 'b', 'c', 0x00, 0x01}, DNSFraming::Status::message, 3},
             {{0x00, 0x00, 'a'}, DNSFraming::Status::unusable, 0},
             {{0x00, 0x10}, DNSFraming::Status::more, 16},
             {{0x00, 0x11}, DNSFraming::Status::unusable, 17},
             {{0xFF, 0xFF}, DNSFraming::Status::unusable, 65535},
         }) {
        DNSFraming::Next next = DNSFraming::next(c.unread, limit);
        EXPECT_EQ(next.status, c.status) << c.unread.size();
        EXPECT_EQ(next.length, c.length) << c.unread.size();
    }
    Bytes message = DNSMessage::query("example.org", 1, 7);
    Bytes framed = DNSFraming::framed(message);
    DNSFraming::Next next = DNSFraming::next(framed, 4096);
    ASSERT_EQ(next.status, DNSFraming::Status::message);
    EXPECT_EQ(Bytes(framed.begin() + 2, framed.end()), message);
    EXPECT_TRUE(DNSFraming::framed(Bytes(DNSFraming::maxMessage + 1)).empty());
    EXPECT_EQ(DNSFraming::framed(Bytes(DNSFraming::maxMessage)).size(), DNSFraming::maxMessage + 2);
}

TEST(DNSProxyTCP, BlockedSafeSearchAndForwardedNamesAnswerOnOneConnection) {
    // Over UDP the resolver cuts big.example's answer short (TC) and gives it whole over TCP.
    auto resolver = FakeResolver::make([](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        auto question = DNSMessage::question(q);
        if (!question) return;
        if (question->first == "big.example") {
            Bytes cut = replyTo(q, 0);
            cut[2] |= 0x02;
            self.reply(cut, from);
        } else if (question->first == SafeSearch::googleTarget) {
            self.reply(replyTo(q, 0, {"216.239.38.120"}), from);
        } else {
            self.reply(replyTo(q, 0, {"192.0.2.20"}), from);
        }
    });
    NEED_RESOLVER(resolver);
    StreamResolver whole(resolver->address(), [](const Bytes& q) { return replyTo(q, 0, manyAddresses(120)); });
    ASSERT_TRUE(whole.ok());
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    proxy->setRewrite([](const std::string& name) { return SafeSearch::target(name); });

    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0101);
    Bytes searchA = DNSMessage::query("www.google.com", 1, 0x0202);
    Bytes searchAny = DNSMessage::query("www.google.com", 255, 0x0303);
    Bytes forwarded = DNSMessage::query("ok.example", 1, 0x0404);
    Bytes big = DNSMessage::query("big.example", 1, 0x0505);
    Bytes junk = {0x12, 0x34, 0x00};  // no question: no answer, and the connection goes on
    std::map<std::uint16_t, Bytes> expected{
        {0x0101, DNSMessage::blockedResponse(blocked, 1)},
        {0x0202, DNSMessage::response(searchA, {"216.239.38.120"}, DNSProxy::forcedTTL)},
        {0x0303, DNSMessage::blockedResponse(searchAny, 0)},
        {0x0404, replyTo(forwarded, 0, {"192.0.2.20"})},
        {0x0505, replyTo(big, 0, manyAddresses(120))},
    };

    // One after another, then all at once in one write.
    Connection connection(proxy->port());
    ASSERT_GE(connection.fd, 0);
    for (const Bytes& query : {blocked, junk, searchA, searchAny, forwarded, big}) {
        if (query == junk) {
            connection.send(junk);
            continue;
        }
        auto reply = connection.ask(query);
        ASSERT_TRUE(reply) << DNSMessage::identifier(query);
        EXPECT_EQ(*reply, expected[DNSMessage::identifier(query)]) << DNSMessage::identifier(query);
    }
    Bytes all;
    for (const Bytes& query : {big, junk, forwarded, searchAny, searchA, blocked}) {
        Bytes framed = DNSFraming::framed(query);
        all.insert(all.end(), framed.begin(), framed.end());
    }
    connection.write(all);
    std::map<std::uint16_t, Bytes> got;
    for (int i = 0; i < 5; ++i) {
        auto reply = connection.receive();
        ASSERT_TRUE(reply);
        got[DNSMessage::identifier(*reply)] = *reply;
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(whole.asked, 2) << "the resolver is asked over TCP only for the truncated answer";

    // A datagram client gets the truncated answer as the resolver gave it, and retries over TCP.
    Client datagrams;
    auto cut = datagrams.ask(proxy->port(), big);
    ASSERT_TRUE(cut);
    EXPECT_TRUE((*cut)[2] & 0x02);
    EXPECT_EQ(DNSMessage::identifier(*cut), 0x0505);
}

TEST(DNSProxyTCP, ABadLengthEndsOnlyItsOwnConnection) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0909);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes tooLong = {0x10, 0x01};  // 4097 bytes announced, over the read limit
    tooLong.resize(2 + 4097, 0);
    for (const Case& c : {Case{"length zero", {0x00, 0x00}}, Case{"over the limit", tooLong},
                          Case{"65535 announced", {0xFF, 0xFF, 0x00}}}) {
        Connection bad(proxy->port());
        Connection good(proxy->port());
        bad.write(c.bytes);
        EXPECT_TRUE(bad.closedByProxy()) << c.what;
        EXPECT_EQ(good.ask(blocked), DNSMessage::blockedResponse(blocked, 1)) << c.what;
    }
}

TEST(DNSProxyTCP, IdleAndHalfSentConnectionsAreClosed) {
    // Long enough for the test's own steps between a connection and its query, on a busy machine:
    // the connection that is answered is asked in time. The test waits it out.
    auto proxy = quickProxy({}, waitedOut, waitedOut);
    ASSERT_TRUE(proxy);
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0A0A);
    Connection silent(proxy->port());
    Connection half(proxy->port());
    Bytes framed = DNSFraming::framed(blocked);
    half.write(Bytes(framed.begin(), framed.begin() + 5));
    Connection answered(proxy->port());
    EXPECT_EQ(answered.ask(blocked), DNSMessage::blockedResponse(blocked, 1));
    EXPECT_TRUE(silent.closedByProxy());
    EXPECT_TRUE(half.closedByProxy()) << "bytes that trickle in keep no connection open";
    EXPECT_TRUE(answered.closedByProxy()) << "after its answer a connection idles like any other";
    within([&] { return proxy->openStreams() == 0; });
    EXPECT_EQ(proxy->openStreams(), 0u);
}

TEST(DNSProxyTCP, ClientsHoldingConnectionsOpenStarveNoOne) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0B0B);
    auto waitForStreams = [&](std::size_t n) {
        within([&] { return proxy->openStreams() == n; });
        return proxy->openStreams();
    };

    // One user holds all it may and tries for more: the extra connections are closed unread.
    constexpr std::uint32_t hostile = 54321;
    std::vector<std::unique_ptr<Connection>> held;
    for (std::size_t i = 0; i < DNSProxy::userStreamLimit; ++i) held.push_back(std::make_unique<Connection>(proxy->port(), hostile));
    EXPECT_EQ(waitForStreams(DNSProxy::userStreamLimit), DNSProxy::userStreamLimit);
    for (int i = 0; i < 4; ++i) {
        Connection extra(proxy->port(), hostile);
        extra.send(blocked);
        EXPECT_TRUE(extra.closedByProxy());
    }
    for (const auto& c : held) EXPECT_FALSE(c->closedByProxy(0ms));

    // Other users fill every place but the reserved ones; the next ordinary user is turned away,
    // root still gets in.
    for (std::uint32_t user = hostile + 1; held.size() < DNSProxy::streamLimit - DNSProxy::reservedStreams; ++user) {
        for (std::size_t i = 0; i < DNSProxy::userStreamLimit && held.size() < DNSProxy::streamLimit - DNSProxy::reservedStreams; ++i)
            held.push_back(std::make_unique<Connection>(proxy->port(), user));
    }
    EXPECT_EQ(waitForStreams(held.size()), held.size());
    Connection late(proxy->port(), 60000);
    EXPECT_TRUE(late.closedByProxy());
    Connection root(proxy->port());
    EXPECT_EQ(root.ask(blocked), DNSMessage::blockedResponse(blocked, 1));

    // Datagrams are answered all the while.
    Client client;
    EXPECT_EQ(client.ask(proxy->port(), blocked), DNSMessage::blockedResponse(blocked, 1));
}

// A peer that sends and never reads: once its answers back up it is read no more (what waits
// for it stays bounded), and it is closed when an answer cannot be written in time.
TEST(DNSProxyTCP, APeerThatDoesNotReadIsReadNoMoreAndClosed) {
    // Far beyond what the test takes to send its first bytes, and then to fill what lies between
    // it and the proxy, on a busy machine. Which of the two limits ends it depends on how much of
    // the answers its buffers held; the test waits it out.
    auto proxy = quickProxy({}, waitedOut, waitedOut);
    ASSERT_TRUE(proxy);
    Connection greedy(proxy->port());
    ASSERT_GE(greedy.fd, 0);
    Bytes many;
    for (int i = 0; i < 1000; ++i) {
        Bytes framed = DNSFraming::framed(DNSMessage::query("ads.example", 1, static_cast<std::uint16_t>(i)));
        many.insert(many.end(), framed.begin(), framed.end());
    }
    std::size_t sent = 0;
    bool stalled = false;
    while (!stalled && sent < (std::size_t{512} << 20)) {
        ssize_t n = ::send(greedy.fd, many.data(), many.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) sent += static_cast<std::size_t>(n);
        stalled = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n < 0 && !stalled) break;  // closed meanwhile: also not read on
    }
    EXPECT_TRUE(stalled) << "the proxy read on without limit (" << sent << " bytes taken)";
    // The peer goes on not reading until the proxy has given up on it: reading before that would
    // take the answers in time, and rightly keep the connection.
    EXPECT_TRUE(within([&] { return proxy->openStreams() == 0; }));
    pollfd p{greedy.fd, POLLIN, 0};
    bool closed = false;
    // Reading now finds answers and then the end: the proxy gave up on it.
    for (int i = 0; i < 100000 && !closed; ++i) {
        if (::poll(&p, 1, static_cast<int>(patience.count())) <= 0) break;
        std::uint8_t buffer[65536];
        closed = ::recv(greedy.fd, buffer, sizeof buffer, 0) <= 0;
    }
    EXPECT_TRUE(closed);
    Connection next(proxy->port());
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0C0C);
    EXPECT_EQ(next.ask(blocked), DNSMessage::blockedResponse(blocked, 1));
}

TEST(DNSProxyTCP, BadMessagesGetNoAnswerAndTheConnectionGoesOn) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    Bytes good = DNSMessage::query("ads.example", 1, 0x0101);
    Bytes longLabel{0, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 64};
    longLabel.insert(longLabel.end(), 64, 'a');
    longLabel.insert(longLabel.end(), {0, 0, 1, 0, 1});
    const std::vector<Bytes> bad = {
        Bytes{0x42},                                                    // one byte
        Bytes(good.begin(), good.begin() + 14),                         // cut short
        Bytes{0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 1, 0, 1},  // compression loop
        Bytes(12, 0),                                                   // header without question
        longLabel,
    };
    Connection connection(proxy->port());
    for (const Bytes& message : bad) connection.send(message);
    auto reply = connection.ask(good);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, DNSMessage::blockedResponse(good, 1)) << "the first answer is the good query's";
}

TEST(DNSProxyTCP, AnyFreePortIsTheSameForBoth) {
    DNSProxy proxy(0, {}, isBlockedName);
    proxy.start();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ASSERT_EQ(::getsockname(proxy.fd(), reinterpret_cast<sockaddr*>(&bound), &length), 0);
    Connection connection(ntohs(bound.sin_port));
    ASSERT_GE(connection.fd, 0);
    Bytes good = DNSMessage::query("ads.example", 1, 0x0202);
    EXPECT_EQ(connection.ask(good), DNSMessage::blockedResponse(good, 1));
}

TEST(DNSProxyTCP, ATruncatedReplyIsPassedOnWhenTheResolverTakesNoTCP) {
    auto resolver = FakeResolver::make([](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        Bytes cut = replyTo(q, 0);
        cut[2] |= 0x02;
        self.reply(cut, from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Connection connection(proxy->port());
    Bytes query = DNSMessage::query("big.example", 1, 0x0707);
    auto reply = connection.ask(query);
    ASSERT_TRUE(reply);
    Bytes cut = replyTo(query, 0);
    cut[2] |= 0x02;
    EXPECT_EQ(*reply, cut);
    EXPECT_EQ(proxy->failuresSinceSuccess(), 0);
}

TEST(DNSProxyTCP, APeerThatHasSentAllStillGetsItsAnswers) {
    auto resolver = FakeResolver::make([](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        std::this_thread::sleep_for(50ms);
        self.reply(replyTo(q, 0, {"192.0.2.30"}), from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Connection connection(proxy->port());
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0D01);
    Bytes forwarded = DNSMessage::query("slow.example", 1, 0x0D02);
    connection.send(forwarded);
    connection.send(blocked);
    ::shutdown(connection.fd, SHUT_WR);
    std::map<std::uint16_t, Bytes> got;
    while (auto reply = connection.receive()) got[DNSMessage::identifier(*reply)] = *reply;
    EXPECT_EQ(got, (std::map<std::uint16_t, Bytes>{{0x0D01, DNSMessage::blockedResponse(blocked, 1)},
                                                   {0x0D02, replyTo(forwarded, 0, {"192.0.2.30"})}}));
    EXPECT_TRUE(connection.closedByProxy(0ms)) << "closed once all was answered";
}
