// A daemon on a simulated Mac reaches nothing outside this machine unless the environment names a
// place: its DNS proxy has no resolver of its own, and the public block list is not fetched. The
// built daemon runs with a library loaded into it that notes, and refuses, every address outside
// the machine it tries to reach (quindled/netwatch).

#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeResolver.h"
#include "ListDownload.h"
#include "Sandbox.h"
#include "SimulatedMac.h"
#include "base/Text.h"
#include "rules/Settings.h"
#include "services/DNSMessage.h"
#include "services/Socket.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

class SimulatedReachTest : public ::testing::Test {
protected:
    SimulatedMac mac;
    const Sandbox& box = mac.root();
    const std::uint16_t port = freePort();

    /// Starts the built daemon on the simulated Mac with these rules, its DNS proxy on `port`,
    /// watched; whether its socket answered.
    bool start(const std::string& rules, std::map<std::string, std::string> environment = {}) {
        box.write("Library/quindle/settings.json", rules);
        environment.emplace("QUINDLE_DNS_PORT", std::to_string(port));
        environment.emplace("QUINDLE_DNS_UPSTREAMS", "");
        environment.emplace("LD_PRELOAD", QUINDLE_NETWATCH);
        environment.emplace("QUINDLE_NETWATCH_LOG", (box / "reached").string());
        mac.setEnvironment(std::move(environment));
        return mac.start();
    }

    /// Waits (at most 10 s) for the daemon's log to hold `line`; whether it did.
    bool logged(const std::string& line) {
        for (int i = 0; i < 1000; ++i) {
            if (log().find(line) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::string log() const { return box.read("Library/quindle/quindle.log"); }

    /// Asks the proxy for a name over UDP; the answer, if one came within 5 s.
    std::optional<Bytes> ask(const std::string& name, std::uint16_t* from = nullptr) {
        int client = boundSocket("127.0.0.1", 0);
        sockaddr_in self{};
        socklen_t length = sizeof self;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&self), &length);
        if (from) *from = ntohs(self.sin_port);
        sendTo(client, DNSMessage::query(name, DNSMessage::typeA, 7), socketAddress("127.0.0.1", port));
        auto reply = receive(client, 5000ms);
        ::close(client);
        return reply;
    }

    /// The lines the watch noted.
    std::vector<std::string> reached() const {
        std::vector<std::string> out;
        for (auto& line : text::split(box.read("reached"), '\n'))
            if (!line.empty()) out.push_back(std::move(line));
        return out;
    }
    std::vector<std::string> outside() const {
        std::vector<std::string> out;
        for (const auto& line : reached())
            if (!text::endsWith(line, " inside")) out.push_back(line);
        return out;
    }
};

TEST_F(SimulatedReachTest, WithEveryRuleAtItsDefaultNothingLeavesTheMachine) {
    // Rules that name their protected user and nothing else.
    ASSERT_TRUE(start(R"({ "me" : "tester" })")) << mac.diagnostics();
    // The proxy runs, as the rules' defaults have it, with nowhere to forward to; the block list
    // it would use is not fetched from its public address.
    EXPECT_TRUE(logged("  dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream none\n")) << log();
    EXPECT_TRUE(logged("  block list could not be fetched from " + std::string(Settings::defaultBlocklistURL) + ": " +
                       std::string(listdownload::notFromHere) + "; trying again later\n"))
        << log();

    // A name nothing closes is not forwarded anywhere: it fails here.
    std::uint16_t client = 0;
    auto reply = ask("unblocked.example", &client);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)[3] & 0x0f, 2) << "SERVFAIL";
    EXPECT_TRUE(UnixSocketClient::send({"status"}, mac.socketPath(), 5000ms).ok);
    EXPECT_TRUE(mac.stop()) << mac.diagnostics();

    EXPECT_EQ(outside(), std::vector<std::string>{});
    // The watch was in place: it saw the answer go back to this test.
    const auto seen = reached();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "send 127.0.0.1:" + std::to_string(client) + " inside"), seen.end())
        << box.read("reached");
}

TEST_F(SimulatedReachTest, ResolversNamedByTheEnvironmentAreTheProxysUpstreams) {
    auto resolver = FakeResolver::make(FakeResolver::answering(0, {"192.0.2.7"}));
    if (!resolver) GTEST_SKIP() << "a stand-in resolver needs port 53 on loopback (root)";
    ASSERT_TRUE(start(R"({ "me" : "tester", "blocklist" : false })",
                      {{"QUINDLE_DNS_UPSTREAMS", "nonsense " + resolver->address()}}))
        << mac.diagnostics();
    EXPECT_TRUE(logged("  dns proxy on 127.0.0.1:" + std::to_string(port) + ", upstream " + resolver->address() +
                       "\n"))
        << log();
    auto reply = ask("unblocked.example");
    ASSERT_TRUE(reply);
    EXPECT_EQ(DNSMessage::addresses(*reply), std::vector<std::string>{"192.0.2.7"});
    EXPECT_EQ(resolver->seen().size(), 1u);
    EXPECT_TRUE(mac.stop()) << mac.diagnostics();
    EXPECT_EQ(outside(), std::vector<std::string>{});
}

}  // namespace
}  // namespace quindle::test
