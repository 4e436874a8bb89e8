// The set-up worker's wire: requests and replies a line each, its ends, the root check, the idle
// watchdog, and the one-shot status document the daemon reads.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "ReachableCopy.h"
#include "WorkerFixture.h"
#include "base/TextEscape.h"
#include "base/Version.h"
#include "setup/SetupWorker.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

constexpr int nobody = 65534;

const Json badRequest = Json{{"ok", false}, {"text", "bad request"}};

TEST_F(WorkerTest, EveryUnreadableLineGetsBadRequestAndTheNextLineIsServed) {
    const std::vector<std::string> lines = {
        R"({"op":5})",         // op is a number
        R"([{"op":"ping"}])",  // an array
        "",                    // an empty line
        "ping",                // not JSON
        R"({"op":"ping")",     // cut short
        R"({"name":"ping"})",  // no op
        R"({"op":null})",
        R"({"op":["ping"]})",
        R"("ping")",                       // a lone string
        "{\"op\":\"p\xff\"}",              // not UTF-8
        R"({"op":"ping"} {"op":"ping"})",  // two documents on one line
        std::string(R"({"op":"ping"})") + '\0',         // a NUL after the object
        std::string(R"({"op":"ping"})") + '\0' + "x",   // and more after it
        std::string(R"({"op":"ping"})") + "\x01",       // a control character
        R"({"op":"ping"}])",                           // a stray bracket
    };
    for (const auto& line : lines) {
        ASSERT_TRUE(worker().send(line));
        auto reply = worker().line();
        ASSERT_TRUE(reply) << "no reply to " << line;
        EXPECT_EQ(json::parse(*reply), badRequest) << line;
        Json ping = ask({{"op", "ping"}});
        EXPECT_EQ(ping, (Json{{"ok", true}, {"uid", 0}, {"version", std::string(Version::current)}}))
            << "after " << line;
    }
}

/// A ping request of exactly `size` bytes, padded inside a parameter.
std::string pingOfSize(size_t size) {
    const std::string head = R"({"op":"ping","pad":")", tail = R"("})";
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

TEST_F(WorkerTest, ALineLongerThanTheCapIsABadRequestAndIsNeitherKeptNorEchoed) {
    // At the cap a request is served; one byte more and it is not, however it ends.
    ASSERT_TRUE(worker().send(pingOfSize(SetupWorker::maxRequestLine)));
    EXPECT_EQ(json::parse(worker().line().value_or("null"))["ok"], true);
    ASSERT_TRUE(worker().send(pingOfSize(SetupWorker::maxRequestLine + 1)));
    EXPECT_EQ(json::parse(worker().line().value_or("null")), badRequest);

    // A long operation name is never answered with itself; the skipped rest of the line is not
    // read as a request of its own, and the next line is served.
    const std::string longName = R"({"op":")" + std::string(4 * SetupWorker::maxRequestLine, 'A') +
                                 R"("}{"op":"quit"})";
    ASSERT_TRUE(worker().send(longName));
    auto reply = worker().line();
    ASSERT_TRUE(reply);
    EXPECT_EQ(json::parse(*reply), badRequest);
    EXPECT_EQ(ask({{"op", "ping"}})["ok"], true);
}

TEST_F(WorkerTest, QuitIsAnsweredWithOkAloneAndEndsWithZero) {
    ASSERT_TRUE(worker().send(R"({"op":"quit","after":"anything"})"));
    EXPECT_EQ(worker().line(), R"({"ok":true})");
    EXPECT_EQ(worker().wait(), 0);
    EXPECT_EQ(worker().rest(), "") << "nothing after quit";
}

TEST_F(WorkerTest, EndOfInputEndsWithZeroAndNoReply) {
    worker().closeInput();
    EXPECT_EQ(worker().wait(), 0);
    EXPECT_EQ(worker().rest(), "");
}

TEST_F(WorkerTest, AnOperationOfNoKnownNameIsNamedInTheAnswer) {
    EXPECT_EQ(ask({{"op", "zap"}}), (Json{{"ok", false}, {"text", "unknown operation zap"}}));
    // Matching is exact: case counts, and nothing is trimmed.
    EXPECT_EQ(ask({{"op", "Ping"}})["text"], "unknown operation Ping");
    EXPECT_EQ(ask({{"op", " ping"}})["text"], "unknown operation  ping");
    EXPECT_EQ(ask({{"op", "quit "}})["text"], "unknown operation quit ");
    EXPECT_EQ(ask({{"op", ""}})["text"], "unknown operation ");
    // A long or odd name is echoed short and escaped.
    EXPECT_EQ(ask({{"op", "zap\x1b[2J" + std::string(10 * 1024, 'z')}})["text"],
              "unknown operation zap\\u{001B}[2J" + std::string(text::echoLimit - 7, 'z') + "\u2026");
}

TEST_F(WorkerTest, AsAnyoneButRootTheWorkerRefusesAndEndsWithOne) {
    WorkerProcess asNobody({reachableCopy(builtQuindle()).string(), "setup-worker"}, env(), nobody);
    asNobody.send(R"({"op":"ping"})");
    auto status = asNobody.wait();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(asNobody.rest(), "{\"ok\":false,\"text\":\"not root\"}\n");
}

TEST_F(WorkerTest, StandardOutputCarriesOneReplyLinePerRequestAndNothingElse) {
    // Tools that talk on both streams: the worker's own output must still be replies only.
    box.write("Library/quindle/quindle", "#!/bin/sh\necho 0.9.58\necho 'a warning' >&2\nexit 0\n");
    std::filesystem::permissions(box / "Library/quindle/quindle", std::filesystem::perms::owner_all);
    account("anna", 501, "Anna");
    store(rules());
    const std::vector<std::string> ops = {"ping", "status", "accounts", "me", "chrome", "summary", "nope"};
    for (const auto& op : ops) worker().send(Json{{"op", op}}.dump());
    worker().closeInput();
    EXPECT_EQ(worker().wait(), 0);
    auto lines = text::split(worker().rest(), '\n');
    ASSERT_EQ(lines.size(), ops.size() + 1) << "one line per request, and the last line feed";
    EXPECT_EQ(lines.back(), "");
    for (size_t i = 0; i < ops.size(); ++i) {
        Json reply = json::parse(lines[i]);
        EXPECT_TRUE(reply.is_object() && reply.contains("ok")) << lines[i];
    }
    EXPECT_EQ(json::parse(lines[1])["version"], "0.9.58");
}

TEST_F(WorkerTest, RepliesWriteSlashesEscaped) {
    ASSERT_TRUE(worker().send(R"({"op":"zap/zap"})"));
    EXPECT_EQ(worker().line(), R"({"ok":false,"text":"unknown operation zap\/zap"})");
}

// ---- the idle watchdog, with its limits shortened ----------------------------------------------

class WorkerIdleTest : public WorkerTest {
protected:
    /// A worker that looks every 0.05 s and ends after 1 s without a changing request.
    std::unique_ptr<WorkerProcess> shortened() {
        return std::make_unique<WorkerProcess>(std::vector<std::string>{shortWorker(), "0.05", "1"}, env());
    }
};

TEST_F(WorkerIdleTest, ReadOnlyRequestsDoNotKeepTheWorkerAlive) {
    auto worker = shortened();
    const auto start = std::chrono::steady_clock::now();
    // Requests keep coming, faster than the limit, but none of them changes anything: the worker
    // ends all the same, long before the test stops asking.
    int answered = 0;
    while (worker->running() && std::chrono::steady_clock::now() - start < patience) {
        const char* op = answered % 2 == 0 ? R"({"op":"ping"})" : R"({"op":"status"})";
        if (!worker->send(op)) break;
        if (worker->line()) ++answered;
        std::this_thread::sleep_for(100ms);
    }
    auto status = worker->wait();
    const auto lived = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(status, 0);
    EXPECT_GE(lived, 1s);
    EXPECT_GT(answered, 0);
}

TEST_F(WorkerIdleTest, AChangingOperationThatOutlastsTheLimitIsNeverCutOff) {
    store(rules());
    StandInService::Answer slow;
    slow.body = R"({"installId":"i-1","installKey":"k-1","memberStatus":"unverified"})";
    slow.delay = 2500ms;
    service.answer("POST", "/v1/installs", slow);
    auto worker = shortened();
    Json reply = worker->ask({{"op", "nameMember"}, {"email", "anna@example.com"}, {"name", "Anna"}});
    EXPECT_EQ(reply, (Json{{"ok", true}, {"text", "A code is on its way to anna@example.com."}}));
    EXPECT_EQ(stored().guardianService.installID, "i-1");
    // Its idle time counts from the end of that operation: it ends on its own soon after.
    const auto finished = std::chrono::steady_clock::now();
    EXPECT_EQ(worker->wait(), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - finished, 900ms);
}

// ---- setup-status ----------------------------------------------------------------------------

TEST_F(WorkerTest, SetupStatusAsAnyoneButRootIsRefusedWithOne) {
    WorkerProcess asNobody({reachableCopy(builtQuindle()).string(), "setup-status"}, env(), nobody);
    auto status = asNobody.wait();
    EXPECT_EQ(status, 1);
    EXPECT_EQ(asNobody.rest(), "{\"ok\":false,\"text\":\"not root\"}\n");
}

TEST_F(WorkerTest, SetupStatusWithoutSettingsStillAnswersWithTheAccounts) {
    account("anna", 501, "Anna Example");
    list("admins", "anna");
    WorkerProcess status({builtQuindle(), "setup-status"}, env());
    EXPECT_EQ(status.wait(), 0);
    const std::string out = status.rest();
    const Json expected = {
        {"ok", true},
        {"status", {{"ok", true}, {"installed", false}, {"running", true}, {"version", ""}}},
        {"accounts", Json::array({{{"name", "anna"},
                                   {"uid", 501},
                                   {"fullName", "Anna Example"},
                                   {"admin", true},
                                   {"hidden", false},
                                   {"secureToken", false}}})},
        {"me", {{"ok", false}, {"text", "not installed"}}},
    };
    EXPECT_EQ(json::parse(out), expected);
    // One line, keys sorted.
    EXPECT_EQ(out, json::write(expected, json::Style::compact) + "\n");
    EXPECT_EQ(out.rfind(R"({"accounts":[{"admin":true,)", 0), 0u) << out;
}

TEST_F(WorkerTest, SetupStatusWithSettingsCarriesTheLinkAndTheMacsFacts) {
    account("anna", 501, "Anna");
    Settings s = rules();
    s.guardianService.memberEmail = "anna@example.com";
    store(s);
    WorkerProcess status({builtQuindle(), "setup-status"}, env());
    EXPECT_EQ(status.wait(), 0);
    Json doc = json::parse(status.rest());
    EXPECT_EQ(doc["status"]["memberEmail"], "anna@example.com");
    EXPECT_EQ(doc["status"]["otherAdmins"], Json::array());
    EXPECT_EQ(doc["me"]["ok"], true);
    EXPECT_EQ(doc["me"]["fullName"], "Anna");
    EXPECT_EQ(doc["accounts"].size(), 1u);
}

}  // namespace
}  // namespace quindle::test
