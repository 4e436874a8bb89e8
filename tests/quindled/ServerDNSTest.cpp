// The DNS proxy's supervision in the server: a real run against stand-ins of the network tools
// that print fixture output below the root and remember what they were set to, and resolvers on
// loopback. Nothing is sent beyond this machine: the last resorts are loopback addresses (fake
// resolvers, or none listening), and a proxy that knows other upstreams is never asked a name it
// would forward.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuietEngine.h"
#include "DaemonEngine.h"
#include "FakeResolver.h"
#include "Patience.h"
#include "Sandbox.h"
#include "Server.h"
#include "SettingsLoading.h"
#include "SimulatedMac.h"
#include "base/Text.h"
#include "mac/RealSystem.h"
#include "rules/SiteCategories.h"
#include "services/DNSFraming.h"
#include "services/SocketClient.h"
#include "services/SafeSearch.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using Strings = std::vector<std::string>;

/// The rules and the state's DNS bookkeeping, and what the engine would say is closed.
class DNSEngine final : public QuietEngine {
public:
    // The lambda runs once for each engine, so every test starts from a fresh copy. SetUp writes
    // the same values to settings.json, and the tests afterwards change this object, not the file.
    Settings rules = [] {
        Settings s;
        s.me = "tester";
        s.blocklist = false;  // no list download in these tests
        return s;
    }();
    // What blockedNames() and closedCategories() hand the server: host names closed outright, and
    // the keys of closed categories such as "gambling".
    Strings closedNames;
    std::set<std::string> closed;
    // Each service's servers from before it was pointed at the proxy. The single entry "empty"
    // means that it had none set. A std::map walks its keys in order, which fixes the order of the
    // restoring calls the tests expect.
    std::map<std::string, Strings> saved;
    // Resolvers the server has noted for later use as upstreams. It gets the list by reference and
    // may change it in place.
    Strings upstreams;
    int64_t dnsBlocked = 0;

    // Handing out a reference lets a test's change to rules show at the server's next reading,
    // without any reload or settingsChanged().
    const Settings& settings() const override { return rules; }
    std::string stateJSON() const override { return "{}"; }
    bool adminOpen() const override { return false; }
    // Adds up, so a test sees the sum over all reports and not just the last one.
    void addDNSBlocked(int64_t count) override { dnsBlocked += count; }
    bool settingsChanged() const override { return false; }
    void clearSettingsChanged() override {}
    bool settingsUnwritten() const override { return false; }
    bool writeUnwrittenSettings() override { return false; }
    Reply handle(const std::vector<std::string>&, Requester, Date) override { return Reply{true, ""}; }
    Strings blockedNames() const override { return closedNames; }
    std::set<std::string> closedCategories() const override { return closed; }
    // The server edits this map itself: it adds a service when pointing it and empties the map
    // when restoring, so the tests read the outcome straight from the engine.
    std::map<std::string, Strings>& dnsSaved() override { return saved; }
    Strings& dnsUpstreams() override { return upstreams; }
};

// networksetup as the Mac's: it lists the services of <root>/net/services, reads a service's
// servers from <root>/net/dns-<service> (nothing when the file is missing: a failed reading), and
// setting them writes that file as the Mac would then read it.
constexpr std::string_view networksetupScript = R"(case "$1" in
-listallnetworkservices) cat "$root/net/services" 2>/dev/null ;;
-getdnsservers) cat "$root/net/dns-$2" 2>/dev/null ;;
-setdnsservers)
    service=$2
    shift 2
    if [ "$1" = empty ]; then
        echo "There aren't any DNS Servers set on $service." > "$root/net/dns-$service"
    else
        printf '%s\n' "$@" > "$root/net/dns-$service"
    fi ;;
esac
)";

class ServerDNSTest : public ::testing::Test {
protected:
    // The box, engine, system and clock are declared before the server that is built on them.
    // Members are destroyed in reverse order, so they outlive it even without the reset in
    // TearDown.
    Sandbox box;
    DNSEngine engine;
    RealSystem system;
    // A fixed start that moves only when a test calls advance or set, so the intervals of 30, 45
    // and 60 seconds can be checked to the second without waiting.
    ManualClock clock{Date::since1970(1'800'000'000)};
    std::unique_ptr<Server> server;
    /// Loopback addresses where nothing listens: the proxy's last resorts unless a test gives
    /// its own.
    Strings nowhere{"127.77.0.1", "127.77.0.2"};

    void SetUp() override {
        // The root is static and so shared by every test in the process. It has to be set before a
        // server is made, and TearDown clears it again.
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        std::filesystem::create_directories(box / "net");
        box.write("Library/quindle/settings.json", engine.rules.json());
        for (std::string_view tool : {"/usr/sbin/scutil", "/sbin/route", "/usr/sbin/ipconfig", "/usr/sbin/networksetup"}) {
            // The leading slash has to go: joining an absolute path onto another with
            // std::filesystem drops the left side, and the copy would then aim at the real
            // /usr/sbin instead of the box.
            auto to = box / std::string(tool.substr(1));
            std::filesystem::create_directories(to.parent_path());
            std::filesystem::copy_file(std::filesystem::path(quindle::test::standinsDir()) / "tool", to);
            // The copies are run as programs, so they need the execute bit whatever the source
            // file's mode was.
            std::filesystem::permissions(to, std::filesystem::perms(0755));
        }
        std::filesystem::create_directories(box / "standin");
        box.write("standin/networksetup.sh", networksetupScript);
        // A fixture file that is missing yields empty output and no error text, so a test writes
        // just the files it cares about.
        box.write("standin/scutil.sh", R"(cat "$root/net/scutil" 2>/dev/null)");
        box.write("standin/route.sh", R"(cat "$root/net/route" 2>/dev/null)");
        box.write("standin/ipconfig.sh", R"(cat "$root/net/ipconfig-$2" 2>/dev/null)");
    }
    // The server goes first, while the root still points into the box, so whatever its destructor
    // does with tools or files stays there.
    void TearDown() override {
        server.reset();
        RealSystem::root.clear();
    }

    // Makes the server on the fixture's engine, system and clock; nothing starts until the test
    // calls tick(). Without a last resort it gets the addresses in nowhere. Tests that start no
    // proxy pass port 0.
    Server& make(bool simulated, uint16_t port, std::optional<Strings> lastResort = std::nullopt) {
        Server::Options options;
        options.clock = &clock;
        options.simulated = simulated;
        options.lastResort = lastResort.value_or(nowhere);
        options.proxyPort = port;
        server = std::make_unique<Server>(engine, system, std::move(options));
        return *server;
    }

    // The tool prints this sentence before the names, so the server's parser has to skip it. A
    // service whose name follows an asterisk is disabled.
    void services(std::string_view listed) {
        box.write("net/services", "An asterisk (*) denotes that a network service is disabled.\n" + std::string(listed));
    }
    // Sets what the tool will print for a service. Leaving the file out altogether is how a test
    // plays a failed reading.
    void reads(const std::string& service, std::string_view text) { box.write("net/dns-" + service, text); }
    std::string reading(const std::string& service) { return box.read("net/dns-" + service); }

    /// networksetup's calls since the last look, each its arguments.
    std::vector<Strings> networksetupCalls() { return callsOf("/usr/sbin/networksetup"); }
    // Each line of the record is the tool's path and its arguments, separated by tabs. A tab at
    // the end leaves an empty last field, which is dropped, and so is the path:
    // "/usr/sbin/networksetup, -setdnsservers, Wi-Fi, empty" becomes the last three. Reading does
    // not clear the record; a test that wants the calls from some point on runs forgetCalls()
    // there.
    std::vector<Strings> callsOf(std::string_view tool) {
        std::vector<Strings> out;
        for (const auto& line : text::split(box.read("standin/calls"), '\n')) {
            Strings call = text::split(line, '\t');
            if (!call.empty() && call.back().empty()) call.pop_back();
            if (!call.empty() && call.front() == tool) out.emplace_back(call.begin() + 1, call.end());
        }
        return out;
    }
    bool anyToolRan() { return std::filesystem::exists(box / "standin/calls"); }
    void forgetCalls() { std::filesystem::remove(box / "standin/calls"); }

    /// The log's lines since the last look, without their stamps.
    Strings newLog() {
        Strings out;
        auto all = text::split(box.read("Library/quindle/quindle.log"), '\n');
        // The stamp ends at the first double space, and what follows it is the message.
        for (size_t i = logSeen_; i < all.size(); ++i)
            if (!all[i].empty()) out.push_back(all[i].substr(all[i].find("  ") + 2));
        // A log that ends in a newline splits into one empty part more than it has lines. Two
        // lines give three parts, so the next look starts at index 2, where the third line will
        // be.
        logSeen_ = all.empty() ? 0 : all.size() - 1;
        return out;
    }

    // Runs the work on the server's queue and waits for it, so lambdas may capture the test's
    // locals by reference. The tests use it for currentUpstreams() and persist(), which work on
    // state the queue owns.
    void onQueue(const std::function<void()>& work) { server->queue.sync(work); }

private:
    // Index of the first line of the log that newLog() has not yet returned.
    size_t logSeen_ = 0;
};

// Follows the services through pointing, a change by hand and restoring. They cover a service
// without servers, one with two, one already at the proxy, one that cannot be read and one that is
// disabled.
TEST_F(ServerDNSTest, ServicesArePointedOnceWithWhatTheyHadSavedAndGetItBackWhenTheProxyGoesOff) {
    const uint16_t port = freePort();
    auto& s = make(/*simulated=*/false, port);
    services("Wi-Fi\nEthernet\nTunnel\nBroken\n*Thunderbolt Bridge\n");
    reads("Wi-Fi", "There aren't any DNS Servers set on Wi-Fi.\n");
    reads("Ethernet", "192.0.2.1\n192.0.2.2\n");
    reads("Tunnel", "127.0.0.1\n");
    // "Broken" gives no reading at all, as when the tool fails or times out.

    s.tick();
    ASSERT_TRUE(s.dns);
    EXPECT_EQ(newLog(), (Strings{"dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream 127.77.0.1 127.77.0.2",
                                 "Wi-Fi now resolves through the proxy", "Ethernet now resolves through the proxy"}));
    // The whole sequence is compared, so a needless call fails too. Each service is read just
    // before it is set, in the listed order. Tunnel needs no setting, Broken is left as it is
    // after its failed reading, and the disabled bridge is not even read.
    EXPECT_EQ(networksetupCalls(), (std::vector<Strings>{{"-listallnetworkservices"},
                                                         {"-getdnsservers", "Wi-Fi"},
                                                         {"-setdnsservers", "Wi-Fi", "127.0.0.1"},
                                                         {"-getdnsservers", "Ethernet"},
                                                         {"-setdnsservers", "Ethernet", "127.0.0.1"},
                                                         {"-getdnsservers", "Tunnel"},
                                                         {"-getdnsservers", "Broken"}}));
    // Tunnel must not be saved, or restoring would give it the proxy's own address as its servers.
    // Broken is missing as well, because a failed reading is not the same as having no servers.
    EXPECT_EQ(engine.saved, (std::map<std::string, Strings>{{"Ethernet", {"192.0.2.1", "192.0.2.2"}}, {"Wi-Fi", {"empty"}}}));
    EXPECT_EQ(reading("Wi-Fi"), "127.0.0.1\n");

    // Within 30 s nothing is read again.
    forgetCalls();
    clock.advance(29);
    s.tick();
    EXPECT_FALSE(anyToolRan());
    EXPECT_EQ(newLog(), Strings{});

    // A service changed by hand is pointed again, but keeps what it had first. The saved servers
    // have become upstreams.
    reads("Ethernet", "198.51.100.1\n");
    // This makes exactly 30 s since the first look, which already counts as due.
    clock.advance(1);
    s.tick();
    EXPECT_EQ(newLog(), (Strings{"dns upstream now 192.0.2.1 192.0.2.2 127.77.0.1 127.77.0.2",
                                 "Ethernet now resolves through the proxy"}));
    EXPECT_EQ(engine.saved.at("Ethernet"), (Strings{"192.0.2.1", "192.0.2.2"}));

    // Off: every saved service gets its own servers back, in order; "empty" clears them.
    forgetCalls();
    // The clock stands still here: switching off takes effect at the next tick and does not wait
    // for the 30 s to pass.
    engine.rules.dnsProxy = false;
    s.tick();
    EXPECT_FALSE(s.dns);
    EXPECT_EQ(newLog(), Strings{"dns proxy off; system resolvers restored"});
    // Restoring follows the map's order, so Ethernet comes before Wi-Fi although the tool lists
    // them the other way round. Tunnel and Broken were not saved and are not touched.
    EXPECT_EQ(networksetupCalls(), (std::vector<Strings>{{"-setdnsservers", "Ethernet", "192.0.2.1", "192.0.2.2"},
                                                         {"-setdnsservers", "Wi-Fi", "empty"}}));
    EXPECT_EQ(reading("Ethernet"), "192.0.2.1\n192.0.2.2\n");
    EXPECT_EQ(reading("Wi-Fi"), "There aren't any DNS Servers set on Wi-Fi.\n");
    EXPECT_TRUE(engine.saved.empty());

    forgetCalls();
    // Well past the 30 s, yet with the proxy off and nothing left to restore no tool has to run.
    clock.advance(60);
    s.tick();
    EXPECT_FALSE(anyToolRan());
}

// Checks how the list is put together: DHCP, the system's resolvers, the saved servers, the
// remembered upstreams and then the last resorts, with a repeated address kept at its first place.
TEST_F(ServerDNSTest, UpstreamsComeInOrderOnceEachWithTheLastResortsLast) {
    // There is no tick in this test, so no proxy starts and the port does not matter. The
    // addresses are merely compared.
    auto& s = make(/*simulated=*/false, 0, Strings{"1.1.1.1", "8.8.8.8"});
    // The interface named here decides which ipconfig fixture is read, en0's.
    box.write("net/route", "   route to: default\n  interface: en0\n");
    box.write("net/ipconfig-en0", "domain_name_server (ip_mult): {192.0.2.10, 192.0.2.11, 192.0.2.10}\n");
    box.write("net/scutil",
              "resolver #1\n  nameserver[0] : 192.0.2.20\n  nameserver[1] : 192.0.2.11\n"
              "resolver #2\n  domain : corp.example\n  nameserver[0] : 10.9.9.9\n"
              "resolver #3\n  nameserver[0] : 192.0.2.21\n  if_index : 14 (utun3)\n");
    engine.saved = {{"B", {"192.0.2.31", "fe80::1", "192.0.2.20"}}, {"A", {"empty", "192.0.2.30", "127.0.0.1"}}};
    engine.upstreams = {"192.0.2.40", "127.0.0.53", "100.100.100.100", "192.0.2.30"};

    const Strings expected{"192.0.2.10", "192.0.2.11", "192.0.2.20", "192.0.2.21", "192.0.2.30",
                           "192.0.2.31", "192.0.2.40", "1.1.1.1",    "8.8.8.8"};
    Strings upstreams;
    onQueue([&] { upstreams = s.currentUpstreams(); });
    EXPECT_EQ(upstreams, expected);

    // A moment without a DHCP answer keeps the last one.
    box.write("net/ipconfig-en0", "");
    onQueue([&] { upstreams = s.currentUpstreams(); });
    EXPECT_EQ(upstreams, expected);
    // The answer is kept as it was read, with its duplicate. Repeats are removed when the list is
    // put together.
    EXPECT_EQ(s.lastDHCP, (Strings{"192.0.2.10", "192.0.2.11", "192.0.2.10"}));

    // Without any of it, the last resorts are still there.
    box.write("net/scutil", "");
    box.write("net/route", "");
    // The remembered answer has to be cleared as well, since it would otherwise fill in for the
    // missing DHCP reading as it did just above.
    s.lastDHCP.clear();
    engine.saved.clear();
    engine.upstreams.clear();
    onQueue([&] { upstreams = s.currentUpstreams(); });
    EXPECT_EQ(upstreams, (Strings{"1.1.1.1", "8.8.8.8"}));
}

// Resolvers bound to a domain become routes of the proxy. The route for "local" is left out, and
// the proxy's own address must not end up among the remembered upstreams, where it would ask
// itself.
TEST_F(ServerDNSTest, RoutesByDomainAreLoggedWhenTheyChangeAndTheProxyNeverRemembersItself) {
    const uint16_t port = freePort();
    auto& s = make(/*simulated=*/false, port);
    box.write("net/scutil",
              "resolver #1\n  nameserver[0] : 127.0.0.1\n"
              "resolver #2\n  domain : Corp.Example.\n  nameserver[0] : 10.9.9.9\n  nameserver[1] : 100.100.100.100\n"
              "resolver #3\n  domain : local\n  nameserver[0] : 10.9.9.8\n");
    engine.upstreams = {};
    s.tick();
    // Only the proxy itself answers as the system's resolver: nothing to remember yet.
    EXPECT_EQ(engine.upstreams, Strings{});
    EXPECT_EQ(newLog(), (Strings{"dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream 127.77.0.1 127.77.0.2",
                                 "dns routes by domain: corp.example via 10.9.9.9 100.100.100.100"}));
    EXPECT_EQ(s.dns->split(), (DNSProxy::Split{{"corp.example", {"10.9.9.9", "100.100.100.100"}}}));

    // Routes gone: logged as none.
    box.write("net/scutil", "");
    // scutil's output is looked at again after 30 s, so the change cannot show any earlier.
    clock.advance(30);
    s.tick();
    EXPECT_EQ(newLog(), Strings{"dns routes by domain: none"});
    EXPECT_TRUE(s.dns->split().empty());
}

// A failed start must not leave the Mac pointed at a port where no proxy of ours listens, so the
// saved servers go back at once and not when the retry comes.
TEST_F(ServerDNSTest, ATakenPortIsTriedAgainOnlyAfterAMinuteAndLeftoversAreRestoredMeanwhile) {
    const uint16_t port = freePort();
    // Holds the port until the close below, so that the server's proxy cannot bind it.
    int taken = boundSocket("127.0.0.1", port);
    ASSERT_GE(taken, 0);
    std::string error;
    try {
        // A second proxy on the same port fails in the same way. Its message is used in the
        // expected log line, so the test does not depend on the system's wording of the error.
        DNSProxy other(port, {}, [](const std::string&) { return false; });
        other.start();
    } catch (const DNSProxy::StartError& e) {
        error = e.what();
    }
    ASSERT_FALSE(error.empty());

    // An earlier run died with a service pointed at the proxy.
    engine.saved = {{"Wi-Fi", {"192.0.2.1"}}};
    reads("Wi-Fi", "127.0.0.1\n");
    auto& s = make(/*simulated=*/false, port);
    // The times below are set from this one start, so 59 and 60 s are measured from the failed
    // attempt.
    const Date start = clock.now();
    s.tick();
    EXPECT_FALSE(s.dns);
    EXPECT_EQ(newLog(), Strings{"dns proxy could not start: " + error + "; trying again in a minute"});
    // The services are neither listed nor read on this path: what was saved is enough to set them
    // back.
    EXPECT_EQ(networksetupCalls(), (std::vector<Strings>{{"-setdnsservers", "Wi-Fi", "192.0.2.1"}}));
    EXPECT_EQ(reading("Wi-Fi"), "192.0.2.1\n");
    EXPECT_TRUE(engine.saved.empty());

    ::close(taken);
    forgetCalls();
    clock.set(start + 59);
    s.tick();
    EXPECT_FALSE(s.dns);
    EXPECT_EQ(newLog(), Strings{});
    // The restoring emptied the saved map, so the ticks in the waiting minute have nothing to do.
    EXPECT_FALSE(anyToolRan());

    // The sixtieth second is already due; a test for more than 60 s would fail here.
    clock.set(start + 60);
    s.tick();
    ASSERT_TRUE(s.dns);
    EXPECT_EQ(newLog(), Strings{"dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream 127.77.0.1 127.77.0.2"});
}

// What an earlier run saved has to be given back even if this run never had a proxy.
TEST_F(ServerDNSTest, ARestartWithTheProxyOffGivesTheServicesBackWhatAnEarlierRunSaved) {
    engine.rules.dnsProxy = false;
    // An empty list was kept by an older daemon for a reading that failed.
    engine.saved = {{"Ethernet", {"192.0.2.1", "192.0.2.2"}}, {"Wi-Fi", {}}};
    auto& s = make(/*simulated=*/false, 0);
    s.tick();
    // An empty list cannot be passed on, as the tool needs at least one argument after the
    // service. It is turned into "empty", which clears the servers.
    EXPECT_EQ(networksetupCalls(), (std::vector<Strings>{{"-setdnsservers", "Ethernet", "192.0.2.1", "192.0.2.2"},
                                                         {"-setdnsservers", "Wi-Fi", "empty"}}));
    EXPECT_TRUE(engine.saved.empty());
    EXPECT_EQ(newLog(), Strings{});
    forgetCalls();
    // Restoring happens once: the map is empty by now, and the second tick finds no work.
    s.tick();
    EXPECT_FALSE(anyToolRan());

    // SIGTERM does the same without a proxy.
    engine.saved = {{"Wi-Fi", {"192.0.2.9"}}};
    // No proxy and no further tick are needed: stop() works from the saved map alone.
    s.stop();
    EXPECT_EQ(networksetupCalls(), (std::vector<Strings>{{"-setdnsservers", "Wi-Fi", "192.0.2.9"}}));
    EXPECT_TRUE(engine.saved.empty());
}

// A simulated run goes through the same steps of starting, refreshing and switching off, but must
// leave the network settings and the record of saved servers alone.
TEST_F(ServerDNSTest, ASimulatedRunStartsTheProxyAndRunsNoTool) {
    const uint16_t port = freePort();
    engine.saved = {{"Wi-Fi", {"192.0.2.1"}}};
    services("Wi-Fi\n");
    auto& s = make(/*simulated=*/true, port);
    s.tick();
    ASSERT_TRUE(s.dns);
    EXPECT_TRUE(s.dns->running());
    // Past the 30 s, so the periodic look at the services comes due and still runs no tool.
    clock.advance(31);
    s.tick();
    engine.rules.dnsProxy = false;
    s.tick();
    EXPECT_FALSE(s.dns);
    s.stop();
    EXPECT_FALSE(anyToolRan());
    EXPECT_EQ(engine.saved, (std::map<std::string, Strings>{{"Wi-Fi", {"192.0.2.1"}}}));
    EXPECT_EQ(newLog(), (Strings{"dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream 192.0.2.1 127.77.0.1 127.77.0.2",
                                 "dns proxy off; system resolvers restored"}));
}

// Walks through the outage: three failures too early to act on, standing aside, a probe without an
// answer, and one that is answered.
TEST_F(ServerDNSTest, WhileNoUpstreamAnswersTheProxyStandsAsideAndResumesWhenOneAnswersAgain) {
    // Atomic because the resolver's callback uses these while the test's thread sets and reads
    // them.
    std::atomic<bool> answering{true};
    std::atomic<int> probes{0};
    auto resolver = FakeResolver::make([&](const Bytes& q, const sockaddr_in& from, FakeResolver& self) {
        auto question = DNSMessage::question(q);
        // Counted before the decision to answer, so an unanswered probe counts too. The client's
        // own questions carry other names and are not counted.
        if (question && question->first == Server::probeName) ++probes;
        if (answering) self.reply(replyTo(q, 0, {"192.0.2.80"}), from);
    });
    if (!resolver) GTEST_SKIP() << "cannot bind a fake resolver on 127.77.x.y:53 (not root?)";
    const uint16_t port = freePort();
    services("Wi-Fi\n");
    reads("Wi-Fi", "There aren't any DNS Servers set on Wi-Fi.\n");
    // The fake resolver is the one last resort and no other upstream is set up, so its silence
    // leaves the proxy with nobody to ask.
    auto& s = make(/*simulated=*/false, port, Strings{resolver->address()});
    s.tick();
    ASSERT_TRUE(s.dns);
    EXPECT_EQ(newLog(), (Strings{"dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream " + resolver->address(),
                                 "Wi-Fi now resolves through the proxy"}));

    // Three questions nobody answers.
    answering = false;
    int client = boundSocket("127.0.0.1", 0);
    ASSERT_GE(client, 0);
    for (uint16_t id = 1; id <= 3; ++id)
        sendTo(client, DNSMessage::query("q" + std::to_string(id) + ".example", DNSMessage::typeA, id),
               socketAddress("127.0.0.1", port));
    // Each reply means that the proxy has given up on a question. Waiting for all three before the
    // count is read keeps the check from racing the proxy.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(receive(client, patience)) << "SERVFAIL " << i;
    ::close(client);
    ASSERT_EQ(s.dns->failuresSinceSuccess(), 3);

    // Not yet 45 s since the proxy's start, its last success.
    clock.advance(44.5);
    s.tick();
    EXPECT_EQ(newLog(), Strings{});
    EXPECT_FALSE(s.dnsStandingAside);
    EXPECT_EQ(reading("Wi-Fi"), "127.0.0.1\n");

    // Now 74.5 s have passed since the last success, which is over the limit.
    clock.advance(30);
    forgetCalls();
    s.tick();
    EXPECT_TRUE(s.dnsStandingAside);
    EXPECT_TRUE(s.dns->running()) << "it keeps answering whoever still asks it";
    EXPECT_EQ(newLog(), Strings{"no dns upstream has answered for 45 s; standing aside so the Mac stays online"});
    EXPECT_EQ(reading("Wi-Fi"), "There aren't any DNS Servers set on Wi-Fi.\n");
    // Giving the servers back uses up the saved entry. Resuming has to read the service anew and
    // save it again, as the end of the test checks.
    EXPECT_TRUE(engine.saved.empty());

    // Aside, the probe goes unanswered: nothing is pointed.
    forgetCalls();
    clock.advance(30);
    s.tick();
    // A count of one also shows that the tick which stood aside sent no probe itself; the first
    // went out 30 s later.
    EXPECT_EQ(probes.load(), 1);
    EXPECT_TRUE(s.dnsStandingAside);
    EXPECT_EQ(newLog(), Strings{});
    EXPECT_EQ(networksetupCalls(), std::vector<Strings>{});

    // The probe that finds the resolver answering again waits for it far longer than the product
    // does: however long a busy machine keeps its answer, it comes in time.
    answering = true;
    // Made this late so that the unanswered probe above keeps the ordinary, shorter wait. It stays
    // in force to the end of the test.
    const RoomyProxyWaits roomyWaits;
    clock.advance(30);
    s.tick();
    EXPECT_EQ(probes.load(), 2);
    EXPECT_FALSE(s.dnsStandingAside);
    EXPECT_FALSE(s.dns->unreachable(0));
    EXPECT_EQ(newLog(), (Strings{"dns upstreams answer again; proxy resumed", "Wi-Fi now resolves through the proxy"}));
    EXPECT_EQ(reading("Wi-Fi"), "127.0.0.1\n");
    EXPECT_EQ(engine.saved, (std::map<std::string, Strings>{{"Wi-Fi", {"empty"}}}));
}

TEST_F(ServerDNSTest, TurnedOffWhileAsideAndOnAgainTheNewProxyProbesBeforePointingAnyService) {
    const uint16_t port = freePort();
    services("Wi-Fi\n");
    reads("Wi-Fi", "192.0.2.1\n");
    auto& s = make(/*simulated=*/false, port);
    // Set by hand to spare the test the outage itself. The flag must survive the proxy's being
    // switched off, or the new one would point Wi-Fi at once.
    s.dnsStandingAside = true;
    engine.rules.dnsProxy = false;
    s.tick();
    engine.rules.dnsProxy = true;
    // The loopback last resorts do not answer: the probe finds no one and the proxy stays aside.
    s.tick();
    ASSERT_TRUE(s.dns);
    EXPECT_TRUE(s.dnsStandingAside);
    EXPECT_EQ(networksetupCalls(), std::vector<Strings>{});
    EXPECT_EQ(reading("Wi-Fi"), "192.0.2.1\n");
}

// ---- the proxy's hooks

TEST_F(ServerDNSTest, TheRunningProxyAnswersClosedNamesAsBlockedAndCountsThem) {
    const uint16_t port = freePort();
    engine.closedNames = {"closed.example"};
    auto& s = make(/*simulated=*/true, port);
    s.tick();
    ASSERT_TRUE(s.dns);

    int client = boundSocket("127.0.0.1", 0);
    ASSERT_GE(client, 0);
    // Closing a name also closes the names below it, and letter case does not matter, so this
    // question matches "closed.example".
    sendTo(client, DNSMessage::query("www.Closed.Example", DNSMessage::typeA, 7), socketAddress("127.0.0.1", port));
    auto reply = receive(client, patience);
    ::close(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(DNSMessage::addresses(*reply), Strings{"0.0.0.0"});
    // The proxy keeps its own count of blocked answers; a tick hands it over to the engine.
    s.tick();
    EXPECT_EQ(engine.dnsBlocked, 1);

    // A change of rules reaches the hooks with the next persist, not the engine.
    EXPECT_TRUE(s.dns->isBlocked()("closed.example"));
    // The engine's fields are changed on the server's queue because the server reads them there.
    // persist() then passes the new rules on to the hooks.
    onQueue([&] {
        engine.closedNames.clear();
        engine.rules.safeSearch = false;
        s.persist();
    });
    EXPECT_FALSE(s.dns->isBlocked()("closed.example"));
    EXPECT_EQ(s.dns->rewrite()("www.google.com"), std::nullopt);
    onQueue([&] {
        engine.rules.safeSearch = true;
        s.persist();
    });
    EXPECT_EQ(s.dns->rewrite()("www.google.com"), SafeSearch::target("www.google.com"));
}

// Four threads question the hooks while the queue replaces the rules again and again. Every answer
// has to fit some complete set of rules, old or new.
TEST_F(ServerDNSTest, TheHooksReadTheRulesWhileTheServerQueueChangesThem) {
    const uint16_t port = freePort();
    engine.closedNames = {"always.example", "a.example"};
    engine.closed = {"gambling"};
    auto& s = make(/*simulated=*/true, port);
    s.tick();
    ASSERT_TRUE(s.dns);
    // The category stays closed through all the rounds, so its first seed has to be blocked at
    // every moment.
    const auto seed = SiteCategories::named("gambling")->seeds.front();

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, sawA{0}, sawB{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            // Each reader takes the hooks once and keeps them, so the same function objects must
            // see the rules that are set later.
            auto isBlocked = s.dns->isBlocked();
            auto rewrite = s.dns->rewrite();
            while (!done) {
                // "always.example" is in each set of names and "open.example" in none, so a
                // different answer would mean that a reader saw rules half replaced.
                if (!isBlocked("www.always.example") || isBlocked("open.example")) ++wrong;
                if (isBlocked("a.example")) ++sawA;
                if (isBlocked("b.example")) ++sawB;
                if (isBlocked(seed) != true) ++wrong;
                if (rewrite("example.org")) ++wrong;
                // The result changes with safeSearch from round to round and is ignored. The call
                // is there to read that setting while it is being changed.
                rewrite("www.bing.com");
            }
        });
    // At least 300 changes, and on until the readers have seen both rules (a loaded machine may
    // keep them off the processor for a while).
    const auto until = std::chrono::steady_clock::now() + patience;
    for (int round = 0; round < 300 || ((sawA == 0 || sawB == 0) && std::chrono::steady_clock::now() < until);
         ++round) {
        onQueue([&] {
            // Odd rounds close "a.example" and even ones "b.example". Safe search is on in every
            // third round, so all pairings of the two come up within six rounds.
            engine.closedNames = {"always.example", round % 2 ? "a.example" : "b.example"};
            engine.rules.safeSearch = round % 3 == 0;
            s.persist();
        });
    }
    s.tick();
    done = true;
    // The counters are final once the readers have ended, and destroying a std::thread that was
    // not joined would terminate the program.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(sawA.load(), 0);
    EXPECT_GT(sawB.load(), 0);
}

// The daemon itself, simulated: the port comes from QUINDLE_DNS_PORT, the first tick starts the
// proxy, SIGTERM stops it.
TEST(DNSDaemonRun, TheSimulatedDaemonAnswersClosedNamesOnThePortItIsGivenAndStopsOnSigterm) {
    // Runs the built daemon as a process of its own, which needs what the fixture does not
    // provide: an account file, a socket path and a port in the environment.
    Sandbox box;
    std::filesystem::create_directories(box / "Library/quindle/state");
    box.write("private/etc/passwd", "tester:*:65534:20::/Users/tester:/bin/zsh\n");
    box.write("Library/quindle/settings.json",
              R"({ "me" : "tester", "trial" : true, "dnsProxy" : true, "safeSearch" : false, "blocklist" : false,)"
              R"( "alwaysBlocked" : ["blocked.example"] })");
    const uint16_t port = freePort();
    const std::string daemon = std::string(quindle::test::binDir()) + "/src/quindled/quindled";
    // The daemon's error output goes to a file, so a failed check can show why it did not start or
    // stop.
    const std::string err = (box / "stderr").string();
    pid_t pid = ::fork();
    // The child has to become the daemon or leave at once. If execl fails, _exit ends it without
    // running the test program's exit handlers, and its status differs from the 0 expected at the
    // end.
    if (pid == 0) {
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
        ::setenv("QUINDLE_SOCKET", (box / "q.sock").c_str(), 1);
        ::setenv("QUINDLE_DNS_PORT", ("+" + std::to_string(port)).c_str(), 1);
        ::execl(daemon.c_str(), daemon.c_str(), static_cast<char*>(nullptr));
        ::_exit(92);
    }
    ASSERT_GT(pid, 0);
    // Whatever fails below, the daemon does not outlive the test.
    struct Reaper {
        // A reference, so setting pid to -1 after the daemon has been reaped disarms the
        // destructor. Otherwise it could signal a process that was given the same number since.
        pid_t& pid;
        ~Reaper() {
            if (pid <= 0) return;
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    } reaper{pid};
    const std::string started = "  dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream none\n";
    // Polls until the line appears. The log is then read afresh for the check, so a timeout prints
    // what the daemon did write.
    within([&] { return box.read("Library/quindle/quindle.log").find(started) != std::string::npos; });
    EXPECT_NE(box.read("Library/quindle/quindle.log").find(started), std::string::npos)
        << box.read("Library/quindle/quindle.log") << box.read("stderr");

    int client = boundSocket("127.0.0.1", 0);
    sendTo(client, DNSMessage::query("www.blocked.example", DNSMessage::typeA, 9), socketAddress("127.0.0.1", port));
    auto reply = receive(client, patience);
    ::close(client);
    ASSERT_TRUE(reply);
    EXPECT_EQ(DNSMessage::addresses(*reply), Strings{"0.0.0.0"});

    // The same over TCP, on the same port, where clients retry a truncated answer.
    {
        int stream = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to = socketAddress("127.0.0.1", port);
        ASSERT_EQ(::connect(stream, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
        // Bounds each recv, so a missing answer fails the test instead of hanging it.
        timeval wait{static_cast<time_t>(patienceSeconds), 0};
        ::setsockopt(stream, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        Bytes framed = DNSFraming::framed(DNSMessage::query("www.blocked.example", DNSMessage::typeA, 10));
        // With MSG_NOSIGNAL a connection closed by the daemon gives an error here; SIGPIPE would
        // end the whole test program.
        ASSERT_EQ(::send(stream, framed.data(), framed.size(), MSG_NOSIGNAL), static_cast<ssize_t>(framed.size()));
        std::uint8_t length[2] = {};
        ASSERT_EQ(::recv(stream, length, 2, MSG_WAITALL), 2);
        // Over TCP a DNS message follows its length in two bytes, high byte first: 0 and 45
        // announce 45 bytes, 1 and 4 announce 260. MSG_WAITALL then collects the message even if
        // it arrives in pieces.
        Bytes got(static_cast<std::size_t>(length[0] << 8 | length[1]));
        ssize_t n = ::recv(stream, got.data(), got.size(), MSG_WAITALL);
        ::close(stream);
        EXPECT_EQ(n, static_cast<ssize_t>(got.size()));
        EXPECT_EQ(DNSMessage::addresses(got), Strings{"0.0.0.0"});
    }

    // SIGTERM is taken once the daemon is fully up, which its socket's first answer shows.
    ASSERT_TRUE(daemonAnswers((box / "q.sock").string(), {"apps"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(pid, SIGTERM);
    int status = -1;
    // With WNOHANG waitpid returns 0 while the daemon still runs, so the polling can time out. On
    // success the child is reaped and the Reaper has nothing left to kill.
    if (within([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) pid = -1;
    ASSERT_EQ(pid, -1) << "the daemon did not end on SIGTERM";
    // The daemon has to handle the signal and exit by itself; being killed by it would not count
    // as exited.
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << "; " << box.read("stderr");
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The port is free again.
    int again = boundSocket("127.0.0.1", port);
    EXPECT_GE(again, 0);
    if (again >= 0) ::close(again);
}

// ---- the filter itself

TEST(DNSFilter, BlocksClosedNamesClosedCategoriesAndListedNamesThatNoAllowedSiteCovers) {
    auto gambling = SiteCategories::named("gambling");
    // Checked first because seeds.back() below is undefined on an empty list.
    ASSERT_TRUE(gambling && !gambling->seeds.empty());
    auto list = std::make_shared<Blocklist>();
    list->load("adult.example\n*.wide.example\nallowed.example\n", Date::since1970(1));
    auto news = std::make_shared<Blocklist>();
    news->load("paper.example\n", Date::since1970(1));
    auto early = std::make_shared<Blocklist>();  // an open category whose list comes first
    early->load("shared.example\n", Date::since1970(1));
    auto later = std::make_shared<Blocklist>();
    later->load("shared.example\nonly-later.example\n", Date::since1970(1));

    DNSFilter::Parts parts;
    parts.closedNames = std::make_shared<const Strings>(Strings{"closed.example", "sub.other.example"});
    parts.closedCategories = {"gambling", "news", "later"};
    parts.allowed = {"allowed.example"};
    parts.useBlocklist = true;
    parts.blocklist = list;
    // "aaa" is not among the closed categories but precedes "later". It holds "shared.example"
    // too, so that name counts as belonging to an open category, while "only-later.example" is
    // found in "later" and blocked.
    parts.categoryLists = {{"aaa", early}, {"later", later}, {"news", news}};
    const DNSFilter filter(parts);

    struct Case {
        std::string host;
        bool blocked;
    };
    // Names match by whole labels, regardless of case and of a final dot: "a.sub.other.example"
    // lies below a closed name, while "notclosed.example" merely ends in the same letters. The
    // empty name and the bare root are not blocked.
    for (const Case& c : std::vector<Case>{
             {"closed.example", true},
             {"WWW.Closed.Example.", true},
             {"notclosed.example", false},
             {"other.example", false},
             {"a.sub.other.example", true},
             {gambling->seeds.back(), true},               // a closed category's seed
             {"paper.example", true},                      // in a closed category's list
             {"only-later.example", true},
             {"shared.example", false},                    // the first list holding it is open
             {"adult.example", true},                      // the block list
             {"x.wide.example", true},
             {"allowed.example", false},                   // listed, but never blocked
             {"deep.allowed.example", false},
             {"unlisted.example", false},
             {"", false},
             {".", false},
         }) {
        EXPECT_EQ(filter.blocks(c.host), c.blocked) << c.host;
    }
    // Allowed sites stand only against the downloaded lists: the engine's closed names win.
    parts.allowed = {"closed.example"};
    EXPECT_TRUE(DNSFilter(parts).blocks("closed.example"));

    // The switch decides by itself: the list is still set, but it is not consulted.
    parts.useBlocklist = false;
    EXPECT_FALSE(DNSFilter(parts).blocks("adult.example"));
    // The reverse case: with the switch on and no list, the name counts as not listed and the null
    // pointer is not followed.
    parts.blocklist = nullptr;
    parts.useBlocklist = true;
    EXPECT_FALSE(DNSFilter(parts).blocks("adult.example"));
}

// Closing every site must still leave ways through: names without a dot, allowed sites with the
// names below them, and the hosts the Mac itself depends on.
TEST(DNSFilter, TheEverySiteCategoryClosesDottedNamesButWhatTheMacNeedsAndAllowedSites) {
    DNSFilter::Parts parts;
    parts.closedCategories = {std::string(SiteCategories::everySite)};
    parts.allowed = {"work.example"};
    const DNSFilter filter(parts);
    EXPECT_TRUE(filter.blocks("anything.example"));
    EXPECT_EQ(filter.categoryClosing("anything.example"), std::string(SiteCategories::everySite));
    // A name without a dot belongs to the local network rather than to a site, so the category
    // does not cover it.
    EXPECT_FALSE(filter.blocks("intranet"));
    EXPECT_FALSE(filter.blocks("mail.work.example"));
    ASSERT_FALSE(SiteCategories::essentialHosts().empty());
    EXPECT_FALSE(filter.blocks(SiteCategories::essentialHosts().front()));
}

TEST(DNSFilter, SafeSearchRewritesOnlyWhileOn) {
    DNSFilter::Parts parts;
    parts.safeSearch = true;
    EXPECT_EQ(DNSFilter(parts).rewrite("www.bing.com"), SafeSearch::target("www.bing.com"));
    // The equality above would also hold if both sides were empty, so this makes sure that there
    // is a target at all.
    EXPECT_TRUE(DNSFilter(parts).rewrite("www.bing.com"));
    EXPECT_EQ(DNSFilter(parts).rewrite("example.org"), std::nullopt);
    parts.safeSearch = false;
    EXPECT_EQ(DNSFilter(parts).rewrite("www.bing.com"), std::nullopt);
}

}  // namespace
}  // namespace quindle::test
