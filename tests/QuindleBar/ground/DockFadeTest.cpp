// The dimmed Dock: the Dock's "showhidden" turned on while protected and wanted, taken back only
// when it was ours, and nothing at all before the Mac's protection is known.

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "ground/DockFade.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using Value = platform::UserDefaults::BooleanValue;

// Checks when DockFade writes and takes back the Dock's preference, using two JSON stores in a
// temporary folder. make() hands DockFade both stores and a callback that counts restarts, so a
// test drives it with setProtecting() and apply() and then reads the files back. One store holds
// the Dock's own value, the other the wish and the mark that tells our value from the user's. The
// restart count shows whether a call changed anything. The callback keeps a pointer to the
// fixture, so a DockFade must not outlive its test.
class DockFadeTest : public ::testing::Test {
protected:
    platform::UserDefaults dockDefaults() const { return platform::UserDefaults::inFile(box / "dock.json"); }
    platform::UserDefaults appDefaults() const { return platform::UserDefaults::inFile(box / "bar.json"); }
    DockFade make() {
        return DockFade(dockDefaults(), appDefaults(), box.path().string(), [this] { ++restarts; });
    }
    Value showHidden() const { return dockDefaults().booleanValue(DockFade::showHidden); }
    Value setByUs() const { return appDefaults().booleanValue(DockFade::dockFadeSetByUs); }

    Sandbox box;
    int restarts = 0;
};

TEST_F(DockFadeTest, NeverWrittenAndProtectedTurnsItOnOnceAndMarksItOurs) {
    DockFade dock = make();
    EXPECT_TRUE(dock.wanted());  // "fadeClosedApps" never written
    dock.setProtecting(true);
    EXPECT_EQ(showHidden(), Value::yes);
    EXPECT_EQ(setByUs(), Value::yes);
    EXPECT_EQ(restarts, 1);
    dock.apply();
    // Both calls find the value already on and marked as ours, so neither writes nor restarts the
    // Dock again.
    dock.setProtecting(true);
    EXPECT_EQ(restarts, 1);
}

TEST_F(DockFadeTest, TheUsersOwnPreferenceStaysWhateverHappens) {
    // Written before DockFade exists, so the value is already on without our mark. That missing
    // mark is what later keeps the wish and the loss of protection from removing it.
    dockDefaults().setBoolean(DockFade::showHidden, true);
    DockFade dock = make();
    dock.setProtecting(true);
    EXPECT_EQ(setByUs(), Value::absent);
    appDefaults().setBoolean(DockFade::fadeClosedApps, false);
    dock.apply();
    dock.setProtecting(false);
    EXPECT_EQ(showHidden(), Value::yes);
    EXPECT_EQ(restarts, 0);
}

TEST_F(DockFadeTest, FadeOffOrUnprotectedRemovesOnlyOurSetting) {
    for (bool byTheToggle : {true, false}) {
        SCOPED_TRACE(byTheToggle ? "the toggle turned off" : "signed out");
        // The fixture is shared by both passes, so the files and the counter are reset by hand to
        // give the second pass a fresh start.
        std::filesystem::remove(box / "dock.json");
        std::filesystem::remove(box / "bar.json");
        restarts = 0;
        // An unrelated key in the same store, there to show that taking our value back removes one
        // key and not the whole file.
        dockDefaults().setBoolean("autohide", true);
        DockFade dock = make();
        dock.setProtecting(true);
        ASSERT_EQ(restarts, 1);
        if (byTheToggle) {
            appDefaults().setBoolean(DockFade::fadeClosedApps, false);
            dock.apply();
        } else {
            dock.setProtecting(false);  // whatever "fadeClosedApps" says
        }
        EXPECT_EQ(showHidden(), Value::absent);
        // The mark is set to no rather than removed, so it reads differently from a store where we
        // never wrote.
        EXPECT_EQ(setByUs(), Value::no);
        EXPECT_TRUE(dockDefaults().boolean("autohide"));
        EXPECT_EQ(restarts, 2);
        dock.apply();
        EXPECT_EQ(restarts, 2);
    }
}

TEST_F(DockFadeTest, ValuesOfTheWrongKind) {
    // A Dock value that is no Boolean counts as off: wanted, it becomes ours ...
    box.write("dock.json", R"({"showhidden":"YES"})");
    box.write("bar.json", R"({"fadeClosedApps":"no"})");  // ... and a wish that is no Boolean is a yes
    DockFade dock = make();
    EXPECT_TRUE(dock.wanted());
    dock.setProtecting(true);
    EXPECT_EQ(showHidden(), Value::yes);
    EXPECT_EQ(setByUs(), Value::yes);
    EXPECT_EQ(restarts, 1);

    // ... not wanted, it is left alone.
    box.write("dock.json", R"({"showhidden":"YES"})");
    box.write("bar.json", R"({"fadeClosedApps":false,"dockFadeSetByUs":true})");
    // Protection is still on from the first half, so the false wish alone decides here. The mark
    // claims the value, but a value that is no Boolean is not what we wrote.
    dock.apply();
    EXPECT_EQ(showHidden(), Value::other);
    EXPECT_EQ(restarts, 1);

    // Damaged stores read as empty and never stop the application.
    box.write("dock.json", "{");
    box.write("bar.json", "\xff");
    // With the wish and the mark both unreadable, the wish counts as yes and the Dock value as
    // off, so it is turned on again: restarts go from 1 to 2.
    dock.apply();
    EXPECT_EQ(showHidden(), Value::yes);
    EXPECT_EQ(restarts, 2);
}

TEST_F(DockFadeTest, NothingHappensBeforeTheFirstSnapshotSoAnUnprotectedLaunchNeverTouchesTheDock) {
    DockFade dock = make();
    EXPECT_FALSE(dock.protecting());
    dock.apply();  // the launch sequence's call
    EXPECT_EQ(showHidden(), Value::absent);

    Snapshot signedOut;
    signedOut.me = "tester";
    ASSERT_TRUE(signedOut.signedOut());
    auto follow = dock.follower();
    Model::Options options;
    options.daemon = DaemonConnection((box / "no.sock").string());
    options.pollInterval = std::chrono::hours(1);
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    // The model gets no followers of its own, so the hand-made calls to follow are the only ones
    // that reach the DockFade.
    options.followers.clear();
    Model model(options);
    follow(model, signedOut, std::nullopt);
    EXPECT_EQ(dock.protecting(), false);
    EXPECT_EQ(showHidden(), Value::absent);
    EXPECT_EQ(setByUs(), Value::absent);
    EXPECT_EQ(restarts, 0);

    Snapshot handedOver = signedOut;
    handedOver.guardianEmail = "keeper@example.com";
    follow(model, handedOver, signedOut);
    EXPECT_EQ(dock.protecting(), true);
    EXPECT_EQ(showHidden(), Value::yes);
    EXPECT_EQ(restarts, 1);
}

TEST_F(DockFadeTest, TheRestartRunsKillallDockBelowTheRoot) {
    const auto tool = box / "usr/bin/killall";
    std::filesystem::create_directories(tool.parent_path());
    std::filesystem::copy_file(std::filesystem::path(quindle::test::standinsDir()) / "runner/note-run", tool);
    std::filesystem::permissions(tool, std::filesystem::perms(0755));
    // No restart callback is given, so DockFade runs the real command, looked up below the box's
    // path.
    DockFade dock(dockDefaults(), appDefaults(), box.path().string());
    dock.setProtecting(true);
    EXPECT_TRUE(waitFor([&] { return box.read("sim/ran") == "killall Dock\n"; })) << box.read("sim/ran");

    // Without killall the preference is written all the same.
    std::filesystem::remove(tool);
    appDefaults().setBoolean(DockFade::fadeClosedApps, false);
    dock.apply();
    EXPECT_EQ(showHidden(), Value::absent);
}

}  // namespace
}  // namespace quindle::test
