// A simulated Mac reaches nothing outside this machine unless the environment names a place: the
// daemon's DNS proxy has no resolver of its own and the public block list is not fetched, and the
// menu-bar application reads no release feed. The built programs run with a library loaded into
// them that notes, and refuses, every address outside the machine they try to reach
// (quindled/netwatch). The variables that name places are unset, as on a machine that never
// heard of them, not set empty.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FakeResolver.h"
#include "ListDownload.h"
#include "Patience.h"
#include "Sandbox.h"
#include "SimulatedMac.h"
#include "base/Text.h"
#include "rules/Settings.h"
#include "services/DNSMessage.h"
#include "services/SocketClient.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

/// The variables by which the environment names a place outside to go to.
const std::vector<std::string> placeVariables = {"QUINDLE_DNS_UPSTREAMS", "QUINDLE_RELEASE_FEED"};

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
        environment.emplace("LD_PRELOAD", quindle::test::netwatchLibrary());
        environment.emplace("QUINDLE_NETWATCH_LOG", (box / "reached").string());
        mac.setUnset(placeVariables);
        mac.setEnvironment(std::move(environment));
        return mac.start();
    }

#ifdef QUINDLE_WITH_APP
    /// Installs the built menu-bar application in the simulated Mac's Applications, as on a Mac,
    /// with its launch check of the release feed one second after launch instead of 45.
    void installApp() {
        const auto installed = box / "Applications/quindle.app";
        std::filesystem::create_directories(installed.parent_path());
        std::filesystem::copy(quindle::test::appBundle(), installed, std::filesystem::copy_options::recursive);
        std::filesystem::create_directories(box / "home");
        std::filesystem::create_directories(box / "run");
        ::chmod((box / "run").c_str(), 0700);
        box.write("sim/update-check-wait", "1\n");
    }

    /// Starts the installed application beside the daemon, watched like it, without any variable
    /// that names a place but `named`; its process id.
    pid_t startApp(const std::map<std::string, std::string>& named = {}) {
        const std::string program = (box / "Applications/quindle.app/Contents/MacOS/QuindleBar").string();
        std::map<std::string, std::string> set = {
            {"QUINDLE_SIM_ROOT", mac.rootPath()},
            {"QUINDLE_SOCKET", mac.socketPath()},
            {"HOME", (box / "home").string()},
            {"XDG_RUNTIME_DIR", (box / "run").string()},
            {"QT_QPA_PLATFORM", "offscreen"},
            {"LD_PRELOAD", quindle::test::netwatchLibrary()},
            {"QUINDLE_NETWATCH_LOG", (box / "reached").string()},
        };
        set.insert(named.begin(), named.end());
        // Made before the fork: the child only execs.
        std::vector<std::string> lines;
        for (char** entry = environ; *entry; ++entry) {
            const std::string line = *entry;
            const std::string name = line.substr(0, line.find('='));
            if (set.count(name) == 0 && std::find(placeVariables.begin(), placeVariables.end(), name) == placeVariables.end())
                lines.push_back(line);
        }
        for (const auto& [name, value] : set) lines.push_back(name + "=" + value);
        std::vector<char*> environment;
        for (auto& line : lines) environment.push_back(line.data());
        environment.push_back(nullptr);
        const std::string said = (box / "app.err").string();
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int fd = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 1);
            ::dup2(fd, 2);
            ::execle(program.c_str(), program.c_str(), static_cast<char*>(nullptr), environment.data());
            ::_exit(92);
        }
        return pid;
    }

    /// Whether the application still runs; then it is stopped and waited for.
    static bool stopApp(pid_t pid) {
        const bool running = ::waitpid(pid, nullptr, WNOHANG) == 0;
        ::kill(pid, SIGTERM);
        within([&] { return ::waitpid(pid, nullptr, WNOHANG) != 0; });
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return running;
    }
#endif

    /// Waits for the daemon's log to hold `line`; whether it did.
    bool logged(const std::string& line) {
        return within([&] { return log().find(line) != std::string::npos; });
    }
    std::string log() const { return box.read("Library/quindle/quindle.log"); }

    /// Asks the proxy for a name over UDP; the answer, if one came.
    std::optional<Bytes> ask(const std::string& name, std::uint16_t* from = nullptr) {
        int client = boundSocket("127.0.0.1", 0);
        sockaddr_in self{};
        socklen_t length = sizeof self;
        ::getsockname(client, reinterpret_cast<sockaddr*>(&self), &length);
        if (from) *from = ntohs(self.sin_port);
        sendTo(client, DNSMessage::query(name, DNSMessage::typeA, 7), socketAddress("127.0.0.1", port));
        auto reply = receive(client, patience);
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
    EXPECT_TRUE(UnixSocketClient::send({"status"}, mac.socketPath(), patience).ok);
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
    // The daemon's forwards wait for the stand-in far longer than a Mac's do, however busy the
    // machine.
    const auto wait = std::chrono::duration_cast<std::chrono::seconds>(RoomyProxyWaits::roomy.forward);
    ASSERT_TRUE(start(R"({ "me" : "tester", "blocklist" : false })",
                      {{"QUINDLE_DNS_UPSTREAMS", "nonsense " + resolver->address()},
                       {"QUINDLE_DNS_WAIT", std::to_string(wait.count())}}))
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

#ifdef QUINDLE_WITH_APP
TEST_F(SimulatedReachTest, TheApplicationReadsNoFeedUnlessTheEnvironmentNamesOne) {
    ASSERT_TRUE(start(R"({ "me" : "tester", "trial" : true, "dnsProxy" : false, "blocklist" : false })"))
        << mac.diagnostics();
    installApp();

    // With a feed named, the launch check asks for it, and the watch sees the application go.
    pid_t app = startApp({{"QUINDLE_RELEASE_FEED", "https://feed.example/release.json"}});
    ASSERT_GT(app, 0);
    const bool asked = within([&] { return !outside().empty(); });
    EXPECT_TRUE(stopApp(app)) << box.read("app.err");
    ASSERT_TRUE(asked) << box.read("reached") << box.read("app.err");
    std::filesystem::remove(box / "reached");

    // With nothing named it reaches the daemon's socket only: its launch check, its polls and
    // its presence reports come and go and nothing leaves the machine.
    app = startApp();
    ASSERT_GT(app, 0);
    std::this_thread::sleep_for(15s);
    EXPECT_TRUE(stopApp(app)) << box.read("app.err");
    EXPECT_TRUE(mac.stop()) << mac.diagnostics();
    EXPECT_EQ(outside(), std::vector<std::string>{}) << box.read("app.err");
}
#endif

}  // namespace
}  // namespace quindle::test
