#include "setup/SetupFiles.h"

#include <filesystem>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "base/Text.h"
#include "base/TextEscape.h"

namespace quindle::Setup {
namespace {

using test::SetupRoot;

class SetupFiles : public SetupRoot {
protected:
    // Asks about the path itself without following a link, and keeps only the permission bits. A
    // path that does not exist gives 0, which matches no mode expected here.
    static mode_t modeOf(const std::filesystem::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::filesystem::path logFile() const { return box / "Library/quindle/quindle.log"; }
    std::filesystem::path mark() const { return box / "Library/quindle/state/guardian-made"; }
};

TEST_F(SetupFiles, LogLinesFollowTheDaemonsLayoutAndNameTheSetupOnce) {
    box.write("Library/quindle/quindle.log", "2026-03-02 09:00  the daemon's own line\n");
    // The seconds are set to 30 on purpose: the line shows hours and minutes only, so 9:05:30 must
    // come out as 09:05.
    clock = Calendar().date(2026, 3, 2, 9, 5, 30);
    log("made the account");
    // A message that already begins with the prefix gets no second one.
    log("setup: said it itself");
    EXPECT_EQ(box.read("Library/quindle/quindle.log"),
              "2026-03-02 09:00  the daemon's own line\n"
              "2026-03-02 09:05  setup: made the account\n"
              "2026-03-02 09:05  setup: said it itself\n");
}

TEST_F(SetupFiles, EachLogLineStaysOneLineWhateverItQuotes) {
    clock = Calendar().date(2026, 3, 2, 9, 5, 30);
    for (const auto& hostile : test::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // Starts every round with an empty log that exists, since log() writes nothing when the
        // file is missing.
        box.write("Library/quindle/quindle.log", "");
        log("Zorivode invitation sent to " + hostile.value);
        const std::string written = box.read("Library/quindle/quindle.log");
        EXPECT_TRUE(test::nothingRaw(written, test::Lines::one)) << written;
        // Cut as the daemon cuts its lines: the 10 KB row keeps its head and says its length.
        EXPECT_EQ(written, text::logLine("2026-03-02 09:05  setup: Zorivode invitation sent to " + hostile.value) + "\n");
        // Counted in characters, not bytes. The 30 leave room for the note on the length that
        // follows a cut line, and for the line feed.
        EXPECT_LE(text::characterCount(written), text::logLineLimit + 30);
        // Short values are not cut, so their line can be compared exactly with the escaped text.
        // For long ones the comparison with text::logLine above has to do.
        if (hostile.value.size() < 100) {
            EXPECT_EQ(written, "2026-03-02 09:05  setup: Zorivode invitation sent to " +
                                   text::escapedControls(hostile.value) + "\n");
        }
    }
}

// The set-up adds to the daemon's log but does not create it. The state folder is checked too, so
// the line has not ended up there instead.
TEST_F(SetupFiles, WithoutTheDaemonsLogNothingIsWrittenAnywhere) {
    log("lost");
    EXPECT_FALSE(std::filesystem::exists(logFile()));
    EXPECT_TRUE(std::filesystem::is_empty(box / "Library/quindle/state"));
}

TEST_F(SetupFiles, SettingsReplaceTheOldFileWholeAtMode0600) {
    const auto path = box.write("Library/quindle/settings.json", "{ \"old\" : true }");
    ::chmod(path.c_str(), 0644);
    // The old file was readable by others at 0644. The new one must not inherit that mode, nor
    // keep anything of the old text.
    Settings settings;
    settings.me = "anna";
    EXPECT_TRUE(saveSettings(settings));
    EXPECT_EQ(box.read("Library/quindle/settings.json"), settings.json());
    EXPECT_EQ(modeOf(path), 0600);
    // Nothing is left beside it.
    size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(box / "Library/quindle")) ++files;
    // A third entry would be a temporary file left over from the writing.
    EXPECT_EQ(files, 2u);  // settings.json and state/
}

TEST_F(SetupFiles, SettingsThatCannotBeWrittenSaySo) {
    std::filesystem::remove_all(box / "Library/quindle");
    // With the folder gone the call reports failure and does not make the folder anew.
    EXPECT_FALSE(saveSettings(Settings{}));
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle"));
    EXPECT_EQ(settingsNotWritten, "The settings could not be written.");
}

TEST_F(SetupFiles, WithNoDaemonTheMarkStaysAndTheSetupSaysSoOnce) {
    box.write("Library/quindle/quindle.log", "");
    EXPECT_FALSE(tellGuardianMade(5));
    // Five attempts have four pauses between them; after the last one there is nothing left to
    // wait for.
    EXPECT_EQ(pauses, (std::vector<double>{2.0, 2.0, 2.0, 2.0}));
    auto logged = lines("Library/quindle/quindle.log");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(text::endsWith(logged[0], "  setup: the daemon didn't answer guardianMade; it finds the mark when it runs"))
        << logged[0];
    // Checked before the mode, and fatal, because the lines after it have meaning only for a file
    // that exists.
    ASSERT_TRUE(std::filesystem::exists(mark()));
    EXPECT_EQ(modeOf(mark()), 0600);
    EXPECT_EQ(guardianMadeMark(), mark().string());
}

TEST_F(SetupFiles, ADaemonThatAnswersOkTakesTheNewsAndTheMarkGoes) {
    box.write("Library/quindle/quindle.log", "");
    // A mark left from an earlier run must not stop the call, and must be gone as well once the
    // daemon has answered.
    box.write("Library/quindle/state/guardian-made", "an old mark");
    test::StandInDaemon daemon((box / "q.sock").string());
    test::ScopedVariable socket("QUINDLE_SOCKET", daemon.path());
    EXPECT_TRUE(tellGuardianMade(5));
    EXPECT_EQ(daemon.requests(), (std::vector<std::vector<std::string>>{{"guardianMade"}}));
    EXPECT_FALSE(std::filesystem::exists(mark()));
    EXPECT_TRUE(pauses.empty());
    EXPECT_EQ(box.read("Library/quindle/quindle.log"), "");
}

TEST_F(SetupFiles, AttemptsUntilTheDaemonSaysOkAndAtLeastOne) {
    test::StandInDaemon daemon((box / "q.sock").string());
    test::ScopedVariable socket("QUINDLE_SOCKET", daemon.path());
    // The request being answered is already counted, so the first two get "busy" and the third
    // gets ok: three requests with two pauses between them.
    daemon.answer([&](const auto&) { return Reply{daemon.requests().size() >= 3, "busy"}; });
    EXPECT_TRUE(tellGuardianMade(5));
    EXPECT_EQ(daemon.requests().size(), 3u);
    EXPECT_EQ(pauses, (std::vector<double>{2.0, 2.0}));

    daemon.clear();
    pauses.clear();
    daemon.answer([](const auto&) { return Reply{false, "no"}; });
    // Zero attempts still sends one request. The refusal then leaves the mark in place for the
    // daemon to find later.
    EXPECT_FALSE(tellGuardianMade(0));
    EXPECT_EQ(daemon.requests().size(), 1u);
    EXPECT_TRUE(pauses.empty());
    EXPECT_TRUE(std::filesystem::exists(mark()));
}

}  // namespace
}  // namespace quindle::Setup
