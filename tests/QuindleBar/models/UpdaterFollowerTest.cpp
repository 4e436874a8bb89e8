// The updater's follower on the model: what the daemon says of automatic updates reaches the
// updater.

#include <memory>
#include <optional>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "AuthorizationFixture.h"
#include "Patience.h"
#include "ShellTesting.h"
#include "StandInDaemon.h"
#include "ground/Model.h"
#include "models/Updater.h"

namespace quindle::test {
namespace {

using Words = std::vector<std::string>;

class UpdaterFollowerTest : public AuthorizationFixture {
protected:
    UpdaterFollowerTest() { daemon.emplace(socketPath); }
    // The model goes first, while the updater it feeds and the daemon it talks to still exist.
    ~UpdaterFollowerTest() override { model.reset(); }

    /// A model on the test's socket and root, polling only when asked, followed by the updater.
    void make() {
        Model::Options options;
        options.daemon = DaemonConnection(socketPath);
        options.rootPrefix = root.path().string();
        options.pollInterval = std::chrono::hours(1);
        options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        options.followers = {updater.follower()};
        model = std::make_unique<Model>(options);
        QSignalSpy inventory(model.get(), &Model::appsChanged);
        ASSERT_TRUE(waitFor([&] { return inventory.count() > 0; }, test::patienceMs));
    }
    void settle() { ASSERT_TRUE(waitFor([&] { return !model->refreshing(); })); }
    void poll() {
        // Lets an earlier refresh end, so that the one asked for next starts with none under way.
        settle();
        model->refresh();
        settle();
    }
    void answering(Reply snapshot) {
        daemon->answer([snapshot](const Words& words) {
            if (!words.empty() && words[0] == "snapshot") return snapshot;
            return Reply{true, ""};
        });
    }

    std::string socketPath = (root / "q.sock").string();
    std::optional<StandInDaemon> daemon;
    Updater updater{Updater::Options{}};
    std::unique_ptr<Model> model;
};

TEST_F(UpdaterFollowerTest, CopiesAutomaticUpdatesIntoTheUpdater) {
    // Starting from false makes the first snapshot's true a change; the spy comes afterwards and
    // doesn't count this write.
    updater.setAutoUpdates(false);
    QSignalSpy changes(&updater, &Updater::autoUpdatesChanged);
    answering(Reply{true, snapshotText("off", true)});
    make();
    settle();
    EXPECT_TRUE(updater.autoUpdates());
    poll();
    // The poll brought the same true again, so the count stays at the one change made by the first
    // snapshot.
    EXPECT_EQ(changes.count(), 1) << "written only when it differs";
    answering(Reply{true, snapshotText("off", false)});
    poll();
    EXPECT_FALSE(updater.autoUpdates());
}

}  // namespace
}  // namespace quindle::test
