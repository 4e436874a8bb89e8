// The app model against the real daemon running on a temporary simulated Mac.

#include <chrono>
#include <memory>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "ShellTesting.h"
#include "SimulatedMac.h"
#include "shell/Model.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

TEST(ModelOnASimulatedMac, ShowsTheSnapshotWithinOnePollAndSaysWhenTheDaemonStops) {
    SimulatedMac mac;
    ASSERT_TRUE(mac.start()) << mac.diagnostics();

    Model::Options options;
    options.socketPath = mac.socketPath();
    options.rootPrefix = mac.rootPath();
    options.pollInterval = 300ms;
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    Model model(options);

    // The first request goes out as the model starts; its answer is the first snapshot.
    QSignalSpy snaps(&model, &Model::snapChanged);
    ASSERT_TRUE(waitFor([&] { return model.snap().has_value(); }, 5000)) << model.error().value_or("") << mac.diagnostics();
    EXPECT_EQ(snaps.count(), 1);
    EXPECT_EQ(model.snap()->me, "tester");
    EXPECT_TRUE(model.snap()->trial);
    EXPECT_FALSE(model.error());

    ASSERT_TRUE(mac.stop());
    ASSERT_TRUE(waitFor([&] { return !model.snap().has_value(); }, 5000));
    EXPECT_EQ(model.error(), "Quindle isn't running. Open Setup to check it.");
}

}  // namespace
}  // namespace quindle::test
