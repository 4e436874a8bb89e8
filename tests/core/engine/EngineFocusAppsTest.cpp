// The focus-app tally: what is counted while a focus session runs, the line it becomes, and the
// closing of a session with its event and summary.

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Tally = std::map<std::string, int64_t>;

struct FocusApps : test::EngineFixture {
    Date start = at(2026, 3, 4, 10, 0);

    /// A session of an hour from `start`, counted up to `start`, the user present in Safari.
    Engine& running() {
        // The report is fresh and the user hardly idle, so a tick counts until a test changes
        // something. The tally is keyed by name, found through the identifier in fake.apps:
        // com.apple.safari is counted as Safari.
        auto& e = engine();
        e.now = start;
        e.state.focusUntil = start + 3600.0;
        e.state.focusApps = Tally{};
        e.state.focusTickAt = start;
        e.state.frontmost = "com.apple.safari";
        e.state.frontmostAt = start;
        e.state.humanIdle = 2;
        fake.apps = {{11, "com.apple.safari", "Safari", true}, {12, "com.apple.dt.xcode", "Xcode", true}};
        return e;
    }
    Tally tally() { return engine().state.focusApps.value_or(Tally{}); }
};

TEST_F(FocusApps, AStretchGoesToTheRunningFrontApplicationByName) {
    auto& e = running();
    e.focusAppsTick(start + 5.0);
    EXPECT_EQ(tally(), (Tally{{"Safari", 5}}));
    EXPECT_EQ(e.state.focusTickAt, start + 5.0);
    e.focusAppsTick(start + 5.9);  // less than a whole second: nothing
    EXPECT_EQ(tally(), (Tally{{"Safari", 5}}));

    // An identifier that no running application carries is counted under itself.
    e.state.frontmost = "org.example.gone";
    // Only 6 s, not 7: the tick at 5.9 added nothing but moved focusTickAt on, so 12.0 - 5.9 = 6.1
    // is cut to 6.
    e.focusAppsTick(start + 12.0);
    EXPECT_EQ(tally(), (Tally{{"Safari", 5}, {"org.example.gone", 6}}));
}

TEST_F(FocusApps, AGapInTheStepsCountsTwoMinutesAtMost) {
    auto& e = running();
    // A report 90 s old at the next tick still passes as a present user.
    e.state.frontmostAt = start + 3500.0;
    e.focusAppsTick(start + 3590.0);  // the Mac slept for most of the hour
    EXPECT_EQ(tally(), (Tally{{"Safari", 120}}));
    // Nothing counts past the session's end.
    e.focusAppsTick(start + 4000.0);
    // Counted to the end only: 3600 - 3590 = 10 s on top of 120. The report's age is taken at the
    // end as well, 100 s, since at start + 4000 it would be 500 s and the user absent.
    EXPECT_EQ(tally(), (Tally{{"Safari", 130}}));
    EXPECT_EQ(e.state.focusTickAt, start + 3600.0);
}

TEST_F(FocusApps, AnAbsentUserCountsNothingAndTheStretchIsLost) {
    struct Case {
        const char* what;
        void (*set)(State&);
        bool counts;
    };
    // The tick comes 5 s after the start, so moving the report back by 115 s makes it 120 s old.
    // Both limits already mean absent: 120 s for the report, 300 s idle. An unknown idle time
    // passes as present, a missing report time does not.
    const std::vector<Case> cases = {
        {"report 120 s old", [](State& s) { s.frontmostAt = *s.frontmostAt - 115.0; }, false},
        {"report 119 s old", [](State& s) { s.frontmostAt = *s.frontmostAt - 114.0; }, true},
        {"idle 300 s", [](State& s) { s.humanIdle = 300; }, false},
        {"idle 299 s", [](State& s) { s.humanIdle = 299; }, true},
        {"idle unknown", [](State& s) { s.humanIdle.reset(); }, true},
        {"screen locked", [](State& s) { s.screenLocked = true; }, false},
        {"no front application", [](State& s) { s.frontmost.reset(); }, false},
        {"no report time", [](State& s) { s.frontmostAt.reset(); }, false},
    };
    for (const Case& c : cases) {
        remake();
        fake.runningAppsCalls = 0;
        auto& e = running();
        c.set(e.state);
        e.focusAppsTick(start + 5.0);
        EXPECT_EQ(tally(), (c.counts ? Tally{{"Safari", 5}} : Tally{})) << c.what;
        // Moved on although nothing was counted; otherwise the absence would be credited to the
        // first application seen afterwards.
        EXPECT_EQ(e.state.focusTickAt, start + 5.0) << c.what;
        // The process list is asked only for a stretch that is counted.
        EXPECT_EQ(fake.runningAppsCalls, c.counts ? 1 : 0) << c.what;
    }
}

TEST_F(FocusApps, NothingIsCountedOutsideASession) {
    auto& e = running();
    e.state.focusUntil.reset();
    e.focusAppsTick(start + 5.0);
    EXPECT_EQ(e.state.focusTickAt, start);
    EXPECT_EQ(fake.runningAppsCalls, 0);
}

TEST_F(FocusApps, TheLineRoundsToMinutesAndKeepsTheEightLongest) {
    auto& e = engine();
    EXPECT_EQ(e.focusAppsLine(), "");
    e.state.focusApps = Tally{{"A", 29}, {"B", 30}, {"C", 89}, {"D", 90}};
    // Seconds round to the nearest minute: 29 gives 0 and is left out, 30 gives 1, 89 gives 1, 90
    // gives 2. Sorting uses the rounded minutes and then the name, so B with 30 s stands before C
    // with 89 s.
    EXPECT_EQ(e.focusAppsLine(), "D 2, B 1, C 1");
    e.state.focusApps = Tally{{"Xcode", 1200}, {"Safari", 300}};
    EXPECT_EQ(e.focusAppsLine(), "Xcode 20, Safari 5");

    Tally nine;
    for (const char* name : {"Notes", "Mail", "Xcode", "Books", "Safari", "Terminal", "Maps", "Pages", "Keynote"})
        nine[name] = 600;
    e.state.focusApps = nine;
    // All are equal, so the name decides and the ninth, Xcode, is dropped.
    EXPECT_EQ(e.focusAppsLine(), "Books 10, Keynote 10, Mail 10, Maps 10, Notes 10, Pages 10, Safari 10, Terminal 10");
}

TEST_F(FocusApps, NamesHoldingACommaStayOneEntryWhenTheStatisticsReadThemBack) {
    auto& e = running();
    e.state.focusApps = Tally{{"Acme, Inc. Editor", 1200}, {"Safari", 300}, {"C:\\Tools", 120}};
    // A comma separates entries, so one inside a name gets a backslash, and a backslash is
    // doubled, to let the reader tell the two apart.
    EXPECT_EQ(e.focusAppsLine(), "Acme\\, Inc. Editor 20, Safari 5, C:\\\\Tools 2");
    // The report is 1500 s old by now, so closing adds nothing to the tally. The line goes into
    // the event's note, from which stats() reads the names back.
    e.closeFocusApps(start + 1500.0, start);
    const Snapshot::Stats stats = e.stats(start + 1600.0, 7);
    ASSERT_EQ(stats.focusApps.size(), 3u);
    EXPECT_EQ(stats.focusApps[0].name, "Acme, Inc. Editor");
    EXPECT_EQ(stats.focusApps[0].count, 20);
    EXPECT_EQ(stats.focusApps[1].name, "Safari");
    EXPECT_EQ(stats.focusApps[1].count, 5);
    EXPECT_EQ(stats.focusApps[2].name, "C:\\Tools");
    EXPECT_EQ(stats.focusApps[2].count, 2);
}

TEST_F(FocusApps, ClosingRecordsTheSessionAndKeepsItsSummary) {
    struct Case {
        double length;
        Tally tally;
        int64_t minutes;
        std::string lastFocus;
    };
    const std::vector<Case> cases = {
        {1470, {{"Xcode", 1200}, {"Safari", 300}}, 25, "Focus, 25 min: Xcode 20, Safari 5"},  // 24.5 rounds up
        {1469, {}, 24, "Focus, 24 min"},
        {3600, {{"Mail", 20}}, 60, "Focus, 1 hour"},  // under half a minute is left out
    };
    for (const Case& c : cases) {
        remake();
        fake.eventLog.clear();
        auto& e = running();
        // The clock differs from the session's end, which shows that the event carries the time of
        // closing while the length comes from the two times passed in.
        e.now = start + 5000.0;
        e.state.focusApps = c.tally;
        e.state.focusTickAt = start + c.length;  // counted up to the end already
        e.closeFocusApps(start + c.length, start);
        ASSERT_EQ(fake.eventLog.size(), 1u);
        const Event& ev = fake.eventLog[0];
        EXPECT_EQ(ev.kind, Event::Kind::focusEnded);
        EXPECT_EQ(ev.time, start + 5000.0);
        EXPECT_FALSE(ev.set);
        EXPECT_EQ(ev.minutes, c.minutes) << c.length;
        EXPECT_EQ(ev.note, c.lastFocus.find(": ") == std::string::npos ? "" : c.lastFocus.substr(c.lastFocus.find(": ") + 2));
        EXPECT_EQ(e.state.lastFocus, c.lastFocus);
        EXPECT_FALSE(e.state.focusApps);
        EXPECT_FALSE(e.state.focusTickAt);
    }

    // Without a known start the session's length is 0.
    remake();
    fake.eventLog.clear();
    auto& e = running();
    // The report is 10 s old at the end, so closing makes one last count: 600 s since the last
    // tick, held to 120 s, gives Safari 2.
    e.state.frontmostAt = start + 590.0;
    e.closeFocusApps(start + 600.0, std::nullopt);
    EXPECT_EQ(fake.eventLog.at(0).minutes, 0);
    EXPECT_EQ(fake.eventLog.at(0).note, "Safari 2");  // the last count, at most two minutes
    EXPECT_EQ(e.state.lastFocus, "Focus, 0 min: Safari 2");
}

}  // namespace
}  // namespace quindle
