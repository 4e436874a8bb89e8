// The launch sequence over recording fakes, and the argument reader under it.

#include <gtest/gtest.h>

#include "LaunchFakes.h"
#include "app/Launch.h"

namespace quindle::test {
namespace {

// Serves both as the filter for log.only and as the expected result, so the names must stay in
// start order. A service that is missing, started twice or started out of turn fails the
// comparison.
const std::vector<std::string> services{"presence", "closedApps", "dock", "profilePrompt", "updater"};

// Runs the real launch sequence over three fakes that write to one log, so calls made on different
// fakes can be compared for order. A test that needs a second launch builds its own log and fakes,
// which keeps the calls of the first launch out of its checks.
class Launching : public ::testing::Test {
protected:
    // Goes through the real argument reader, so a test passes what a command line would hold,
    // without the program name. The fakes must be prepared before this call, since the sequence
    // reads them as it runs.
    LaunchMode launch(const std::vector<std::string>& arguments) {
        return runLaunch(LaunchArguments::read(arguments), setup, install, process);
    }
    // True as soon as one service has started, so EXPECT_FALSE on it means that none did.
    bool startedServices() const { return !log.only(services).empty(); }

    // Declared before the fakes because members are constructed in declaration order and each fake
    // is built from the log.
    LaunchLog log;
    FakeSetup setup{log};
    FakeInstall install{log};
    FakeProcess process{log};
};

TEST(LaunchArguments, FlagsAreWholeCaseSensitiveArgumentsAnywhere) {
    auto a = LaunchArguments::read({"-psn_0_1", "--SETUP", "--setup=1", "--continue-setup", "--eject", "/Volumes/Q",
                                    "--eject", "/Volumes/Other", "--bogus"});
    // Neither "--SETUP" nor "--setup=1" counts as "--setup": the comparison is exact in case and
    // length, and a value is read from the next argument, not from behind an equals sign.
    EXPECT_FALSE(a.setup);
    EXPECT_TRUE(a.continueSetup);
    EXPECT_EQ(a.eject, "/Volumes/Q");  // the first occurrence's value
    EXPECT_FALSE(a.developer());
    EXPECT_FALSE(a.keyboardCheck);
    EXPECT_TRUE(LaunchArguments::read({"x", "--keyboard-check"}).keyboardCheck);
}

TEST(LaunchArguments, AFlagAsLastArgumentHasNoValueButStillCountsAsGiven) {
    auto a = LaunchArguments::read({"--render"});
    EXPECT_TRUE(a.renderGiven);
    EXPECT_FALSE(a.render);
    EXPECT_TRUE(a.developer());
    // The two answers differ on purpose: developer() goes by the flag being given, while
    // developerMode also needs the folder behind "--render". A launch with this argument therefore
    // counts as a developer's but has no mode to run.
    EXPECT_FALSE(developerMode(a));
    EXPECT_FALSE(LaunchArguments::read({"--eject"}).eject);
}

TEST(LaunchArguments, DeveloperModesAreTestedInTheirOrder) {
    struct Case {
        std::vector<std::string> arguments;
        std::optional<DeveloperMode> mode;
    };
    // The order of the tests decides, not the order of the arguments: in the first case "--render"
    // comes first, yet renderWindows wins. Likewise renderOnboarding goes before rehearseSetup,
    // and that before windows. Each list needs at least one argument, because front() names the
    // case in a failure.
    const std::vector<Case> cases{
        {{"--render", "/a", "--render-windows", "/b"}, DeveloperMode::renderWindows},
        {{"--render", "/a", "--render-onboarding"}, DeveloperMode::render},
        {{"--windows", "--rehearse-setup"}, DeveloperMode::rehearseSetup},
        {{"--render-onboarding", "/o", "--rehearse-setup"}, DeveloperMode::renderOnboarding},
        {{"--open"}, std::nullopt},
        {{"--windows"}, DeveloperMode::windows},
    };
    for (const auto& c : cases) {
        auto mode = developerMode(LaunchArguments::read(c.arguments));
        EXPECT_EQ(mode.has_value(), c.mode.has_value()) << c.arguments.front();
        // Both sides are checked before being dereferenced, as the "--open" case expects no mode
        // at all.
        if (mode && c.mode) {
            EXPECT_EQ(*mode, *c.mode) << c.arguments.front();
        }
    }
}

TEST(LaunchArguments, OnlyOneVolumeNameIsEverEjected) {
    // Exactly one name below "/Volumes" is accepted. Doubled slashes, a trailing slash and "." are
    // dropped, so "/Volumes/./X" gives "/Volumes/X". Any ".." is refused outright, even in
    // "/Volumes/X/../Y", which would still end up below "/Volumes". A deeper path, another case
    // and a relative path give nothing.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> cases{
        {"/Volumes/X", "/Volumes/X"},
        {"/Volumes/Quindle 0.9", "/Volumes/Quindle 0.9"},
        {"/Volumes/X/", "/Volumes/X"},
        {"/Volumes//X", "/Volumes/X"},
        {"/Volumes/./X", "/Volumes/X"},
        {"/Users/x", std::nullopt},
        {"/Volumes/../x", std::nullopt},
        {"/Volumes/X/../Y", std::nullopt},
        {"/Volumes/..", std::nullopt},
        {"/Volumes/", std::nullopt},
        {"/Volumes/.", std::nullopt},
        {"/Volumes/X/Y", std::nullopt},
        {"/volumes/X", std::nullopt},
        {"Volumes/X", std::nullopt},
        {"-force", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(ejectVolume(value), expected) << value.value_or("(none)");
}

TEST_F(Launching, TheMenuBarProgramStartsItsServicesInOrder) {
    EXPECT_EQ(launch({}), LaunchMode::menuBar);
    EXPECT_EQ(log.calls.front(), "ignoreSIGPIPE");
    EXPECT_EQ(log.calls[1], "accessory");
    EXPECT_EQ(log.only(services), services);
    EXPECT_TRUE(log.has("observeReopen"));
    EXPECT_FALSE(log.has("setup.show"));
    EXPECT_FALSE(process.exitStatus);
    // A later instance's reopen shows set-up here.
    ASSERT_TRUE(process.reopen);
    // The fake keeps the callback handed to observeReopen. Since setup.show was absent before this
    // call, finding it afterwards shows that the callback opened the window.
    process.reopen();
    EXPECT_TRUE(log.has("setup.show"));
}

TEST_F(Launching, ADiskImageCopyWithAPayloadShowsSetUpAndStaysBesideARunningInstance) {
    process.bundle = "/Volumes/Quindle/quindle.app";
    // Another instance is present, so the launch would end as a second instance if the disk image
    // rule were not tested first.
    process.other = true;
    setup.payload = "/Volumes/Quindle/quindle.app/Contents/Resources/payload";
    EXPECT_EQ(launch({}), LaunchMode::installerCopy);
    EXPECT_EQ(log.only({"setup.unregisterSafari", "setup.show", "setup.loadLocal"}),
              (std::vector<std::string>{"setup.unregisterSafari", "setup.show", "setup.loadLocal"}));
    EXPECT_FALSE(log.has("lookForOther"));
    EXPECT_FALSE(process.exitStatus);
    EXPECT_FALSE(startedServices());
}

TEST_F(Launching, TheDiskImageRuleReadsApplicationsBelowTheRootPrefix) {
    process.root = "/tmp/sim";
    // The payload is set as in the disk image test, so only the place of the bundle decides. With
    // the root "/tmp/sim" taken off, the path reads "/Applications/quindle.app", which is no disk
    // image copy.
    process.bundle = "/tmp/sim/Applications/quindle.app";
    setup.payload = "/tmp/sim/Applications/quindle.app/Contents/Resources/payload";
    EXPECT_EQ(launch({}), LaunchMode::menuBar);
    EXPECT_FALSE(log.has("setup.unregisterSafari"));
}

TEST_F(Launching, ASecondInstanceMakesTheFirstShowSetUpAndExitsWithoutServices) {
    process.other = true;
    EXPECT_EQ(launch({"--setup"}), LaunchMode::secondInstance);
    // The other instance is told before this one exits. Even with "--setup" the window is left to
    // the first instance.
    EXPECT_EQ(log.only({"reopenOther", "exit 0"}), (std::vector<std::string>{"reopenOther", "exit 0"}));
    // The status is empty until exit is called, so this fails for a launch that never exits as
    // well as for another status.
    EXPECT_EQ(process.exitStatus, 0);
    EXPECT_FALSE(startedServices());
    EXPECT_FALSE(log.has("observeReopen"));
    EXPECT_FALSE(log.has("setup.show"));
}

TEST_F(Launching, WithoutABundleIdentifierNoInstanceIsLookedForOrObserved) {
    process.identifier.reset();
    // There is an instance to find, which makes the missing lookForOther below a result of the
    // absent identifier alone.
    process.other = true;
    EXPECT_EQ(launch({}), LaunchMode::menuBar);
    EXPECT_FALSE(log.has("lookForOther"));
    EXPECT_FALSE(log.has("observeReopen"));
    EXPECT_EQ(log.only(services), services);
}

TEST_F(Launching, RenderAsLastArgumentIsPassedOverWithoutTheDiskImageAndInstanceRules) {
    process.bundle = "/Volumes/Quindle/quindle.app";
    process.other = true;
    setup.payload = "/Volumes/Quindle/quindle.app/Contents/Resources/payload";
    // The flag alone is enough to skip the disk image and instance rules, although both would
    // apply here. With no folder there is no mode to run, so the launch goes on to the ordinary
    // services.
    EXPECT_EQ(launch({"--render"}), LaunchMode::menuBar);
    EXPECT_FALSE(log.has("setup.unregisterSafari"));
    EXPECT_FALSE(log.has("lookForOther"));
    EXPECT_FALSE(process.exitStatus);
    EXPECT_EQ(log.only(services), services);
}

TEST_F(Launching, ADeveloperModeRunsInsteadOfTheServices) {
    process.bundle = "/Volumes/Quindle/quindle.app";
    setup.payload = "/Volumes/Quindle/quindle.app/Contents/Resources/payload";
    EXPECT_EQ(launch({"--render", "/tmp/shots"}), LaunchMode::developer);
    // The fake logs the mode as its enum number, hence the cast.
    EXPECT_TRUE(log.has("developer " + std::to_string(static_cast<int>(DeveloperMode::render))));
    EXPECT_FALSE(log.has("lookForOther"));
    EXPECT_FALSE(startedServices());
}

TEST_F(Launching, EjectDetachesOnlyAVolumeThreeSecondsLater) {
    launch({"--eject", "/Volumes/X"});
    ASSERT_EQ(process.ejects.size(), 1u);
    EXPECT_EQ(process.ejects[0].first, "/Volumes/X");
    EXPECT_EQ(process.ejects[0].second, std::chrono::milliseconds(3000));
    // Once the services have started.
    EXPECT_EQ(log.only({"updater", "eject /Volumes/X"}), (std::vector<std::string>{"updater", "eject /Volumes/X"}));

    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--eject", "/Users/x"}, {"--eject", "/Volumes/../x"}, {"--eject"}}) {
        // Fresh fakes for each case, because the fixture's process already holds the eject of
        // "/Volumes/X".
        LaunchLog otherLog;
        FakeSetup s{otherLog};
        FakeInstall i{otherLog};
        FakeProcess p{otherLog};
        runLaunch(LaunchArguments::read(arguments), s, i, p);
        EXPECT_TRUE(p.ejects.empty()) << arguments.back();
    }
}

TEST_F(Launching, WithoutTheDaemonAPayloadOpensSetUp) {
    process.daemon = false;
    setup.payload = "/Applications/quindle.app/Contents/Resources/payload";
    launch({});
    EXPECT_TRUE(log.has("setup.show"));
    EXPECT_FALSE(log.has("setup.takeReopen"));
    // Without a payload there is nothing to install from: no window.
    LaunchLog bareLog;
    FakeSetup bare{bareLog};
    FakeInstall i{bareLog};
    FakeProcess p{bareLog};
    p.daemon = false;
    runLaunch(LaunchArguments::read({}), bare, i, p);
    EXPECT_FALSE(bareLog.has("setup.show"));
}

TEST_F(Launching, SetupLeavesTheReopenMarkerAndTheInstalledNote) {
    // Both values are filled in so that leaving them alone can be told from clearing them; they
    // stay for a later launch to use.
    setup.reopenMarker = "accounts";
    install.note = "0.9.59";
    launch({"--setup"});
    EXPECT_TRUE(log.has("setup.show"));
    EXPECT_FALSE(log.has("setup.takeReopen"));
    EXPECT_FALSE(log.has("install.takeNote"));
    EXPECT_EQ(setup.reopenMarker, "accounts");
    EXPECT_EQ(install.note, "0.9.59");
}

TEST_F(Launching, ContinueSetupGoesToTheKeyboardStepUnlessTheMacIsNotSetUp) {
    // No daemon answering: notSetUp is false, so the keyboard step.
    launch({"--continue-setup"});
    EXPECT_EQ(log.only({"setup.show", "setup.go keyboard"}),
              (std::vector<std::string>{"setup.show", "setup.go keyboard"}));

    LaunchLog freshLog;
    FakeSetup fresh{freshLog};
    FakeInstall i{freshLog};
    FakeProcess p{freshLog};
    // A Mac that is not set up gets the window without a jump to the keyboard step, so set-up is
    // not entered halfway.
    fresh.notSetUpAnswer = true;
    runLaunch(LaunchArguments::read({"--continue-setup"}), fresh, i, p);
    EXPECT_TRUE(freshLog.has("setup.show"));
    EXPECT_FALSE(freshLog.has("setup.go keyboard"));
}

TEST_F(Launching, UpdatedWhenWantedLeavesTheNoteAndHandsOverThenTheAgentAnnounces) {
    install.wanted = true;
    launch({"--updated"});
    EXPECT_EQ(log.only({"install.leaveNote", "install.handOver"}),
              (std::vector<std::string>{"install.leaveNote", "install.handOver"}));
    EXPECT_FALSE(log.has("install.sayInstalled"));

    // The launch agent's start finds the note and announces 0.8 s later.
    LaunchLog agentLog;
    FakeSetup s{agentLog};
    FakeProcess p{agentLog};
    install.wanted = false;
    FakeInstall agent{agentLog};
    // Only the note passes from the first launch to the second, as it would between two processes.
    // The agent has its own log, so its announcement can't be confused with the updater's.
    agent.note = install.note;
    runLaunch(LaunchArguments::read({}), s, agent, p);
    EXPECT_TRUE(agentLog.has("install.takeNote"));
    ASSERT_EQ(p.later.size(), 1u);
    EXPECT_EQ(p.later[0].first, std::chrono::milliseconds(800));
    EXPECT_FALSE(agentLog.has("install.sayInstalled"));
    // The fake holds delayed work until told to run it, so the 0.8 s are checked without waiting.
    p.runLater();
    EXPECT_TRUE(agentLog.has("install.sayInstalled"));
    EXPECT_FALSE(agentLog.has("setup.show"));  // set up already
}

TEST_F(Launching, UpdatedWhenNotWantedAnnouncesAndOffersSetUpToAMacNotSetUp) {
    setup.notSetUpAnswer = true;
    launch({"--updated"});
    EXPECT_FALSE(log.has("install.handOver"));
    ASSERT_EQ(process.later.size(), 1u);
    EXPECT_EQ(process.later[0].first, std::chrono::milliseconds(800));
    // One delayed call does both things: the announcement comes first and the set-up window after
    // it.
    process.runLater();
    EXPECT_EQ(log.only({"install.sayInstalled", "setup.show"}),
              (std::vector<std::string>{"install.sayInstalled", "setup.show"}));
}

TEST_F(Launching, TheReopenMarkerOpensSetUpAtItsStep) {
    setup.reopenMarker = "guardian";
    // A note is waiting too, but the marker takes precedence and the note is left untaken.
    install.note = "0.9.59";
    launch({});
    EXPECT_EQ(log.only({"setup.show", "setup.go guardian"}), (std::vector<std::string>{"setup.show", "setup.go guardian"}));
    EXPECT_FALSE(log.has("install.takeNote"));
}

TEST_F(Launching, ANoteOfAnotherVersionIsTakenButNotAnnounced) {
    install.note = "0.9.1";
    launch({});
    EXPECT_TRUE(log.has("install.takeNote"));
    // Taking the note clears it, so the next launch doesn't meet the old version again.
    EXPECT_FALSE(install.note);
    EXPECT_TRUE(process.later.empty());
}

TEST_F(Launching, WithAPayloadTheInstalledToolsAreComparedWithThisVersion) {
    setup.payload = "/Applications/quindle.app/Contents/Resources/payload";
    setup.local = "0.9.40";
    launch({});
    // The fake holds back the answer to the local load. The window may open only once that answer
    // is in, so it is checked before and after the callback runs.
    ASSERT_TRUE(setup.pendingLoad);
    EXPECT_FALSE(log.has("setup.show"));
    setup.pendingLoad();
    EXPECT_TRUE(log.has("setup.show"));

    LaunchLog sameLog;
    FakeSetup same{sameLog};
    FakeInstall i{sameLog};
    FakeProcess p{sameLog};
    // Same payload, but the local version stays at the fake's default, for which no window is
    // expected.
    same.payload = setup.payload;
    runLaunch(LaunchArguments::read({}), same, i, p);
    ASSERT_TRUE(same.pendingLoad);
    same.pendingLoad();
    EXPECT_FALSE(sameLog.has("setup.show"));
}

}  // namespace
}  // namespace quindle::test
