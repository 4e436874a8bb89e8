// The Chrome host over pipes, served on a thread of the test with a stand-in daemon.

#include "ChromeHost.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "StandInDaemon.h"
#include "ToolRun.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "setup/SetupRoot.h"

namespace quindle {
namespace {

using namespace std::chrono_literals;

std::string frame(std::string_view message, std::optional<uint32_t> length = std::nullopt) {
    uint32_t n = length.value_or(static_cast<uint32_t>(message.size()));
    std::string f(4, '\0');
    std::memcpy(f.data(), &n, 4);
    return f + std::string(message);
}

class ChromeHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(toHost), 0);
        ASSERT_EQ(::pipe(fromHost), 0);
        // Listens on the path that the socket member puts into QUINDLE_SOCKET, which is how the
        // host finds it.
        daemon = std::make_unique<test::StandInDaemon>((box / "q.sock").string());
        daemon->answer([this](const auto& words) { return respond(words); });
    }
    void TearDown() override {
        // Must come before the join: a host still waiting for input would keep the join waiting
        // too. A test may have closed the input or joined already, which closeInput and the
        // joinable check allow for.
        closeInput();
        if (host.joinable()) host.join();
        ::close(fromHost[0]);
    }

    /// Starts the host; the default period keeps pushes out of the way.
    void start(std::chrono::milliseconds first = 600s, std::chrono::milliseconds period = 600s) {
        // The two times are captured by value because start returns while the thread is still
        // running. Closing the write end after serve gives the test an end of file, and closing
        // the read end makes a pending write fail instead of blocking.
        host = std::thread([this, first, period] {
            // Written on the host's thread, so a test reads the status only after joining it.
            status = ChromeHost::serve({toHost[0], fromHost[1], first, period});
            ::close(toHost[0]);
            ::close(fromHost[1]);
        });
    }
    void send(std::string_view bytes) {
        // The pipe blocks when full, so a message larger than it can hold has to be sent from a
        // second thread while the host reads.
        ASSERT_EQ(::write(toHost[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    void closeInput() {
        if (toHost[1] >= 0) ::close(toHost[1]);
        // Marks the descriptor as closed, so that a second call does nothing instead of closing a
        // number that may have been given out again.
        toHost[1] = -1;
    }
    /// The next message the host writes; none when its output ends or nothing comes within `wait`.
    std::optional<std::string> next(std::chrono::milliseconds wait = test::patience) {
        pollfd p{fromHost[0], POLLIN, 0};
        // Covers both a timeout (0) and a failed poll (below 0). The wait applies to the first
        // byte only; after that readFrame waits for the rest of the frame.
        if (::poll(&p, 1, static_cast<int>(wait.count())) <= 0) return std::nullopt;
        auto message = ChromeHost::readFrame(fromHost[0]);
        return message;
    }
    std::string ask(const Json& request) {
        send(frame(request.dump()));
        // The next message counts as the answer, which holds only while no push is due; the
        // default times of start see to that.
        return next().value_or("<nothing>");
    }
    /// Ends the host and gives whatever it wrote after the last read.
    std::string ending() {
        closeInput();
        host.join();
        std::string rest;
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fromHost[0], buffer, sizeof buffer)) > 0) rest.append(buffer, static_cast<size_t>(n));
        return rest;
    }

    Reply respond(const std::vector<std::string>& words) {
        if (!words.empty() && words[0] == "snapshot") return {true, snapshotText};
        // Reads words[1] without a check, so a why request must have a second word. The host sends
        // one even when the message names no host.
        if (!words.empty() && words[0] == "why") return {true, R"({"closed":true,"host":")" + words[1] + "\"}"};
        return {true, "done"};
    }

    test::Sandbox box;
    test::ScopedVariable socket{"QUINDLE_SOCKET", (box / "q.sock").string()};
    std::unique_ptr<test::StandInDaemon> daemon;
    int toHost[2]{-1, -1};
    int fromHost[2]{-1, -1};
    std::thread host;
    int status = -1;
    // The keys are out of alphabetical order and the slash is escaped, so parsing and writing the
    // text again would change it. That is what lets the tests prove it passes through unchanged.
    std::string snapshotText = R"({"z":1,"a":"x\/y","open":[]})";
};

TEST_F(ChromeHostTest, FrameLengthsAtAndPastTheLimit) {
    start();
    // The largest message is read whole, even in pieces, and answered.
    std::string big = R"({"op":"close","pad":")" + std::string(ChromeHost::maxMessage - 23, 'x') + "\"}";
    // The text around the padding takes 23 characters, 21 before it and 2 after, so the message
    // comes to exactly 1048576 bytes.
    ASSERT_EQ(big.size(), 1048576u);
    std::string f = frame(big);
    // With its length the frame is 1048580 bytes and goes out in 11 pieces. It needs its own
    // thread, because the writes block until the host has read enough.
    std::thread writer([&] {
        for (size_t at = 0; at < f.size(); at += 100000) send(std::string_view(f).substr(at, 100000));
    });
    EXPECT_EQ(json::parse(next().value_or("null")), json::parse(R"({"type":"reply","ok":true,"text":"done"})"));
    writer.join();
}

TEST_F(ChromeHostTest, AFrameOnePastTheLimitIsNeverReadEvenWhenAllItsBytesFollow) {
    start();
    // A request that would be answered, were its length allowed.
    const std::string message =
        R"({"op":"close","pad":")" + std::string(ChromeHost::maxMessage + 1 - 23, 'x') + "\"}";
    ASSERT_EQ(message.size(), ChromeHost::maxMessage + 1);
    // Proves that the message is a valid request, so the silence below can come only from its
    // length.
    ASSERT_EQ(json::parse(message)["op"], "close");
    const std::string f = frame(message);
    std::thread writer([&] {
        // The host stops reading: the rest of the frame meets a closed pipe, not a signal.
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        // Blocked for this thread only. The write to the closed pipe then returns -1 and the loop
        // ends, where the signal would have ended the whole test program.
        pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
        for (size_t at = 0; at < f.size();) {
            const ssize_t n = ::write(toHost[1], f.data() + at, f.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    });
    // Joined before the input is closed, since the writer still uses that descriptor. It comes to
    // an end because the host closes its read end after giving up.
    writer.join();
    closeInput();
    host.join();
    EXPECT_EQ(status, 0);
    char byte;
    EXPECT_EQ(::read(fromHost[0], &byte, 1), 0) << "no answer";
    EXPECT_TRUE(daemon->requests().empty());
}

struct Ending {
    const char* name;
    std::string input;
};

TEST_F(ChromeHostTest, BadLengthsAndCutInputEndTheHostWithoutAnAnswer) {
    // In the zero case a valid frame follows, which must go unanswered as well. The last case
    // keeps 10 of 18 bytes: the whole length and 6 of the 14 message characters.
    for (const Ending& e : {Ending{"too long", frame("{}", 1048577) + "{}"}, Ending{"zero", frame("", 0) + frame("{}")},
                            Ending{"inside the length", std::string("\x02\x00", 2)},
                            Ending{"inside the message", frame(R"({"op":"close"})").substr(0, 10)}}) {
        SCOPED_TRACE(e.name);
        // Each case needs new pipes and a new host. The first pass takes down what the framework
        // had set up, and the last set is left for the framework's own TearDown.
        TearDown();
        SetUp();
        start();
        send(e.input);
        closeInput();
        host.join();
        EXPECT_EQ(status, 0);
        char byte;
        EXPECT_EQ(::read(fromHost[0], &byte, 1), 0);
        EXPECT_TRUE(daemon->requests().empty());
    }
}

TEST_F(ChromeHostTest, UnknownRequestsGetTheErrorMessage) {
    start();
    EXPECT_EQ(ask(Json::object()), R"({"text":"unknown op ","type":"error"})");
    send(frame("not json"));
    EXPECT_EQ(json::parse(next().value_or("null")), json::parse(R"({"type":"error","text":"unknown op "})"));
    send(frame("[1,2]"));
    EXPECT_EQ(json::parse(next().value_or("null"))["text"], "unknown op ");
    EXPECT_EQ(json::parse(ask({{"op", "SNAPSHOT"}}))["text"], "unknown op SNAPSHOT");
    EXPECT_EQ(json::parse(ask({{"op", 5}}))["text"], "unknown op ");
    // The limit counts characters before escaping: the separator is one character although its
    // escape takes eight, so echoLimit - 1 of the x's still fit before the ellipsis.
    EXPECT_EQ(json::parse(ask({{"op", "\u2028" + std::string(10 * 1024, 'x')}}))["text"],
              "unknown op \\u{2028}" + std::string(text::echoLimit - 1, 'x') + "\u2026");
    EXPECT_TRUE(daemon->requests().empty());
}

TEST_F(ChromeHostTest, OpenSendsTheTrimmedSetAndAtMostEightyWords) {
    start();
    std::string hundred;
    // Mixes line feeds with a space and a tab between the words, all of which must split the
    // reason.
    for (int i = 0; i < 100; ++i) hundred += "w" + std::to_string(i) + (i % 3 ? " \t" : "\n");
    ask({{"op", "open"}, {"set", "  news \n"}, {"reason", "writing  a\treport"}});
    ask({{"op", "open"}, {"reason", hundred}});
    ask({{"op", "open"}});
    ask({{"op", "open"}, {"set", "   "}, {"reason", 7}});
    auto sent = daemon->requests("open");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0], (std::vector<std::string>{"open", "news", "writing", "a", "report"}));
    // The verb and 80 words of the reason. Counting starts at w0, so w79 is the last one sent.
    ASSERT_EQ(sent[1].size(), 81u);
    EXPECT_EQ(sent[1].back(), "w79");
    EXPECT_EQ(sent[2], std::vector<std::string>{"open"});
    // A blank set and a reason that is a number are both dropped, leaving the same request as no
    // fields at all.
    EXPECT_EQ(sent[3], std::vector<std::string>{"open"});
}

TEST_F(ChromeHostTest, WhySendsTheHostLowerCasedAndTrimmed) {
    start();
    EXPECT_EQ(ask({{"op", "why"}, {"host", "  News.EXAMPLE.com \n"}}),
              R"({"type":"why","why":{"closed":true,"host":"news.example.com"}})");
    // A failed answer holds a usage sentence instead of JSON, so it must not be put into the
    // message; closed false takes its place.
    daemon->answer([](const auto&) { return Reply{false, "usage: why <host>"}; });
    EXPECT_EQ(json::parse(ask({{"op", "why"}})), json::parse(R"({"type":"why","why":{"closed":false}})"));
    auto sent = daemon->requests("why");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::vector<std::string>{"why", ""}));
}

TEST_F(ChromeHostTest, SnapshotsPassThroughByteForByteAndFallBack) {
    start();
    EXPECT_EQ(ask({{"op", "snapshot"}}), R"({"type":"snapshot","snapshot":{"z":1,"a":"x\/y","open":[]}})");
    // The first two are valid JSON but no objects, and are turned away just like text that does
    // not parse.
    for (std::string bad : {"42", "\"text\"", "not json"}) {
        snapshotText = bad;
        EXPECT_EQ(json::parse(ask({{"op", "snapshot"}})),
                  json::parse(R"({"type":"snapshot","snapshot":null,"text":"Quindle is not running"})"));
    }
    daemon->answer([](const auto&) { return Reply{false, "Not now."}; });
    EXPECT_EQ(json::parse(ask({{"op", "close"}})), json::parse(R"({"type":"reply","ok":false,"text":"Not now."})"));
}

TEST_F(ChromeHostTest, WithTheDaemonDown) {
    daemon.reset();
    start();
    EXPECT_EQ(json::parse(ask({{"op", "snapshot"}})),
              json::parse(R"({"type":"snapshot","snapshot":null,"text":"Quindle is not running"})"));
    Json close = json::parse(ask({{"op", "close"}}));
    EXPECT_EQ(close["ok"], false);
    EXPECT_TRUE(text::startsWith(close["text"].get<std::string>(), "Quindle isn't running ("));
    EXPECT_EQ(json::parse(ask({{"op", "why"}, {"host", "a.com"}})), json::parse(R"({"type":"why","why":{"closed":false}})"));
}

TEST_F(ChromeHostTest, PushesBeginAfterOnePeriodEachFollowedByChromeSeen) {
    // Taken before the host starts, so the measured time can only be longer than the host's own
    // wait and the check below cannot fail for a push that was on time.
    const auto begun = std::chrono::steady_clock::now();
    start(300ms, 300ms);
    for (int i = 0; i < 3; ++i) {
        auto pushed = next();
        ASSERT_TRUE(pushed);
        if (i == 0) {
            EXPECT_GE(std::chrono::steady_clock::now() - begun, 300ms) << "not before one period";
        }
        EXPECT_EQ(*pushed, "{\"type\":\"snapshot\",\"snapshot\":" + snapshotText + "}");
    }
    auto sent = daemon->requests();
    // Three pushes make six requests, but the third chrome-seen may still be on its way when its
    // snapshot has been read. Five are certain, and the loop looks at the last pair only if it is
    // complete.
    ASSERT_GE(sent.size(), 5u);
    for (size_t i = 0; i + 1 < 6 && i + 1 < sent.size(); i += 2) {
        EXPECT_EQ(sent[i], std::vector<std::string>{"snapshot"});
        EXPECT_EQ(sent[i + 1], std::vector<std::string>{"chrome-seen"});
    }
}

TEST_F(ChromeHostTest, AnAnswerWaitsBehindAPush) {
    // Set before the host starts, so that the very first chrome-seen is caught. The following
    // period of 600 seconds keeps a second push from being taken for the answer.
    daemon->hold("chrome-seen");
    start(50ms, 600s);
    auto pushed = next();
    ASSERT_TRUE(pushed);
    // The push's chrome-seen is held, so the answer must not come out yet.
    ASSERT_TRUE(test::within([&] { return daemon->held() != 0; }));
    send(frame(R"({"op":"close"})"));
    EXPECT_FALSE(next(300ms));
    daemon->releaseAll();
    EXPECT_EQ(json::parse(next().value_or("null")), json::parse(R"({"type":"reply","ok":true,"text":"done"})"));
}

TEST(ChromeHostCommand, ChromeStartsTheHostWithTheExtensionsOrigin) {
    test::Sandbox box;
    for (const char* first : {"chrome-extension://pkcfdjmbhaloenigpbkdfjcamhleognj/", "chrome-host"}) {
        // Nothing listens on this socket; the host must still end with status 0, as its input ends
        // before any request.
        auto run = test::runTool({first}, {{{"QUINDLE_SOCKET", (box / "q.sock").string()}}});
        EXPECT_EQ(run.status, 0) << first;
        EXPECT_EQ(run.out, "") << first;  // input ends at once: no answer and no usage
        EXPECT_EQ(run.err, "") << first;
    }
}

TEST(ChromeHostManifest, IsExactlySevenLines) {
    // Only the path comes from the argument. The allowed origin has to be the same as the one
    // Chrome passes as first argument in the test above.
    EXPECT_EQ(ChromeHost::manifest("/usr/local/bin/quindle"),
              "{\n"
              "  \"name\": \"studio.ostrel.quindle\",\n"
              "  \"description\": \"quindle: the closed-site page and the button that asks for an access\",\n"
              "  \"path\": \"/usr/local/bin/quindle\",\n"
              "  \"type\": \"stdio\",\n"
              "  \"allowed_origins\": [\"chrome-extension://pkcfdjmbhaloenigpbkdfjcamhleognj/\"]\n"
              "}\n");
}

}  // namespace
}  // namespace quindle
