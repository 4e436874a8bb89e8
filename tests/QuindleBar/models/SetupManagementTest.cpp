// Device management: the profile asked of the daemon until it has it, saved where only this user
// can read it, handed to the system, System Settings opened a second later, and the file gone
// after two minutes; the answers that end the attempts at once and those that are retried.

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "SetupTesting.h"
#include "StandInDaemon.h"
#include "Workspace.h"
#include "base/Base64.h"

namespace quindle::test {
namespace {

using Words = StandInDaemon::Words;

const std::string profile = "<?xml version=\"1.0\"?><plist><dict><key>PayloadType</key></dict></plist>\n";
const std::string pane = "x-apple.systempreferences:com.apple.Profiles-Settings.extension";

class SetupManagementTest : public SetupFixture {
protected:
    SetupManagementTest() {
        socketPath = daemon.path();
        std::filesystem::create_directories(root / "tmp");
    }
    /// The model, with its private folders made in <root>/tmp.
    SetupModel& model() {
        if (!made) {
            auto o = options();
            o.temporaryFolder = (root / "tmp").string();
            made = std::make_unique<SetupModel>(o);
        }
        return *made;
    }
    /// The daemon answers ["mdm-profile"] with these, one a request, the last one again and again.
    void answers(std::vector<Reply> replies) {
        // The count is shared: the stand-in may copy its responder.
        daemon.answer([replies = std::move(replies), n = std::make_shared<size_t>(0)](const Words& w) {
            if (w != Words{"mdm-profile"}) return Reply{false, "unknown"};
            return replies[std::min((*n)++, replies.size() - 1)];
        });
    }
    /// The private folders made for the profile.
    std::vector<std::filesystem::path> folders() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(root / "tmp")) found.push_back(entry.path());
        return found;
    }
    std::vector<std::string> opened() const {
        std::error_code error;
        if (!std::filesystem::exists(root / "sim/opened", error)) return {};
        std::vector<std::string> lines;
        std::string all = root.read("sim/opened");
        for (size_t start = 0, end; (end = all.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(all.substr(start, end - start));
        return lines;
    }

    StandInDaemon daemon{(root / "q.sock").string()};
    std::unique_ptr<SetupModel> made;
};

TEST_F(SetupManagementTest, TheProfileIsSavedPrivatelyHandedOverAndRemoved) {
    answers({{false, "fetching"}, {false, "fetching"}, {false, "fetching"}, {true, base64::encode(profile)}});
    SetupModel& m = model();
    m.setProblem("Earlier.");
    bool finished = false;
    m.installManagement([&] { finished = true; });
    EXPECT_TRUE(m.busy());
    EXPECT_EQ(m.problem(), "");
    for (int pause = 0; pause < 3; ++pause) EXPECT_TRUE(passSleepOf(0.5)) << pause;

    // Saved and handed over; System Settings waits a second.
    ASSERT_TRUE(waitFor([&] { return !sleeps.empty(); }));
    const auto made = folders();
    ASSERT_EQ(made.size(), 1u);
    const auto file = made[0] / "quindle-management.mobileconfig";
    EXPECT_EQ(root.read(std::filesystem::relative(file, root.path()).string()), profile);
    struct stat folderInfo {}, fileInfo {};
    ASSERT_EQ(::stat(made[0].c_str(), &folderInfo), 0);
    ASSERT_EQ(::stat(file.c_str(), &fileInfo), 0);
    EXPECT_EQ(folderInfo.st_mode & 07777, 0700u);
    EXPECT_EQ(fileInfo.st_mode & 07777, 0600u);
    EXPECT_EQ(opened(), std::vector<std::string>{file.string()});
    EXPECT_EQ(platform::Workspace::openedFiles().back(), file.string());
    EXPECT_EQ(m.notice(), "");

    EXPECT_TRUE(passSleepOf(1));
    EXPECT_EQ(opened(), (std::vector<std::string>{file.string(), pane}));
    EXPECT_EQ(m.notice(), "System Settings is open at Device Management. Choose Quindle, then Install.");
    EXPECT_EQ(m.problem(), "");
    EXPECT_FALSE(m.busy());
    EXPECT_TRUE(finished);
    EXPECT_EQ(daemon.requests().size(), 4u);

    // Two minutes on, the file and its folder are gone.
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(passSleepOf(120));
    EXPECT_TRUE(folders().empty());
}

TEST_F(SetupManagementTest, ARefusalEndsAtOnceAndWhatIsNoProfileIsAskedAgain) {
    // Another refusal than "fetching" is the daemon's last word.
    answers({{false, "Only Quindle's menu-bar app can ask for this."}, {true, base64::encode(profile)}});
    bool finished = false;
    model().installManagement([&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(model().problem(), "Only Quindle's menu-bar app can ask for this.");
    EXPECT_FALSE(model().busy());
    EXPECT_TRUE(sleeps.empty());
    EXPECT_EQ(daemon.requests().size(), 1u);

    // Text that is not Base64, and an empty profile, are asked for again like one still coming.
    answers({{true, "not base64!"}, {true, "PHBsaXN0Lz4=\n"}, {true, ""}, {true, base64::encode(profile)}});
    finished = false;
    model().installManagement([&] { finished = true; });
    for (int pause = 0; pause < 3; ++pause) EXPECT_TRUE(passSleepOf(0.5)) << pause;
    EXPECT_TRUE(passSleepOf(1));
    EXPECT_TRUE(finished);
    EXPECT_EQ(model().problem(), "");
    EXPECT_EQ(model().notice(), "System Settings is open at Device Management. Choose Quindle, then Install.");
}

TEST_F(SetupManagementTest, WithoutADaemonItGivesUpAfterSixtyAttempts) {
    socketPath = (root / "nobody.sock").string();
    bool finished = false;
    model().installManagement([&] { finished = true; });
    EXPECT_EQ(passSleepsUntil(0.5, [&] { return finished; }), 60);
    ASSERT_TRUE(finished);
    EXPECT_EQ(model().problem(), "The profile didn't download. Try again in a minute.");
    EXPECT_FALSE(model().busy());
}

TEST_F(SetupManagementTest, AProfileThatCannotBeSavedSaysWhy) {
    answers({{true, base64::encode(profile)}});
    std::filesystem::remove_all(root / "tmp");
    bool finished = false;
    model().installManagement([&] { finished = true; });
    ASSERT_TRUE(waitFor([&] { return finished; }));
    EXPECT_EQ(model().problem(), "The profile couldn't be saved: No such file or directory");
    EXPECT_FALSE(model().busy());
    EXPECT_TRUE(opened().empty());
}

}  // namespace
}  // namespace quindle::test
