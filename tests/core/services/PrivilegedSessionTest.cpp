#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "AuthorizationFixture.h"
#include "Patience.h"
#include "services/PrivilegedSession.h"

using namespace quindle;
using Kind = PrivilegedSession::StartError::Kind;

namespace {

const std::string why = "Quindle needs an administrator to make this change.";

class PrivilegedSessionTest : public test::AuthorizationFixture {
protected:
    // Throws StartError itself when the dialog or the start fails, so callers expecting that must
    // wrap this call and not a later request.
    std::unique_ptr<PrivilegedSession> open(std::vector<std::string> args) {
        return std::make_unique<PrivilegedSession>(standin("quindle-standin"), std::move(args), why);
    }
    /// The sentence a request fails with.
    static std::string failure(PrivilegedSession& session, const Json& request, double timeout = test::patienceSeconds) {
        // A JsonError is not caught and passes to the caller.
        try {
            session.request(request, timeout);
        } catch (const PrivilegedSession::StartError& e) {
            EXPECT_EQ(e.kind(), Kind::failed);
            return e.what();
        }
        return "no failure";
    }
};

}  // namespace

TEST_F(PrivilegedSessionTest, AnswersEachRequestInTurn) {
    auto session = open({"echo-worker"});
    EXPECT_EQ(session->request({{"op", "status"}}, test::patienceSeconds), Json::parse(R"({"got":{"op":"status"}})"));
    // The text alone is 100,000 characters, so a session that took one read or write for a whole
    // message would fail here. Comparing parsed values keeps the way slashes are escaped out of
    // the test.
    Json big = {{"op", "write"}, {"text", std::string(100000, 'q')}, {"path", "/a/b"}};
    EXPECT_EQ(session->request(big, test::patienceSeconds), Json({{"got", big}}));
    // The prompt appears once although two requests were made: permission is asked for the
    // session, not for each request.
    EXPECT_EQ(dialogs(), why + "\n");
}

TEST_F(PrivilegedSessionTest, RequestsFromSeveralThreadsNeverMixTheirAnswers) {
    auto session = open({"echo-worker"});
    std::vector<std::thread> threads;
    std::atomic<int> matched{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                // The pair of thread and round is unique, so an answer handed to the wrong thread
                // can't match.
                Json request = {{"thread", t}, {"i", i}};
                if (session->request(request, test::patienceSeconds) == Json({{"got", request}})) ++matched;
            }
        });
    for (auto& t : threads) t.join();
    // Four threads of twenty requests each.
    EXPECT_EQ(matched, 80);
}

TEST_F(PrivilegedSessionTest, TwoAnswersInOneReadServeTwoRequests) {
    auto session = open({"double-worker"});
    EXPECT_EQ(session->request({{"op", "one"}}, test::patienceSeconds), Json({{"n", 1}}));
    // The worker now stays silent: the second answer can only come from what was already read.
    EXPECT_EQ(session->request({{"op", "two"}}, 0.1), Json({{"n", 2}}));
}

TEST_F(PrivilegedSessionTest, AnAnswerSplitOverReadsIsReturnedWhole) {
    auto session = open({"split-worker"});
    EXPECT_EQ(session->request({{"op", "x"}}, test::patienceSeconds), Json({{"parts", 3}}));
}

TEST_F(PrivilegedSessionTest, AnswersThatAreNoObjectFail) {
    // An array is valid JSON, so parsing succeeds and the session itself refuses it; the garbage
    // below already fails in the parser.
    auto array = open({"array-worker"});
    EXPECT_EQ(failure(*array, {{"op", "x"}}), "Setup's helper sent an answer Quindle couldn't read.");

    auto garbage = open({"garbage-worker"});
    EXPECT_THROW(garbage->request({{"op", "x"}}, test::patienceSeconds), JsonError);
}

TEST_F(PrivilegedSessionTest, AWorkerThatEndsHasStopped) {
    auto session = open({"exit-worker"});
    EXPECT_EQ(failure(*session, {{"op", "x"}}), "Setup's helper stopped.");
    // Writing to a helper that is gone fails the request rather than ending this program.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(failure(*session, {{"op", "x"}}), "Setup's helper stopped.");
}

TEST_F(PrivilegedSessionTest, AStalledWorkerRunsOutOfTime) {
    auto session = open({"stall-worker"});
    // It never answers: only the limit ends the request.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(failure(*session, {{"op", "x"}}, 0.2), "Setup's helper didn't respond in time.");
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Only the lower bound is checked, because a busy machine may take longer to notice the limit.
    EXPECT_GE(waited, 0.2);
}

TEST_F(PrivilegedSessionTest, ArgumentsReachTheWorkerUnchanged) {
    // Words that a shell would split, expand or unquote, and an empty one that would vanish if the
    // arguments were joined by spaces.
    const std::vector<std::string> words = {"it's", "two words", "$HOME", "`id`", "a\"b\\c", ""};
    // The path comes first and tells the worker where to record the words that follow it.
    std::vector<std::string> args = {"args-worker", (root / "args").string()};
    args.insert(args.end(), words.begin(), words.end());
    auto session = open(args);
    EXPECT_EQ(session->request({{"op", "x"}}, test::patienceSeconds), Json({{"ok", true}}));

    std::string expected;
    // A NUL after each word keeps "two words" distinct from two arguments, and leaves the empty
    // word visible as a lone NUL.
    for (const auto& w : words) expected += w + std::string(1, '\0');
    EXPECT_EQ(root.read("args"), expected);
}

TEST_F(PrivilegedSessionTest, TheDialogsAnswersStopTheStart) {
    struct Case {
        std::string answer;
        Kind kind;
        std::string sentence;
    };
    const Case cases[] = {
        {"cancel", Kind::cancelled, "The administrator dialog was cancelled."},
        {"deny", Kind::failed, "The administrator dialog didn't give permission (-60005)."},
    };
    for (const auto& c : cases) {
        // Set before `open`, since the dialog is answered while the session is being constructed.
        setEnv("QUINDLE_AUTH_DIALOG", c.answer);
        try {
            open({"echo-worker"});
            ADD_FAILURE() << c.answer << " started a session";
        } catch (const PrivilegedSession::StartError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.answer;
            EXPECT_EQ(std::string(e.what()), c.sentence) << c.answer;
        }
    }
}

TEST_F(PrivilegedSessionTest, AToolThatCannotStartFails) {
    try {
        PrivilegedSession session((root / "missing-tool").string(), {"setup-worker"}, why);
        ADD_FAILURE() << "started";
    } catch (const PrivilegedSession::StartError& e) {
        EXPECT_EQ(e.kind(), Kind::failed);
        EXPECT_EQ(std::string(e.what()), "Setup's helper couldn't start as administrator (-60031).");
    }
}
