// The Zorivode page and account sync and the sharing of the rules document: a `Server` over the
// real engine (on the fake Mac), on an injected clock, its link pointed at the loopback stand-in
// service.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "LinkedServer.h"
#include "PeerIdentity.h"
#include "base/Json.h"
#include "base/Text.h"

namespace quindle::test {
namespace {

// Steps a server through ticks and checks what it asks of the service and what the answers change
// in the engine, the log and the notifications. A test first sets `settings` and `state`, which
// `make()` builds the server from; later changes go through `e()`. An answer set on the service
// stays for its method and path until replaced. Each tick moves the clock before the server runs
// and then waits for the work it started, so requests can be counted straight after. Tests that
// loop over cases call `SetUp` again for each one.
class ServerPageTest : public LinkedServerTest {
public:
    void SetUp() override {
        LinkedServerTest::SetUp();
        // An hour's delay keeps a looser rule in the queue for a whole test: the change to `30m`
        // further down still waits after five ticks of 60 seconds.
        settings.looseningDelay = 3600;
        macName = "Study Mac";
        // An empty object is a taken ping with no news: no revision, openings or commands. Tests
        // replace it where the answer matters.
        service.answer("POST", "/v1/ping", {200, "{}"});
        service.answer("POST", "/v1/rules", {200, "{}"});
    }
    /// One tick `after` seconds on, with everything it started handed back.
    void tick(double after = 5) {
        clock.advance(after);
        server->tick();
        server->settle();  // also the command results dispatched while applying
    }
    /// The page sync's requests, in order; the Zorivode link's own sync runs on the same ticks and
    /// is left out.
    Words asked() {
        Words paths;
        for (const auto& r : service.requests())
            if (!linkSync(r)) paths.push_back(r.method + " " + r.path);
        return paths;
    }
    // Any path under `/v1/secrets` counts, the other two only when equal. A path of the link's
    // sync not listed here would turn up in `asked()` and upset the tests that expect no requests.
    static bool linkSync(const StandInService::Request& r) {
        return r.path == "/v1/installs/me" || r.path.starts_with("/v1/secrets") || r.path == "/v1/own-password/result";
    }
    // Compares the whole text, method and path, as in `POST /v1/ping`. It counts over `asked()`,
    // so paths of the link's own sync give 0 here; `sent` reads every request.
    size_t count(const std::string& what) {
        size_t n = 0;
        for (const auto& path : asked()) n += path == what;
        return n;
    }
    std::vector<StandInService::Request> sent(const std::string& method, const std::string& path) {
        std::vector<StandInService::Request> out;
        for (const auto& r : service.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }
    std::string log() { return box.read("Library/quindle/quindle.log"); }
    Words logLines() { return text::split(log(), '\n'); }
    bool logged(const std::string& part) { return log().find(part) != std::string::npos; }
    // Revision 3 is above the 0 of a fresh `AccountOpenings`, and the day is the one `report`
    // uses.
    static std::string openings() { return R"({"rev":3,"day":"2026-01-14","used":{"Games":1}})"; }
    // The times follow the clock but the keys are constant texts: the week key is the Monday of
    // the week that holds 2026-01-14, a Wednesday.
    AccountReport report(const std::string& kind, const std::string& id) {
        AccountReport r;
        r.kind = kind;
        r.id = id;
        r.at = clock.now();
        r.set = "Games";
        r.until = clock.now() + 3600.0;
        r.dayKey = "2026-01-14";
        r.weekKey = "2026-01-12";
        r.earnedKey = "2026-01-14";
        return r;
    }
    Words outboxIDs() {
        Words ids;
        for (const auto& r : e().accountOutbox()) ids.push_back(r.id);
        return ids;
    }
    // `more` is pasted in before the closing brace, so it must be empty or start with a comma: 0
    // and `,"openings":{}` give `{"rulesRevision":0,"openings":{}}`.
    void pingSays(int64_t revision, const std::string& more = "") {
        service.answer("POST", "/v1/ping", {200, R"({"rulesRevision":)" + std::to_string(revision) + more + "}"});
    }
    // The document travels as a string inside the answer, not as a nested object, so even a
    // document that is not JSON arrives in an answer that is.
    void accountHolds(const std::string& document, int64_t revision, const std::string& device = "Other Mac") {
        service.answer("GET", "/v1/rules-doc",
                       {200, Json{{"json", document}, {"revision", revision}, {"device", device}}.dump()});
    }
};

TEST_F(ServerPageTest, WithoutAnAcceptedZorivodeOrInASimulatedRunNothingIsCalled) {
    struct Case {
        std::string what;
        std::string status;
        bool simulated = false;
    } cases[] = {{"invited", "invited"}, {"no Zorivode", ""}, {"simulated", "accepted", true}};
    // Each case lacks one thing only: an accepted link in the first two, a run that is not
    // simulated in the last. Three ticks of 60 seconds would each be due for a cycle.
    for (const auto& c : cases) {
        SetUp();
        settings.guardianService.status = c.status;
        make(c.simulated);
        for (int i = 0; i < 3; ++i) tick(60);
        EXPECT_TRUE(asked().empty()) << c.what;
        server.reset();
    }
}

TEST_F(ServerPageTest, NothingWaitsACycleEveryMinuteASetOpensThenEveryFifteenSeconds) {
    make();
    tick();
    EXPECT_EQ(count("POST /v1/ping"), 1u);
    EXPECT_EQ(count("POST /v1/rules"), 1u);  // the first snapshot
    // The cycle is timed from the last one: 55 seconds on is too early, and the next 5 make the
    // minute.
    tick(55);
    EXPECT_EQ(count("POST /v1/ping"), 1u);
    tick(5);
    EXPECT_EQ(count("POST /v1/ping"), 2u);
    EXPECT_EQ(count("POST /v1/rules"), 1u);  // the page has the snapshot already

    // Outside account mode the Mac decides alone: the set waits out its pause.
    ASSERT_TRUE(server->handle({"open", "Games"}, meUID, ::getpid(), ProcessToken::of(::getpid())).ok);
    ASSERT_EQ(e().state.pendingSet, "Games");
    // The waiting set brings a cycle on only 5 seconds after the last, with a new snapshot because
    // the page does not know of the set yet.
    tick(5);
    EXPECT_EQ(count("POST /v1/ping"), 3u);
    EXPECT_EQ(count("POST /v1/rules"), 2u);
    auto snapshots = sent("POST", "/v1/rules");
    EXPECT_NE(snapshots.back().body.find("Games"), std::string::npos);
    // With a set waiting the gap is 15 seconds: 10 is too short, 10 and 5 are enough, and so is
    // one step of 15.
    tick(10);
    EXPECT_EQ(count("POST /v1/ping"), 3u);
    tick(5);
    EXPECT_EQ(count("POST /v1/ping"), 4u);
    tick(15);
    EXPECT_EQ(count("POST /v1/ping"), 5u);
}

TEST_F(ServerPageTest, TheOutboxGoesInOrderUpToTheFirstReportNotTaken) {
    state.account = AccountOpenings{};
    state.accountOutbox = std::vector<AccountReport>{report("open", "r1"), report("close", "r2"), report("freeze", "r3")};
    const std::string taken = R"({"openings":)" + openings() + "}";
    service.answer("POST", "/v1/openings/open", {200, taken});
    // This failure must also hold back r3, which the service would take: reports leave in order,
    // so none may overtake r2.
    service.answer("POST", "/v1/openings/close", {500, "{}"});
    service.answer("POST", "/v1/openings/freeze", {200, taken});
    make();
    tick();
    EXPECT_EQ(outboxIDs(), (Words{"r2", "r3"}));
    EXPECT_EQ(count("POST /v1/openings/open"), 1u);
    EXPECT_EQ(count("POST /v1/openings/close"), 1u);
    EXPECT_EQ(count("POST /v1/openings/freeze"), 0u);
    ASSERT_EQ(asked().front(), "POST /v1/openings/open");  // before the snapshot and the ping

    // An answer without the account's openings is no receipt.
    service.answer("POST", "/v1/openings/close", {200, "{}"});
    tick(15);
    EXPECT_EQ(outboxIDs(), (Words{"r2", "r3"}));
    EXPECT_EQ(count("POST /v1/openings/freeze"), 0u);

    service.answer("POST", "/v1/openings/close", {200, taken});
    tick(15);
    EXPECT_TRUE(outboxIDs().empty());
    // An emptied outbox is unset, not kept as an empty list.
    EXPECT_FALSE(e().state.accountOutbox);
    EXPECT_EQ(count("POST /v1/openings/freeze"), 1u);
}

TEST_F(ServerPageTest, AnUnverifiedMemberSendsNoOutboxAndTakesNoOpenings) {
    settings.guardianService.memberStatus = "pending";
    make();
    // Put in after `make()`, so the running server meets a report that it has no standing to send.
    e().state.accountOutbox = std::vector<AccountReport>{report("open", "r1")};  // not in account mode
    pingSays(0, R"(,"openings":)" + openings());
    service.answer("POST", "/v1/openings/open", {200, R"({"openings":)" + openings() + "}"});
    tick();
    tick(60);
    // Both pings went out, so the outbox was held back on purpose and not because no cycle ran.
    EXPECT_EQ(count("POST /v1/ping"), 2u);
    EXPECT_EQ(count("POST /v1/openings/open"), 0u);
    EXPECT_EQ(outboxIDs(), (Words{"r1"}));
    EXPECT_FALSE(e().state.account);
}

TEST_F(ServerPageTest, TheAccountsOpeningsFromThePingAreTaken) {
    state.account = AccountOpenings{};
    make();
    pingSays(0, R"(,"openings":)" + openings());
    tick();
    ASSERT_TRUE(e().state.account);
    EXPECT_EQ(e().state.account->used, (std::map<std::string, int64_t>{{"Games", 1}}));
}

TEST_F(ServerPageTest, TheLinkNoLongerAcceptedEndsAccountModeAtTheNextTick) {
    state.account = AccountOpenings{};
    state.accountOutbox = std::vector<AccountReport>{report("open", "r1")};
    state.openFromAccount = true;
    make();
    // Changed on the running engine, so account mode is on when the link stops being accepted.
    e().changeSettings().guardianService.status = "declined";
    tick();
    EXPECT_FALSE(e().state.account);
    EXPECT_FALSE(e().state.accountOutbox);
    EXPECT_FALSE(e().state.openFromAccount);
    EXPECT_TRUE(logged("  openings are counted on this Mac again"));
    // The report is dropped unsent: account mode ends before anything is asked of the service.
    EXPECT_TRUE(asked().empty());
}

TEST_F(ServerPageTest, CommandsRunLogTheirFirstLineAndReportTheWholeReply) {
    service.answer("POST", "/v1/commands/result", {200, "{}"});
    // Four commands: c1 starts with `member` and is logged as the iPhone's, the one with the
    // number 7 as its id is passed over, c2 is carried out, and c3 is run but refused. Had the
    // second run, its `freeze` would show in `freezeUntil`.
    pingSays(0, R"(,"commands":[{"id":"c1","words":["member","set","Games","per-day","5"]},)"
                R"({"id":7,"words":["freeze","1h"]},)"
                R"({"id":"c2","words":["set","Games","per-day","2"]},)"
                R"({"id":"c3","words":["leave","now"]}])");
    make();
    tick();
    // Without this the next cycle's ping would bring the same commands again.
    service.answer("POST", "/v1/ping", {200, "{}"});

    std::map<std::string, Json> results;
    for (const auto& r : sent("POST", "/v1/commands/result")) {
        Json body = Json::parse(r.body);
        results[body["id"].get<std::string>()] = body;
    }
    ASSERT_EQ(results.size(), 3u);  // the command without a text id never ran
    EXPECT_FALSE(e().state.freezeUntil);

    const std::string member = results["c1"]["text"].get<std::string>();
    // The reply must have more than one line, or the check below could not tell its first line,
    // which is logged, from the whole, which is reported.
    ASSERT_NE(member.find('\n'), std::string::npos);
    EXPECT_TRUE(results["c1"]["ok"].get<bool>());
    EXPECT_TRUE(logged("  your iPhone: member set Games per-day 5 -> ok: " + member.substr(0, member.find('\n')) + "\n"));
    EXPECT_TRUE(logged("  Zorivode's page: set Games per-day 2 -> ok: Saved by the Zorivode: set Games: 2 per day\n"));
    EXPECT_EQ(results["c2"]["text"], "Saved by the Zorivode: set Games: 2 per day");
    EXPECT_FALSE(results["c3"]["ok"].get<bool>());
    EXPECT_TRUE(logged("  Zorivode's page: leave now -> refused: " + results["c3"]["text"].get<std::string>() + "\n"));
    EXPECT_EQ(e().settings.sets[0].perDay, 2);

    // The next tick starts a cycle at once, with a fresh snapshot.
    const size_t snapshots = count("POST /v1/rules");
    tick(5);
    EXPECT_EQ(count("POST /v1/ping"), 2u);
    EXPECT_EQ(count("POST /v1/rules"), snapshots + 1);
}

TEST_F(ServerPageTest, ACommandRunsOnceHoweverOftenItComesAndAPingRunsAFewAtMost) {
    service.answer("POST", "/v1/commands/result", {200, "{}"});
    // An id too long to keep is no command either: state.json keeps every id run.
    pingSays(0, R"(,"commands":[{"id":"c1","words":["set","Games","per-day","2"]},)"
                R"({"id":"c1","words":["set","Games","per-day","2"]},)"
                R"({"id":")" + std::string(201, 'i') + R"(","words":["set","Games","per-day","1"]}])");
    make();
    // The ping names c1 twice and comes back the same in later cycles, so repeats within one ping
    // and across pings are both covered.
    for (int i = 0; i < 3; ++i) tick();
    EXPECT_EQ(sent("POST", "/v1/commands/result").size(), 1u);
    EXPECT_EQ(e().settings.sets[0].perDay, 2);
    size_t lines = 0;
    for (const auto& line : logLines()) lines += line.find("  Zorivode's page: ") != std::string::npos;
    EXPECT_EQ(lines, 1u) << log();
    // Remembered with the state, so a daemon started again does not run it either.
    EXPECT_NE(box.read("Library/quindle/state/state.json").find("\"c1\""), std::string::npos);
    // Carries the state over to the next server, as a restart does. The service still offers c1,
    // so only the remembered id keeps it from running again.
    state = e().state;
    server.reset();
    make();
    tick(60);
    EXPECT_EQ(sent("POST", "/v1/commands/result").size(), 1u);

    // Three thousand at once: a few each ping, each once.
    std::string many = R"(,"commands":[)";
    for (int i = 0; i < 3000; ++i)
        many += std::string(i ? "," : "") + R"({"id":"k)" + std::to_string(i) + R"(","words":["status"]})";
    pingSays(0, many + "]");
    tick(60);
    // One result is c1's from before, so it is taken off to leave this ping's share.
    const size_t first = sent("POST", "/v1/commands/result").size() - 1;
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 100u);
    tick(5);  // the next ping follows at once, with the next few
    EXPECT_EQ(sent("POST", "/v1/commands/result").size() - 1, 2 * first);
    std::set<std::string> ids;
    for (const auto& r : sent("POST", "/v1/commands/result")) ids.insert(Json::parse(r.body)["id"].get<std::string>());
    // No id came twice: if a ping runs 20, two pings give 40 ids, and c1 makes 41.
    EXPECT_EQ(ids.size(), 2 * first + 1);
}

TEST_F(ServerPageTest, OpeningsDatedBeyondReachAreNotTaken) {
    state.account = AccountOpenings{};
    make();
    // In the last record the start is the present moment, a date in reach, so only the end can be
    // the reason to refuse it.
    const std::string now = std::to_string(static_cast<int64_t>(clock.now().secondsSince1970));
    for (const std::string& record : std::vector<std::string>{
             R"({"rev":9,"day":"2026-01-14","freezeUntil":1e300})",
          R"({"rev":9,"day":"2026-01-14","cooldownUntil":9223372036854775807})",
          R"({"rev":9,"day":"2026-01-14","open":{"set":"Games","startsAt":1e300,"endsAt":1e300}})",
          R"({"rev":9,"day":"2026-01-14","open":{"set":"Games","startsAt":)" + now + R"(,"endsAt":1e300}})"}) {
        SCOPED_TRACE(record);
        pingSays(0, R"(,"openings":)" + record);
        tick(60);
        ASSERT_TRUE(e().state.account);
        // The record is refused whole. Its revision 9 is above 0, so if only the bad date were
        // dropped the revision would still have moved.
        EXPECT_EQ(e().state.account->rev, 0);
        EXPECT_FALSE(e().state.freezeUntil);
        EXPECT_FALSE(e().state.cooldownUntil);
        EXPECT_FALSE(e().state.pendingSet);
        EXPECT_FALSE(e().state.openSet);
    }
    // Ten years ahead is still a date.
    const auto near = static_cast<int64_t>(clock.now().secondsSince1970 + 3600);
    // The same revision with a freeze 3600 seconds ahead is taken, which shows that the dates
    // alone held the others back.
    pingSays(0, R"(,"openings":{"rev":9,"day":"2026-01-14","freezeUntil":)" + std::to_string(near) + "}");
    tick(60);
    EXPECT_EQ(e().state.account->rev, 9);
    EXPECT_TRUE(e().state.freezeUntil);
}

TEST_F(ServerPageTest, AMemberNoLongerVerifiedEndsAccountModeAtTheNextTick) {
    state.account = AccountOpenings{};
    state.accountOutbox = std::vector<AccountReport>{report("open", "r1")};
    make();
    // The link itself stays accepted; the member's status is enough to end account mode.
    e().changeSettings().guardianService.memberStatus = "pending";
    tick();
    EXPECT_FALSE(e().state.account);
    EXPECT_FALSE(e().state.accountOutbox);
    EXPECT_TRUE(logged("  openings are counted on this Mac again"));
}

TEST_F(ServerPageTest, HostileRepliesLeaveTheLinkTheQueueTheOutboxAndTheRulesAsTheyWere) {
    // A line break followed by text shaped like a log entry, then a terminal control sequence.
    // Written raw, it would start a line that looks like the daemon's own.
    const std::string forged = "\n2026-01-14 10:00  forged by the service\x1b]0;x\x07";
    state.account = AccountOpenings{};
    state.accountOutbox = std::vector<AccountReport>{report("open", "r1")};
    // Keeps r1 in the outbox, so that the loop can check that no reply removes it.
    service.answer("POST", "/v1/openings/open", {500, "{}"});
    make();
    // Going from an hour to 30 minutes is a loosening, so it is queued, and the replies have a
    // queue to leave alone.
    ASSERT_TRUE(server->handle({"change", "delay", "30m"}, meUID, ::getpid(), ProcessToken::of(::getpid())).ok);
    const auto queued = e().state.queue;
    ASSERT_EQ(queued.size(), 1u);
    const Settings rules = e().settings;
    const std::string logBefore = log();
    // Each pair is the answer to `/v1/installs/me`, then the one to the ping. They hold text that
    // is not JSON, fields of the wrong type and numbers out of range; the second ping alone
    // carries a command in the right form.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"{}", R"({"openings":{"rev":9,"day":"2026-01-14","freezeUntil":1e300}})"},
        {"[]", Json{{"commands", Json::array({Json{{"id", "x"}, {"words", {"status" + forged}}}})}}.dump()},
        {"<html>", R"({"rulesRevision":"x","openings":[],"earned":{"periodKey":5}})"},
        {R"({"guardianStatus":{},"memberStatus":7})", "<html>"},
        {R"({"guardianStatus":"","escrow":{"delays":{"loosening":1e300}}})", "[1,2]"},
    };
    for (const auto& [me, ping] : replies) {
        SCOPED_TRACE(me + " / " + ping);
        service.answer("GET", "/v1/installs/me", {200, me});
        service.answer("POST", "/v1/ping", {200, ping});
        // Sets the link's last check far back so that its sync is due on this tick too and meets
        // this case's answer.
        server->queue.sync([&] { server->lastGuardianCheck = Server::distantPast; });
        tick(60);
        EXPECT_EQ(e().settings, rules);
        EXPECT_EQ(e().state.queue, queued);
        EXPECT_EQ(outboxIDs(), (Words{"r1"}));
        EXPECT_TRUE(e().state.account);
        EXPECT_FALSE(e().state.freezeUntil);
    }
    // The command ran and its words were logged, escaped on its one line; no line is the service's.
    const std::string added = log().substr(logBefore.size());
    EXPECT_NE(added.find("  Zorivode's page: status\\n2026-01-14 10:00  forged by the service\\u{001B}]0;x\\u{0007}"),
              std::string::npos)
        << added;
    EXPECT_EQ(added.find('\x1b'), std::string::npos);
    EXPECT_EQ(added.find("\n2026-01-14 10:00  forged"), std::string::npos);
    // The daemon answers at once.
    EXPECT_TRUE(server->handle({"status"}, meUID, ::getpid(), ProcessToken::of(::getpid())).ok);
}

TEST_F(ServerPageTest, AFailedSnapshotIsSentAgainInTheNextCycle) {
    service.answer("POST", "/v1/rules", {500, "{}"});
    make();
    tick();
    EXPECT_FALSE(server->rulesUploaded);
    service.answer("POST", "/v1/rules", {200, "{}"});
    // Two posts by now, the failed one and the one taken; the third cycle adds none because the
    // flag is up.
    tick(60);
    EXPECT_EQ(count("POST /v1/rules"), 2u);
    EXPECT_TRUE(server->rulesUploaded);
    tick(60);
    EXPECT_EQ(count("POST /v1/rules"), 2u);
}

TEST_F(ServerPageTest, EarnedTimeCountsAsSentOnlyWhenThePoolComesBack) {
    make();
    // The key comes from the engine at the current time, so that the pool belongs to the running
    // period.
    const std::string period = e().earnedPeriodKey(clock.now());
    State::EarnedPool pool;
    pool.periodKey = period;
    pool.earned = 600;
    pool.unsentEarn = 600;
    e().state.earnedPool = pool;
    const std::string answer = R"({"earned":{"periodKey":")" + period + R"(","earned":600,"spent":0}})";

    service.answer("POST", "/v1/earned", {500, "{}"});
    tick();
    EXPECT_EQ(e().state.earnedPool->unsentEarn, 600);
    // Status 200 is not enough: without the pool in the answer the 600 seconds stay unsent and go
    // again in the next cycle.
    service.answer("POST", "/v1/earned", {200, "{}"});
    tick(60);
    EXPECT_EQ(e().state.earnedPool->unsentEarn, 600);
    service.answer("POST", "/v1/earned", {200, answer});
    tick(60);
    EXPECT_FALSE(e().state.earnedPool->unsentEarn);
    auto posts = sent("POST", "/v1/earned");
    ASSERT_EQ(posts.size(), 3u);
    // The first body carries what was unsent, not the total, and a spend that was never set goes
    // as 0.
    EXPECT_EQ(Json::parse(posts[0].body), (Json{{"periodKey", period}, {"earn", 600}, {"spend", 0}}));
    EXPECT_TRUE(server->rulesUploaded);

    // Another Mac earned more: the page's snapshot is out of date.
    pingSays(0, R"(,"earned":{"periodKey":")" + period + R"(","earned":1500,"spent":0})");
    tick(60);
    // The account's pool replaces this Mac's: 1500 earned less 0 spent, in place of 600.
    EXPECT_EQ(e().earnedLeft(), 1500);
    EXPECT_FALSE(server->rulesUploaded);
    EXPECT_EQ(count("POST /v1/earned"), 3u);  // nothing unsent any more
}

TEST_F(ServerPageTest, TheApplicationInventoryGoesUpOnceUntilItChanges) {
    service.answer("POST", "/v1/apps", {500, "{}"});
    make();
    // Set straight on the server, in place of an `apps` request.
    server->appsInventory = R"([{"id":"com.example.app","name":"App"}])";
    tick();
    EXPECT_FALSE(server->appsUploaded);
    service.answer("POST", "/v1/apps", {200, "{}"});
    tick(60);
    EXPECT_TRUE(server->appsUploaded);
    tick(60);
    auto uploads = sent("POST", "/v1/apps");
    // The failed upload and its repeat; the third tick sends nothing, as the list is unchanged.
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].body, server->appsInventory);
}

// ---- the rules document

TEST_F(ServerPageTest, AnUnverifiedMemberNeverPutsButTakesAGreaterRevision) {
    settings.guardianService.memberStatus = "pending";
    settings.rulesRevision = 4;
    RulesDoc doc = settings.rulesDoc();
    doc.sets[0].access = 600;  // stricter
    make();
    pingSays(6);
    accountHolds(doc.json(), 6);
    tick();
    EXPECT_EQ(count("GET /v1/rules-doc"), 1u);
    EXPECT_EQ(e().settings.sets[0].access, 600);
    EXPECT_EQ(e().settings.rulesRevision, 6);
    EXPECT_EQ(fake.notifications, (Words{"Your rules from Other Mac now apply on this Mac."}));
    EXPECT_FALSE(server->serverRulesRevision);
    // Both sides are now at 6, where a verified member's Mac could send its own document. This one
    // neither sends nor fetches.
    pingSays(6);
    tick(60);
    EXPECT_EQ(count("PUT /v1/rules-doc"), 0u);
    EXPECT_EQ(count("GET /v1/rules-doc"), 1u);
}

TEST_F(ServerPageTest, EqualRevisionsPutOnceWhileTheDocumentIsUnchanged) {
    settings.rulesRevision = 4;
    make();
    pingSays(4);
    service.answer("PUT", "/v1/rules-doc", {200, R"({"revision":5})"});
    tick();  // learns the account's revision
    EXPECT_EQ(server->serverRulesRevision, 4);
    EXPECT_EQ(count("PUT /v1/rules-doc"), 0u);
    // Makes the next document go out as `"by":"guardian"`. The flag drops once the service has
    // taken it.
    e().guardianChangedSinceShare = true;
    tick(60);
    ASSERT_EQ(count("PUT /v1/rules-doc"), 1u);
    Json body = Json::parse(sent("PUT", "/v1/rules-doc")[0].body);
    // The request names the revision the rules stand on, 4; the service answers with the new one,
    // 5, which both the settings and the server then keep.
    EXPECT_EQ(body["revision"], 4);
    EXPECT_EQ(body["device"], "Study Mac");
    EXPECT_EQ(body["by"], "guardian");
    EXPECT_FALSE(e().guardianChangedSinceShare);
    EXPECT_EQ(RulesDoc::parse(body["json"].get<std::string>()), e().settings.rulesDoc());
    EXPECT_EQ(e().settings.rulesRevision, 5);
    EXPECT_EQ(server->serverRulesRevision, 5);
    EXPECT_TRUE(logged("  the rules went to the account as revision 5\n"));
    pingSays(5);
    tick(60);
    tick(60);
    EXPECT_EQ(count("PUT /v1/rules-doc"), 1u);
    EXPECT_EQ(count("GET /v1/rules-doc"), 0u);
}

TEST_F(ServerPageTest, TheRevisionsDecideBetweenFetchingAndNothing) {
    // With the account ahead (6 against 4) the document is fetched, and again in the next cycle
    // because the answer holds none. With it behind but above 0 (3 against 5) nothing moves. At 0
    // this Mac's rules are put, whatever its own revision. The first tick learns the revision, so
    // a put can only come in the second.
    struct Case {
        int64_t account, local;
        size_t puts, gets;
    } cases[] = {{6, 4, 0, 2}, {3, 5, 0, 0}, {0, 0, 1, 0}, {0, 3, 1, 0}};
    for (const auto& c : cases) {
        SetUp();
        settings.rulesRevision = c.local;
        make();
        // The service keeps the requests of earlier cases, so each case counts from where it
        // starts.
        const size_t putsBefore = count("PUT /v1/rules-doc"), getsBefore = count("GET /v1/rules-doc");
        pingSays(c.account);
        service.answer("PUT", "/v1/rules-doc", {200, R"({"revision":)" + std::to_string(c.local + 1) + "}"});
        service.answer("GET", "/v1/rules-doc", {200, "{}"});  // holds nothing
        tick();
        tick(60);
        EXPECT_EQ(count("PUT /v1/rules-doc") - putsBefore, c.puts) << c.account << " against " << c.local;
        EXPECT_EQ(count("GET /v1/rules-doc") - getsBefore, c.gets) << c.account << " against " << c.local;
        server.reset();
    }
}

TEST_F(ServerPageTest, APutReturningAHigherRevisionIsKnownAndNothingIsFetched) {
    settings.rulesRevision = 8;
    make();
    pingSays(8);
    service.answer("PUT", "/v1/rules-doc", {200, R"({"revision":9})"});
    tick();
    tick(60);
    EXPECT_EQ(count("PUT /v1/rules-doc"), 1u);
    EXPECT_EQ(count("GET /v1/rules-doc"), 0u);
    // The PUT's answer wins over the ping, which still says 8; falling back to 8 would leave the
    // server behind its own settings.
    EXPECT_EQ(server->serverRulesRevision, 9);
    EXPECT_EQ(e().settings.rulesRevision, 9);
}

TEST_F(ServerPageTest, AfterARefusedDocumentThisMacsRulesGoToTheAccount) {
    settings.rulesRevision = 4;
    RulesDoc bad = settings.rulesDoc();
    // One entry that is no site name is enough to refuse the whole document, though the rest
    // equals this Mac's rules.
    bad.alwaysBlocked = {"not a site!"};
    make();
    pingSays(6);
    accountHolds(bad.json(), 6, "");
    service.answer("PUT", "/v1/rules-doc", {200, R"({"revision":7})"});
    tick();
    EXPECT_EQ(fake.notifications, (Words{"Your rules from another device couldn't be used, so this Mac keeps its own."}));
    // The revision moves to 6 although the rules were refused. That makes the two sides equal, so
    // the next cycle can put this Mac's rules; left at 4, it would fetch the same document again.
    EXPECT_EQ(e().settings.rulesRevision, 6);
    EXPECT_FALSE(server->lastRulesDoc);
    EXPECT_EQ(count("PUT /v1/rules-doc"), 0u);
    tick(60);
    EXPECT_EQ(count("PUT /v1/rules-doc"), 1u);
    EXPECT_EQ(RulesDoc::parse(Json::parse(sent("PUT", "/v1/rules-doc")[0].body)["json"].get<std::string>()),
              e().settings.rulesDoc());
}

TEST_F(ServerPageTest, ADocumentThatDoesNotDecodeIsDroppedAndFetchedAgain) {
    settings.rulesRevision = 4;
    make();
    pingSays(6);
    accountHolds("{not json", 6);
    tick();
    tick(60);
    EXPECT_EQ(count("GET /v1/rules-doc"), 2u);
    // Unlike a document that decodes but is refused, this one leaves the revision at 4, so the
    // account still counts as ahead and the next cycle fetches again. The user is not told.
    EXPECT_EQ(e().settings.rulesRevision, 4);
    EXPECT_TRUE(fake.notifications.empty());
}

TEST_F(ServerPageTest, RelaxingRulesWaitAndTheUserIsToldWhen) {
    for (bool approval : {false, true}) {
        SetUp();
        // Notifications outlast `SetUp`, so the first case's message is cleared before the second.
        fake.notifications.clear();
        settings.rulesRevision = 4;
        settings.guardianOnly = approval;
        settings.guardianService.guardianEmail = "zed@example.com";
        RulesDoc doc = settings.rulesDoc();
        doc.sets[0].access = 3600;  // looser
        make();
        pingSays(6);
        accountHolds(doc.json(), 6);
        tick();
        ASSERT_EQ(e().state.queue.size(), 1u) << approval;
        // Taken from the queued change itself, so the message must name the very time at which the
        // rules will apply.
        const std::string when = e().when(e().state.queue[0].appliesAt);
        EXPECT_EQ(fake.notifications,
                  (Words{approval ? "Your rules from Other Mac relax some of this Mac's, so they take effect when your "
                                    "Zorivode approves them."
                                  : "Your rules from Other Mac relax some of this Mac's, so they take effect at " +
                                        when + ". Your Zorivode can approve them sooner."}));
        // The rules still in force are remembered as the last document, so this Mac does not put
        // them over the account's looser ones while the change waits.
        EXPECT_EQ(server->lastRulesDoc, e().settings.rulesDoc().json());
        EXPECT_EQ(e().settings.rulesRevision, 6);
        server.reset();
    }
}

}  // namespace
}  // namespace quindle::test
