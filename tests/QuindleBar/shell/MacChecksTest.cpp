// The set-up card's checks of a simulated Mac: the keyboard grant, Chrome below the root, the
// Safari extension's seen mark, and what a stand-in daemon says of Chrome and device management.

#include <filesystem>

#include <gtest/gtest.h>

#include "InputMonitoring.h"
#include "Sandbox.h"
#include "StandInDaemon.h"
#include "base/Time.h"
#include "shell/MacChecks.h"

namespace quindle::test {
namespace {

using Words = StandInDaemon::Words;

// The constructor's first path stands in for the root of the disk and its last for the home
// folder. One object is asked before and after the files appear, so both answers must come from
// the disk at the time of the call; a value kept from construction would fail the second half.
TEST(MacChecks, KeyboardAndChromeAreReadBelowTheRoot) {
    Sandbox root;
    MacChecks checks(root.path().string(), (root / "none.sock").string(), "");
    EXPECT_FALSE(checks.keyboardGranted());
    EXPECT_FALSE(checks.chromeInstalled());
    // Dropping the first character of the constant leaves a path relative to the sandbox, so the
    // grant lands below the simulated root and not on the Mac running the test.
    root.write(std::string(platform::InputMonitoring::simulatedGrantFile).substr(1), "granted\n");
    std::filesystem::create_directories(root / "Applications/Google Chrome.app");
    EXPECT_TRUE(checks.keyboardGranted());
    EXPECT_TRUE(checks.chromeInstalled());
}

TEST(MacChecks, TheSafariMarkSaysHowMuchTheExtensionMay) {
    Sandbox home;
    MacChecks checks("", (home / "none.sock").string(), home.path().string());
    EXPECT_EQ(checks.safari(), (LocalChecks::Safari{false, false, std::nullopt})) << "no mark: not seen";
    const std::string mark = std::string(MacChecks::safariMark).substr(1);
    struct Case {
        std::string text;
        LocalChecks::Safari expected;
    };
    // The fields are seen, full access and private windows. The first word decides the second
    // field and the second word the third: "partial private" gives true, false, true. Where the
    // second word is missing, as in "full", the private answer stays unknown instead of becoming
    // no.
    const Case cases[] = {
        {"full private", {true, true, true}},
        {"full noprivate", {true, true, false}},
        {"full", {true, true, std::nullopt}},
        {"partial private", {true, false, true}},
        {"", {true, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        home.write(mark, c.text);
        EXPECT_EQ(checks.safari(), c.expected) << c.text;
    }
    // Two days old: not seen, whatever it says.
    home.write(mark, "full private");
    // The mark's age is its modification time. Its text is the one that read as seen in the first
    // case above, so only the 48 hours can turn the answer to false.
    std::filesystem::last_write_time(home / mark, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_FALSE(checks.safari().seen);
}

TEST(MacChecks, TheDaemonsAnswersAreReadAndNoAnswerMeansNo) {
    Sandbox root;
    MacChecks silent("", (root / "none.sock").string(), "");
    EXPECT_FALSE(silent.chromeSeen());
    EXPECT_FALSE(silent.managementAvailable());

    StandInDaemon daemon((root / "q.sock").string());
    MacChecks checks("", daemon.path(), "");
    std::string seen, status;
    // The replies are captured by reference, so each case below sets its string before it asks.
    // Any other request is refused, which means a check that sent different words would fail the
    // cases that expect true.
    daemon.answer([&](const Words& w) {
        if (w == Words{"seen", "chrome"}) return Reply{true, seen};
        if (w == Words{"setup-status"}) return Reply{true, status};
        return Reply{false, "unknown"};
    });
    const auto now = static_cast<int64_t>(SystemClock().now().secondsSince1970);
    struct SeenCase {
        std::string reply;
        bool expected;
    };
    // The reply is a time in seconds since 1970, compared with the current clock: one minute ago
    // counts as seen, two days ago does not, and text that is no number counts as never seen.
    for (const auto& c : {SeenCase{std::to_string(now - 60), true}, SeenCase{std::to_string(now - 2 * 86400), false},
                          SeenCase{"", false}, SeenCase{"soon", false}}) {
        seen = c.reply;
        EXPECT_EQ(checks.chromeSeen(), c.expected) << c.reply;
    }
    struct StatusCase {
        std::string reply;
        bool expected;
    };
    // Only a JSON true at me.mdm.available means yes. A string in its place, an answer without
    // "me" and text that does not parse all read as no.
    for (const auto& c : {StatusCase{R"({"ok":true,"me":{"mdm":{"available":true}}})", true},
                          StatusCase{R"({"ok":true,"me":{"mdm":{"available":false}}})", false},
                          StatusCase{R"({"ok":true,"pending":true})", false},
                          StatusCase{R"({"ok":true,"me":{"mdm":{"available":"yes"}}})", false},
                          StatusCase{"not json", false}}) {
        status = c.reply;
        EXPECT_EQ(checks.managementAvailable(), c.expected) << c.reply;
    }
}

}  // namespace
}  // namespace quindle::test
