// The heartbeat and account calls: how their replies read whatever shape they take, what each
// sends, and which failures the account questions and reports keep to themselves.

#include "link/GuardianClientHeartbeat.h"

#include <string>

#include <gtest/gtest.h>

#include "StandInService.h"
#include "link/ServiceReply.h"

namespace quindle {
namespace {

using test::StandInService;
namespace GC = GuardianClient;
using Kind = GC::AccountAnswer::Kind;

// One openings record shared by the tests. Those that look inside it check for its rev of 7.
constexpr const char* kOpenings = R"({"rev":7,"day":"2026-03-02","used":{"News":2},"admin":1})";

class HeartbeatTest : public ::testing::Test {
protected:
    StandInService service;

    // The smallest link the calls here need: an address, an id and a key. Tests that want the
    // service out of reach change the address in a copy.
    GuardianLink link() const {
        GuardianLink l;
        l.baseURL = service.baseURL();
        l.installID = "mac-1";
        l.installKey = "key-1";
        return l;
    }
    // Gives an empty request when nothing was sent. A missing call then fails in the comparison,
    // where back() on an empty list would be undefined behaviour.
    StandInService::Request last() const {
        auto seen = service.requests();
        return seen.empty() ? StandInService::Request{} : seen.back();
    }
    Json lastBody() const { return ServiceReply::parse(last().body); }
};

// ---- readers

TEST(PingReader, AnyShapeReadsAndOddCommandsAreSkipped) {
    // No text, malformed kinds and a revision sent as "3" all read as a default reply. Nothing is
    // converted and nothing throws.
    for (const char* text : {"{}", "", "[]", "null", "{\"commands\":{}}", "{\"rulesRevision\":\"3\"}"})
        EXPECT_EQ(GC::readPing(ServiceReply::parse(text)), GC::PingReply{}) << text;

    // A command is kept when its id is text and its words are a list holding only text. Of the
    // seven entries that leaves "a" and "c", whose empty list is allowed. One number among the
    // words drops the whole of "d", since running a command with a word missing could mean
    // something else.
    const auto ping = GC::readPing(ServiceReply::parse(R"({"rulesRevision":12.9,"rulesDevice":"Studio",
        "commands":[{"id":"a","words":["open","News"]},{"id":"b","words":"open News"},{"id":"c","words":[]},
                    {"id":"d","words":["x",1]},{"words":["y"]},{"id":5,"words":["z"]},"e"],
        "earned":{"periodKey":"2026-03-02","earned":600}})"));
    // The fraction is cut, not rounded: 12.9 gives 12.
    EXPECT_EQ(ping.rulesRevision, 12);
    EXPECT_EQ(ping.rulesDevice, "Studio");
    const std::vector<GC::RemoteCommand> kept{{"a", {"open", "News"}}, {"c", {}}};
    EXPECT_EQ(ping.commands, kept);
    // The reply has no "spent", so it reads as 0 while the pool itself stands.
    EXPECT_EQ(ping.earned, (GC::EarnedPoolReply{"2026-03-02", 600, 0}));
    EXPECT_FALSE(ping.openings);
}

TEST(EarnedPoolReader, NeedsATextPeriodKey) {
    // The period key is what makes a pool. Without it the amounts are dropped, however well formed
    // they are.
    for (const char* text : {R"({"earned":5,"spent":1})", R"({"periodKey":3})", R"("2026")"}) {
        const Json value = Json::parse(text);
        EXPECT_FALSE(GC::readEarnedPool(&value)) << text;
    }
    // A null pointer stands for a member that the reply doesn't have.
    EXPECT_FALSE(GC::readEarnedPool(nullptr));
    const Json value = Json::parse(R"({"periodKey":"w","earned":"9","spent":30})");
    // With the key there, an amount of the wrong kind falls back to 0 alone: "9" is not read as 9,
    // and 30 is kept.
    EXPECT_EQ(GC::readEarnedPool(&value), (GC::EarnedPoolReply{"w", 0, 30}));
}

// ---- operations

TEST_F(HeartbeatTest, PingOnEmptyObjectGivesTheDefaultsAndCarriesNoBody) {
    // An empty object is a full answer, so the ping must neither throw nor report commands.
    service.answer("POST", "/v1/ping", {200, "{}"});
    const auto ping = GC::ping(link());
    EXPECT_EQ(ping.rulesRevision, 0);
    EXPECT_TRUE(ping.rulesDevice.empty());
    EXPECT_TRUE(ping.commands.empty());
    EXPECT_FALSE(ping.earned || ping.openings);
    EXPECT_EQ(last().body, "");
    EXPECT_EQ(last().header("x-install-key"), "key-1");
}

TEST_F(HeartbeatTest, PingCarriesTheCommandsInTheirOrderAndTheOpenings) {
    // The second command has text instead of a list and drops out; the first and third keep their
    // order around the gap.
    service.answer("POST", "/v1/ping",
                   {200, std::string(R"({"commands":[{"id":"1","words":["a"]},{"id":"2","words":"b"},)"
                                     R"({"id":"3","words":["c","d"]}],"openings":)") +
                             kOpenings + "}"});
    const auto ping = GC::ping(link());
    const std::vector<GC::RemoteCommand> kept{{"1", {"a"}}, {"3", {"c", "d"}}};
    EXPECT_EQ(ping.commands, kept);
    ASSERT_TRUE(ping.openings);
    EXPECT_EQ(ping.openings->rev, 7);
}

TEST_F(HeartbeatTest, EveryCallSendsItsMethodPathAndBody) {
    // The call is held as a function so that operations with different arguments and results can
    // share one table.
    struct Row {
        std::function<void(const GuardianLink&)> call;
        const char* method;
        const char* path;
        const char* body;
    };
    // Bodies are compared as exact text, with keys in sorted order: askOpen is handed the set
    // first and sends minutes first. The last flag of putRules becomes "guardian" or "person", and
    // its document travels as escaped text inside the JSON. stats does the opposite and places the
    // parsed list itself in the body.
    const Row rows[] = {
        {[](auto& l) { GC::report(l, "cmd-1", false, "no such set"); }, "POST", "/v1/commands/result",
         R"({"id":"cmd-1","ok":false,"text":"no such set"})"},
        {[](auto& l) { GC::event(l, "tamper", "tampering reported"); }, "POST", "/v1/events",
         R"({"kind":"tamper","note":"tampering reported"})"},
        {[](auto& l) { GC::report(l, "Week of 2 March"); }, "POST", "/v1/reports", R"({"text":"Week of 2 March"})"},
        {[](auto& l) { GC::askAdmin(l, "2026-03-02", 2); }, "POST", "/v1/openings/admin",
         R"({"dayKey":"2026-03-02","perDay":2})"},
        {[](auto& l) { GC::askOpen(l, Json{{"set", "News"}, {"minutes", 10}}); }, "POST", "/v1/openings/open",
         R"({"minutes":10,"set":"News"})"},
        {[](auto& l) { GC::tellAccount(l, "/v1/openings/close", Json{{"set", "News"}}); }, "POST",
         "/v1/openings/close", R"({"set":"News"})"},
        {[](auto& l) { GC::postEarned(l, "2026-03-02", 300, 60); }, "POST", "/v1/earned",
         R"({"earn":300,"periodKey":"2026-03-02","spend":60})"},
        {[](auto& l) { GC::putRules(l, "{\"a\":1}", 4, "Studio", true); }, "PUT", "/v1/rules-doc",
         R"({"by":"guardian","device":"Studio","json":"{\"a\":1}","revision":4})"},
        {[](auto& l) { GC::putRules(l, "x", 0, "", false); }, "PUT", "/v1/rules-doc",
         R"({"by":"person","device":"","json":"x","revision":0})"},
        {[](auto& l) { GC::stats(l, R"([{"day":"2026-03-02"}])"); }, "POST", "/v1/stats",
         R"({"stats":[{"day":"2026-03-02"}]})"},
        {[](auto& l) { GC::getRules(l); }, "GET", "/v1/rules-doc", ""},
    };
    for (const Row& row : rows) {
        // The answer is set just before the call because the rows use different methods and paths;
        // an empty object is enough for each of them to succeed.
        service.answer(row.method, row.path, {200, "{}"});
        row.call(link());
        const auto seen = last();
        EXPECT_EQ(seen.method, row.method) << row.path;
        EXPECT_EQ(seen.path, row.path);
        EXPECT_EQ(seen.body, row.body) << row.path;
        EXPECT_EQ(seen.header("x-install-id"), "mac-1") << row.path;
    }
}

TEST_F(HeartbeatTest, AppsGoUpUnchanged) {
    // A 204 without a body counts as success. The newline at the end of the text must arrive too,
    // which it would not if the list were parsed and written again.
    service.answer("POST", "/v1/apps", {204, ""});
    GC::uploadApps(link(), "[{\"id\":\"com.x\"}]\n");
    EXPECT_EQ(last().body, "[{\"id\":\"com.x\"}]\n");
}

TEST_F(HeartbeatTest, AccountQuestionsTurnFailuresIntoTheirAnswers) {
    const std::string openings = kOpenings;
    struct Row {
        int status;
        std::string body;
        Kind kind;
        std::string error;
        bool withOpenings;
    };
    // Openings decide together with the status. A 200 grants only when they can be read. A 409 is
    // a refusal only if the reply has an openings member; it need not be readable, so a 7 there
    // still refuses, with "HTTP 409" in place of the missing sentence. A 409 without that member
    // and the other statuses mean unreachable, even when a 403 brings good openings.
    const Row rows[] = {
        {200, R"({"openings":)" + openings + "}", Kind::granted, "", true},
        {200, "{}", Kind::unreachable, "", false},
        {200, R"({"openings":"none"})", Kind::unreachable, "", false},
        {409, R"({"error":"Two openings a day.","openings":)" + openings + "}", Kind::refused, "Two openings a day.",
         true},
        {409, R"({"openings":7})", Kind::refused, "HTTP 409", false},
        {409, R"({"error":"Two openings a day."})", Kind::unreachable, "", false},
        {403, R"({"error":"no","openings":)" + openings + "}", Kind::unreachable, "", false},
        {500, "<html>", Kind::unreachable, "", false},
    };
    for (const Row& row : rows) {
        service.answer("POST", "/v1/openings/open", {row.status, row.body});
        service.answer("POST", "/v1/openings/admin", {row.status, row.body});
        // Both questions run through the same rows, since they share one way of turning a reply
        // into an answer.
        for (const auto& answer : {GC::askOpen(link(), Json::object()), GC::askAdmin(link(), "2026-03-02", 1)}) {
            EXPECT_EQ(answer.kind, row.kind) << row.status << " " << row.body;
            EXPECT_EQ(answer.error, row.error) << row.body;
            EXPECT_EQ(answer.openings.has_value(), row.withOpenings) << row.body;
        }
    }
    // No service at all.
    GuardianLink gone = link();
    // Here the failure comes from the connection and not from a status, and it must still be an
    // answer rather than an exception.
    gone.baseURL = "http://127.0.0.1:1";
    EXPECT_EQ(GC::askOpen(gone, Json::object()), GC::AccountAnswer::unreachable());
}

TEST_F(HeartbeatTest, TellingTheAccountSwallowsOnlyItsOwnRefusals) {
    // The 422 is a refusal, yet it carries the current openings, which are worth more to the
    // caller than the error text, so they are returned and nothing is thrown.
    service.answer("POST", "/v1/x", {422, std::string(R"({"error":"stale","openings":)") + kOpenings + "}"});
    auto openings = GC::tellAccount(link(), "/v1/x", Json::object());
    ASSERT_TRUE(openings);
    EXPECT_EQ(openings->rev, 7);
    // A 404 without a body is swallowed too, but leaves nothing to return.
    service.answer("POST", "/v1/x", {404, ""});
    EXPECT_FALSE(GC::tellAccount(link(), "/v1/x", Json::object()));
    service.answer("POST", "/v1/x", {200, std::string(R"({"openings":)") + kOpenings + "}"});
    EXPECT_TRUE(GC::tellAccount(link(), "/v1/x", Json::object()));

    // These statuses are not swallowed: the caller must learn that the account wasn't told. A
    // redirect counts as a refusal as well.
    for (int status : {401, 503, 302}) {
        service.answer("POST", "/v1/x", {status, R"({"error":"no"})"});
        EXPECT_THROW(GC::tellAccount(link(), "/v1/x", Json::object()), GC::Refusal) << status;
    }
    GuardianLink gone = link();
    gone.baseURL = "http://127.0.0.1:1";
    // No reply at all throws too, in contrast to askOpen, which makes an answer out of it.
    EXPECT_THROW(GC::tellAccount(gone, "/v1/x", Json::object()), GC::Failure);
}

TEST_F(HeartbeatTest, RulesDocumentRevisionsAndEmptyDocuments) {
    // A reply without a revision means that the one sent holds, so 41 comes back; a revision in
    // the reply takes its place.
    service.answer("PUT", "/v1/rules-doc", {200, "{}"});
    EXPECT_EQ(GC::putRules(link(), "{}", 41, "Studio", false), 41);
    service.answer("PUT", "/v1/rules-doc", {200, R"({"revision":42})"});
    EXPECT_EQ(GC::putRules(link(), "{}", 41, "Studio", false), 42);

    // Bytes that are not UTF-8 go as text with the replacement character.
    GC::putRules(link(), std::string("a\xff" "b"), 1, "", false);
    // The three bytes EF BF BD are the replacement character U+FFFD in UTF-8. The literal is split
    // because "b" would otherwise be read as one more hex digit of the escape.
    EXPECT_EQ(lastBody()["json"], "a\xEF\xBF\xBD" "b");

    // A missing document, an empty one and one sent as an object rather than text all mean that
    // there are no shared rules yet.
    for (const char* text : {"{}", R"({"json":""})", R"({"json":{"a":1}})"}) {
        service.answer("GET", "/v1/rules-doc", {200, text});
        EXPECT_FALSE(GC::getRules(link())) << text;
    }
    service.answer("GET", "/v1/rules-doc", {200, R"({"json":"{\"sets\":[]}","revision":3})"});
    // The reply names no device, which reads as an empty name and doesn't spoil the document.
    EXPECT_EQ(GC::getRules(link()), (GC::SharedRules{"{\"sets\":[]}", 3, ""}));
}

TEST_F(HeartbeatTest, StatsThatAreNotJsonFailBeforeAnythingIsSent) {
    // The text has to parse and also be more than a bare value: 7 and a quoted text are valid
    // JSON, yet they are refused like the broken ones.
    for (const char* text : {"", "not json", "{\"a\":", "7", "\"text\""})
        EXPECT_THROW(GC::stats(link(), text), JsonError) << text;
    // The text is parsed before the request is made, so a failure leaves no half-useful request
    // behind.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(HeartbeatTest, CallsThrowTheCoreErrors) {
    service.answer("POST", "/v1/ping", {401, R"({"error":"unknown install"})"});
    // Caught by hand because the sentence inside the exception matters here, not only its type.
    // FAIL ends the test if nothing is thrown.
    try {
        GC::ping(link());
        FAIL() << "no refusal";
    } catch (const GC::Refusal& refusal) {
        EXPECT_EQ(refusal.description(), "unknown install");
    }
    GuardianLink gone = link();
    gone.baseURL = "http://127.0.0.1:1";
    // Without a reply there is no status to refuse with, so the error is a Failure.
    EXPECT_THROW(GC::event(gone, "note", "x"), GC::Failure);
}

}  // namespace
}  // namespace quindle
