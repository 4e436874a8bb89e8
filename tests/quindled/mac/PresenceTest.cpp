// Idle time, the display and notifications on the real Mac.

#include <regex>

#include <gtest/gtest.h>

#include "ToolRoot.h"
#include "mac/RealSystem.h"

namespace quindle {
namespace {

using Call = std::vector<std::string>;

class PresenceTest : public test::ToolRoot {
protected:
    void hid(std::string_view properties) { put("/private/var/db/ioregistry/IOHIDSystem", properties); }
    void displays(std::string_view lines) { put("/private/var/db/displays", lines); }

    // Declared before the adapter because members are built in order and the adapter is
    // constructed with this clock.
    ManualClock clock{Date::since1970(1'800'000'000)};
    RealSystem system{clock};
};

TEST_F(PresenceTest, IdleTimeComesFromTheHIDSystemInWholeSeconds) {
    hid("HIDIdleTime = 2500000000\n");
    EXPECT_EQ(system.idleSeconds(), 2);
    // Nanoseconds are cut toward zero, not rounded down: -1999999999 gives -1, as 2500000000 gives
    // 2.
    hid("HIDIdleTime = -1999999999\n");
    EXPECT_EQ(system.idleSeconds(), -1);
    EXPECT_TRUE(calls().empty());
}

// The value "soon" is no integer, so each case falls through to ioreg. The first line naming
// HIDIdleTime settles the answer: in the second case it has no value, and the 5000000000 on the
// next line is not used. Twenty nines do not fit in 64 bits and give no answer either.
TEST_F(PresenceTest, WithoutAnIntegerPropertyIoregsFirstIdleLineDecides) {
    hid("HIDIdleTime = soon\n");
    const struct {
        std::string out;
        std::optional<int64_t> seconds;
    } cases[] = {
        {"+-o IOHIDSystem\n    | |   \"HIDIdleTime\" =   42000000000  \n", 42},
        {"    | |   \"HIDIdleTime\"\n    \"HIDIdleTime\" = 5000000000\n", std::nullopt},
        {"    \"HIDIdleTime\" = 99999999999999999999\n", std::nullopt},
        {"    \"HIDIdleTime\" = \n", std::nullopt},
        {"+-o IOHIDSystem\n    \"Other\" = 1\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        box.write("standin/ioreg.out", c.out);
        script("ioreg", "cat \"$root/standin/ioreg.out\"\n");
        EXPECT_EQ(system.idleSeconds(), c.seconds) << c.out;
    }
    EXPECT_EQ(callsOf("/usr/sbin/ioreg").front(), (Call{"-c", "IOHIDSystem", "-d", "4"}));
}

TEST_F(PresenceTest, TheDisplaysListDecidesWhenThereIsOne) {
    // One awake display among those looked at is enough.
    displays("asleep\nawake\n");
    EXPECT_TRUE(system.displayAwake());
    displays("asleep\nasleep\n");
    EXPECT_FALSE(system.displayAwake());
    displays("asleep\nasleep\nasleep\nasleep\nasleep\nasleep\nasleep\nasleep\nawake\n");
    EXPECT_FALSE(system.displayAwake()) << "only the first eight are looked at";
    EXPECT_TRUE(calls().empty());
}

TEST_F(PresenceTest, WithoutDisplaysPmsetAnswersForFourSeconds) {
    script("pmset", R"(echo 'AppleBacklightDisplay  USEABLE  2  4')");
    EXPECT_TRUE(system.displayAwake());
    // Three seconds on, the first answer still holds: the script now reports state 1 of 4, yet the
    // result stays true and pmset has run once.
    clock.advance(3);
    script("pmset", R"(echo 'IODisplayWrangler  state 1 of 4')");
    EXPECT_TRUE(system.displayAwake());
    EXPECT_EQ(callsOf("/usr/bin/pmset").size(), 1u);
    // Five seconds after the first answer it has expired, so pmset runs a second time and its new
    // state counts.
    clock.advance(2);
    EXPECT_FALSE(system.displayAwake());
    EXPECT_EQ(callsOf("/usr/bin/pmset"), (std::vector<Call>{{"-g", "powerstate"}, {"-g", "powerstate"}}));

    // No display line at all (or no pmset): taken to be awake. An empty list asks pmset too.
    displays("");
    clock.advance(5);
    script("pmset", "echo 'IOPMrootDomain  ON'\n");
    EXPECT_TRUE(system.displayAwake());
    EXPECT_EQ(callsOf("/usr/bin/pmset").size(), 3u);
}

TEST_F(PresenceTest, SleepingTheDisplayRunsPmset) {
    system.sleepDisplay();
    EXPECT_EQ(calls(), (std::vector<Call>{{"/usr/bin/pmset", "displaysleepnow"}}));
}

TEST_F(PresenceTest, ANotificationReachesTheConsoleUserWithTheTextAsAnArgument) {
    put("/private/etc/passwd", "anna:*:501:20:Anna:/Users/anna:/bin/zsh\n");
    put("/dev/console", "501\n");
    system.notify("Break in \"5\" minutes\" & do shell script \"rm -rf ~\"");
    // The text travels as an argument to the script's run handler, so it is never parsed as
    // AppleScript. Its double quotes become single ones. The console's owner, 501, is looked up in
    // passwd to get the name for sudo.
    EXPECT_EQ(calls(), (std::vector<Call>{{"/bin/launchctl", "asuser", "501", "/usr/bin/sudo", "-u", "anna",
                                           "/usr/bin/osascript", "-e", "on run argv", "-e",
                                           "display notification (item 1 of argv) with title \"quindle\"", "-e",
                                           "end run", "Break in '5' minutes' & do shell script 'rm -rf ~'"}}));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PresenceTest, AFailedOrStoppedNotificationIsLoggedWithTheTextAsGiven) {
    put("/private/etc/passwd", "anna:*:501:20:Anna:/Users/anna:/bin/zsh\n");
    put("/dev/console", "501\n");
    script("launchctl", "exit 1\n");
    system.notify("Say \"hi\"");
    script("launchctl", "kill -TERM $$\n");  // what the time limit does to it
    system.notify("Late");
    // Strips the date, the time and two spaces, which vary from run to run.
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}  )");
    ASSERT_EQ(logLines().size(), 2u);
    EXPECT_EQ(std::regex_replace(logLines()[0], stamp, ""), "notification failed (exit 1): Say \"hi\"");
    // A tool ended by a signal is logged with the signal's number, and SIGTERM is 15. The log
    // keeps the double quotes that the argument loses.
    EXPECT_EQ(std::regex_replace(logLines()[1], stamp, ""), "notification failed (exit 15): Late");
}

TEST_F(PresenceTest, NobodyAtTheConsoleMeansNoNotification) {
    put("/private/etc/passwd", "root:*:0:0:System:/var/root:/bin/sh\n");
    system.notify("no console yet");
    // Root has an account here, so it is the owner 0 itself that rules the notification out.
    put("/dev/console", "0\n");
    system.notify("root at the console");
    put("/dev/console", "777\n");
    system.notify("an owner without an account");
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(logLines().empty());
}

}  // namespace
}  // namespace quindle
