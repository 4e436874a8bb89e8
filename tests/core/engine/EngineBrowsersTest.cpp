// Reminders about running browsers whose extension is silent: once a day per browser.

#include <gtest/gtest.h>

#include <algorithm>

#include "EngineFixture.h"

namespace quindle {
namespace {

// Expected word for word, both after "/unguarded " in a beat and after "unguarded: " in the log,
// so a change of the engine's wording has to be made here too.
const std::string safariNote =
    "Safari is open and the Quindle extension is not talking to it: tick quindle in Safari's Extensions settings, "
    "with Always Allow on Every Website";
const std::string chromeNote = "Chrome is open and the Quindle extension is not talking to it";

struct Browsers : test::EngineFixture {
    Date t0 = at(2026, 3, 4, 10, 0);
    // Keeps the engine's clock and the tick's argument at the same instant. It calls browsersTick
    // directly, which does not limit how often it looks: two runs at the same t0 both take effect
    // below.
    void run(Date when) {
        engine().now = when;
        engine().browsersTick(when);
    }
};

TEST_F(Browsers, BothSilentBrowsersAreRemindedSafariFirst) {
    // Chrome is listed first, yet Safari's reminder is expected first: the order does not come
    // from the list of running apps. Other tests use lower-case identifiers, which must match as
    // well.
    fake.apps = {{2, "com.google.Chrome", "Google Chrome", true}, {1, "com.apple.Safari", "Safari", true}};
    run(t0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{
                              "notify Safari isn't protected. Turn on quindle in Safari's Extensions settings and allow it on every website.",
                              "beat /unguarded " + safariNote,
                              "notify Chrome isn't protected. The quindle extension isn't running.",
                              "beat /unguarded " + chromeNote,
                          }));
    EXPECT_EQ(fake.logLines, (std::vector<std::string>{local(t0) + "  unguarded: " + safariNote,
                                                       local(t0) + "  unguarded: " + chromeNote}));
    EXPECT_EQ(engine().state.browserWarnedAt, (std::map<std::string, Date>{{"chrome", t0}, {"safari", t0}}));
}

TEST_F(Browsers, ABrowserThatIsNotRunningIsNeverRemindedAbout) {
    fake.apps = {{3, "com.example.editor", "Editor", true}};
    run(t0);
    run(t0 + 86400 * 30);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(engine().state.browserWarnedAt);  // stays absent
}

TEST_F(Browsers, ARecentSignOfLifeSuppressesTheReminder) {
    fake.apps = {{1, "com.apple.safari", "Safari", true}};
    fake.extensions["safari"] = t0 - 86399;
    run(t0);
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_FALSE(engine().state.browserWarnedAt);

    // Exactly a day of silence is enough, one second less is not. The earlier run recorded no
    // reminder, so nothing but the age of the sign of life decides here.
    fake.extensions["safari"] = t0 - 86400;
    run(t0);
    EXPECT_EQ(fake.beats, std::vector<std::string>{"/unguarded " + safariNote});
}

TEST_F(Browsers, ASecondReminderComesADayAfterTheFirstAtTheEarliest) {
    fake.apps = {{2, "com.google.chrome", "Chrome", true}};
    run(t0);
    run(t0 + 5);
    run(t0 + 86399);
    EXPECT_EQ(fake.beats.size(), 1u);
    run(t0 + 86400);
    EXPECT_EQ(fake.beats.size(), 2u);
    // The record moves to the latest reminder, so the next day is counted from there and not from
    // t0.
    EXPECT_EQ(engine().state.browserWarnedAt->at("chrome"), t0 + 86400);

    // The extension came back: no more reminders, and the record stays as it was.
    fake.extensions["chrome"] = t0 + 86400 * 2;
    // The last reminder is 86,410 s old by now, so another would be due; the sign of life ten
    // seconds ago is what holds it back.
    run(t0 + 86400 * 2 + 10);
    EXPECT_EQ(fake.beats.size(), 2u);
    EXPECT_EQ(engine().state.browserWarnedAt->at("chrome"), t0 + 86400);
}

// A step follows every request; the browsers are looked at no more than once a second of its
// clock, and at once when the clock was set back.
TEST_F(Browsers, StepsLookAtTheRunningBrowsersAtMostOnceASecond) {
    struct Case {
        double later;
        bool reminded;
    };
    for (const Case c : {Case{0.5, false}, Case{0.999, false}, Case{1, true}, Case{30, true}, Case{-5, true}}) {
        remake();
        fake.apps.clear();
        fake.beats.clear();
        // The first step finds no browsers, so it uses up the look at t0 without a reminder. What
        // the second step does then depends on the gap alone.
        engine().tick(t0);
        fake.apps = {{1, "com.apple.Safari", "Safari", true}};
        engine().tick(t0 + c.later);
        const auto reminders = std::count(fake.beats.begin(), fake.beats.end(), "/unguarded " + safariNote);
        EXPECT_EQ(reminders, c.reminded ? 1 : 0) << c.later;
    }
}

}  // namespace
}  // namespace quindle
