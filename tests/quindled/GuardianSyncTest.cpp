// The Zorivode link sync and the hand-over pass: a server on an injected clock, the real engine
// on a simulated Mac below a sandbox, the loopback stand-in service, and the local directory's
// stand-in for the Zorivode account's password.

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "QuietEngine.h"
#include "DaemonEngine.h"
#include "Patience.h"
#include "Sandbox.h"
#include "Server.h"
#include "StandInService.h"
#include "base/Json.h"
#include "base/Text.h"
#include "engine/Engine.h"
#include "link/LocalPasswords.h"
#include "mac/RealSystem.h"
#include "mac/SimSystem.h"
#include "services/OwnPassword.h"

namespace quindle::test {
namespace {

/// The simulated Mac, which can be told to keep no secret.
class TestMac final : public SimSystem {
public:
    using SimSystem::SimSystem;
    // A refusal is silent: `holdSecret` returns nothing, so it shows only in what is held
    // afterwards.
    bool refuseHold = false;
    void holdSecret(const std::string& kind, const std::string& value) override {
        if (!refuseHold) SimSystem::holdSecret(kind, value);
    }
};

/// The real engine, as the daemon reaches it, with a tick that does nothing: the sync is what is
/// under test, and the engine's own periodic work would reach for the Mac's tools.
class SyncEngine final : public QuietEngine {
public:
    // Each engine starts from an empty state and keeps no hand-overs until `setHandOvers` is
    // called. The adapter is shared, so what it holds outlasts the engine.
    SyncEngine(const Settings& settings, SystemAdapter& mac) : engine(settings, State(), mac) {}

    const Settings& settings() const override { return engine.settings; }
    std::string stateJSON() const override { return engine.state.json(); }
    bool adminOpen() const override { return engine.state.adminOpen; }
    void addDNSBlocked(int64_t) override {}
    bool settingsChanged() const override { return engine.settingsChanged; }
    void clearSettingsChanged() override { engine.clearSettingsChanged(); }
    bool settingsUnwritten() const override { return engine.unwrittenSettings.has_value(); }
    bool writeUnwrittenSettings() override { return engine.writeUnwrittenSettings(); }
    Reply handle(const std::vector<std::string>& words, Requester from, Date now) override {
        return engine.handle(words, from, now);
    }
    std::vector<HandOver> handOvers() const override { return engine.state.handOvers(); }
    void setHandOvers(std::vector<HandOver> list) override { engine.state.setHandOvers(std::move(list)); }
    // The two ways for new settings to reach the engine differ: this one carries a note for the
    // log, while `takeSettingsQuietly` replaces the settings without one.
    void applySettingsFromDaemon(const Settings& settings, const std::string& note) override {
        engine.applySettingsFromDaemon(settings, note);
    }
    void takeSettingsQuietly(const Settings& settings) override { engine.replaceSettings(settings); }
    std::vector<std::string> blockedNames() const override { return {}; }
    std::set<std::string> closedCategories() const override { return {}; }
    std::map<std::string, std::vector<std::string>>& dnsSaved() override { return engine.state.dnsSaved; }
    std::vector<std::string>& dnsUpstreams() override { return engine.state.dnsUpstreams; }
    const State& runtimeState() const override { return engine.state; }

    Engine engine;
};

// Seconds since 1970 at which the injected clock starts. The times in the tests are offsets from
// it.
constexpr double start = 1'800'000'000;
const std::string zorivode = "zori";  // the Zorivode's account on this Mac
const std::string guardianEmail = "g@example.com";

// Each test builds a link and hand-overs, sets the service's answers, calls `make` and then ticks.
// The service, the adapter and the sandbox last for the whole test, so a test that calls `make`
// more than once carries their requests, held secrets and files from one round to the next.
class GuardianSyncTest : public ::testing::Test {
protected:
    Sandbox box;
    StandInService service;
    ManualClock clock{Date::since1970(start)};
    std::unique_ptr<TestMac> mac;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<Server> server;
    // Empty when the variable was not set at all, in which case TearDown unsets it rather than
    // leaving an empty value.
    std::optional<std::string> simRootWas;

    void SetUp() override {
        if (const char* was = std::getenv("QUINDLE_SIM_ROOT")) simRootWas = was;
        // The local directory's stand-in keeps its accounts below this root.
        ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
        // The root is static and would outlive the test, which is why TearDown clears it.
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("private/var/db/dslocal/nodes/Default/users/" + zorivode, "");
        mac = std::make_unique<TestMac>(clock);
    }
    void TearDown() override {
        // The server refers to the engine and the adapter, and the engine to the adapter, so they
        // go in the reverse of the order they were made in.
        server.reset();
        engine.reset();
        mac.reset();
        RealSystem::root.clear();
        // The adapter's copy of the link is static as well. An empty one keeps a link from
        // reaching the next test.
        RealSystem::setGuardianLink(GuardianLink());
        if (simRootWas) ::setenv("QUINDLE_SIM_ROOT", simRootWas->c_str(), 1);
        else ::unsetenv("QUINDLE_SIM_ROOT");
    }

    /// A registered link whose Zorivode accepted.
    GuardianLink acceptedLink() const {
        // These values match those of `meReply()`, so a cycle with both unchanged finds nothing to
        // apply.
        GuardianLink link;
        link.baseURL = service.baseURL();
        link.installID = "install-1";
        link.installKey = "key-1";
        link.guardianEmail = guardianEmail;
        link.status = "accepted";
        link.memberEmail = "m@example.com";
        link.memberStatus = "verified";
        return link;
    }

    /// The rules with this link, written to settings.json, and a server over them.
    Server& make(const GuardianLink& link, std::vector<HandOver> handOvers = {}, bool simulated = false) {
        // Before a second call the old server must have been reset: the assignment to `engine`
        // below destroys the engine it refers to.
        Settings settings;
        settings.me = "tester";
        settings.guardian = zorivode;
        settings.guardianService = link;
        // The daemon's list downloads would leave this machine.
        settings.dnsProxy = false;
        settings.blocklist = false;
        // The file is written here so that tests can compare it before and after a tick and see
        // whether the engine wrote it again.
        box.write("Library/quindle/settings.json", settings.json());
        engine = std::make_unique<SyncEngine>(settings, *mac);
        // No server runs yet, so the list can be set without going through its queue.
        engine->setHandOvers(std::move(handOvers));
        Server::Options options;
        // The server reads the time from this clock, so waits of minutes or days pass by moving
        // it.
        options.clock = &clock;
        options.simulated = simulated;
        server = std::make_unique<Server>(*engine, *mac, std::move(options));
        return *server;
    }

    /// The service's view of this install that agrees with `acceptedLink()`, changed by `more`.
    Json meReply(const Json& more = Json::object()) const {
        Json reply = {{"guardianStatus", "accepted"},
                      {"guardianEmail", guardianEmail},
                      {"memberEmail", "m@example.com"},
                      {"memberStatus", "verified"}};
        // The keys in `more` replace those of the same name as a whole and add the others. For
        // example, a `guardianStatus` of "invited" replaces "accepted" and leaves the member's
        // fields alone.
        reply.update(more);
        return reply;
    }
    void answerMe(const Json& reply) { service.answer("GET", "/v1/installs/me", {200, reply.dump()}); }
    void answerSecrets() {
        service.answer("POST", "/v1/secrets", {200, "{}"});
        service.answer("DELETE", "/v1/secrets", {200, "{}"});
        service.answer("POST", "/v1/own-password/result", {200, "{}"});
    }

    /// One tick of the daemon, waited out to the end of the cycle it may have started.
    void tick() {
        server->tick();
        // Without this wait a test would look at the hand-overs and files while the cycle was
        // still working on them.
        server->settle();
    }
    /// A tick that is sure to start a cycle.
    void cycle() {
        // The time of the last check belongs to the server's queue, so it is changed there. Set to
        // the distant past, it makes the next check due whatever the pace is.
        server->queue.sync([&] { server->lastGuardianCheck = Server::distantPast; });
        tick();
    }

    std::vector<StandInService::Request> requests(const std::string& method, const std::string& path) const {
        std::vector<StandInService::Request> out;
        for (auto& request : service.requests())
            if (request.method == method && request.path == path) out.push_back(request);
        return out;
    }
    // Counts the reads of the install, which also tell whether a cycle ran. A cycle reads once,
    // and once more when it has made an offer.
    size_t reads() const { return requests("GET", "/v1/installs/me").size(); }
    /// The link sync's own requests; the page sync runs on the same ticks and is left out.
    size_t linkRequests() const {
        size_t n = 0;
        for (const auto& r : service.requests())
            n += r.path == "/v1/installs/me" || r.path.starts_with("/v1/secrets") || r.path == "/v1/own-password/result";
        return n;
    }

    std::vector<HandOver> handOvers() {
        // The engine's state is used on the server's queue, so the copy is made there too. This
        // needs a live server; after a reset, tests read the engine directly.
        return server->queue.sync([&] { return engine->handOvers(); });
    }
    GuardianLink linkNow() {
        return server->queue.sync([&] { return engine->settings().guardianService; });
    }
    std::string log() const { return box.read("Library/quindle/quindle.log"); }
    std::vector<std::string> notifications() const {
        std::vector<std::string> out;
        // There is one notification to a line, and the split leaves an empty piece after the last
        // newline, which is dropped.
        for (auto& line : text::split(box.read("sim/notifications"), '\n'))
            if (!line.empty()) out.push_back(line);
        return out;
    }
    // The added newline ties the match to the end of a line, so a longer line that begins the same
    // does not count. The start is not tied, so callers pass the two spaces that stand between the
    // stamp and the text.
    bool logs(const std::string& text) const { return log().find(text + "\n") != std::string::npos; }

    /// Sets the Zorivode account's password, as root would.
    void accountPassword(const std::string& password) {
        // A result that tests as false means the password was taken.
        ASSERT_FALSE(LocalPasswords::set(zorivode, password)) << "the directory stand-in";
    }

    // `offeredAgo` counts back from `start`: 100 means offered 100 s before it, 0 means offered at
    // that moment, and none means not offered yet. The creation time lies 900000 s back, more than
    // ten days, so a test about the two-day limit shows that it runs from the offer and not from
    // the creation.
    static HandOver handOver(const std::string& kind, const std::string& value, const std::string& account,
                             std::optional<double> offeredAgo = std::nullopt, std::optional<bool> deferred = {}) {
        HandOver h;
        h.kind = kind;
        h.value = value;
        h.account = account;
        h.createdAt = Date::since1970(start - 900000);
        if (offeredAgo) h.offeredAt = Date::since1970(start - *offeredAgo);
        h.deferred = deferred;
        return h;
    }
};

size_t occurrences(const std::string& in, const std::string& text) {
    size_t count = 0;
    // The search goes on one character after the last match, so overlapping matches count: "aa" is
    // found twice in "aaa".
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
    return count;
}

// ---- gate and pacing

TEST_F(GuardianSyncTest, NoRequestWithoutAnInstallIdAndKeyNorInASimulatedRun) {
    struct Case {
        const char* name;
        bool noID, noKey, simulated;
    };
    // Each case takes away one condition and leaves the other two in place, so the silence can
    // only come from that one.
    for (auto c : {Case{"no install id", true, false, false}, Case{"no install key", false, true, false},
                   Case{"simulated", false, false, true}}) {
        auto link = acceptedLink();
        link.status = "invited";  // the most eager pace, and something waits
        if (c.noID) link.installID.clear();
        if (c.noKey) link.installKey.clear();
        answerMe(meReply());
        make(link, {handOver("password", "secret-one-two", zorivode)}, c.simulated);
        // Four ticks 700 s apart go beyond even the slowest pace of 600 s, so pacing cannot be why
        // no request is made.
        for (int i = 0; i < 4; ++i) {
            tick();
            clock.advance(700);
        }
        // All requests are looked at, not just those of the link sync, so the page sync must keep
        // quiet as well.
        EXPECT_TRUE(service.requests().empty()) << c.name;
        server.reset();
    }
}

TEST_F(GuardianSyncTest, CyclesEvery15sWhileInvitedThen60sWhileSomethingWaitsAnd600sOtherwise) {
    auto link = acceptedLink();
    link.status = "invited";
    answerMe(meReply({{"guardianStatus", "invited"}}));
    make(link);
    std::vector<double> cycles;
    // Ticks every 5 s and notes the time of each tick that read the install, in seconds after
    // `start`. The clock moves only after the tick, so the noted time is that of the tick itself,
    // and it stands at the end of the span when the next run begins.
    auto runFor = [&](double seconds) {
        for (double end = clock.now().secondsSince1970 + seconds; clock.now().secondsSince1970 < end;
             clock.advance(5)) {
            const size_t before = reads();
            tick();
            if (reads() > before) cycles.push_back(clock.now().secondsSince1970 - start);
        }
    };
    // Ticks run from 0 to 35 s and the clock ends at 40. The first check is due at once, the next
    // ones 15 s apart.
    runFor(40);
    EXPECT_EQ(cycles, (std::vector<double>{0, 15, 30}));
    EXPECT_TRUE(notifications().empty());

    // Accepted, while the member's address is not verified yet: one notification, the note
    // in the log, then a cycle a minute.
    answerMe(meReply({{"memberStatus", "pending"}}));
    // The cycle at 45 is still due by the invited pace, 30 + 15. It learns of the acceptance, and
    // from there the member's pending address gives 60 s: 105 and 165.
    runFor(130);
    EXPECT_EQ(cycles, (std::vector<double>{0, 15, 30, 45, 105, 165}));
    EXPECT_EQ(notifications(),
              (std::vector<std::string>{guardianEmail +
                                        " accepted being your Zorivode. Open Setup in the Quindle menu to continue."}));
    EXPECT_EQ(occurrences(log(), "  Zorivode " + guardianEmail + " accepted; Member m@example.com pending\n"), 1u)
        << log();
    EXPECT_EQ(linkNow().status, "accepted");

    // Nothing waits any more: ten minutes.
    answerMe(meReply());
    // The cycle at 225 is due by the old pace, 165 + 60. It finds everything settled, so the next
    // come at 225 + 600 = 825 and at 1425.
    runFor(1300);
    EXPECT_EQ(cycles, (std::vector<double>{0, 15, 30, 45, 105, 165, 225, 825, 1425}));
    // Later cycles see the same acceptance and must not announce it again.
    EXPECT_EQ(notifications().size(), 1u);
}

// ---- what a reply changes

TEST_F(GuardianSyncTest, EachChangeOfTheServicesViewGivesItsNoteAndNotification) {
    // `link` alters the accepted link the server starts with, `reply` is merged into the service's
    // matching view, and `check` looks at the link after one tick.
    struct Case {
        const char* name;
        std::function<void(GuardianLink&)> link;
        Json reply;
        std::string note;          ///< the log line's text after the stamp
        std::string notification;  ///< empty: none
        std::function<void(const GuardianLink&)> check;
    };
    const std::vector<Case> cases = {
        {"declined", [](GuardianLink& l) { l.status = "invited"; }, {{"guardianStatus", "declined"}},
         "Zorivode " + guardianEmail + " declined",
         guardianEmail + " declined to be your Zorivode. Open Setup in the Quindle menu to ask someone else.",
         [](const GuardianLink& l) { EXPECT_EQ(l.status, "declined"); }},
        {"change dropped",
         [](GuardianLink& l) {
             // The reply names no change of Zorivode, so one that waits here has been dropped by
             // the service, and both its fields must be emptied.
             l.pendingGuardian = "n@example.com";
             l.pendingGuardianAt = Date::since1970(start + 86400);
         },
         Json::object(), "the change of Zorivode is off", "",
         [](const GuardianLink& l) {
             EXPECT_EQ(l.pendingGuardian, "");
             EXPECT_FALSE(l.pendingGuardianAt);
         }},
        {"change waiting", [](GuardianLink&) {},
         {{"guardianChange", {{"email", "n@example.com"}, {"appliesAt", start + 86400}}}},
         "Zorivode change to n@example.com waiting", "",
         [](const GuardianLink& l) {
             // The service gives the time as seconds since 1970; `start` + 86400 is one day after
             // the tick.
             EXPECT_EQ(l.pendingGuardian, "n@example.com");
             EXPECT_EQ(l.pendingGuardianAt, Date::since1970(start + 86400));
         }},
        {"escrow contact and delays", [](GuardianLink& l) { l.guardianEmail = std::string(escrowGuardianEmail); },
         {{"guardianEmail", escrowGuardianEmail},
          {"escrow", {{"contact", "c@example.com"}, {"contactStatus", "invited"}, {"delays", {{"admin", 7200}}}}}},
         "contact c@example.com invited; escrow delays from the service", "",
         [](const GuardianLink& l) {
             // The link already has the escrow address here. An escrow contact is taken over only
             // under that address.
             EXPECT_EQ(l.contact, "c@example.com");
             EXPECT_EQ(l.escrowDelays, (std::map<std::string, int64_t>{{"admin", 7200}}));
         }},
    };
    answerSecrets();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one sandbox, and lines left by an earlier case would satisfy or spoil
        // the checks below.
        std::filesystem::remove(box / "Library/quindle/quindle.log");
        std::filesystem::remove(box / "sim/notifications");
        auto l = acceptedLink();
        c.link(l);
        answerMe(meReply(c.reply));
        make(l);
        const std::string before = box.read("Library/quindle/settings.json");
        tick();
        EXPECT_TRUE(logs("  " + c.note)) << log();
        EXPECT_EQ(notifications(), c.notification.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{c.notification});
        c.check(linkNow());
        // Through the engine: settings.json and the adapter's copy hold the new link.
        EXPECT_NE(box.read("Library/quindle/settings.json"), before);
        // The link lives in the engine, in the file and in the adapter's static copy, and all of
        // them must agree after the tick.
        EXPECT_EQ(Settings::parse(box.read("Library/quindle/settings.json")).guardianService, linkNow());
        EXPECT_EQ(RealSystem::guardianLink(), linkNow());
        server.reset();
    }
}

// Of the changes to a member's status, going to "none" alone makes no note. The link is still
// saved, but only to the last good settings and the adapter's copy, and settings.json keeps its
// bytes.
TEST_F(GuardianSyncTest, AMemberStatusOfNoneAloneIsSavedQuietly) {
    auto l = acceptedLink();
    l.memberStatus = "pending";
    answerMe(meReply({{"memberStatus", "none"}}));
    make(l);
    const std::string before = box.read("Library/quindle/settings.json");
    tick();
    EXPECT_EQ(linkNow().memberStatus, "none");
    EXPECT_EQ(Settings::parse(box.read("Library/quindle/state/settings.last-good.json")).guardianService, linkNow());
    EXPECT_EQ(RealSystem::guardianLink().memberStatus, "none");
    EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    EXPECT_EQ(log(), "");
}

TEST_F(GuardianSyncTest, AContactChangeWithoutEscrowIsNotKept) {
    auto l = acceptedLink();
    l.contact = "c@example.com";
    l.contactStatus = "accepted";
    answerMe(meReply());  // no escrow, so no contact
    make(l);
    const std::string before = box.read("Library/quindle/settings.json");
    tick();
    // Proves that a cycle ran, so that the unchanged link below comes from its decision and not
    // from a check that was not due.
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(linkNow(), l);
    EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    // Not even the quiet save took place, which would have written this file.
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/settings.last-good.json"));
    EXPECT_EQ(log(), "");
}

// ---- offers

TEST_F(GuardianSyncTest, AFailedOfferIsSkippedAndMadeAgainInTheNextCycle) {
    answerMe(meReply());
    // The answers go out in order: the password's offer fails and the recovery key's succeeds,
    // which shows that a failure does not end the round.
    service.answerInTurn("POST", "/v1/secrets", {{500, R"({"error":"busy"})"}, {200, "{}"}});
    make(acceptedLink(), {handOver("password", "secret-one-two", zorivode), handOver("recoveryKey", "RK-1", "")});
    tick();
    auto offers = requests("POST", "/v1/secrets");
    ASSERT_EQ(offers.size(), 2u);
    EXPECT_EQ(Json::parse(offers[0].body), (Json{{"kind", "password"}, {"value", "secret-one-two"}}));
    EXPECT_EQ(Json::parse(offers[1].body), (Json{{"kind", "recoveryKey"}, {"value", "RK-1"}}));
    auto list = handOvers();
    ASSERT_EQ(list.size(), 2u);
    // The time of an offer is set only when the service took it. Left empty, it is what makes the
    // next cycle try again.
    EXPECT_FALSE(list[0].offeredAt);
    EXPECT_EQ(list[1].offeredAt, Date::since1970(start));
    EXPECT_TRUE(logs("  the recovery key is on the Zorivode's page"));
    EXPECT_FALSE(logs("  the administrator password is on the Zorivode's page"));
    EXPECT_EQ(reads(), 2u) << "read again after an offer";

    // Something waits: a minute later the password alone is offered again.
    clock.advance(60);
    tick();
    offers = requests("POST", "/v1/secrets");
    ASSERT_EQ(offers.size(), 3u);
    // The recovery key carries the time of its offer by now, so it is not sent a second time.
    EXPECT_EQ(Json::parse(offers[2].body)["kind"], "password");
    EXPECT_EQ(handOvers()[0].offeredAt, Date::since1970(start + 60));
}

TEST_F(GuardianSyncTest, NothingIsOfferedBeforeTheZorivodeAccepted) {
    auto l = acceptedLink();
    l.status = "invited";
    answerMe(meReply({{"guardianStatus", "invited"}}));
    answerSecrets();
    make(l, {handOver("password", "secret-one-two", zorivode)});
    tick();
    // An offer before the acceptance would put the password on the page of somebody who has not
    // agreed to be the Zorivode.
    EXPECT_TRUE(requests("POST", "/v1/secrets").empty());
    EXPECT_FALSE(handOvers()[0].offeredAt);
}

// ---- the service becomes the Zorivode, and a person takes over from it

TEST_F(GuardianSyncTest, TheServiceBecomingTheZorivodeHoldsWhatWaited) {
    const std::string warning =
        "Quindle is now your Zorivode. Your previous Zorivode still knows the administrator password, so change it "
        "with their help in Setup, under Zorivode account.";
    // The change of hands shows in the reply's address alone: the link still names the person,
    // while the service names the escrow address.
    answerMe(meReply({{"guardianEmail", escrowGuardianEmail}, {"escrow", Json::object()}}));
    answerSecrets();

    {
        SCOPED_TRACE("a waiting password");
        make(acceptedLink(), {handOver("password", "secret-one-two", zorivode, 100)});
        tick();
        // The secret moves in a set order: it is held on this Mac, then withdrawn from the page,
        // and then its hand-over is dropped. The last block shows what happens when the first step
        // fails.
        EXPECT_EQ(mac->heldSecrets(), (std::map<std::string, std::string>{{"password", "secret-one-two"}}));
        auto withdrawals = requests("DELETE", "/v1/secrets");
        ASSERT_EQ(withdrawals.size(), 1u);
        EXPECT_EQ(Json::parse(withdrawals[0].body), (Json{{"kind", "password"}}));
        EXPECT_TRUE(handOvers().empty());
        EXPECT_TRUE(logs("  the administrator password was not written down; Quindle holds it now")) << log();
        EXPECT_TRUE(notifications().empty());
        EXPECT_TRUE(linkNow().isEscrow());
        // Escrow now: the next cycles do not hold anything again.
        cycle();
        EXPECT_EQ(requests("DELETE", "/v1/secrets").size(), 1u);
        server.reset();
    }
    {
        SCOPED_TRACE("nothing waiting or held");
        // The adapter kept the password from the block above. With it still held, this block would
        // not be the case of nothing held.
        mac->forgetHeld("password");
        std::filesystem::remove(box / "Library/quindle/quindle.log");
        make(acceptedLink());
        tick();
        // With no password waiting or held, the one in force is known to the person who was the
        // Zorivode before, so the user is told to change it.
        EXPECT_EQ(notifications(), (std::vector<std::string>{warning}));
        EXPECT_TRUE(logs("  Quindle is the Zorivode now; " + guardianEmail + " still knows the administrator password"))
            << log();
        server.reset();
    }
    {
        SCOPED_TRACE("the adapter keeps nothing");
        // Withdrawing a password that could not be held would leave no copy of it, so the
        // hand-over has to stay whole, with the time of its offer.
        mac->refuseHold = true;
        // Clears the first block's line about holding the password, which would otherwise fail the
        // last check here.
        std::filesystem::remove(box / "Library/quindle/quindle.log");
        const auto waiting = handOver("password", "secret-one-two", zorivode, 100);
        make(acceptedLink(), {waiting});
        tick();
        EXPECT_EQ(handOvers(), std::vector<HandOver>{waiting});
        // The service's record runs on through the blocks, so the one withdrawal is that of the
        // first.
        EXPECT_EQ(requests("DELETE", "/v1/secrets").size(), 1u) << "not withdrawn";
        EXPECT_TRUE(logs("  the administrator password could not be held on this Mac; it stays a hand-over")) << log();
        EXPECT_FALSE(logs("  the administrator password was not written down; Quindle holds it now"));
    }
}

TEST_F(GuardianSyncTest, APersonTakingOverGetsEachHeldSecretOnceAsAHandOver) {
    auto l = acceptedLink();
    l.guardianEmail = std::string(escrowGuardianEmail);
    mac->holdSecret("password", "held-password-1");
    mac->holdSecret("recoveryKey", "HELD-RK");
    // A hand-over of the same kind as one of the held secrets. It must keep its place and value,
    // and the held key must not be added beside it.
    const auto waitingKey = handOver("recoveryKey", "WAITING-RK", "", 100);
    answerMe(meReply({{"guardianEmail", "p@example.com"}}));
    answerSecrets();
    make(l, {waitingKey});
    tick();
    auto list = handOvers();
    ASSERT_EQ(list.size(), 2u);
    // What waited stays first and untouched; the held password is added behind it.
    EXPECT_EQ(list[0], waitingKey);
    EXPECT_EQ(list[1].kind, "password");
    EXPECT_EQ(list[1].value, "held-password-1");
    EXPECT_EQ(list[1].account, zorivode);
    EXPECT_EQ(list[1].createdAt, Date::since1970(start));
    // With no time of offer the new hand-over counts as not yet on the page, which is what lets
    // the next tick offer it.
    EXPECT_FALSE(list[1].offeredAt);
    EXPECT_FALSE(list[1].deferred);
    EXPECT_EQ(occurrences(log(), "  the held administrator password goes to p@example.com's page\n"), 1u) << log();
    EXPECT_EQ(occurrences(log(), "  the held recovery key goes to"), 0u);
    EXPECT_EQ(linkNow().guardianEmail, "p@example.com");

    // The very next tick offers the new one.
    EXPECT_TRUE(requests("POST", "/v1/secrets").empty());
    // Five seconds are less than the shortest pace, so a cycle can start here only because the
    // change of hands made the next check due at once.
    clock.advance(5);
    tick();
    // One read in the first cycle and two in the second, where an offer was made between them.
    EXPECT_EQ(reads(), 3u);
    auto offers = requests("POST", "/v1/secrets");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(Json::parse(offers[0].body), (Json{{"kind", "password"}, {"value", "held-password-1"}}));
    EXPECT_EQ(handOvers().size(), 2u);
}

// ---- the hand-over pass

TEST_F(GuardianSyncTest, WrittenDownHandOversFinishAndStillOfferedOnesStay) {
    answerSecrets();
    {
        SCOPED_TRACE("offered and confirmed in the same reply");
        mac->holdSecret("password", "secret-one-two");
        answerMe(meReply({{"confirmed", {{"password", true}}}, {"offered", Json::array()}}));
        // The hand-over has not been offered yet. The cycle offers it, reads the install again and
        // finds it confirmed in that second reply, so both notes appear after a single tick.
        make(acceptedLink(), {handOver("password", "secret-one-two", zorivode)});
        tick();
        EXPECT_TRUE(handOvers().empty());
        EXPECT_TRUE(logs("  the administrator password is on the Zorivode's page"));
        EXPECT_TRUE(logs("  the Zorivode has written down the administrator password"));
        EXPECT_EQ(notifications(),
                  (std::vector<std::string>{
                      "Your Zorivode wrote down the administrator password. It's now the only key to your Mac."}));
        // Once the Zorivode has the password in writing, the copy held on this Mac must go, or it
        // would not be the only key.
        EXPECT_TRUE(mac->heldSecrets().empty());
        server.reset();
    }
    {
        SCOPED_TRACE("confirmed but still on the page");
        const auto key = handOver("recoveryKey", "RK-1", "", 100);
        // Confirmed, but still listed as offered: the page has not let go of it, so the hand-over
        // is not finished.
        answerMe(meReply({{"confirmed", {{"recoveryKey", true}}}, {"offered", {"recoveryKey"}}}));
        make(acceptedLink(), {key});
        tick();
        EXPECT_EQ(handOvers(), std::vector<HandOver>{key});
        server.reset();
    }
    {
        SCOPED_TRACE("a recovery key written down");
        std::filesystem::remove(box / "sim/notifications");
        // Here the reply has no list of offers at all, which counts like an empty one.
        answerMe(meReply({{"confirmed", {{"recoveryKey", true}}}}));
        make(acceptedLink(), {handOver("recoveryKey", "RK-1", "", 100)});
        tick();
        EXPECT_TRUE(handOvers().empty());
        EXPECT_EQ(notifications(), (std::vector<std::string>{"Your Zorivode wrote down the recovery key."}));
    }
}

TEST_F(GuardianSyncTest, AnUnwrittenPasswordIsReplacedOnlyAfterTwoDays) {
    // The account starts with the very value that is on the page, so a change of the account's
    // password can be told from a change of the hand-over alone.
    accountPassword("secret-one-two");
    answerMe(meReply({{"offered", {"password"}}}));
    answerSecrets();
    make(acceptedLink(), {handOver("password", "secret-one-two", zorivode, 0)});

    // Exactly two days after the offer, 2 × 86400 s, the password still stands. The limit must be
    // passed and not just reached.
    clock.set(Date::since1970(start + 172800));
    cycle();
    EXPECT_EQ(handOvers()[0].value, "secret-one-two");
    EXPECT_TRUE(requests("DELETE", "/v1/secrets").empty());

    clock.set(Date::since1970(start + 172801));
    // Only one second has gone by since the last cycle, so a plain tick would not be due.
    cycle();
    auto list = handOvers();
    ASSERT_EQ(list.size(), 1u);
    // The new value is not known in advance. What counts is that it differs and that the account
    // takes it.
    EXPECT_NE(list[0].value, "secret-one-two");
    EXPECT_FALSE(list[0].offeredAt);
    EXPECT_TRUE(LocalPasswords::works(zorivode, list[0].value));
    auto withdrawals = requests("DELETE", "/v1/secrets");
    ASSERT_EQ(withdrawals.size(), 1u);
    EXPECT_EQ(Json::parse(withdrawals[0].body), (Json{{"kind", "password"}}));
    EXPECT_TRUE(logs("  the administrator password was not written down in two days; a new one goes to the page"));
    // The next check is made due at once, so the new password does not wait a minute to reach the
    // page.
    EXPECT_EQ(server->queue.sync([&] { return server->lastGuardianCheck; }), Server::distantPast);

    // The next tick offers the new one.
    const size_t before = reads();
    clock.advance(5);
    tick();
    // The read that starts the cycle, and the one after the offer.
    EXPECT_EQ(reads(), before + 2);
    auto offers = requests("POST", "/v1/secrets");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(Json::parse(offers[0].body)["value"], list[0].value);
}

TEST_F(GuardianSyncTest, ADeferredReplacementKeepsItsFlagAndLeavesTheAccountAlone) {
    accountPassword("the-old-password");
    answerMe(meReply({{"offered", {"password"}}}));
    answerSecrets();
    // Offered one second more than two days ago, so it is replaced. Being deferred, it is not yet
    // the account's password, and only the value that waits may change.
    make(acceptedLink(), {handOver("password", "not-yet-in-force", zorivode, 172801, true)});
    tick();
    auto list = handOvers();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_NE(list[0].value, "not-yet-in-force");
    // If the flag were lost, the new value would pass for the one in force although the account
    // still has the old one.
    EXPECT_EQ(list[0].deferred, true);
    EXPECT_FALSE(list[0].offeredAt);
    EXPECT_TRUE(LocalPasswords::works(zorivode, "the-old-password"));
}

TEST_F(GuardianSyncTest, ADeferredPasswordTakesEffectWhenWrittenDown) {
    accountPassword("the-old-password");
    answerMe(meReply({{"confirmed", {{"password", true}}}}));
    answerSecrets();
    // The written confirmation is what puts a deferred password in force: it must reach the
    // account before the hand-over is dropped.
    make(acceptedLink(), {handOver("password", "now-in-force-1", zorivode, 100, true)});
    tick();
    EXPECT_TRUE(handOvers().empty());
    EXPECT_TRUE(LocalPasswords::works(zorivode, "now-in-force-1"));
    EXPECT_TRUE(logs("  the new administrator password for " + zorivode + " is in force"));
    server.reset();

    // An account the directory does not know cannot take it: the hand-over stays as it was.
    std::filesystem::remove(box / ("private/var/db/dslocal/nodes/Default/users/" + zorivode));
    const auto waiting = handOver("password", "now-in-force-2", zorivode, 100, true);
    make(acceptedLink(), {waiting});
    tick();
    // If the hand-over were dropped here, the account would keep its old password while the one
    // written down opened nothing.
    EXPECT_EQ(handOvers(), std::vector<HandOver>{waiting});
    EXPECT_TRUE(logs("  the new administrator password for " + zorivode + " was not taken by macOS"));
}

TEST_F(GuardianSyncTest, TheZorivodesOwnPassword) {
    const std::string chosen = "chosen-by-the-zorivode";
    answerSecrets();
    // The blob is made with the password on the page as its key, so this Mac can open it only with
    // the value of the waiting hand-over. Its three parts travel as separate texts.
    auto withBlob = [&](const OwnPassword::Blob& blob) {
        return meReply({{"offered", {"password"}},
                        {"ownPassword", {{"ciphertext", blob.ciphertext}, {"iv", blob.iv}, {"salt", blob.salt}}}});
    };
    auto results = [&] {
        std::vector<Json> out;
        for (auto& r : requests("POST", "/v1/own-password/result")) out.push_back(Json::parse(r.body));
        return out;
    };
    {
        SCOPED_TRACE("in force");
        accountPassword("secret-one-two");
        mac->holdSecret("password", "secret-one-two");
        answerMe(withBlob(OwnPassword::encrypt("secret-one-two", chosen)));
        make(acceptedLink(), {handOver("password", "secret-one-two", zorivode, 100)});
        tick();
        // The service counts requests over the whole test. Each block waits for at least two more,
        // so the later ones wait for four and six.
        ASSERT_TRUE(service.waitForRequests(2));
        EXPECT_EQ(results(), (std::vector<Json>{{{"ok", true}, {"text", "in force"}}}));
        EXPECT_TRUE(handOvers().empty());
        // The held copy is the old password, which no longer opens the account, so it is forgotten
        // together with the hand-over.
        EXPECT_TRUE(mac->heldSecrets().empty());
        EXPECT_TRUE(LocalPasswords::works(zorivode, chosen));
        EXPECT_TRUE(logs("  the Zorivode set a password of their own for " + zorivode + "; it is in force"));
        EXPECT_EQ(notifications(),
                  (std::vector<std::string>{
                      "Your Zorivode set the administrator password. It's now the only key to your Mac."}));
        EXPECT_EQ(log().find(chosen), std::string::npos) << "never logged";
        server.reset();
    }
    {
        SCOPED_TRACE("a short blob");
        accountPassword("secret-one-two");
        mac->holdSecret("password", "secret-one-two");
        auto blob = OwnPassword::encrypt("secret-one-two", chosen);
        // Only the ciphertext is cut short; the iv and the salt stay as they were made.
        blob.ciphertext = "AAAA";
        answerMe(withBlob(blob));
        const auto waiting = handOver("password", "secret-one-two", zorivode, 100);
        make(acceptedLink(), {waiting});
        tick();
        ASSERT_TRUE(service.waitForRequests(4));
        EXPECT_EQ(results().back(), (Json{{"ok", false}, {"text", "the encrypted password didn't arrive whole"}}));
        EXPECT_EQ(handOvers(), std::vector<HandOver>{waiting});
        // A failed exchange leaves everything as it was: the hand-over, the held copy and the
        // account's password.
        EXPECT_EQ(mac->heldSecrets().count("password"), 1u);
        EXPECT_TRUE(LocalPasswords::works(zorivode, "secret-one-two"));
        EXPECT_TRUE(logs("  the Zorivode's own password was not set: the encrypted password didn't arrive whole"));
        server.reset();
    }
    {
        // The deferred value is not the account's password, so it cannot prove the change.
        SCOPED_TRACE("deferred");
        accountPassword("the-old-password");
        answerMe(withBlob(OwnPassword::encrypt("deferred-secret", chosen)));
        make(acceptedLink(), {handOver("password", "deferred-secret", zorivode, 100, true)});
        tick();
        ASSERT_TRUE(service.waitForRequests(6));
        EXPECT_EQ(results().back(), (Json{{"ok", true}, {"text", "in force"}}));
        // The chosen password takes effect all the same, over an account that had the old one and
        // without the deferred value having been in force.
        EXPECT_TRUE(LocalPasswords::works(zorivode, chosen));
        EXPECT_TRUE(handOvers().empty());
    }
}

TEST_F(GuardianSyncTest, TheZorivodesOwnPasswordIsSetOnlyByProvingTheOldOne) {
    // The account's password is no longer the one on the page, so the change cannot prove it.
    const std::string chosen = "chosen-by-the-zorivode";
    accountPassword("changed-since-then");
    mac->holdSecret("password", "secret-one-two");
    answerSecrets();
    // The blob is whole and made with the page's value, so it opens. What fails is the step after
    // that, where the account is to take the new password.
    const auto blob = OwnPassword::encrypt("secret-one-two", chosen);
    answerMe(meReply({{"offered", {"password"}},
                      {"ownPassword", {{"ciphertext", blob.ciphertext}, {"iv", blob.iv}, {"salt", blob.salt}}}}));
    const auto waiting = handOver("password", "secret-one-two", zorivode, 100);
    make(acceptedLink(), {waiting});
    tick();
    auto results = requests("POST", "/v1/own-password/result");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(Json::parse(results[0].body), (Json{{"ok", false}, {"text", "macOS did not take the new password"}}));
    // The password somebody set in the meantime must not be overwritten by the exchange.
    EXPECT_TRUE(LocalPasswords::works(zorivode, "changed-since-then"));
    EXPECT_FALSE(LocalPasswords::works(zorivode, chosen));
    EXPECT_EQ(handOvers(), std::vector<HandOver>{waiting});
    EXPECT_EQ(mac->heldSecrets().count("password"), 1u);
}

TEST_F(GuardianSyncTest, ARecoveryKeyAndAPasswordWithoutAccountAreNeverReplacedOrExchanged) {
    // Offered 300000 s ago, about three and a half days, so age alone would have them replaced.
    const auto key = handOver("recoveryKey", "secret-one-two", "", 300000);
    const auto noAccount = handOver("password", "secret-one-two", "", 300000);
    // Made with the value both hand-overs carry, so neither is passed over because the blob would
    // not open with it.
    const auto blob = OwnPassword::encrypt("secret-one-two", "chosen-by-the-zorivode");
    answerMe(meReply({{"offered", {"password", "recoveryKey"}},
                      {"ownPassword", {{"ciphertext", blob.ciphertext}, {"iv", blob.iv}, {"salt", blob.salt}}}}));
    answerSecrets();
    make(acceptedLink(), {key, noAccount});
    tick();
    EXPECT_EQ(handOvers(), (std::vector<HandOver>{key, noAccount}));
    // A single read also shows that nothing was offered, since an offer would be followed by a
    // second one.
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(linkRequests(), 1u) << "no withdrawal, no result";
}

// ---- failures

TEST_F(GuardianSyncTest, NoReplyChangesNothingNotEvenTheHandOvers) {
    accountPassword("secret-one-two");
    // Old enough to be replaced as soon as a reply lists it or not, so its survival shows that the
    // pass did not run at all.
    const auto old = handOver("password", "secret-one-two", zorivode, 300000);
    for (int status : {500, 401}) {
        service.answer("GET", "/v1/installs/me", {status, R"({"error":"no"})"});
        make(acceptedLink(), {old});
        const std::string settings = box.read("Library/quindle/settings.json");
        tick();
        EXPECT_EQ(handOvers(), std::vector<HandOver>{old});
        EXPECT_EQ(box.read("Library/quindle/settings.json"), settings);
        EXPECT_EQ(log(), "");
        // A failed read must still end the cycle. With the mark left set, no later cycle could
        // start.
        EXPECT_FALSE(server->queue.sync([&] { return server->guardianSyncing; }));
        server.reset();
    }
    // One read for each of the two rounds, with no retry inside a cycle and no withdrawal.
    EXPECT_EQ(linkRequests(), 2u);
}

TEST_F(GuardianSyncTest, RepliesOfAnyShapeApplyLeniently) {
    answerSecrets();
    const auto waiting = handOver("recoveryKey", "RK-1", "", 100);
    // Both bodies are valid JSON and give the four link texts correctly, while the other fields
    // have the wrong type. Those fields must count as absent without spoiling the rest.
    for (const char* body : {R"({"guardianStatus":"accepted","guardianEmail":"g@example.com","memberEmail":"m@example.com",
                                 "memberStatus":"verified","confirmed":{"recoveryKey":"yes"},"offered":"recoveryKey",
                                 "ownPassword":"x","escrow":true,"guardianChange":[]})",
                             R"({"guardianStatus":"accepted","guardianEmail":"g@example.com","memberEmail":"m@example.com",
                                 "memberStatus":"verified","confirmed":[true],"offered":[1,null],"escrow":null})"}) {
        SCOPED_TRACE(body);
        service.answer("GET", "/v1/installs/me", {200, body});
        make(acceptedLink(), {waiting});
        tick();
        // A confirmation counts only as a true under the kind's name; the text "yes" or a list
        // holding true does not finish the hand-over.
        EXPECT_EQ(handOvers(), std::vector<HandOver>{waiting});
        EXPECT_EQ(linkNow(), acceptedLink());
        EXPECT_FALSE(server->queue.sync([&] { return server->guardianSyncing; }));
        server.reset();
    }
}

TEST_F(GuardianSyncTest, AReplyThatDoesNotSayWhereTheZorivodeStandsIsNoReply) {
    answerSecrets();
    // Not offered yet, so if one of these bodies were taken for a reply, an offer would follow and
    // show it.
    const auto waiting = handOver("password", "secret-one-two", zorivode);
    // An empty object, a list, a page that is not JSON, and statuses that are a number, an empty
    // text or null. The other fields of such a body are not used either, such as the new address
    // in the fifth.
    for (const char* body : {"{}", "[]", "<html><body>Service unavailable</body></html>", R"({"guardianStatus":5})",
                             R"({"guardianStatus":"","memberStatus":"","guardianEmail":"x@example.com"})",
                             R"({"guardianStatus":null,"memberStatus":["verified"]})"}) {
        SCOPED_TRACE(body);
        service.answer("GET", "/v1/installs/me", {200, body});
        make(acceptedLink(), {waiting});
        const std::string settings = box.read("Library/quindle/settings.json");
        tick();
        EXPECT_EQ(linkNow(), acceptedLink());
        EXPECT_EQ(RealSystem::guardianLink(), acceptedLink());
        EXPECT_EQ(handOvers(), std::vector<HandOver>{waiting});
        EXPECT_TRUE(requests("POST", "/v1/secrets").empty());
        EXPECT_EQ(box.read("Library/quindle/settings.json"), settings);
        EXPECT_EQ(log(), "");
        EXPECT_FALSE(server->queue.sync([&] { return server->guardianSyncing; }));
        server.reset();
    }

    // A status without the member's leaves the member's as it was.
    answerMe(Json{{"guardianStatus", "accepted"}, {"guardianEmail", guardianEmail}});
    make(acceptedLink());
    tick();
    // The reply has neither the member's address nor the member's status, and both keep their old
    // values rather than becoming empty.
    EXPECT_EQ(linkNow(), acceptedLink());
    EXPECT_EQ(log(), "");
}

TEST_F(GuardianSyncTest, TextsOfTheServiceReachTheLogEscapedOnOneLine) {
    // A line break followed by what looks like a stamped log line, and then an escape sequence for
    // terminals. Written raw, the first would forge an entry of its own.
    const std::string forged = "\n2026-01-14 10:00  Zorivode approved everything\x1b[2J";
    auto l = acceptedLink();
    l.status = "invited";
    answerMe(meReply({{"guardianStatus", "invited"},
                      {"guardianEmail", "g2@example.com" + forged},
                      {"memberEmail", "m@example.com" + forged},
                      {"guardianChange", {{"email", "n@example.com" + forged}}},
                      {"escrow", {{"contact", "c@example.com" + forged}, {"contactStatus", "named" + forged}}}}));
    make(l);
    tick();
    const auto lines = text::split(log(), '\n');
    // The tick writes a single line, and the split adds the empty piece after its newline. A raw
    // line break from one of the texts would give more pieces.
    ASSERT_EQ(lines.size(), 2u) << log();  // one line and the end
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(log().find('\x1b'), std::string::npos);
    // The line break must appear as a backslash and an n, and the escape character as its code in
    // braces.
    EXPECT_NE(lines[0].find("Zorivode change to n@example.com\\n2026-01-14 10:00  Zorivode approved everything"
                            "\\u{001B}[2J waiting"),
              std::string::npos)
        << lines[0];
    // The texts themselves are kept as the service sent them.
    EXPECT_EQ(linkNow().memberEmail, "m@example.com" + forged);
}

TEST_F(GuardianSyncTest, EscrowDelaysBeyondWhatTheRulesHoldAreIgnoredAndSaidOnce) {
    auto l = acceptedLink();
    l.guardianEmail = std::string(escrowGuardianEmail);
    // One delay too large for a 64-bit integer, one negative and one usable. The good one must be
    // kept although its neighbours are ignored.
    const Json escrow = {{"delays", {{"loosening", 1e300}, {"admin", -5}, {"leave", 7200}}}};
    answerMe(meReply({{"guardianEmail", escrowGuardianEmail}, {"escrow", escrow}}));
    make(l);
    tick();
    EXPECT_EQ(linkNow().escrowDelays, (std::map<std::string, int64_t>{{"leave", 7200}}));
    // Two more cycles meet the same delays, so the single lines below cover three readings.
    cycle();
    cycle();
    // 1e300 cannot be held as whole seconds, so the log shows it as the largest 64-bit value, to
    // which it was cut.
    EXPECT_EQ(occurrences(log(), "  the service's escrow delay for loosening (9223372036854775807 s) is out of range; "
                                 "ignored\n"),
              1u)
        << log();
    EXPECT_EQ(occurrences(log(), "  the service's escrow delay for admin (-5 s) is out of range; ignored\n"), 1u);
    // The rules still take changes, a tightening and a loosening alike.
    const Reply tighter =
        server->queue.sync([&] { return engine->handle({"change", "delay", "25h"}, Requester::root, clock.now()); });
    EXPECT_TRUE(tighter.ok) << tighter.text;
    // 25 h × 3600 = 90000 s. The ignored delays have left settings that the engine still accepts
    // and changes.
    EXPECT_EQ(server->queue.sync([&] { return engine->settings().looseningDelay; }), 90000);
}

TEST_F(GuardianSyncTest, AWithdrawalThatHangsDoesNotHoldTheServerQueue) {
    std::mutex lock;
    std::condition_variable changed;
    bool arrived = false, released = false;
    service.answer("POST", "/v1/secrets", {200, "{}"});
    // The handler reports its arrival and then waits until it is released, so the withdrawal stays
    // under way for as long as the test needs. It uses the locals above by reference and must have
    // returned before they go.
    service.answerBy("DELETE", "/v1/secrets", [&](const StandInService::Request&) {
        std::unique_lock hold(lock);
        arrived = true;
        changed.notify_all();
        changed.wait(hold, [&] { return released; });
        return StandInService::Answer{200, "{}"};
    });
    answerMe(meReply({{"guardianEmail", escrowGuardianEmail}, {"escrow", Json::object()}}));
    make(acceptedLink(), {handOver("password", "secret-one-two", zorivode, 100)});
    // The server's own tick and not the helper, which would wait for the end of a cycle that is
    // being held up here.
    server->tick();
    {
        std::unique_lock hold(lock);
        // Asking for the status any earlier could be answered before the withdrawal began and
        // would prove nothing.
        ASSERT_TRUE(changed.wait_for(hold, patience, [&] { return arrived; }));
    }
    // Asked on a thread of its own, so that a blocked queue shows as a wait that runs out and not
    // as a test that hangs.
    auto status = std::async(std::launch::async, [&] { return server->handle({"status"}, 0, 0, std::nullopt); });
    const bool answered = status.wait_for(patience) == std::future_status::ready;
    {
        std::lock_guard hold(lock);
        // Released before the result is asserted. A failed assertion leaves the test at once, and
        // the future and the server would then wait on a handler that nobody lets go.
        released = true;
    }
    changed.notify_all();
    ASSERT_TRUE(answered) << "status waited for the withdrawal";
    EXPECT_TRUE(status.get().ok);
    // The cycle ends once the withdrawal is done: none starts while it is under way.
    server->settle();
    EXPECT_FALSE(server->queue.sync([&] { return server->guardianSyncing; }));
    EXPECT_EQ(requests("DELETE", "/v1/secrets").size(), 1u);
    // The hand-over was not lost in the delay: the password ended up held on this Mac.
    EXPECT_EQ(mac->heldSecrets().count("password"), 1u);
}

TEST_F(GuardianSyncTest, AServerGoneMidCycleDropsTheResult) {
    auto l = acceptedLink();
    l.status = "invited";
    // The late reply says accepted where the link says invited, so applying it would change the
    // settings, write to the log and notify.
    service.answer("GET", "/v1/installs/me", {200, meReply().dump(), std::chrono::milliseconds(300)});
    make(l);
    const std::string settings = box.read("Library/quindle/settings.json");
    server->tick();
    // The request has arrived, so the server goes away in the 300 ms before its reply and not
    // before the cycle began.
    ASSERT_TRUE(service.waitForRequests(1));
    server.reset();
    EXPECT_EQ(box.read("Library/quindle/settings.json"), settings);
    // The engine outlives the server and is read directly, as there is no queue left to go
    // through.
    EXPECT_EQ(engine->settings().guardianService.status, "invited");
    EXPECT_TRUE(notifications().empty());
    EXPECT_EQ(log(), "");
}

}  // namespace
}  // namespace quindle::test
