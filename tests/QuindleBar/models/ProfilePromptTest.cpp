// The Chrome-profile question: when it is asked, what it records, and what its answer opens.

#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <gtest/gtest.h>

#include "MacTools.h"
#include "Sandbox.h"
#include "Workspace.h"
#include "ground/LaunchSeams.h"
#include "ground/SteadyClock.h"
#include "models/MacChecks.h"
#include "models/ProfilePrompt.h"
#include "ui/Alert.h"

namespace quindle::test {
namespace {

using Profile = LocalChecks::Profile;

/// The checks of a Mac with Chrome, whose profile is as the test sets it, that count the opens.
class CountingChecks : public FixedChecks {
public:
    using FixedChecks::FixedChecks;
    // Counts the call and opens nothing, so a test can check that an answer left the profile
    // alone.
    void openChromeProfile() override { ++opened; }
    int opened = 0;
};

// Holds what a prompt is built from. Prompts made from options() share one checks object, one
// defaults file, one clock and one modal flag, so a test steers them by changing these between
// calls.
class ProfilePromptTest : public ::testing::Test {
public:
    Sandbox box;
    ManualSteadyClock steady;
    // Starts in the one state that leads to a question: Chrome is there and its profile is
    // outdated.
    std::shared_ptr<CountingChecks> checks = std::make_shared<CountingChecks>(answers(true, Profile::outOfDate));
    bool modal = false;

    static FixedChecks::Answers answers(bool chrome, Profile profile) {
        FixedChecks::Answers a;
        a.chrome = chrome;
        a.profile = profile;
        return a;
    }
    // Makes a new object over the same file on each call, so recorded() sees what a prompt stored
    // through its own object.
    platform::UserDefaults defaults() const { return platform::UserDefaults::inFile(box / "defaults.json"); }
    std::optional<std::string> recorded() const { return defaults().text("chromeProfilePromptedFor"); }

    // The lambda keeps this and the clock is passed by address, so a prompt built from these
    // options must not outlive the fixture. The flag is read when the lambda runs, so a later
    // change to modal still reaches the prompt.
    ProfilePrompt::Options options() {
        ProfilePrompt::Options o;
        o.checks = checks;
        o.defaults = defaults();
        o.version = "0.9.59";
        o.modalShown = [this] { return modal; };
        o.clock = &steady;
        return o;
    }
};

TEST_F(ProfilePromptTest, AsksNothingUnlessChromeHasAnOutdatedProfile) {
    struct Case {
        bool chrome;
        Profile profile;
    };
    // Each case breaks one condition: no Chrome, a current profile, or no profile at all.
    for (const Case c : {Case{false, Profile::outOfDate}, Case{true, Profile::current}, Case{true, Profile::notInstalled}}) {
        checks->answers = answers(c.chrome, c.profile);
        ui::AlertRecorder recorder("Update Profile");
        bool done = false;
        // The callback must run even when nothing is asked, since a caller may be waiting on it to
        // go on.
        ProfilePrompt(options()).maybeAsk([&] { done = true; });
        EXPECT_TRUE(done);
        EXPECT_TRUE(recorder.shown().empty());
        // A version recorded here would silence the question once the profile does become
        // outdated.
        EXPECT_FALSE(recorded());
    }
    // Found outdated at a later start of the same version, it is asked then.
    checks->answers = answers(true, Profile::outOfDate);
    ui::AlertRecorder recorder;
    ProfilePrompt(options()).maybeAsk();
    EXPECT_EQ(recorder.shown().size(), 1u);
}

TEST_F(ProfilePromptTest, AsksOncePerVersion) {
    ui::AlertRecorder recorder;  // "Later"
    ProfilePrompt prompt(options());
    prompt.maybeAsk();
    ASSERT_EQ(recorder.shown().size(), 1u);
    EXPECT_EQ(recorder.shown()[0], ProfilePrompt::question());
    EXPECT_EQ(recorder.shown()[0].title, "Update the Chrome profile?");
    EXPECT_EQ(recorder.shown()[0].detail,
              "This version of Quindle comes with a new Chrome profile. Until you install it, Chrome keeps the old "
              "settings.\n\nSystem Settings opens with the new profile. Press Install to replace the old one.");
    EXPECT_EQ(recorder.shown()[0].actions, (std::vector<ui::AlertAction>{{"Update Profile"}}));
    EXPECT_EQ(recorder.shown()[0].cancel, "Later");
    // "Later" counts as asked too, so the version is on record whatever the answer.
    EXPECT_EQ(recorded(), "0.9.59");
    EXPECT_EQ(checks->opened, 0);

    prompt.maybeAsk();
    EXPECT_EQ(recorder.shown().size(), 1u);

    // Another version's record, or a record of another kind, asks again.
    defaults().setText("chromeProfilePromptedFor", "0.9.58");
    // This call records 0.9.59 again, so the boolean set next replaces a matching record. With the
    // first question that makes 1 + 1 + 1 = 3.
    prompt.maybeAsk();
    defaults().setBoolean("chromeProfilePromptedFor", true);
    prompt.maybeAsk();
    EXPECT_EQ(recorder.shown().size(), 3u);
    EXPECT_EQ(recorded(), "0.9.59");
}

TEST_F(ProfilePromptTest, TheVersionIsRecordedBeforeTheQuestionShows) {
    // Nobody answers: the question stays up, as when the application quits under it.
    ProfilePrompt(options()).maybeAsk();
    // No recorder stands in here, so a real message box opens, and maybeAsk() returns while it is
    // still up.
    auto* dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->text().toStdString(), "Update the Chrome profile?");
    EXPECT_EQ(recorded(), "0.9.59");
    dialog->close();
    // Lets the events left by closing run while the fixture still exists.
    QTest::qWait(0);
}

TEST_F(ProfilePromptTest, UpdateProfileOpensTheShippedProfileThenSystemSettings) {
    ASSERT_TRUE(installMacTools(box.path()));
    /// The Mac's own checks, but with Chrome and an outdated profile.
    class OutdatedMac : public MacChecks {
    public:
        using MacChecks::MacChecks;
        // Overrides just the two queries that decide whether to ask, so opening the profile still
        // runs the code of MacChecks.
        bool chromeInstalled() override { return true; }
        Profile chromeProfile() override { return Profile::outOfDate; }
    };
    auto o = options();
    o.checks = std::make_shared<OutdatedMac>(box.path().string(), DaemonConnection((box / "quindle.sock").string()), (box / "home").string());
    // The list of opened URLs is static and may hold entries from earlier tests, so the growth is
    // compared and not the total.
    const size_t urlsBefore = platform::Workspace::openedURLs().size();
    ui::AlertRecorder recorder("Update Profile");
    ProfilePrompt(o).maybeAsk();
    // Compares the whole log, so a second tool call would fail the test too.
    EXPECT_EQ(box.read("sim/calls"), "open\t" + box.path().string() + "/Library/quindle/quindle-chrome.mobileconfig\n");
    const auto urls = platform::Workspace::openedURLs();
    ASSERT_EQ(urls.size(), urlsBefore + 1);
    EXPECT_EQ(urls.back(), "x-apple.systempreferences:com.apple.Profiles-Settings.extension");
}

TEST_F(ProfilePromptTest, AskSoonWaitsFourSecondsThenWhileAModalIsUp) {
    ui::AlertRecorder recorder;
    ProfilePrompt prompt(options());
    prompt.askSoon();
    steady.advance(3.9);
    EXPECT_TRUE(recorder.shown().empty());
    modal = true;
    // Four seconds are up here, but the modal flag holds the question back and the prompt looks
    // again a second later.
    steady.advance(0.1);
    steady.advance(1);
    steady.advance(1);
    EXPECT_TRUE(recorder.shown().empty());
    modal = false;
    // The last look was at 6 seconds, so the next is due at 7. Clearing the flag doesn't bring it
    // forward: at 6.99 nothing shows yet.
    steady.advance(0.99);
    EXPECT_TRUE(recorder.shown().empty());
    steady.advance(0.01);
    EXPECT_EQ(recorder.shown().size(), 1u);
    // Once the question has been asked, no further wait may stay on the clock.
    EXPECT_EQ(steady.pending(), 0u);
}

TEST_F(ProfilePromptTest, AWaitOutlivingThePromptDoesNothing) {
    ui::AlertRecorder recorder;
    {
        ProfilePrompt prompt(options());
        prompt.askSoon();
    }
    // Goes past the four seconds at which the destroyed prompt would have asked.
    steady.advance(5);
    EXPECT_TRUE(recorder.shown().empty());
}

}  // namespace
}  // namespace quindle::test
