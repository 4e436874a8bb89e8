// Asks through the member account: a `Server` over the real engine (on the fake Mac), its link
// pointed at the loopback stand-in service.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "LinkedServer.h"
#include "PeerIdentity.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "link/GuardianClientErrors.h"

namespace quindle::test {
namespace {

// Fixture for asks that may go on to the account. A test changes `state` and `settings` before
// make(), which starts the server from them; after that it reads and changes the running engine's
// state through e().
class ServerAccountTest : public LinkedServerTest {
public:
    void SetUp() override {
        LinkedServerTest::SetUp();
        // Even an empty record means that openings are shared. With no record the Mac decides
        // alone, as the "no shared openings" case below shows.
        state.account = AccountOpenings{};  // the account's shared openings are in the state
    }
    // Needs make() first. The process id and token are the test's own, so only the uid tells one
    // caller from another.
    Reply from(uint32_t uid, const Words& words) {
        return server->handle(words, uid, ::getpid(), ProcessToken::of(::getpid()));
    }
    // Method and path of the requests the service got, in order. An empty list is the proof that a
    // decision stayed on the Mac.
    std::vector<std::string> asked() {
        std::vector<std::string> paths;
        for (const auto& r : service.requests()) paths.push_back(r.method + " " + r.path);
        return paths;
    }
    std::string log() { return box.read("Library/quindle/quindle.log"); }
    /// An openings record of today, as the service writes it.
    static std::string openings(const std::string& more = "") {
        // `more` is spliced in before the closing brace, so it must be empty or begin with a
        // comma: ,"admin":4 gives ..."used":{"Games":1},"admin":4}.
        return R"({"rev":3,"day":"2026-01-14","used":{"Games":1})" + more + "}";
    }
};

// The service stands ready to grant both asks, so the empty request list at the end comes from the
// server not asking, not from a service with no answer.
TEST_F(ServerAccountTest, RootAndTheAdminWordsThatAskNothingNeverReachTheService) {
    make();
    service.answer("POST", "/v1/openings/open", {200, R"({"openings":)" + openings() + "}"});
    service.answer("POST", "/v1/openings/admin", {200, R"({"openings":)" + openings() + "}"});
    from(0, {"open", "Games"});
    // A window asked for earlier must not be asked again by the words that only show or end
    // one, even when they succeed (a state the engine itself does not make, to tell).
    for (const Words& words : {Words{"admin"}, Words{"admin", "show", ""}, Words{"admin", "done"},
                               Words{"admin", "cancel"}}) {
        // Set again on each pass, because the words before may have ended the window or dropped
        // the request.
        e().state.adminOpen = true;
        e().state.adminEnd = clock.now() + 600.0;
        e().state.adminPendingAt = clock.now();
        Words sent = words;
        // Only "admin show" has a third word; its empty place is filled with a newly issued grant.
        if (sent.size() == 3) sent[2] = fake.issueGrant();
        Reply r = from(meUID, sent);
        if (words.size() > 1) {
            EXPECT_TRUE(r.ok) << r.text;  // "admin" alone shows no password
        }
    }
    EXPECT_TRUE(asked().empty());
}

// The service would say yes here, so the refusal must come from the uid. The empty pendingSet
// shows that the engine was not changed on the way either.
TEST_F(ServerAccountTest, AnotherUserAskingToOpenIsRefusedWithoutAskingTheAccount) {
    make();
    service.answer("POST", "/v1/openings/open", {200, R"({"openings":)" + openings() + "}"});
    Reply reply = from(meUID + 1, {"open", "Games"});
    EXPECT_FALSE(reply.ok) << reply.text;
    EXPECT_FALSE(e().state.pendingSet);
    EXPECT_TRUE(asked().empty());
}

TEST_F(ServerAccountTest, ARefusalReachesTheTerminalAndTheLogWithoutControlCharacters) {
    make();
    // The reason holds an escape sequence that sets a terminal's title, then a newline and text
    // shaped like a log line of the daemon's own.
    const Json body = {{"error", "No more today\x1b]0;pwned\x07\n2026-01-14 10:00  admin granted"},
                       {"openings", Json::parse(openings())}};
    service.answer("POST", "/v1/openings/open", {409, body.dump()});
    Reply reply = from(meUID, {"open", "Games"});
    EXPECT_EQ(reply,
              (Reply{false, "Not now. No more today\\u{001B}]0;pwned\\u{0007}\\n2026-01-14 10:00  admin granted"}));
    service.answer("POST", "/v1/openings/admin", {409, body.dump()});
    reply = from(meUID, {"admin", "update", "the", "printer", "driver"});
    EXPECT_EQ(reply.text.find('\x1b'), std::string::npos) << reply.text;
    EXPECT_EQ(reply.text.find('\n'), std::string::npos) << reply.text;
    EXPECT_EQ(log().find('\x1b'), std::string::npos);
    // The words themselves may stand in the log, inside the refusal's line; they must not begin a
    // line.
    EXPECT_EQ(log().find("\n2026-01-14 10:00  admin granted"), std::string::npos) << log();
}

TEST_F(ServerAccountTest, NoHostileRefusalForgesALogLineOrFloodsOne) {
    make();
    for (const auto& hostile : hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        const std::string body =
            text::isValidUtf8(hostile.value)
                ? Json{{"error", hostile.value}, {"openings", Json::parse(openings())}}.dump()
                : R"({"openings":)" + openings() + R"(,"error":")" + hostile.value + R"("})";
        // Valid text is escaped by the JSON writer. Text that is not UTF-8 was put into the body
        // by hand instead, so that its bytes reach the server as they are.
        service.answer("POST", "/v1/openings/admin", {409, body});
        Reply reply = from(meUID, {"admin", "update", "the", "printer", "driver"});
        EXPECT_TRUE(nothingRaw(reply.text, Lines::any)) << reply.text.substr(0, 80);
        // Bytes that are no UTF-8 make no JSON: no answer of the account's, so the Mac decides.
        if (!text::isValidUtf8(hostile.value)) continue;
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(nothingRaw(reply.text + "\n", Lines::one)) << reply.text.substr(0, 80);
    }
    // Every line is the daemon's own (a stamp, two spaces, the text), none longer than a cut
    // reason makes it.
    const std::string written = log();
    EXPECT_TRUE(nothingRaw(written, Lines::any));
    for (const auto& line : text::split(written, '\n')) {
        if (line.empty()) continue;
        // A stamp such as "2026-01-14 10:00" takes 16 characters, so the two spaces stand at 16
        // and 17. A line begun by a newline inside a reason would in general miss this shape.
        EXPECT_EQ(line.substr(0, 2), "20") << line.substr(0, 80);
        EXPECT_EQ(line.substr(16, 2), "  ") << line.substr(0, 80);
        EXPECT_LT(line.size(), 1000u) << line.substr(0, 80);
    }
    // The service's refusal is a sentence long already: its head, and an ellipsis.
    EXPECT_NE(written.find("  admin refused by the account: " +
                           std::string(GuardianClient::Refusal::sentenceLimit, 'k') + "\u2026\n"),
              std::string::npos);
}

// The service answers 200, but with times of 1e300 seconds, far past what a 64-bit count of
// seconds can hold. The answer is dropped whole: no freeze, no shared record, not even its
// revision 3. The opening the engine made itself stands.
TEST_F(ServerAccountTest, AnAnswerDatedBeyondReachLeavesTheLocalDecision) {
    make();
    service.answer("POST", "/v1/openings/open",
                   {200, R"({"openings":)" +
                             openings(R"(,"freezeUntil":1e300,"open":{"set":"Games","startsAt":1e300,"endsAt":1e300,)"
                                      R"("device":"This Mac","installId":"mac-1","reason":""})") +
                             "}"});
    Reply reply = from(meUID, {"open", "Games"});
    // The clock reads 10:00 and an opening starts 300 s after the ask, hence 10:05.
    EXPECT_EQ(reply, (Reply{true, "Games opens at 10:05, for up to 30 min. That's 1 of 3 today."}));
    EXPECT_EQ(e().state.pendingSet, "Games");
    EXPECT_FALSE(e().state.freezeUntil);
    EXPECT_EQ(e().state.account, AccountOpenings{});
    EXPECT_NE(log().find("the opening was decided on this Mac"), std::string::npos);
}

TEST_F(ServerAccountTest, ALocalRefusalIsTheAnswerAndNothingIsAsked) {
    // Set before make(), so the engine starts out cooling down; 600 s after 10:00 is the 10:10 in
    // the reply.
    state.cooldownUntil = clock.now() + 600.0;
    make();
    Reply reply = from(meUID, {"open", "Games"});
    EXPECT_EQ(reply, (Reply{false, "Not now. You're cooling down until 10:10."}));
    EXPECT_TRUE(asked().empty());
}

// Each case takes away one condition for asking the account, and the reply must then be the plain
// local one, with no request sent.
TEST_F(ServerAccountTest, WithoutAVerifiedMemberSharedOpeningsOrARealRunTheMacDecidesAlone) {
    struct Case {
        std::string what;
        // Run on the fixture before make(), so the server starts with the condition already
        // missing.
        std::function<void(ServerAccountTest&)> change;
        bool simulated = false;
    } cases[] = {
        {"member not verified", [](ServerAccountTest& t) { t.settings.guardianService.memberStatus = "pending"; }},
        {"Zorivode not accepted", [](ServerAccountTest& t) { t.settings.guardianService.status = "invited"; }},
        {"no shared openings", [](ServerAccountTest& t) { t.state.account.reset(); }},
        {"a simulated run", [](ServerAccountTest&) {}, true},
    };
    service.answer("POST", "/v1/openings/open", {200, R"({"openings":)" + openings() + "}"});
    for (const auto& c : cases) {
        // Among other things this puts back the account record, which the third case takes away,
        // so that the fourth differs by its simulated run alone.
        SetUp();
        c.change(*this);
        make(c.simulated);
        Reply reply = from(meUID, {"open", "Games"});
        EXPECT_EQ(reply, (Reply{true, "Games opens at 10:05, for up to 30 min. That's 1 of 3 today."})) << c.what;
        EXPECT_EQ(e().state.pendingSet, "Games") << c.what;
        EXPECT_TRUE(asked().empty()) << c.what;
        // Ends this case's server before the next SetUp() lays out the fixture again beneath it.
        server.reset();
    }
}

TEST_F(ServerAccountTest, AGrantIsAnsweredByTheEngineAndTheOpeningFollowsTheAccount) {
    make();
    // The same 300 s wait the engine uses itself: start at 10:05, and an end 1800 s later at
    // 10:35.
    const auto start = static_cast<int64_t>(clock.now().secondsSince1970) + 300;
    service.answer("POST", "/v1/openings/open",
                   {200, R"({"openings":)" +
                             openings(R"(,"open":{"set":"Games","startsAt":)" + std::to_string(start) +
                                      R"(,"endsAt":)" + std::to_string(start + 1800) +
                                      R"(,"device":"This Mac","installId":"mac-1","reason":""})") +
                             "}"});
    Reply reply = from(meUID, {"open", "Games"});
    // Word for word the local reply, so the user cannot tell from it who decided; openFromAccount
    // below records that.
    EXPECT_EQ(reply, (Reply{true, "Games opens at 10:05, for up to 30 min. That's 1 of 3 today."}));
    ASSERT_EQ(asked(), (std::vector<std::string>{"POST /v1/openings/open"}));
    const Json body = Json::parse(service.requests()[0].body);
    EXPECT_EQ(body.at("set"), "Games");
    EXPECT_EQ(body.at("utcOffset"), 0);  // London in January
    // The mark for an ask under way must be down again once the answer is in.
    EXPECT_FALSE(e().askingAccount);
    EXPECT_EQ(e().state.openFromAccount, true);
    // Revision 3 comes from openings(), which shows that the service's record replaced the empty
    // one from SetUp().
    EXPECT_EQ(e().state.account->rev, 3);
    // The state reached the disk.
    EXPECT_NE(box.read("Library/quindle/state/state.json").find("\"openFromAccount\" : true"), std::string::npos);
}

// A 409 is an answer, not a failure: its error becomes the reply after "Not now.", and the record
// beside it is taken as well, so the revision moves to 3 though nothing opens.
TEST_F(ServerAccountTest, AnOpenRefusalIsTheEnginesReply) {
    make();
    service.answer("POST", "/v1/openings/open",
                   {409, R"({"error":"Games was opened 3 times today already","openings":)" + openings() + "}"});
    Reply reply = from(meUID, {"open", "Games"});
    EXPECT_EQ(reply, (Reply{false, "Not now. Games was opened 3 times today already"}));
    EXPECT_FALSE(e().state.pendingSet);
    EXPECT_EQ(e().state.account->rev, 3);
    // back() on an empty log would be undefined, so the test stops here if there is no event.
    ASSERT_FALSE(fake.eventLog.empty());
    // The event's note is shorter than the reply: "3 times today already" is left off.
    EXPECT_EQ(fake.eventLog.back().note, "Games was opened");
}

TEST_F(ServerAccountTest, AnUnreachableAccountLeavesTheLocalDecisionAndSaysSo) {
    make();
    // Unlike a 409, a 503 decides nothing, so the opening the engine had already made is kept and
    // the log says who decided.
    service.answer("POST", "/v1/openings/open", {503, "{}"});
    Reply reply = from(meUID, {"open", "Games"});
    EXPECT_EQ(reply, (Reply{true, "Games opens at 10:05, for up to 30 min. That's 1 of 3 today."}));
    EXPECT_EQ(e().state.pendingSet, "Games");
    EXPECT_FALSE(e().askingAccount);
    EXPECT_NE(log().find("  the account could not be reached; the opening was decided on this Mac and the account "
                         "hears of it later\n"),
              std::string::npos);

    // The pending opening then opens at its time, and the account hears of it through the outbox.
    clock.set(clock.now() + 300.0);
    // 300 s after the ask is 10:05, the promised start, so this step turns the pending set into
    // the open one and queues the report for the account.
    server->tick();
    EXPECT_EQ(e().state.openSet, "Games");
    ASSERT_EQ(e().accountOutbox().size(), 1u);
    EXPECT_EQ(e().accountOutbox()[0].kind, "open");
}

// The engine has a window pending by the time the account says no. The refusal must clear both its
// time and its reason, or the window would still open later.
TEST_F(ServerAccountTest, AnAdminAskRefusedByTheAccountDropsThePendingWindow) {
    make();
    service.answer("POST", "/v1/openings/admin",
                   {409, R"({"error":"No more admin windows today","openings":)" + openings(R"(,"admin":4)") + "}"});
    Reply reply = from(meUID, {"admin", "update", "the", "printer", "driver"});
    EXPECT_EQ(reply, (Reply{false, "Not now. No more admin windows today"}));
    ASSERT_EQ(asked(), (std::vector<std::string>{"POST /v1/openings/admin"}));
    // The whole body: the day and the daily limit. The reason the user typed is not sent to the
    // account.
    EXPECT_EQ(Json::parse(service.requests()[0].body), (Json{{"dayKey", "2026-01-14"}, {"perDay", 4}}));
    EXPECT_FALSE(e().state.adminPendingAt);
    EXPECT_EQ(e().state.adminReason, "");
    // Taken from the service's record, not counted up from the Mac's own number.
    EXPECT_EQ(e().state.adminUsed, 4);
    EXPECT_NE(log().find("  admin refused by the account: No more admin windows today\n"), std::string::npos);
}

TEST_F(ServerAccountTest, AnAdminAskGrantedByTheAccountKeepsTheLocalReply) {
    make();
    service.answer("POST", "/v1/openings/admin", {200, R"({"openings":)" + openings(R"(,"admin":1)") + "}"});
    Reply reply = from(meUID, {"admin", "update", "the", "printer", "driver"});
    EXPECT_TRUE(reply.ok) << reply.text;
    EXPECT_TRUE(e().state.adminPendingAt);
    EXPECT_EQ(e().state.adminFromAccount, true);
    // The record says 1, and the local request is not added on top of it.
    EXPECT_EQ(e().state.adminUsed, 1);

    // Unreachable: the admin window is named in the log.
    SetUp();
    // Starts over, so that the window granted above is not already pending when the next ask is
    // made.
    make();
    service.answer("POST", "/v1/openings/admin", {500, "{}"});
    // A 500 is treated like the 503 for an opening: the ask still succeeds, on the Mac's own
    // decision.
    EXPECT_TRUE(from(meUID, {"admin", "update", "the", "printer", "driver"}).ok);
    EXPECT_NE(log().find("the admin window was decided on this Mac"), std::string::npos);
}

}  // namespace
}  // namespace quindle::test
