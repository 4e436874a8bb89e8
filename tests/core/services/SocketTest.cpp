#include "services/SocketServer.h"
#include "services/SocketClient.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "base/Json.h"

using namespace quindle;
using namespace std::chrono_literals;

namespace {

/// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

/// One request as the handler saw it.
struct Seen {
    std::vector<std::string> words;
    uint32_t uid = 0;
    int32_t pid = 0;
    std::optional<ProcessToken> token;
};

/// A raw connection, for bytes no well-behaved client would send.
class RawClient {
public:
    explicit RawClient(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (SocketProtocol::connectTo(fd_, path) != 0) ADD_FAILURE() << "connect: " << std::strerror(errno);
    }
    ~RawClient() { close(); }
    void send(std::string_view bytes) { SocketProtocol::writeAll(fd_, bytes); }
    void halfClose() { ::shutdown(fd_, SHUT_WR); }
    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }
    /// Everything until the server closes the connection.
    std::string readAll() {
        std::string all;
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0) break;
            all.append(buf, static_cast<size_t>(n));
        }
        return all;
    }

private:
    int fd_;
};

/// A server on a temporary QUINDLE_SOCKET, serving on a thread of its own. By default the handler
/// records each request and answers ok with the words joined by spaces.
class ControlSocket : public ::testing::Test {
protected:
    /// A request's time limit is the suite's patience unless a test waits for a shorter one to
    /// pass: a busy machine may keep a client's bytes from the server for a while.
    void start(std::chrono::milliseconds readLimit = test::patience,
               std::chrono::milliseconds writeLimit = UnixSocketServer::writeTimeLimit) {
        server_ = std::make_unique<UnixSocketServer>(path_, readLimit, writeLimit);
        thread_ = std::thread([this] {
            server_->serveAnswering([this](std::vector<std::string> words, uint32_t uid, int32_t pid,
                                           std::optional<ProcessToken> token, UnixSocketServer::Answer answer) {
                {
                    std::lock_guard guard(lock_);
                    seen_.push_back({words, uid, pid, token});
                }
                changed_.notify_all();
                if (respond) {
                    respond(words, answer);
                } else {
                    std::string joined;
                    for (const auto& w : words) joined += (joined.empty() ? "" : " ") + w;
                    answer(Reply{true, joined});
                }
            });
        });
    }

    void TearDown() override {
        SocketProtocol::setOnBrokenPipe(nullptr);
        if (server_) server_->stop();
        if (thread_.joinable()) thread_.join();
        server_.reset();
    }

public:
    /// Waits until the handler has seen `count` requests.
    std::vector<Seen> waitForSeen(size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, test::patience, [&] { return seen_.size() >= count; });
        return seen_;
    }

protected:
    test::Sandbox sandbox_;
    std::string path_ = (sandbox_ / "quindle.sock").string();
    ScopedEnv socketVariable_{"QUINDLE_SOCKET", path_.c_str()};
    std::function<void(const std::vector<std::string>&, UnixSocketServer::Answer)> respond;
    std::unique_ptr<UnixSocketServer> server_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Seen> seen_;
};

TEST_F(ControlSocket, RoundTripCarriesWordsAndThePeersIdentity) {
    start();
    ASSERT_EQ(SocketProtocol::defaultPath(), path_);
    Reply reply = UnixSocketClient::send({"status"}, SocketProtocol::defaultPath());
    EXPECT_EQ(reply, (Reply{true, "status"}));

    auto seen = waitForSeen(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].words, std::vector<std::string>{"status"});
    EXPECT_EQ(seen[0].uid, ::getuid());
    EXPECT_EQ(seen[0].pid, ::getpid());
    ASSERT_TRUE(seen[0].token.has_value());
    EXPECT_EQ(seen[0].token, ProcessToken::of(::getpid()));

    // Words with slashes, quotes, line breaks and non-ASCII letters arrive unchanged.
    std::vector<std::string> words{"change", "add", "a/b \"c\"\nd", "Zoë 🙂"};
    EXPECT_EQ(UnixSocketClient::send(words, path_).text, "change add a/b \"c\"\nd Zoë 🙂");
    EXPECT_EQ(waitForSeen(2).at(1).words, words);
}

// Whatever took the socket's name (a socket of someone else's, a plain file, or nothing left
// there) is seen, and the server listens there anew: its clients reach it again, and a thread
// that waited on the old listener takes the new one.
TEST_F(ControlSocket, ASocketWhoseNameWasTakenListensThereAnew) {
    start();
    ASSERT_TRUE(server_->standsAtPath());
    const struct {
        const char* what;
        std::function<void()> take;
    } ways[] = {
        {"removed", [&] { ::unlink(path_.c_str()); }},
        {"a socket of someone else's",
         [&] {
             ::unlink(path_.c_str());
             UnixSocketServer theirs(path_);
         }},
        {"opened to nobody", [&] { ::chmod(path_.c_str(), 0600); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        way.take();
        EXPECT_FALSE(server_->standsAtPath());
        ::unlink(path_.c_str());
        server_->listenAgain();
        EXPECT_TRUE(server_->standsAtPath());
        EXPECT_EQ(UnixSocketClient::send({"again"}, path_, test::patience), (Reply{true, "again"}));
    }
}

TEST_F(ControlSocket, WireBytesOfRequestAndReply) {
    EXPECT_EQ(SocketProtocol::encodeRequest({"open", "a/b", "say \"hi\""}), R"(["open","a\/b","say \"hi\""])");
    EXPECT_EQ(SocketProtocol::encodeRequest({}), "[]");

    respond = [](const std::vector<std::string>&, UnixSocketServer::Answer answer) {
        answer(Reply{true, "see https://x.example/a \"now\""});
    };
    start();
    RawClient client(path_);
    client.send("[\"status\"]\n");
    EXPECT_EQ(client.readAll(), "{\"ok\":\"1\",\"text\":\"see https:\\/\\/x.example\\/a \\\"now\\\"\"}\n");

    respond = [](const std::vector<std::string>&, UnixSocketServer::Answer answer) { answer(Reply{false, ""}); };
    RawClient refused(path_);
    refused.send("[]\n");
    EXPECT_EQ(refused.readAll(), "{\"ok\":\"0\",\"text\":\"\"}\n");
}

TEST_F(ControlSocket, OnlyArraysOfStringsWithinTheLimitReachTheHandler) {
    start();
    const std::string unreadable = "{\"ok\":\"0\",\"text\":\"Quindle couldn't read that request.\"}\n";
    const std::string tooLong = "{\"ok\":\"0\",\"text\":\"That request is too long.\"}\n";
    // A line of exactly the limit, line feed included, and one byte more.
    const std::string longest = "[\"" + std::string(SocketProtocol::lineLimit - 5, 'a') + "\"]\n";
    ASSERT_EQ(longest.size(), SocketProtocol::lineLimit);
    const std::string overLong = "[\"" + std::string(SocketProtocol::lineLimit - 4, 'a') + "\"]\n";
    struct Case {
        const char* name;
        std::string bytes;
        bool halfClose;
        std::optional<std::vector<std::string>> words;  ///< what the handler gets, if anything
        std::string reply;                              ///< when the handler gets nothing
    };
    std::vector<Case> cases = {
        {"empty array: the status", "[]\n", false, std::vector<std::string>{}, ""},
        {"no line feed, then end of file", "[\"status\",\"x\\/y\"]", true, std::vector<std::string>{"status", "x/y"}, ""},
        {"exactly the longest line", longest, false, std::vector<std::string>{longest.substr(2, longest.size() - 5)}, ""},
        {"not JSON", "status please\n", false, std::nullopt, unreadable},
        {"numbers", "[1]\n", false, std::nullopt, unreadable},
        {"a word that is not a string", "[\"always\",\"add\",7,\"x.example\"]\n", false, std::nullopt, unreadable},
        {"a word that is null", "[\"status\",null]\n", false, std::nullopt, unreadable},
        {"an object", "{\"ok\":\"1\"}\n", false, std::nullopt, unreadable},
        {"nothing, then end of file", "", true, std::nullopt, unreadable},
        {"two lines", "[\"a\"]\n[\"b\"]\n", false, std::nullopt, unreadable},
        {"invalid UTF-8", "[\"\xff\"]\n", false, std::nullopt, unreadable},
        {"one byte over the limit", overLong, false, std::nullopt, tooLong},
        {"70,000 bytes", "[\"" + std::string(69995, 'a') + "\"]\n", false, std::nullopt, tooLong},
        {"the limit without a line feed, then end of file", std::string(SocketProtocol::lineLimit, ' '), true,
         std::nullopt, tooLong},
    };
    size_t count = 0;
    for (const auto& c : cases) {
        RawClient client(path_);
        client.send(c.bytes);
        if (c.halfClose) client.halfClose();
        std::string reply = client.readAll();
        if (c.words) {
            auto seen = waitForSeen(++count);
            ASSERT_EQ(seen.size(), count) << c.name;
            EXPECT_EQ(seen.back().words, *c.words) << c.name;
            std::string joined;
            for (const auto& w : *c.words) joined += (joined.empty() ? "" : " ") + w;
            EXPECT_EQ(reply, SocketProtocol::encodeReply(Reply{true, joined}) + "\n") << c.name;
        } else {
            EXPECT_EQ(reply, c.reply) << c.name;
        }
    }
    EXPECT_EQ(waitForSeen(count).size(), count) << "a refused line reached the handler";
}

TEST_F(ControlSocket, ASilentClientIsAnsweredOnceTheRequestsTimeLimitPasses) {
    start(300ms);
    auto begun = std::chrono::steady_clock::now();
    RawClient silent(path_);
    std::string reply = silent.readAll();
    EXPECT_EQ(reply, "{\"ok\":\"0\",\"text\":\"Quindle couldn't read that request.\"}\n");
    EXPECT_GE(std::chrono::steady_clock::now() - begun, 290ms);
    EXPECT_TRUE(waitForSeen(0).empty());
}

TEST_F(ControlSocket, TheTimeLimitIsForTheWholeRequestNotForEachRead) {
    start(400ms);
    // One byte every 60 ms: each read comes well within the limit, the whole line does not.
    RawClient drip(path_);
    auto begun = std::chrono::steady_clock::now();
    std::atomic<bool> answered{false};
    std::thread sender([&] {
        for (char c : std::string("[\"status\",\"a\"]\n")) {
            if (answered) break;
            drip.send(std::string(1, c));
            std::this_thread::sleep_for(60ms);
        }
    });
    std::string reply = drip.readAll();
    auto waited = std::chrono::steady_clock::now() - begun;
    answered = true;
    sender.join();
    // Answered before the line was whole: a limit for each read would have let it through.
    EXPECT_EQ(reply, "{\"ok\":\"0\",\"text\":\"Quindle couldn't read that request.\"}\n");
    EXPECT_GE(waited, 390ms);
    EXPECT_TRUE(waitForSeen(0).empty());
}

TEST_F(ControlSocket, ASilentClientDelaysNobodyElse) {
    start();
    RawClient silent(path_);
    RawClient slow(path_);
    slow.send("[\"sta");  // half a request, the rest never comes

    Reply reply = UnixSocketClient::send({"status"}, path_);
    // Answered while the silent ones still hold their places, long before their time is up.
    EXPECT_GE(server_->openConnections(), 2u);
    EXPECT_EQ(reply, (Reply{true, "status"}));
    EXPECT_EQ(waitForSeen(1).size(), 1u);

    // Hanging up ends both reads at once; neither is a request the handler sees.
    silent.close();
    slow.close();
    test::within([&] { return server_->openConnections() == 0; });
    EXPECT_EQ(server_->openConnections(), 0u);
    EXPECT_EQ(waitForSeen(1).size(), 1u);
}

/// A child process under another user id that connects `count` times and holds its connections
/// until it is dropped. It tells how many the server closed at once: it waits for the `closing`
/// the server is to close, however busy the machine, then looks a moment longer for more.
class HeldElsewhere {
public:
    HeldElsewhere(uint32_t uid, const std::string& path, size_t count, size_t closing = 0) {
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            if (::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(90);
            std::vector<int> fds;
            for (size_t i = 0; i < count; ++i) {
                int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                if (SocketProtocol::connectTo(fd, path) == 0) fds.push_back(fd);
            }
            auto closedNow = [&] {
                size_t n = 0;
                for (int fd : fds) {
                    char byte;
                    if (::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0) ++n;
                }
                return n;
            };
            test::within([&] { return closedNow() >= closing; });
            ::usleep(300 * 1000);
            unsigned char closed = static_cast<unsigned char>(closedNow());
            if (fds.size() < count) closed = 255;
            (void)::write(ready[1], &closed, 1);
            (void)::read(release[0], &closed, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        if (::read(ready[0], &closedAtOnce_, 1) != 1) closedAtOnce_ = 255;
        ::close(ready[0]);
    }
    ~HeldElsewhere() {
        // A byte, not the end of the pipe: the other children hold copies of its writing end.
        (void)::write(release_, "x", 1);
        ::close(release_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }
    int closedAtOnce() const { return closedAtOnce_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    unsigned char closedAtOnce_ = 255;
};

TEST_F(ControlSocket, ConnectionsAreCappedPerUserAndInTotalWithRoomKeptForPrivilegedUsers) {
    start();  // nobody is cut by the time limit during the test
    auto settleAt = [&](size_t open) {
        test::within([&] { return server_->openConnections() == open; });
        return server_->openConnections();
    };

    // This test's own user, not privileged: its connections over its cap are closed at once.
    server_->setPrivileged([](uint32_t) { return false; });
    std::vector<std::unique_ptr<RawClient>> mine;
    for (size_t i = 0; i < UnixSocketServer::userConnectionLimit + 3; ++i) mine.push_back(std::make_unique<RawClient>(path_));
    EXPECT_EQ(settleAt(UnixSocketServer::userConnectionLimit), UnixSocketServer::userConnectionLimit);
    for (size_t i = UnixSocketServer::userConnectionLimit; i < mine.size(); ++i)
        EXPECT_EQ(mine[i]->readAll(), "") << "connection " << i << " over the cap was kept";
    // A place given back can be taken again.
    mine[0]->close();
    EXPECT_EQ(settleAt(UnixSocketServer::userConnectionLimit - 1), UnixSocketServer::userConnectionLimit - 1);
    EXPECT_EQ(UnixSocketClient::send({"again"}, path_, test::patience), (Reply{true, "again"}));
    mine.clear();
    EXPECT_EQ(settleAt(0), 0u);

    if (::getuid() != 0) GTEST_SKIP() << "other users' connections need root to make";
    ::chmod(sandbox_.path().c_str(), 0755);
    constexpr uint32_t protectedUser = 65534;
    server_->setPrivileged([](uint32_t uid) { return uid == 0 || uid == protectedUser; });
    // Ordinary users fill every place but the reserved ones, and one more finds none.
    const size_t ordinary = UnixSocketServer::connectionLimit - UnixSocketServer::reservedConnections;
    const size_t share = UnixSocketServer::userConnectionLimit;
    std::vector<std::unique_ptr<HeldElsewhere>> others;
    for (uint32_t user = 0; user < ordinary / share; ++user) {
        others.push_back(std::make_unique<HeldElsewhere>(60001 + user, path_, share));
        EXPECT_EQ(others.back()->closedAtOnce(), 0) << "user " << user;
    }
    EXPECT_EQ(settleAt(ordinary), ordinary);
    HeldElsewhere oneTooMany(60100, path_, share, share);
    EXPECT_EQ(oneTooMany.closedAtOnce(), static_cast<int>(share));
    // The protected user and root still get in, and are answered at once.
    HeldElsewhere protectedHolds(protectedUser, path_, share);
    EXPECT_EQ(protectedHolds.closedAtOnce(), 0);
    // The places taken are held until the holders go: an answer at all is an answer at once.
    EXPECT_EQ(UnixSocketClient::send({"status"}, path_, test::patience), (Reply{true, "status"}));
}

/// A child connects, then runs another program that sends the request with this one word: the
/// token handed on must name the program that connected. Where the token is read only once the
/// server has taken what arrived, the connection counts as open a moment before the token is read,
/// and a child that runs its next program within that moment is named as it: `tries` children are
/// then sent, and one named as the program that connected is enough.
void expectTheConnectingProgram(ControlSocket& t, UnixSocketServer& server, const std::string& socketPath,
                                const std::string& word, size_t seenBefore, size_t tries = 1);

TEST_F(ControlSocket, ThePeersIdentityIsTakenAtTheAcceptBeforeItCanRunAnotherProgram) {
    start();
    expectTheConnectingProgram(*this, *server_, path_, "who", 0);
}

TEST_F(ControlSocket, TheTokenIsReadOnlyForTheWordsThatWantIt) {
    start();
    server_->setTokenWanted([](const std::vector<std::string>& words) { return !words.empty() && words[0] == "presence"; });
    // A request that arrived whole with its connection goes without a token unless its words
    // want one. (One still arriving when it is accepted has its token read then, whatever its
    // words: which of the two happens depends on how fast the client writes, so a few are sent.)
    size_t sent = 0;
    bool tokenless = false;
    for (; sent < 50 && !tokenless; ++sent) {
        EXPECT_TRUE(UnixSocketClient::send({"status"}, path_).ok);
        auto seen = waitForSeen(sent + 1);
        ASSERT_EQ(seen.size(), sent + 1);
        EXPECT_EQ(seen.back().pid, ::getpid());
        tokenless = !seen.back().token;
    }
    EXPECT_TRUE(tokenless);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(UnixSocketClient::send({"presence", "0"}, path_).ok);
    auto seen = waitForSeen(sent + 5);
    ASSERT_EQ(seen.size(), sent + 5);
    for (size_t i = sent; i < seen.size(); ++i) EXPECT_EQ(seen[i].token, ProcessToken::of(::getpid())) << i;
    // A request still arriving when the connection is taken has its token read at once.
    expectTheConnectingProgram(*this, *server_, path_, "presence", sent + 5, 50);
}

void expectTheConnectingProgram(ControlSocket& t, UnixSocketServer& server, const std::string& socketPath,
                                const std::string& word, size_t seenBefore, size_t tries) {
    // The child sends the request's first byte itself: the request is still arriving when the
    // connection is taken, and the server does not wait for its first bytes.
    const std::string script = "printf '\"" + word + "\"]\\n' >&9; cat <&9 >/dev/null";
    for (size_t tried = 1; tried <= tries; ++tried) {
        SCOPED_TRACE("child " + std::to_string(tried));
        // Earlier connections are gone first: the one counted below is the child's.
        test::within([&] { return server.openConnections() == 0; });
        ASSERT_EQ(server.openConnections(), 0u);
        int go[2];
        ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
        pid_t child = ::fork();
        if (child == 0) {
            // The connection is inherited by the program run next, which sends the request.
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            if (SocketProtocol::connectTo(fd, socketPath) != 0) ::_exit(94);
            if (::write(fd, "[", 1) != 1) ::_exit(93);
            char byte;
            if (::read(go[0], &byte, 1) != 1) ::_exit(95);
            ::dup2(fd, 9);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(96);
        }
        ::close(go[0]);
        test::within([&] { return server.openConnections() != 0; });
        ASSERT_EQ(server.openConnections(), 1u);
        auto connected = ProcessToken::of(child);  // still this test's program
        ASSERT_TRUE(connected);
        ASSERT_EQ(::write(go[1], "x", 1), 1);
        ::close(go[1]);

        auto seen = t.waitForSeen(seenBefore + tried);
        ASSERT_EQ(seen.size(), seenBefore + tried);
        const Seen& last = seen.back();
        EXPECT_EQ(last.words, std::vector<std::string>{word});
        EXPECT_EQ(last.pid, child);
        const bool named = last.token == connected;
        if (named || tried == tries) {
            EXPECT_EQ(last.token, connected) << "the token names the program that connected";
            ASSERT_TRUE(last.token);
            EXPECT_FALSE(last.token->isCurrent()) << "the program that sent the request is another";
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (named) return;
    }
}

TEST_F(ControlSocket, AnswerWritesOnceAndMayComeLaterFromAnotherThread) {
    std::promise<UnixSocketServer::Answer> kept;
    respond = [&](const std::vector<std::string>& words, UnixSocketServer::Answer answer) {
        if (words == std::vector<std::string>{"later"}) {
            kept.set_value(answer);  // the handler returns at once; the loop goes on
        } else {
            answer(Reply{true, "first"});
            answer(Reply{true, "second"});
        }
    };
    start();
    RawClient waiting(path_);
    waiting.send("[\"later\"]\n");
    auto answer = kept.get_future().get();

    // The loop serves others while the first request waits for its answer.
    RawClient twice(path_);
    twice.send("[\"twice\"]\n");
    EXPECT_EQ(twice.readAll(), "{\"ok\":\"1\",\"text\":\"first\"}\n");

    std::thread([&] {
        answer(Reply{false, "from elsewhere"});
        answer(Reply{true, "ignored"});
    }).join();
    EXPECT_EQ(waiting.readAll(), "{\"ok\":\"0\",\"text\":\"from elsewhere\"}\n");
}

// A handler that waits holds up the requests behind it, never the accepts: they are taken and
// identified meanwhile, those that arrive whole and one still arriving alike, and then handled one
// at a time in the order they were read.
TEST_F(ControlSocket, AWaitingHandlerDelaysNoAcceptAndHandlersNeverOverlap) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> inside{0}, most{0};
    respond = [&](const std::vector<std::string>& words, UnixSocketServer::Answer answer) {
        int now = ++inside;
        int seen = most.load();
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        if (words.front() == "wait") released.wait();
        std::this_thread::sleep_for(5ms);
        --inside;
        answer(Reply{true, words.back()});
    };
    start();
    RawClient waiting(path_);
    waiting.send("[\"wait\"]\n");
    ASSERT_EQ(waitForSeen(1).size(), 1u);

    // Each is read before the next connects: an accept can come before its client has written a
    // byte, and such a request is read whenever it arrives, so only the queue tells its turn.
    std::vector<std::unique_ptr<RawClient>> behind;
    for (int i = 0; i < 3; ++i) {
        behind.push_back(std::make_unique<RawClient>(path_));
        behind.back()->send("[\"n\",\"" + std::to_string(i) + "\"]\n");
        test::within([&] { return server_->queuedRequests() >= behind.size(); });
        ASSERT_EQ(server_->openConnections(), behind.size() + 1);
    }
    auto drip = std::make_unique<RawClient>(path_);
    drip->send("[\"n\",");
    test::within([&] { return server_->openConnections() >= 5; });
    EXPECT_EQ(server_->openConnections(), 5u) << "accepted and identified while the handler waits";
    drip->send("\"3\"]\n");
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(waitForSeen(1).size(), 1u) << "nothing else is handled meanwhile";

    release.set_value();
    EXPECT_EQ(waiting.readAll(), "{\"ok\":\"1\",\"text\":\"wait\"}\n");
    behind.push_back(std::move(drip));
    for (size_t i = 0; i < behind.size(); ++i)
        EXPECT_EQ(behind[i]->readAll(), "{\"ok\":\"1\",\"text\":\"" + std::to_string(i) + "\"}\n");
    auto seen = waitForSeen(5);
    ASSERT_EQ(seen.size(), 5u);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_EQ(seen[i].words.back(), std::to_string(i - 1));
    EXPECT_EQ(most.load(), 1);

    // Many clients at once: still one handler at a time, and every one answered.
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([&, i] {
            for (int r = 0; r < 10; ++r)
                if (UnixSocketClient::send({"n", std::to_string(i)}, path_, test::patience) == Reply{true, std::to_string(i)}) ++answered;
        });
    for (auto& c : clients) c.join();
    EXPECT_EQ(answered.load(), 80);
    EXPECT_EQ(most.load(), 1);
}

TEST_F(ControlSocket, AHandlerThatWaitsAfterARunOfQuickOnesStillDelaysNoAccept) {
    // Quick requests leave the takeover timer set by an earlier one; a long one after them must
    // still be taken over from, whichever request set the timer going.
    std::promise<void> release;
    std::shared_future<void> released;
    respond = [&](const std::vector<std::string>& words, UnixSocketServer::Answer answer) {
        if (words.front() == "wait") released.wait();
        answer(Reply{true, words.back()});
    };
    start();
    size_t handled = 0;
    for (int round = 0; round < 3; ++round) {
        release = std::promise<void>();
        released = release.get_future().share();
        for (int i = 0; i < 200; ++i) ASSERT_EQ(UnixSocketClient::send({"n", "q"}, path_, test::patience), (Reply{true, "q"}));
        RawClient waiting(path_);
        waiting.send("[\"wait\",\"w\"]\n");
        handled += 201;
        ASSERT_EQ(waitForSeen(handled).size(), handled);
        RawClient next(path_);
        test::within([&] { return server_->openConnections() >= 2; });
        EXPECT_EQ(server_->openConnections(), 2u) << "accepted while the handler waits, round " << round;
        release.set_value();
        EXPECT_EQ(waiting.readAll(), "{\"ok\":\"1\",\"text\":\"w\"}\n");
        next.send("[\"n\",\"x\"]\n");
        EXPECT_EQ(next.readAll(), "{\"ok\":\"1\",\"text\":\"x\"}\n");
        ++handled;
    }
}

TEST_F(ControlSocket, APeerThatStopsReadingItsReplyIsDroppedAndHoldsUpNobody) {
    // Far more than the socket's buffers hold, so most of it waits on the peer.
    const std::string big(2'000'000, 'x');
    respond = [&](const std::vector<std::string>& words, UnixSocketServer::Answer answer) {
        answer(Reply{true, words == std::vector<std::string>{"big"} ? big : "small"});
    };
    // The write limit must not pass before the other request is answered, however busy the
    // machine, and then passes while the test waits for it.
    start(test::patience, 20s);
    RawClient stuck(path_);
    stuck.send("[\"big\"]\n");  // and never reads
    waitForSeen(1);

    // Others are answered while the stuck reply still waits on its peer.
    EXPECT_EQ(UnixSocketClient::send({"next"}, path_, test::patience), (Reply{true, "small"}));
    test::within([&] { return server_->openConnections() <= 1; });
    EXPECT_EQ(server_->openConnections(), 1u) << "the stuck one, still within its write limit";

    // Once the write limit has passed the connection is dropped, its reply unfinished.
    test::within([&] { return server_->openConnections() == 0; });
    EXPECT_EQ(server_->openConnections(), 0u);
    std::string got = stuck.readAll();
    EXPECT_LT(got.size(), big.size());
    EXPECT_EQ(got.find('\n'), std::string::npos) << "the reply came whole";
}

TEST_F(ControlSocket, AnAnswerDroppedUnansweredClosesTheConnection) {
    respond = [](const std::vector<std::string>&, UnixSocketServer::Answer) {};
    start();
    try {
        UnixSocketClient::send({"status"}, path_, 2s);
        FAIL() << "expected NotRunning";
    } catch (const UnixSocketClient::NotRunning& e) {
        EXPECT_EQ(e.why().rfind("no reply (read: ", 0), 0u) << e.why();
    }
}

TEST_F(ControlSocket, ClientGivesUpAfterItsTimeLimit) {
    std::promise<UnixSocketServer::Answer> kept;
    respond = [&](const std::vector<std::string>&, UnixSocketServer::Answer answer) { kept.set_value(answer); };
    start();
    try {
        UnixSocketClient::send({"status"}, path_, 200ms);
        FAIL() << "expected NotRunning";
    } catch (const UnixSocketClient::NotRunning& e) {
        EXPECT_EQ(e.why(), "no reply (read: Resource temporarily unavailable)");
        EXPECT_STREQ(e.what(), "Quindle isn't running (no reply (read: Resource temporarily unavailable))");
    }
    kept.get_future().get()(Reply{true, "too late"});
}

TEST_F(ControlSocket, APeerGoneBeforeTheReplyIsToldToTheBrokenPipeHook) {
    std::promise<std::string> told;
    SocketProtocol::setOnBrokenPipe([&](const std::string& text) { told.set_value(text); });
    std::promise<UnixSocketServer::Answer> kept;
    respond = [&](const std::vector<std::string>&, UnixSocketServer::Answer answer) { kept.set_value(answer); };
    start();
    {
        RawClient client(path_);
        client.send("[\"snapshot\"]\n");
        auto answer = kept.get_future().get();
        client.close();
        answer(Reply{true, "abc"});  // {"ok":"1","text":"abc"} and a line feed: 24 bytes
    }
    auto text = told.get_future();
    ASSERT_EQ(text.wait_for(test::patience), std::future_status::ready);
    EXPECT_EQ(text.get(), "the other end hung up before 24 of 24 bytes were written");
}

TEST_F(ControlSocket, RepliesLongerThanARequestLineArriveWhole) {
    // A snapshot with thousands of sites runs to hundreds of KB; the server writes it in pieces
    // as the client takes them, and the client reads to the line feed.
    // A reply kept in stretches is written from them, many at a time and beyond what the socket
    // holds at once, the kernel stopping anywhere inside one: stretches of uneven lengths, each
    // with characters that escape, the line byte for byte that of the whole text.
    auto inStretches = [](size_t size) {
        const std::string sample = "a/b\"c\\d\n\x01 zo\xc3\xab ";
        auto pieces = std::make_shared<std::vector<std::shared_ptr<const TextPiece>>>();
        Reply r{true, {}, {}};
        for (size_t i = 0; r.text.size() < size; ++i) {
            std::string text;
            for (size_t length = 1 + (i * 977) % 5003; text.size() < length;) text += sample;
            std::string escaped = json::inString(text);
            r.text += text;
            pieces->push_back(std::make_shared<const TextPiece>(TextPiece{std::move(text), std::move(escaped)}));
        }
        r.pieces = pieces;
        return r;
    };
    respond = [&](const std::vector<std::string>& words, UnixSocketServer::Answer answer) {
        const size_t size = std::stoul(words.at(1));
        answer(words.at(0) == "stretches" ? inStretches(size) : Reply{true, std::string(size, 'a') + "/é"});
    };
    start();
    for (size_t size : {SocketProtocol::lineLimit - 1, SocketProtocol::lineLimit, size_t{300'000}, size_t{4'000'000}}) {
        SCOPED_TRACE(size);
        EXPECT_EQ(UnixSocketClient::send({"snapshot", std::to_string(size)}, path_),
                  (Reply{true, std::string(size, 'a') + "/é"}));
    }
    for (size_t size : {size_t{100}, size_t{150'000}, size_t{300'000}, size_t{700'000}, size_t{4'000'000}}) {
        SCOPED_TRACE(size);
        RawClient client(path_);
        client.send(SocketProtocol::encodeRequest({"stretches", std::to_string(size)}) + "\n");
        const Reply whole{true, inStretches(size).text, {}};
        EXPECT_EQ(client.readAll(), SocketProtocol::encodeReply(whole) + "\n");
    }
}

TEST_F(ControlSocket, ClientFailureTexts) {
    // No server at the path.
    try {
        UnixSocketClient::send({"status"}, SocketProtocol::defaultPath());
        FAIL() << "expected NotRunning";
    } catch (const UnixSocketClient::NotRunning& e) {
        EXPECT_EQ(e.description(), "Quindle isn't running (connect " + path_ + ": No such file or directory)");
    }

    // A socket file nobody listens on any more.
    { UnixSocketServer gone(path_); }
    try {
        UnixSocketClient::send({"status"}, path_);
        FAIL() << "expected NotRunning";
    } catch (const UnixSocketClient::NotRunning& e) {
        EXPECT_EQ(e.why(), "connect " + path_ + ": Connection refused");
    }

    // QUINDLE_SOCKET set to the empty string is used as it stands.
    ScopedEnv empty("QUINDLE_SOCKET", "");
    ASSERT_EQ(SocketProtocol::defaultPath(), "");
    try {
        UnixSocketClient::send({"status"}, SocketProtocol::defaultPath());
        FAIL() << "expected NotRunning";
    } catch (const UnixSocketClient::NotRunning& e) {
        EXPECT_EQ(e.description(), "Quindle isn't running (connect : No such file or directory)");
    }

    EXPECT_STREQ(UnixSocketClient::NotRunning("").what(), "Quindle isn't running");
}

TEST(SocketProtocolTest, DefaultPathFollowsTheEnvironment) {
    {
        ScopedEnv unset("QUINDLE_SOCKET", nullptr);
        EXPECT_EQ(SocketProtocol::defaultPath(), "/private/var/run/quindle.sock");
    }
    ScopedEnv set("QUINDLE_SOCKET", "/tmp/elsewhere.sock");
    EXPECT_EQ(SocketProtocol::defaultPath(), "/tmp/elsewhere.sock");
}

TEST(SocketProtocolTest, AddressCutsLongPathsTo103Bytes) {
    std::string longPath = "/" + std::string(150, 'p');
    sockaddr_un addr = SocketProtocol::address(longPath);
    EXPECT_EQ(addr.sun_family, AF_UNIX);
    EXPECT_EQ(std::string(addr.sun_path), longPath.substr(0, 103));
    EXPECT_EQ(addr.sun_path[103], '\0');
    EXPECT_EQ(std::string(SocketProtocol::address("/var/q.sock").sun_path), "/var/q.sock");
}

// A path cut to fit the address would reach another file: a client must not connect to, nor a
// server bind, the socket its first 103 bytes name.
TEST(SocketProtocolTest, PathsTheAddressCannotHoldWholeAreRefused) {
    test::Sandbox box;
    std::string shortPath = (box / "").string();
    shortPath += std::string(SocketProtocol::pathLimit - shortPath.size(), 's');
    ASSERT_EQ(shortPath.size(), SocketProtocol::pathLimit);
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(SocketProtocol::bindTo(listener, shortPath), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 4), 0);

    struct Case {
        std::string path;
        int error;
    };
    for (const Case& c : {Case{shortPath + "-longer", ENAMETOOLONG}, Case{shortPath.substr(0, 90) + std::string(1, '\0') + "x", EINVAL}}) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        errno = 0;
        EXPECT_EQ(SocketProtocol::connectTo(fd, c.path), -1);
        EXPECT_EQ(errno, c.error);
        errno = 0;
        EXPECT_EQ(SocketProtocol::bindTo(fd, c.path), -1);
        EXPECT_EQ(errno, c.error);
        ::close(fd);
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(SocketProtocol::connectTo(fd, shortPath), 0) << "a path of exactly the limit still works";
    ::close(fd);
    ::close(listener);
}

TEST(SocketProtocolTest, DecodingReplies) {
    struct Case {
        std::string line;
        std::optional<Reply> reply;
    };
    std::vector<Case> cases = {
        {"{\"ok\":\"1\",\"text\":\"opened\"}\n", Reply{true, "opened"}},
        {"{\"text\":\"a\\/b\",\"ok\":\"1\"}\n", Reply{true, "a/b"}},  // either order, either slash
        {"{\"ok\":\"0\",\"text\":\"no\"}", Reply{false, "no"}},
        {"{\"ok\":\"true\",\"text\":\"x\"}\n", Reply{false, "x"}},
        {"{\"ok\":\"1\"}\n", Reply{true, ""}},
        {"{\"text\":\"x\",\"extra\":\"y\"}\n", Reply{false, "x"}},
        {"{\"ok\":true,\"text\":\"x\"}\n", std::nullopt},
        {"{\"ok\":\"1\",\"text\":null}\n", std::nullopt},
        {"[\"ok\"]\n", std::nullopt},
        {"{\"ok\":\"1\",\"text\":\"cut", std::nullopt},
        {"", std::nullopt},
        {"{\"ok\":\"1\",\"text\":{\"a\":\"b\"}}\n", std::nullopt},
        {"{\"ok\":\"1\",\"extra\":[]}\n", std::nullopt},
        {"\"ok\"\n", std::nullopt},
        {"{\"ok\":\"1\",\"text\":\"x\"} {}\n", std::nullopt},
        {"{\"ok\":\"1\",\"ok\":\"0\",\"text\":\"a\",\"text\":\"b\"}\n", Reply{false, "b"}},  // the last one counts
    };
    for (const auto& c : cases) EXPECT_EQ(SocketProtocol::decodeReply(c.line), c.reply) << c.line;
    EXPECT_EQ(SocketProtocol::encodeReply(Reply{true, "x"}), "{\"ok\":\"1\",\"text\":\"x\"}");
}

TEST(SocketProtocolTest, AReplyInStretchesIsTheLineOfTheWholeText) {
    auto stretch = [](std::string text) {
        std::string escaped = json::inString(text);
        return std::make_shared<const TextPiece>(TextPiece{std::move(text), std::move(escaped)});
    };
    auto inStretches = [&](bool ok, const std::vector<std::string>& parts) {
        auto pieces = std::make_shared<std::vector<std::shared_ptr<const TextPiece>>>();
        Reply r{ok, {}, {}};
        for (const auto& part : parts) {
            pieces->push_back(stretch(part));
            r.text += part;
        }
        r.pieces = pieces;
        return r;
    };
    // Every character that escapes, a stretch boundary beside each, and letters beyond ASCII.
    const std::vector<std::vector<std::string>> cases = {
        {R"({"rules":"a\/b")", R"(,"sites":["x.example/p"])", "}"},
        {"\"", "\\", "/", "\n\t", "\x01", "zo\xc3\xab \xe2\x9c\x93"},
        {"", "plain", ""},
        {"\\"},
    };
    for (const auto& parts : cases)
        for (bool ok : {true, false}) {
            Reply r = inStretches(ok, parts);
            EXPECT_EQ(SocketProtocol::encodeReply(r), SocketProtocol::encodeReply(Reply{ok, r.text, {}})) << r.text;
            EXPECT_EQ(SocketProtocol::decodeReply(SocketProtocol::encodeReply(r)), r) << r.text;
        }
    // Stretches that no longer add up to the text are passed over for the text itself.
    Reply changed = inStretches(true, {"one", "two"});
    changed.text = "onetwo, and more";
    EXPECT_EQ(SocketProtocol::encodeReply(changed), "{\"ok\":\"1\",\"text\":\"onetwo, and more\"}");
}

/// A stand-in daemon that answers one connection with fixed bytes.
class FixedReplyServer {
public:
    FixedReplyServer(const std::string& path, std::string bytes) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path.c_str());
        if (SocketProtocol::bindTo(fd_, path) != 0 || ::listen(fd_, 4) != 0) ADD_FAILURE() << std::strerror(errno);
        thread_ = std::thread([this, bytes = std::move(bytes)] {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            SocketProtocol::readLine(c);
            SocketProtocol::writeAll(c, bytes);
            ::close(c);
        });
    }
    ~FixedReplyServer() {
        thread_.join();
        ::close(fd_);
    }

private:
    int fd_;
    std::thread thread_;
};

TEST(SocketClientTest, UnreadableRepliesGiveTheirFirst80Bytes) {
    test::Sandbox sandbox;
    std::string path = (sandbox / "q.sock").string();
    struct Case {
        std::string bytes;
        std::string why;
    };
    std::string longText(69990, 'x');
    std::vector<Case> cases = {
        {"{\"ok\":true}\n", "no reply: {\"ok\":true}\n"},
        // A long reply the peer broke off before its end.
        {"{\"ok\":\"1\",\"text\":\"" + longText, "no reply: {\"ok\":\"1\",\"text\":\"" + longText.substr(0, 62)},
        // 79 ASCII bytes and the first byte of "é": the cut character becomes U+FFFD.
        {std::string(79, 'z') + "\xc3\xa9\n", "no reply: " + std::string(79, 'z') + "\xef\xbf\xbd"},
        {"", "no reply (read: Success)"},
    };
    for (const auto& c : cases) {
        FixedReplyServer server(path, c.bytes);
        try {
            Reply r = UnixSocketClient::send({"snapshot"}, path);
            ADD_FAILURE() << "expected NotRunning, got " << r.text.substr(0, 40);
        } catch (const UnixSocketClient::NotRunning& e) {
            EXPECT_EQ(e.why(), c.why);
        }
    }
}

// A reply that nests without end is refused as it is read: the client's memory stays near the
// line's own size, where a tree built of it would take some eighty times as much.
TEST(SocketClientTest, ADeeplyNestedReplyIsRefusedWithoutBuildingIt) {
    test::Sandbox sandbox;
    std::string path = (sandbox / "q.sock").string();
    const std::string deep(10u << 20, '[');
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (const std::string& bytes : {deep + "\n", "{\"ok\":\"1\",\"text\":\"x\",\"more\":" + deep + "\n"}) {
        FixedReplyServer server(path, bytes);
        try {
            UnixSocketClient::send({"snapshot"}, path);
            ADD_FAILURE() << "expected NotRunning";
        } catch (const UnixSocketClient::NotRunning& e) {
            EXPECT_EQ(e.why().rfind("no reply: ", 0), 0u) << e.why().substr(0, 100);
        }
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 200 * 1024) << "KB";
}

TEST(SocketServerTest, SetUpAndItsFailures) {
    test::Sandbox sandbox;
    std::string path = (sandbox / "q.sock").string();
    sandbox.write("q.sock", "left over");  // an old file at the path goes
    {
        UnixSocketServer server(path);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_TRUE(S_ISSOCK(info.st_mode));
        EXPECT_EQ(info.st_mode & 0777, 0666u);
        EXPECT_EQ(server.path(), path);
        EXPECT_GE(server.fd(), 0);

        UnixSocketServer second(path);  // a second server takes the file over
        std::thread serving([&] { second.serve([](const std::vector<std::string>& w, uint32_t, int32_t) {
            return Reply{true, "second " + std::to_string(w.size())};
        }); });
        EXPECT_EQ(UnixSocketClient::send({"a", "b"}, path).text, "second 2");
        second.stop();
        serving.join();
    }
    EXPECT_TRUE(std::filesystem::exists(path)) << "the daemon removes the file itself";

    std::string missing = (sandbox / "no/such/folder/q.sock").string();
    try {
        UnixSocketServer server(missing);
        FAIL() << "expected ListenError";
    } catch (const UnixSocketServer::ListenError& e) {
        EXPECT_EQ(e.description(), "bind " + missing + ": No such file or directory");
    }
}

}  // namespace
