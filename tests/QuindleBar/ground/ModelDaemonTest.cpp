// The app model against the real daemon running on a temporary simulated Mac.

#include <chrono>
#include <memory>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ShellTesting.h"
#include "SimulatedMac.h"
#include "ground/Model.h"
#include "services/SocketClient.h"
#include "state/AppInventory.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

TEST(ModelOnASimulatedMac, ShowsTheSnapshotWithinOnePollAndSaysWhenTheDaemonStops) {
    SimulatedMac mac;
    ASSERT_TRUE(mac.start()) << mac.diagnostics();

    Model::Options options;
    options.daemon = DaemonConnection(mac.socketPath());
    options.rootPrefix = mac.rootPath();
    options.pollInterval = 300ms;
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    Model model(options);

    // The first request goes out as the model starts; its answer is the first snapshot.
    QSignalSpy snaps(&model, &Model::snapChanged);
    ASSERT_TRUE(waitFor([&] { return model.snap().has_value(); }, test::patienceMs)) << model.error().value_or("") << mac.diagnostics();
    EXPECT_EQ(snaps.count(), 1);
    EXPECT_EQ(model.snap()->me, "tester");
    EXPECT_TRUE(model.snap()->trial);
    EXPECT_FALSE(model.error());

    ASSERT_TRUE(mac.stop());
    ASSERT_TRUE(waitFor([&] { return !model.snap().has_value(); }, test::patienceMs));
    EXPECT_EQ(model.error(), "Quindle isn't running. Open Setup to check it.");
}

// Thousands of always-blocked sites make a snapshot of some hundred KB, far past a request line:
// the model still reads it whole, and the daemon still shows as running.
TEST(ModelOnASimulatedMac, AVeryLargeSnapshotReachesTheModel) {
    SimulatedMac mac;
    Json sites = Json::array();
    for (int i = 0; i < 6000; ++i) sites.push_back("blocked-site-" + std::to_string(100000 + i) + ".example.com");
    mac.root().write("Library/quindle/settings.json",
                     R"({ "me" : "tester", "trial" : true, "dnsProxy" : false, "safeSearch" : false,
                          "blocklist" : false, "alwaysBlocked" : )" + sites.dump() + " }");
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    ASSERT_GT(UnixSocketClient::send({"snapshot"}, mac.socketPath()).text.size(), 300'000u);

    Model::Options options;
    options.daemon = DaemonConnection(mac.socketPath());
    options.rootPrefix = mac.rootPath();
    options.pollInterval = 300ms;
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    Model model(options);
    ASSERT_TRUE(waitFor([&] { return model.snap().has_value(); }, test::patienceMs)) << model.error().value_or("") << mac.diagnostics();
    EXPECT_EQ(model.snap()->alwaysBlocked.size(), 6000u);
    EXPECT_FALSE(model.error());
}

// An inventory of 2,000 applications reaches the daemon, in as many requests as it takes. The
// requests go from the protected user's account, as the menu-bar application's do.
TEST(ModelOnASimulatedMac, TwoThousandApplicationsReachTheDaemonsInventory) {
    SimulatedMac mac;
    ::chmod(mac.rootPath().c_str(), 0755);  // the socket is reached from the protected user's account
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    std::vector<AppInfo> apps;
    for (int i = 0; i < 2000; ++i) {
        // An icon of the size a 32 by 32 PNG takes in Base64.
        apps.push_back(AppInfo{"com.example.app" + std::to_string(1000 + i), "App " + std::to_string(1000 + i),
                               "Productivity", std::string(700, 'Q')});
    }
    const auto requests = Model::inventoryRequests(apps);
    EXPECT_GT(requests.size(), 1u);
    const uid_t me = ::getuid() == 0 ? 65534 : ::getuid();  // the simulated Mac's protected user
    pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() != me && (::setgid(65534) != 0 || ::setuid(me) != 0)) ::_exit(90);
        for (const auto& words : requests) {
            try {
                if (!UnixSocketClient::send(words, mac.socketPath()).ok) ::_exit(1);
            } catch (const std::exception&) {
                ::_exit(2);
            }
        }
        ::_exit(0);
    }
    int status = -1;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << mac.diagnostics();
    EXPECT_EQ(AppInventory::decode(UnixSocketClient::send({"apps"}, mac.socketPath()).text), apps);
}

}  // namespace
}  // namespace quindle::test
