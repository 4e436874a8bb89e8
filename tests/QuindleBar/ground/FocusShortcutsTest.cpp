// The focus Shortcuts: the start one when a session begins, the end one when it is over, nothing
// for what was already so when the program started, and a line when the tool cannot start.

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "base/Text.h"
#include "ground/FocusShortcuts.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

Snapshot focus(bool on, std::string start = "Deep work", std::string end = "Wind down") {
    Snapshot s;
    s.me = "tester";
    if (on) s.focusUntil = Date::since1970(1'800'000'000);
    s.focusStartShortcut = std::move(start);
    s.focusEndShortcut = std::move(end);
    return s;
}

class FocusShortcutsTest : public ::testing::Test {
protected:
    FocusShortcutsTest() {
        const auto tool = box / "usr/bin/shortcuts";
        std::filesystem::create_directories(tool.parent_path());
        std::filesystem::copy_file(std::filesystem::path(quindle::test::standinsDir()) / "runner/note-run", tool);
        std::filesystem::permissions(tool, std::filesystem::perms(0755));
    }
    FocusShortcuts make() {
        return FocusShortcuts(box.path().string(), [this](const std::string& line) { logged.push_back(line); });
    }
    /// Waits for the runs so far; each step that runs nothing is followed by one that does, so a
    /// run that should not have happened shows up in the same file.
    bool ran(const std::string& lines) {
        return waitFor([&] { return box.read("sim/ran") == lines; });
    }

    Sandbox box;
    std::vector<std::string> logged;
};

TEST_F(FocusShortcutsTest, ASessionRunningAtTheFirstSnapshotRunsNothingItsEndRunsTheEndShortcut) {
    FocusShortcuts shortcuts = make();
    shortcuts.notice(focus(true), std::nullopt);
    EXPECT_EQ(shortcuts.running(), true);
    shortcuts.notice(focus(false), focus(true));
    EXPECT_TRUE(ran("shortcuts run -- Wind down\n")) << box.read("sim/ran");
    EXPECT_TRUE(logged.empty());
}

TEST_F(FocusShortcutsTest, TwoFocusSnapshotsInARowRunTheStartOnce) {
    FocusShortcuts shortcuts = make();
    shortcuts.notice(focus(false), std::nullopt);
    EXPECT_EQ(shortcuts.running(), false);
    Snapshot later = focus(true);
    shortcuts.notice(focus(true), focus(false));
    later.focusUntil = Date::since1970(1'800'000'900);  // a new end does not start it again
    shortcuts.notice(later, focus(true));
    shortcuts.notice(focus(false), later);
    // The runs are not waited for, so they may end in any order.
    ASSERT_TRUE(waitFor([&] {
        const std::string ran = box.read("sim/ran");
        return std::count(ran.begin(), ran.end(), '\n') >= 2;
    }));
    QTest::qWait(200);
    std::vector<std::string> lines;
    for (const auto& line : text::split(box.read("sim/ran"), '\n'))
        if (!line.empty()) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"shortcuts run -- Deep work", "shortcuts run -- Wind down"}));
}

TEST_F(FocusShortcutsTest, AnEmptyStartShortcutStillCountsTheSessionSoItsEndRuns) {
    FocusShortcuts shortcuts = make();
    shortcuts.notice(focus(false), std::nullopt);
    shortcuts.notice(focus(true, ""), std::nullopt);
    EXPECT_EQ(shortcuts.running(), true);
    // Only the new snapshot counts, not the one the model published before.
    shortcuts.notice(focus(false, "", "Wind down"), focus(false));
    EXPECT_TRUE(ran("shortcuts run -- Wind down\n")) << box.read("sim/ran");
}

TEST_F(FocusShortcutsTest, ANameThatBeginsWithADashIsPassedAsANameNotAnOption) {
    FocusShortcuts shortcuts = make();
    shortcuts.notice(focus(false), std::nullopt);
    shortcuts.notice(focus(true, "-Music"), std::nullopt);
    EXPECT_TRUE(ran("shortcuts run -- -Music\n")) << box.read("sim/ran");
}

TEST_F(FocusShortcutsTest, AMissingToolSaysSoInOneLine) {
    std::filesystem::remove(box / "usr/bin/shortcuts");
    FocusShortcuts shortcuts = make();
    shortcuts.notice(focus(false), std::nullopt);
    shortcuts.notice(focus(true, "Deep \"work\""), std::nullopt);
    EXPECT_EQ(logged, (std::vector<std::string>{
                          "quindle: the Shortcut \"Deep \"work\"\" did not run: No such file or directory"}));
    EXPECT_EQ(shortcuts.running(), true);
}

}  // namespace
}  // namespace quindle::test
