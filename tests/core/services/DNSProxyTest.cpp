#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "FakeResolver.h"
#include "Patience.h"
#include "ProxyHelpers.h"
#include "services/DNSProxy.h"
#include "services/SafeSearch.h"

using namespace quindle;
using namespace quindle::test;
using namespace std::chrono_literals;

namespace {

/// Collects the texts the proxy logs.
struct LogRecorder {
    std::mutex mutex;
    std::vector<std::string> lines;
    DNSProxy::Log hook() {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            lines.push_back(text);
        };
    }
};

// Every proxy here waits for its fake resolvers far longer than the product does.
const RoomyProxyWaits roomyWaits;

bool isBlockedName(const std::string& name) { return name == "ads.example" || name.ends_with(".ads.example"); }

std::uint16_t count(const Bytes& m, int index) { return static_cast<std::uint16_t>(m[4 + 2 * index] << 8 | m[5 + 2 * index]); }

std::uint32_t firstTTL(const Bytes& reply) {
    std::size_t at = *DNSMessage::questionEnd(reply) + 6;
    return static_cast<std::uint32_t>(reply[at] << 24 | reply[at + 1] << 16 | reply[at + 2] << 8 | reply[at + 3]);
}

#define NEED_RESOLVER(r)                                                              \
    if (!(r)) GTEST_SKIP() << "cannot bind a fake resolver on 127.77.x.y:53 (not root?)"

/// A resolver that answers every query with one address after a delay, all of a burst together,
/// or nothing at all while it keeps silent.
class SlowResolver {
public:
    explicit SlowResolver(std::chrono::milliseconds delay) : delay_(delay) {
        resolver_ = FakeResolver::make([this](const Bytes& q, const sockaddr_in& from, FakeResolver&) {
            if (silent) return;
            std::lock_guard hold(lock_);
            due_.push_back({std::chrono::steady_clock::now() + delay_, replyTo(q, 0, {"192.0.2.30"}), from});
            wake_.notify_one();
        });
        if (resolver_) sender_ = std::thread([this] { sendWhenDue(); });
    }
    ~SlowResolver() {
        {
            std::lock_guard hold(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (sender_.joinable()) sender_.join();
        resolver_.reset();
    }
    explicit operator bool() const { return resolver_ != nullptr; }
    std::string address() const { return resolver_->address(); }
    std::atomic<bool> silent{false};
    /// How many different names starting with `prefix` it was asked about.
    std::size_t askedAbout(const std::string& prefix) const {
        std::set<std::string> names;
        for (const auto& seen : resolver_->seen())
            if (auto question = DNSMessage::question(seen.query); question && question->first.starts_with(prefix))
                names.insert(question->first);
        return names.size();
    }

private:
    struct Due {
        std::chrono::steady_clock::time_point at;
        Bytes reply;
        sockaddr_in to;
    };
    void sendWhenDue() {
        std::unique_lock hold(lock_);
        while (!stopping_) {
            if (due_.empty()) {
                wake_.wait(hold);
            } else if (std::chrono::steady_clock::now() < due_.front().at) {
                wake_.wait_until(hold, due_.front().at);
            } else {
                Due next = std::move(due_.front());
                due_.pop_front();
                resolver_->reply(next.reply, next.to);
            }
        }
    }
    std::chrono::milliseconds delay_;
    std::unique_ptr<FakeResolver> resolver_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<Due> due_;
    bool stopping_ = false;
    std::thread sender_;
};

}  // namespace

TEST(DNSProxy, InitialValues) {
    auto clock = std::make_shared<ManualClock>(Date::since1970(1'800'000'000));
    DNSProxy proxy(5353, {"192.0.2.53"}, isBlockedName, clock);
    EXPECT_EQ(proxy.port(), 5353);
    EXPECT_EQ(proxy.upstreams(), std::vector<std::string>{"192.0.2.53"});
    EXPECT_TRUE(proxy.split().empty());
    EXPECT_FALSE(proxy.rewrite()("www.google.com"));
    EXPECT_TRUE(proxy.isBlocked()("ads.example"));
    EXPECT_EQ(proxy.fd(), -1);
    EXPECT_FALSE(proxy.running());
    EXPECT_EQ(proxy.lastSuccess(), Date::since1970(1'800'000'000));
    EXPECT_FALSE(proxy.lastFailure());
    EXPECT_EQ(proxy.failuresSinceSuccess(), 0);
    clock->advance(3600);
    EXPECT_FALSE(proxy.unreachable(45));
    proxy.stop();  // stopping a stopped proxy does nothing
    EXPECT_EQ(proxy.fd(), -1);
}

TEST(DNSProxy, BlockedNamesAreAnsweredLocallyAndLogged) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    LogRecorder log;
    proxy->setLog(log.hook());
    Client client;

    Bytes a = DNSMessage::query("www.ADS.example", DNSMessage::typeA, 0x1111);
    auto reply = client.ask(proxy->port(), a);
    ASSERT_TRUE(reply);
    Bytes expected = a;
    expected[2] = 0x81;
    expected[3] = 0x80;
    expected[7] = 1;
    for (int b : {0xC0, 0x0C, 0, 1, 0, 1, 0, 0, 0, 5, 0, 4, 0, 0, 0, 0}) expected.push_back(static_cast<std::uint8_t>(b));
    EXPECT_EQ(*reply, expected);

    auto aaaa = client.ask(proxy->port(), DNSMessage::query("ads.example", DNSMessage::typeAAAA, 0x2222));
    ASSERT_TRUE(aaaa);
    EXPECT_EQ(DNSMessage::addresses(*aaaa), std::vector<std::string>{"::"});
    EXPECT_EQ(firstTTL(*aaaa), 5u);

    auto txt = client.ask(proxy->port(), DNSMessage::query("ads.example", 16, 0x3333));
    ASSERT_TRUE(txt);
    EXPECT_EQ(count(*txt, 1), 0);
    EXPECT_EQ((*txt)[3], 0x80);

    // Nothing to forward to: a name that is not blocked gets SERVFAIL.
    auto other = client.ask(proxy->port(), DNSMessage::query("fine.example", 1, 0x4444));
    ASSERT_TRUE(other);
    EXPECT_EQ((*other)[2], 0x81);
    EXPECT_EQ((*other)[3], 0x82);

    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"blocked www.ads.example", "blocked ads.example", "blocked ads.example"}));
}

// The receiving thread keeps the storage of its replies from query to query and batch to batch:
// answers of every length, taken in batches of mixed queries from many clients, must each come
// out exactly as made alone, to their own client.
TEST(DNSProxy, BlockedAnswersInBatchesAreEachExactlyTheirOwn) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    proxy->setRewrite([](const std::string& name) {
        return name == "search.example" ? std::optional<std::string>("forced.search.example") : std::nullopt;
    });
    std::vector<Bytes> queries;
    for (int round = 0; round < 8; ++round) {
        queries.push_back(DNSMessage::query("a-much-longer-label-than-the-others.sub.www.ads.example", DNSMessage::typeAAAA, 0x100));
        queries.push_back(DNSMessage::query("ads.example", DNSMessage::typeA, 0x200));
        queries.push_back(DNSMessage::query("x.ads.example", 16, 0x300));
        queries.push_back(DNSMessage::query("search.example", DNSMessage::typeAAAA, 0x400));
        queries.push_back(DNSMessage::query("search.example", DNSMessage::typeHTTPS, 0x500));
    }
    std::vector<std::unique_ptr<Client>> clients;
    for (std::size_t i = 0; i < queries.size(); ++i) {
        DNSMessage::setIdentifier(queries[i], static_cast<std::uint16_t>(DNSMessage::identifier(queries[i]) + i));
        clients.push_back(std::make_unique<Client>());
    }
    // Sent before any is read, so they queue up and are taken in batches.
    for (std::size_t i = 0; i < queries.size(); ++i) clients[i]->send(proxy->port(), queries[i]);
    for (std::size_t i = 0; i < queries.size(); ++i) {
        std::optional<Bytes> reply = receive(clients[i]->fd, patience);
        ASSERT_TRUE(reply) << i;
        std::uint16_t type = DNSMessage::question(queries[i])->second;
        bool rewritten = DNSMessage::question(queries[i])->first == "search.example";
        EXPECT_EQ(*reply, DNSMessage::blockedResponse(queries[i], rewritten ? 0 : type)) << i;
    }
}

TEST(DNSProxy, BadDatagramsGetNoReplyAndTheProxyGoesOn) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    Client client;
    Bytes good = DNSMessage::query("ads.example", 1, 0x0101);
    std::vector<Bytes> bad = {
        Bytes{},                                                        // empty
        Bytes(good.begin(), good.begin() + 14),                         // truncated
        Bytes{0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0xC0, 12, 0, 1, 0, 1},  // compression loop
        Bytes(12, 0),                                                   // header without question
    };
    Bytes longLabel{0, 2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 64};
    longLabel.insert(longLabel.end(), 64, 'a');
    longLabel.insert(longLabel.end(), {0, 0, 1, 0, 1});
    bad.push_back(longLabel);
    bad.push_back(DNSMessage::query(std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                                        std::string(60, 'd') + ".ads.example",
                                    1, 0x0303));  // name over 255 bytes
    for (const Bytes& datagram : bad) client.send(proxy->port(), datagram);
    EXPECT_FALSE(receive(client.fd, 300ms));

    // A datagram over the receive buffer is cut to 4096 bytes; its question still reads.
    Bytes huge = good;
    huge.resize(5000, 0xAB);
    auto cut = client.ask(proxy->port(), huge);
    ASSERT_TRUE(cut);
    EXPECT_EQ(*cut, DNSMessage::blockedResponse(good, 1));
    EXPECT_EQ(client.ask(proxy->port(), good), DNSMessage::blockedResponse(good, 1));
}

TEST(DNSProxy, SafeSearchHostsGetTheForcedHostsAddresses) {
    auto resolver = FakeResolver::make([](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        auto question = DNSMessage::question(q);
        bool forced = question && question->first == SafeSearch::googleTarget && question->second == 1;
        self.reply(forced ? replyTo(q, 0, {"216.239.38.120", "216.239.38.119"}) : replyTo(q, 0), from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    proxy->setRewrite([](const std::string& name) -> std::optional<std::string> {
        if (name == "www.bing.com") return "unresolvable.example";
        return SafeSearch::target(name);
    });
    Client client;

    Bytes a = DNSMessage::query("www.google.co.uk", 1, 0xBEEF);
    auto reply = client.ask(proxy->port(), a);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, DNSMessage::response(a, {"216.239.38.120", "216.239.38.119"}, 300));
    EXPECT_EQ(firstTTL(*reply), 300u);
    auto seen = resolver->seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(DNSMessage::question(seen[0].query), DNSMessage::Question(SafeSearch::googleTarget, 1));

    // No record of any other type is given for a rewritten name, and none is asked upstream:
    // IPv6 addresses, service bindings' address hints, aliases and ANY would all lead around
    // the forced host.
    struct Case {
        std::uint16_t type;
        const char* what;
    };
    for (const Case& c : {Case{28, "AAAA"}, Case{65, "HTTPS"}, Case{64, "SVCB"}, Case{255, "ANY"}, Case{5, "CNAME"},
                          Case{15, "MX"}, Case{16, "TXT"}}) {
        Bytes query = DNSMessage::query("www.google.co.uk", c.type, 0xBEF0);
        EXPECT_EQ(client.ask(proxy->port(), query), DNSMessage::blockedResponse(query, 0)) << c.what;
        EXPECT_EQ(proxy->answer(query), DNSMessage::blockedResponse(query, 0)) << c.what;
    }
    // Other names' records go upstream as ever.
    Bytes otherHttps = DNSMessage::query("www.example.org", 65, 0xBEF4);
    EXPECT_EQ(client.ask(proxy->port(), otherHttps), replyTo(otherHttps, 0));
    seen = resolver->seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(DNSMessage::question(seen[1].query), DNSMessage::Question("www.example.org", 65));

    // A forced host without IPv4 addresses: SERVFAIL.
    auto failed = client.ask(proxy->port(), DNSMessage::query("www.bing.com", 1, 0xBEF2));
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)[3], 0x82);
}

TEST(DNSProxy, UpstreamRepliesPassBackUnchangedUnderTheClientsIdentifier) {
    // An unusual reply: truncation bit, an answer written out, and trailing bytes.
    auto crafted = [](const Bytes& q) {
        Bytes r = replyTo(q, 0, {"198.51.100.1"});
        r[2] = 0x83;
        r.insert(r.end(), {0xDE, 0xAD, 0xBE, 0xEF});
        return r;
    };
    auto resolver = FakeResolver::make([&](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        self.reply(crafted(q), from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Client client;

    Bytes query = DNSMessage::query("www.example.org", 1, 0x5A5A);
    int differentIDs = 0;
    for (int i = 0; i < 4; ++i) {
        auto reply = client.ask(proxy->port(), query);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, crafted(query));
        Bytes upstream = resolver->seen().back().query;
        if (DNSMessage::identifier(upstream) != 0x5A5A) ++differentIDs;
        DNSMessage::setIdentifier(upstream, 0x5A5A);
        EXPECT_EQ(upstream, query);  // forwarded unchanged but for the identifier
    }
    EXPECT_GT(differentIDs, 0);
    EXPECT_EQ(proxy->failuresSinceSuccess(), 0);
}

TEST(DNSProxy, ASlowForwardHoldsUpNoOtherAnswer) {
    // The upstream answers only once the blocked name was answered (or the test gave up on it).
    std::atomic<bool> answered{false};
    auto slow = FakeResolver::make([&answered](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        within([&answered] { return answered.load(); });
        self.reply(replyTo(q, 0, {"192.0.2.8"}), from);
    });
    NEED_RESOLVER(slow);
    auto proxy = startedProxy({slow->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Client client;
    Bytes forwarded = DNSMessage::query("slow.example", 1, 0x0001);
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0002);
    client.send(proxy->port(), forwarded);
    client.send(proxy->port(), blocked);
    auto first = receive(client.fd, patience);
    answered = true;
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, DNSMessage::blockedResponse(blocked, 1));
    auto second = receive(client.fd, patience);
    ASSERT_TRUE(second);
    EXPECT_EQ(DNSMessage::addresses(*second), std::vector<std::string>{"192.0.2.8"});
}

TEST(DNSProxy, SplitRoutesGoToTheLongestMatchingDomain) {
    auto general = FakeResolver::make(FakeResolver::answering(0, {"192.0.2.1"}));
    auto corp = FakeResolver::make(FakeResolver::answering(0, {"192.0.2.2"}));
    auto eng = FakeResolver::make(FakeResolver::answering(0, {"192.0.2.3"}));
    NEED_RESOLVER(general && corp && eng);
    DNSProxy proxy(0, {general->address()}, isBlockedName);
    proxy.setSplit({{"corp.example", {corp->address()}}, {"eng.corp.example", {eng->address()}}});
    struct Case {
        const char* name;
        const char* address;
    };
    Case cases[] = {
        {"a.eng.corp.example", "192.0.2.3"}, {"eng.corp.example", "192.0.2.3"}, {"x.corp.example", "192.0.2.2"},
        {"corp.example", "192.0.2.2"},       {"notcorp.example", "192.0.2.1"},  {"example", "192.0.2.1"},
        {"eng.corp.example.org", "192.0.2.1"},
    };
    for (const Case& c : cases) {
        auto reply = proxy.answer(DNSMessage::query(c.name, 1, 7));
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(DNSMessage::addresses(*reply), std::vector<std::string>{c.address}) << c.name;
    }
    EXPECT_EQ(proxy.servers("b.eng.corp.example"), std::vector<std::string>{eng->address()});
    proxy.setSplit({});
    EXPECT_EQ(proxy.servers("b.eng.corp.example"), std::vector<std::string>{general->address()});
}

TEST(DNSProxy, ForwardTakesAnAnswerOverAnEarlierError) {
    auto failing = FakeResolver::make(FakeResolver::answering(2));
    auto slow = FakeResolver::make([](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        std::this_thread::sleep_for(200ms);
        self.reply(replyTo(q, 3), from);
    });
    NEED_RESOLVER(failing && slow);
    Bytes query = DNSMessage::query("missing.example", 1, 0x0A0B);
    auto reply = DNSProxy::forward(query, {failing->address(), slow->address()});
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, replyTo(query, 3));

    // Only an error arrives: it is the result once the wait is over.
    auto start = std::chrono::steady_clock::now();
    auto only = DNSProxy::forward(query, {failing->address()});
    ASSERT_TRUE(only);
    EXPECT_EQ(*only, replyTo(query, 2));
    EXPECT_GE(std::chrono::steady_clock::now() - start, DNSProxy::waits().forward - 100ms);

    // Resolvers that are not IPv4 addresses are not asked.
    EXPECT_FALSE(DNSProxy::forward(query, {"::1", "fe80::1", "resolver.example"}));
    EXPECT_FALSE(DNSProxy::forward(query, {}));
}

TEST(DNSProxy, ForgedRepliesAreIgnored) {
    std::string bystander = randomLoopback();
    auto resolver = FakeResolver::make([&](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        // Another loopback address at port 53, with the right identifier and question.
        int other = boundSocket(bystander, 53, true);
        if (other >= 0) {
            sendTo(other, replyTo(q, 0, {"6.6.6.1"}), from);
            ::close(other);
        }
        // The asked resolver's address at another port.
        int side = boundSocket(self.address(), 5353, true);
        if (side >= 0) {
            sendTo(side, replyTo(q, 0, {"6.6.6.2"}), from);
            ::close(side);
        }
        // The right sender, another question.
        Bytes otherQuestion = DNSMessage::query("elsewhere.example", 1, DNSMessage::identifier(q));
        self.reply(replyTo(otherQuestion, 0, {"6.6.6.3"}), from);
        // The right sender and question under the client's own identifier.
        if (DNSMessage::identifier(q) != 0x2222) {
            Bytes guessed = replyTo(q, 0, {"6.6.6.4"});
            DNSMessage::setIdentifier(guessed, 0x2222);
            self.reply(guessed, from);
        }
        std::this_thread::sleep_for(100ms);
        self.reply(replyTo(q, 0, {"192.0.2.10"}), from);
    });
    NEED_RESOLVER(resolver);
    Bytes query = DNSMessage::query("bank.example", 1, 0x2222);
    auto reply = DNSProxy::forward(query, {resolver->address()});
    ASSERT_TRUE(reply);
    EXPECT_EQ(DNSMessage::identifier(*reply), 0x2222);
    EXPECT_EQ(DNSMessage::addresses(*reply), std::vector<std::string>{"192.0.2.10"});
    EXPECT_EQ(DNSMessage::question(*reply), DNSMessage::question(query));
}

// Forwards of the running proxy share a few sockets kept open to each resolver. Many at once, each
// answered out of order and after forgeries (another address, another port, another question under
// the same identifier), must each get their own answer and nothing forged.
TEST(DNSProxy, ForwardsSharingKeptUpstreamSocketsGetTheirOwnAnswersAndNoForgedOnes) {
    constexpr int clients = 24;
    std::string bystander = randomLoopback();
    std::vector<std::pair<Bytes, sockaddr_in>> held;
    auto resolver = FakeResolver::make([&](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        held.emplace_back(q, from);
        if (held.size() < clients) return;
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            const auto& [query, to] = *it;
            int other = boundSocket(bystander, 53, true);
            if (other >= 0) {
                sendTo(other, replyTo(query, 0, {"6.6.6.1"}), to);
                ::close(other);
            }
            int side = boundSocket(self.address(), 5353, true);
            if (side >= 0) {
                sendTo(side, replyTo(query, 0, {"6.6.6.2"}), to);
                ::close(side);
            }
            Bytes otherQuestion = DNSMessage::query("elsewhere.example", 1, DNSMessage::identifier(query));
            self.reply(replyTo(otherQuestion, 0, {"6.6.6.3"}), to);
        }
        for (auto it = held.rbegin(); it != held.rend(); ++it) {
            const auto& [query, to] = *it;
            std::string name = DNSMessage::question(query)->first;  // "n<k>.example"
            self.reply(replyTo(query, 0, {"192.0.2." + name.substr(1, name.find('.') - 1)}), to);
        }
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    std::vector<std::unique_ptr<Client>> asking;
    for (int k = 0; k < clients; ++k) {
        asking.push_back(std::make_unique<Client>());
        asking.back()->send(proxy->port(), DNSMessage::query("n" + std::to_string(k) + ".example", 1,
                                                             static_cast<std::uint16_t>(0x1000 + k)));
    }
    for (int k = 0; k < clients; ++k) {
        std::optional<Bytes> reply = receive(asking[k]->fd, patience);
        ASSERT_TRUE(reply) << k;
        EXPECT_EQ(DNSMessage::identifier(*reply), 0x1000 + k);
        EXPECT_EQ(DNSMessage::question(*reply)->first, "n" + std::to_string(k) + ".example");
        EXPECT_EQ(DNSMessage::addresses(*reply), std::vector<std::string>{"192.0.2." + std::to_string(k)});
    }
    // They went through the kept sockets, under identifiers distinct on each.
    std::set<std::uint16_t> ports;
    std::set<std::pair<std::uint16_t, std::uint16_t>> portAndID;
    for (const auto& seen : resolver->seen()) {
        ports.insert(ntohs(seen.from.sin_port));
        portAndID.emplace(ntohs(seen.from.sin_port), DNSMessage::identifier(seen.query));
    }
    EXPECT_LE(ports.size(), DNSProxy::socketsPerResolver);
    EXPECT_EQ(portAndID.size(), static_cast<std::size_t>(clients));
}

TEST(DNSProxy, UnreachableAfterThreeFailuresSinceALongAgoSuccess) {
    auto clock = std::make_shared<ManualClock>(Date::since1970(1'800'000'000));
    DNSProxy proxy(0, {"::1"}, isBlockedName, clock);  // nothing can be asked: every forward fails
    Bytes query = DNSMessage::query("site.example", 1, 9);
    auto reply = proxy.answer(query);
    EXPECT_EQ(reply, DNSMessage::servfail(query));
    proxy.answer(query);
    clock->advance(45);
    EXPECT_FALSE(proxy.unreachable(45));  // two failures
    proxy.answer(query);
    EXPECT_EQ(proxy.failuresSinceSuccess(), 3);
    EXPECT_EQ(proxy.lastFailure(), clock->now());
    EXPECT_TRUE(proxy.unreachable(45));
    EXPECT_FALSE(proxy.unreachable(46));
    proxy.noteSuccess();
    EXPECT_FALSE(proxy.unreachable(45));
    EXPECT_EQ(proxy.failuresSinceSuccess(), 0);
    EXPECT_FALSE(proxy.lastFailure());
    EXPECT_EQ(proxy.lastSuccess(), clock->now());

    // Any reply from upstream counts as a success, an error reply too.
    for (int i = 0; i < 3; ++i) proxy.answer(query);
    clock->advance(60);
    ASSERT_TRUE(proxy.unreachable(45));
    auto resolver = FakeResolver::make(FakeResolver::answering(3));
    NEED_RESOLVER(resolver);
    proxy.setUpstreams({resolver->address()});
    EXPECT_TRUE(proxy.answer(query));
    EXPECT_FALSE(proxy.unreachable(45));
}

TEST(DNSProxy, BindErrorWhenThePortIsTaken) {
    int holder = boundSocket("127.0.0.1", 0);
    ASSERT_GE(holder, 0);
    sockaddr_in a{};
    socklen_t length = sizeof a;
    ::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length);
    std::uint16_t port = ntohs(a.sin_port);
    DNSProxy proxy(port, {}, isBlockedName);
    try {
        proxy.start();
        ADD_FAILURE() << "start succeeded on a taken port";
    } catch (const DNSProxy::StartError& error) {
        EXPECT_EQ(error.description(), "bind 127.0.0.1:" + std::to_string(port) + ": Address already in use");
    }
    EXPECT_EQ(proxy.fd(), -1);
    EXPECT_FALSE(proxy.running());
    ::close(holder);
}

TEST(DNSProxy, StopEndsTheReceiveLoopAtOnceAndSendsNoLateReply) {
    // The upstream answers only once the proxy was stopped (or the test gave up on it).
    std::atomic<bool> stopped{false};
    auto resolver = FakeResolver::make([&stopped](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        within([&stopped] { return stopped.load(); });
        self.reply(replyTo(q, 0, {"192.0.2.7"}), from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    EXPECT_TRUE(proxy->running());
    EXPECT_GE(proxy->fd(), 0);
    std::uint16_t port = proxy->port();
    Client client;
    client.send(port, DNSMessage::query("slow.example", 1, 0x0C0C));
    ASSERT_TRUE(within([&] { return !resolver->seen().empty(); }));

    proxy->stop();  // with the forward still unanswered
    stopped = true;
    EXPECT_FALSE(proxy->running());
    EXPECT_EQ(proxy->fd(), -1);
    proxy->stop();
    EXPECT_FALSE(receive(client.fd, 600ms));  // the forward finished, but its reply is not sent
    proxy.reset();
    int again = boundSocket("127.0.0.1", port);
    EXPECT_GE(again, 0) << "the port is still held";
    if (again >= 0) ::close(again);
}

TEST(DNSProxy, ForcedHostsAddressesAreKeptForTheirTTLAndFetchedAgainAhead) {
    std::atomic<int> fetches{0};
    auto resolver = FakeResolver::make([&](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        ++fetches;
        std::string address = "216.239.38." + std::to_string(100 + fetches.load());
        self.reply(replyTo(q, 0, {address}), from);
    });
    NEED_RESOLVER(resolver);
    auto clock = std::make_shared<ManualClock>(Date::since1970(1'800'000'000));
    auto proxy = startedProxy({resolver->address()}, isBlockedName, clock);
    ASSERT_TRUE(proxy);
    proxy->setRewrite([](const std::string& name) { return SafeSearch::target(name); });
    Client client;
    auto ask = [&](std::uint16_t id) {
        Bytes q = DNSMessage::query("www.google.com", 1, id);
        auto reply = client.ask(proxy->port(), q);
        return reply ? DNSMessage::addresses(*reply) : std::vector<std::string>{"none"};
    };
    auto waitForFetches = [&](int n) {
        within([&] { return fetches >= n; });
        return fetches.load();
    };

    // The first question waits for the forced host's addresses; the next ones are answered from
    // them without asking upstream.
    EXPECT_EQ(ask(1), std::vector<std::string>{"216.239.38.101"});
    EXPECT_EQ(ask(2), std::vector<std::string>{"216.239.38.101"});
    clock->advance(149);
    EXPECT_EQ(ask(3), std::vector<std::string>{"216.239.38.101"});
    EXPECT_EQ(fetches, 1);

    // Half-way through their TTL they are fetched again behind the answer, which does not wait.
    clock->advance(1);
    EXPECT_EQ(ask(4), std::vector<std::string>{"216.239.38.101"});
    EXPECT_EQ(waitForFetches(2), 2);
    within([&] { return ask(5) == std::vector<std::string>{"216.239.38.102"}; });
    EXPECT_EQ(ask(6), std::vector<std::string>{"216.239.38.102"});

    // Once they are older than their TTL they are not used: the question waits for new ones.
    clock->advance(300);
    EXPECT_EQ(ask(7), std::vector<std::string>{"216.239.38.103"});
    EXPECT_EQ(fetches, 3);
}

TEST(DNSProxy, AFloodOfSilentForwardsStallsNoAnswerAndCountsOnlyRealSilence) {
    // Upstream answers the forced host and ok.example at once and never answers anything else.
    auto resolver = FakeResolver::make([](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        auto question = DNSMessage::question(q);
        if (question && question->first == SafeSearch::googleTarget) self.reply(replyTo(q, 0, {"216.239.38.120"}), from);
        if (question && question->first == "ok.example") self.reply(replyTo(q, 0, {"192.0.2.4"}), from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    proxy->setRewrite([](const std::string& name) { return SafeSearch::target(name); });
    Client flooder, victim;
    ASSERT_TRUE(victim.ask(proxy->port(), DNSMessage::query("www.google.com", 1, 1)));  // the forced host is known

    // More silent queries than there are places, sent in steps so that none is lost on the way.
    constexpr std::size_t flood = DNSProxy::forwardLimit + 44;
    std::size_t servfails = 0;
    auto countReplies = [&](std::chrono::milliseconds wait) {
        while (auto reply = receive(flooder.fd, wait)) {
            EXPECT_EQ((*reply)[3] & 0x0F, 2) << "a flooded query got something else than SERVFAIL";
            ++servfails;
        }
    };
    for (std::size_t sent = 0; sent < flood;) {
        for (std::size_t i = 0; i < 20 && sent < flood; ++i, ++sent)
            flooder.send(proxy->port(), DNSMessage::query("silent-" + std::to_string(sent) + ".example", 1,
                                                          static_cast<std::uint16_t>(sent)));
        within([&] {
            countReplies(10ms);
            return proxy->forwardsWaiting() + servfails >= sent;
        });
    }
    // What does not fit waits for a place only until the upstream is seen silent: then it gets
    // SERVFAIL, long before the forwards' own wait is over.
    within([&] {
        countReplies(10ms);
        return servfails >= flood - DNSProxy::forwardLimit;
    });
    EXPECT_EQ(servfails, flood - DNSProxy::forwardLimit) << "what does not fit gets SERVFAIL";
    EXPECT_EQ(proxy->forwardsWaiting(), DNSProxy::forwardLimit);

    // Blocked names and Safe Search are answered at once all the same: while every place is still
    // the flood's.
    Bytes blocked = DNSMessage::query("ads.example", 1, 0x0B0B);
    EXPECT_EQ(victim.ask(proxy->port(), blocked), DNSMessage::blockedResponse(blocked, 1));
    Bytes search = DNSMessage::query("www.google.com", 1, 0x0C0C);
    EXPECT_EQ(victim.ask(proxy->port(), search), DNSMessage::response(search, {"216.239.38.120"}, 300));
    EXPECT_EQ(proxy->forwardsWaiting(), DNSProxy::forwardLimit) << "answered only once the flood's forwards ran out";

    // Another client holds no place, so it takes the oldest of the flooder's, which gets its
    // SERVFAIL at once; its own forward is answered, and the flood's other forwards still wait.
    auto answer = victim.ask(proxy->port(), DNSMessage::query("ok.example", 1, 0x0D0D));
    ASSERT_TRUE(answer);
    EXPECT_EQ(DNSMessage::addresses(*answer), std::vector<std::string>{"192.0.2.4"});
    within([&] {
        countReplies(10ms);
        return servfails >= flood - DNSProxy::forwardLimit + 1;
    });
    EXPECT_EQ(servfails, flood - DNSProxy::forwardLimit + 1);

    // Every flooded query gets its SERVFAIL; only the forwards that waited the whole time count
    // as upstream failures, the ones turned away or pushed out do not.
    within([&] {
        countReplies(10ms);
        return servfails >= flood && proxy->forwardsWaiting() == 0 &&
               proxy->failuresSinceSuccess() >= static_cast<int>(DNSProxy::forwardLimit) - 1;
    });
    EXPECT_EQ(servfails, flood);
    EXPECT_EQ(proxy->forwardsWaiting(), 0u);
    EXPECT_EQ(proxy->failuresSinceSuccess(), static_cast<int>(DNSProxy::forwardLimit) - 1);
}

TEST(DNSProxy, UpstreamRepliesOfAnySizePassThroughByteForByte) {
    // About 10 KB: 255 answers and trailing bytes the proxy has no reason to look at.
    auto big = [](const Bytes& q) {
        std::vector<std::string> many;
        for (int i = 0; i < 255; ++i) many.push_back("198.51.100." + std::to_string(i));
        Bytes r = replyTo(q, 0, many);
        for (std::size_t i = 0; r.size() < 10'000; ++i) r.push_back(static_cast<std::uint8_t>(i));
        return r;
    };
    auto resolver = FakeResolver::make([&](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        self.reply(big(q), from);
    });
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Client client;
    Bytes query = DNSMessage::query("large.example", 1, 0x1234);
    auto reply = client.ask(proxy->port(), query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->size(), big(query).size());
    EXPECT_EQ(*reply, big(query));
    EXPECT_EQ(DNSProxy::forward(query, {resolver->address()}), big(query));
    EXPECT_EQ(proxy->answer(query), big(query));
}

TEST(DNSProxy, UpstreamQueriesLeaveFromManyPortsEachUsedForAFewOnly) {
    auto resolver = FakeResolver::make(FakeResolver::answering(0, {"192.0.2.9"}));
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Client client;
    constexpr int queries = 128;
    for (int i = 0; i < queries; ++i) {
        Bytes query = DNSMessage::query("port" + std::to_string(i) + ".example", 1, static_cast<std::uint16_t>(i));
        ASSERT_TRUE(client.ask(proxy->port(), query)) << i;
    }
    std::map<std::uint16_t, int> byPort;
    for (const auto& seen : resolver->seen()) ++byPort[ntohs(seen.from.sin_port)];
    EXPECT_GE(byPort.size(), queries / DNSProxy::queriesPerPort);
    for (const auto& [port, used] : byPort) EXPECT_LE(used, static_cast<int>(DNSProxy::queriesPerPort)) << port;
    // The ports are the system's random picks, not a run of neighbours.
    std::set<int> spread;
    for (const auto& [port, used] : byPort) spread.insert(port / 1024);
    EXPECT_GT(spread.size(), 2u);
}

// No socket of anyone's may share the proxy's address and port, whatever options it sets, so
// no other program is handed queries meant for the proxy.
TEST(DNSProxy, NoOtherSocketBindsBesideIt) {
    auto proxy = startedProxy({}, isBlockedName);
    ASSERT_TRUE(proxy);
    struct Case {
        int type;
        const char* address;
        bool reuseAddress, reusePort;
    };
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        for (const char* address : {"127.0.0.1", "0.0.0.0"}) {
            for (auto [reuseAddress, reusePort] : {std::pair{false, false}, {true, false}, {false, true}, {true, true}}) {
                int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
                ASSERT_GE(fd, 0);
                int on = 1;
                if (reuseAddress) ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
                if (reusePort) ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
                sockaddr_in a = socketAddress(address, proxy->port());
                int bound = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
                int error = errno;
                ::close(fd);
                EXPECT_NE(bound, 0) << (type == SOCK_DGRAM ? "udp " : "tcp ") << address << " reuseaddr " << reuseAddress
                                    << " reuseport " << reusePort;
                if (bound != 0) {
                    EXPECT_EQ(error, EADDRINUSE);
                }
            }
        }
    }
    // Blocked names are still answered, by the proxy alone.
    Client client;
    Bytes query = DNSMessage::query("ads.example", 1, 0x5151);
    EXPECT_EQ(client.ask(proxy->port(), query), DNSMessage::blockedResponse(query, 1));
}

TEST(DNSProxy, ABurstFromOneClientIsForwardedWholeWhileTheUpstreamAnswers) {
    auto resolver = FakeResolver::make(FakeResolver::answering(0, {"192.0.2.10"}));
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver->address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    Client client;
    int big = 8 * 1024 * 1024;
    ::setsockopt(client.fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    constexpr std::size_t burst = 2 * DNSProxy::forwardLimit + 100;
    for (std::size_t i = 0; i < burst; ++i)
        client.send(proxy->port(), DNSMessage::query("burst" + std::to_string(i) + ".example", 1, static_cast<std::uint16_t>(i)));
    std::set<std::uint16_t> answered;
    std::size_t servfails = 0;
    while (answered.size() + servfails < burst) {
        auto reply = receive(client.fd, patience);
        if (!reply) break;
        if (((*reply)[3] & 0x0F) == 2) {
            ++servfails;
        } else {
            answered.insert(DNSMessage::identifier(*reply));
        }
    }
    EXPECT_EQ(servfails, 0u);
    EXPECT_EQ(answered.size(), burst);
    EXPECT_EQ(proxy->forwardsWaiting(), 0u);
    EXPECT_EQ(proxy->failuresSinceSuccess(), 0);
}

namespace {

struct BurstOutcome {
    std::size_t answered = 0, servfails = 0;
};

/// Sends `count` queries from one client without reading, then takes the replies.
BurstOutcome burst(const DNSProxy& proxy, const std::string& prefix, std::size_t count) {
    Client client;
    int big = 8 * 1024 * 1024;
    ::setsockopt(client.fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    for (std::size_t i = 0; i < count; ++i)
        client.send(proxy.port(), DNSMessage::query(prefix + std::to_string(i) + ".example", 1, static_cast<std::uint16_t>(i)));
    BurstOutcome out;
    std::set<std::uint16_t> seen;
    while (seen.size() < count) {
        auto reply = receive(client.fd, patience);
        if (!reply) break;
        if (!seen.insert(DNSMessage::identifier(*reply)).second) continue;
        ++(((*reply)[3] & 0x0F) == 2 ? out.servfails : out.answered);
    }
    return out;
}

}  // namespace

// A resolver that takes longer than a network's round trip to answer is slow, not silent: a burst
// larger than the forwards that may wait at once is answered whole, the first time, when nothing
// tells how long an answer takes, and right after, when the slow answers were measured.
TEST(DNSProxy, ABurstToASlowResolverIsAnsweredWhole) {
    SlowResolver resolver(300ms);
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver.address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    constexpr std::size_t size = 500;
    static_assert(size > DNSProxy::forwardLimit);
    for (const char* round : {"first", "again"}) {
        SCOPED_TRACE(round);
        BurstOutcome out = burst(*proxy, std::string("slow-") + round + "-", size);
        EXPECT_EQ(out.servfails, 0u);
        EXPECT_EQ(out.answered, size);
    }
    EXPECT_EQ(proxy->failuresSinceSuccess(), 0);
    EXPECT_EQ(proxy->forwardsWaiting(), 0u);
}

// A resolver that answers nothing is still found silent: never heard, its forwards and whatever
// waits behind them get SERVFAIL when the forwards' wait is over; heard a moment ago, what waits
// for a place is turned away as soon as the oldest forward has gone unanswered for a few of its
// round trips, while the forwards still wait.
TEST(DNSProxy, ASilentResolverIsFoundSilentAfterTheForwardWaitOrAFewOfItsRoundTrips) {
    SlowResolver resolver(100ms);
    NEED_RESOLVER(resolver);
    auto proxy = startedProxy({resolver.address()}, isBlockedName);
    ASSERT_TRUE(proxy);
    constexpr std::size_t overflow = 44;
    constexpr std::size_t size = DNSProxy::forwardLimit + overflow;

    resolver.silent = true;
    BurstOutcome never = burst(*proxy, "never-", size);
    EXPECT_EQ(never.servfails, size);
    EXPECT_EQ(never.answered, 0u);
    EXPECT_EQ(proxy->forwardsWaiting(), 0u);
    // Only what was forwarded counts as a failure, never what was turned away. Which of those
    // waiting for a place still got one depends on how the burst was read: one that takes a place
    // a forward left while the forwards after it have waited less than the silence limit is
    // forwarded too. What was forwarded is the resolver's to tell, once it has read all of it.
    const int failures = proxy->failuresSinceSuccess();
    within([&] { return resolver.askedAbout("never-") >= static_cast<std::size_t>(failures); });
    const std::size_t forwarded = resolver.askedAbout("never-");
    EXPECT_GE(forwarded, DNSProxy::forwardLimit);
    EXPECT_EQ(failures, static_cast<int>(forwarded));
    EXPECT_TRUE(proxy->unreachable(0));

    resolver.silent = false;
    Client client;
    auto answer = client.ask(proxy->port(), DNSMessage::query("heard.example", 1, 0x4848));
    ASSERT_TRUE(answer);
    EXPECT_EQ(DNSMessage::addresses(*answer), std::vector<std::string>{"192.0.2.30"});
    EXPECT_EQ(proxy->failuresSinceSuccess(), 0);

    resolver.silent = true;
    Client flooder;
    int big = 8 * 1024 * 1024;
    ::setsockopt(flooder.fd, SOL_SOCKET, SO_RCVBUFFORCE, &big, sizeof big);
    for (std::size_t i = 0; i < size; ++i)
        flooder.send(proxy->port(), DNSMessage::query("gone-" + std::to_string(i) + ".example", 1, static_cast<std::uint16_t>(i)));
    std::size_t servfails = 0;
    while (servfails < overflow) {
        auto reply = receive(flooder.fd, patience);
        if (!reply) break;
        EXPECT_EQ((*reply)[3] & 0x0F, 2);
        ++servfails;
    }
    EXPECT_EQ(servfails, overflow);
    EXPECT_EQ(proxy->forwardsWaiting(), DNSProxy::forwardLimit) << "the forwards themselves still wait";
    while (servfails < size && receive(flooder.fd, patience)) ++servfails;
    EXPECT_EQ(servfails, size);
    EXPECT_EQ(proxy->failuresSinceSuccess(), static_cast<int>(DNSProxy::forwardLimit));
}
