/*
 * Checks how enforceApps treats running apps that the rules close: frozen in place while a person
 * was at the machine moments ago, quit otherwise, and thawed once their set opens. A test puts a
 * process list and rules into the fixture, run() moves the clock and enforces once, and the fake's
 * recorded calls, log lines, events and notifications are compared. The engine remembers frozen
 * processes in state.frozenApps between runs, so later steps in a test depend on earlier ones.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

// The apps differ in what may close them: game and chat belong to one set each, editor to none,
// and finder and helper are spared even when a set closes every app.
struct Apps : test::EngineFixture {
    const RunningApp game{101, "com.example.game", "Game", true};
    const RunningApp chat{102, "com.example.chat", "Chat", true};
    const RunningApp finder{103, "com.apple.finder", "Finder", true};
    const RunningApp helper{104, "com.example.helper", "Helper", false};
    const RunningApp editor{105, "com.example.editor", "Editor", true};

    // alwaysApps is emptied so that an app outside both sets, such as editor, stays open until a
    // test adds a rule for it.
    Apps() {
        SiteSet games;
        games.name = "games";
        games.apps = {"com.example.game"};
        SiteSet chats;
        chats.name = "chats";
        chats.apps = {"com.example.chat"};
        settings.sets = {games, chats};
        settings.alwaysApps = {};
    }
    Date t0 = at(2026, 1, 14, 10, 0);
    // Counts back from the engine's now, so the clock has to be set first. Ten seconds is well
    // inside the 89 that still count as presence.
    void present() { engine().state.humanIdleAt = engine().now - 10; }
    void run(Date when) {
        engine().now = when;
        engine().enforceApps(when);
    }
};

TEST_F(Apps, ABlockedAppIsFrozenWhileSomeoneIsThereAndThawedWhenItsSetOpens) {
    fake.apps = {game, editor};
    engine().now = t0;
    present();
    run(t0);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"freezeApp 101"});
    EXPECT_EQ(engine().state.frozenApps, (std::map<int32_t, std::string>{{101, "com.example.game"}}));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  Game (com.example.game) frozen where it is: closed with set games");
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0], (Event{t0, Event::Kind::appFrozen, "games", std::nullopt, "Game"}));

    // Again a second later: nothing new, and freezing never notifies.
    run(t0 + 1);
    EXPECT_EQ(fake.calls.size(), 1u);
    EXPECT_EQ(fake.eventLog.size(), 1u);
    EXPECT_TRUE(fake.notifications.empty());

    engine().state.openSet = "games";
    run(t0 + 2);
    EXPECT_EQ(fake.calls.back(), "thawApp 101");
    EXPECT_TRUE(engine().state.frozenApps.empty());
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  Game (com.example.game) back: its set opened");
    // A thaw is logged but adds no event, so the count stays at the one from the freeze.
    EXPECT_EQ(fake.eventLog.size(), 1u);
}

TEST_F(Apps, WithoutPresenceABlockedAppIsQuitAndTheUserToldAtMostOnceAMinute) {
    fake.apps = {game};
    run(t0);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"quitApp 101 com.example.game",
                                                    "notify Game is blocked. Open games in the Quindle menu to use it."}));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  Game (com.example.game) quit: closed with set games");
    EXPECT_EQ(fake.eventLog.back(), (Event{t0, Event::Kind::appQuit, "games", std::nullopt, "Game"}));

    // Each run quits the app again and records an event, three by now, while the notice waits
    // until more than 60 seconds have passed since the last one: 30 and 60 are quiet, 61 speaks.
    run(t0 + 30);
    run(t0 + 60);  // exactly a minute after: still quiet
    EXPECT_EQ(fake.callsStartingWith("quitApp").size(), 3u);
    EXPECT_EQ(fake.notifications.size(), 1u);
    EXPECT_EQ(fake.eventLog.size(), 3u);
    run(t0 + 61);
    EXPECT_EQ(fake.notifications.size(), 2u);
}

TEST_F(Apps, PresenceCountsForEightyNineSeconds) {
    fake.apps = {game};
    engine().now = t0;
    engine().state.humanIdleAt = t0 - 89;
    run(t0);
    EXPECT_EQ(fake.calls.front(), "freezeApp 101");
    fake.calls.clear();
    // Without this the second run would begin by thawing 101, and the first call would not be the
    // quit.
    engine().state.frozenApps.clear();
    engine().state.humanIdleAt = t0 - 90;
    run(t0);
    EXPECT_EQ(fake.calls.front(), "quitApp 101 com.example.game");
}

TEST_F(Apps, AFrozenAppStillClosedWhenPresenceLapsesIsThawedThenQuit) {
    fake.apps = {game};
    engine().now = t0;
    present();
    run(t0);
    // The last sign of a person is at t0 - 10, so it is 130 seconds old here and no longer counts.
    // The thaw has to come before the quit.
    run(t0 + 120);  // `now` moved on and no report came
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"freezeApp 101", "thawApp 101", "quitApp 101 com.example.game",
                                                    "notify Game is blocked. Open games in the Quindle menu to use it."}));
    EXPECT_TRUE(engine().state.frozenApps.empty());
}

TEST_F(Apps, FrozenProcessesThatEndedOrWereReusedAreForgottenWithoutAThaw) {
    // A record matches on process number and bundle identifier together. Number 101 now belongs to
    // another app, so thawing it would act on a process the engine never froze.
    engine().state.frozenApps = {{101, "com.example.game"}, {102, "com.example.chat"}};
    fake.apps = {{101, "com.example.other", "Other", true}};  // 101 reused, 102 gone
    run(t0);
    EXPECT_TRUE(engine().state.frozenApps.empty());
    EXPECT_TRUE(fake.callsStartingWith("thawApp").empty());
}

TEST_F(Apps, AnUnreadableProcessListAbandonsNoFrozenProcess) {
    engine().state.frozenApps = {{101, "com.example.game"}};
    // An empty list is taken as a failed read, not as proof that 101 ended. Dropping the record
    // here would leave the process frozen with nothing left to thaw it.
    fake.apps = {};
    run(t0);
    EXPECT_EQ(engine().state.frozenApps, (std::map<int32_t, std::string>{{101, "com.example.game"}}));
    EXPECT_TRUE(fake.calls.empty());

    // Once the list reads again, the set's opening thaws it as usual.
    fake.apps = {game};
    engine().state.openSet = "games";
    run(t0 + 1);
    EXPECT_EQ(fake.calls, std::vector<std::string>{"thawApp 101"});
}

TEST_F(Apps, EveryClosedSetAndTheAlwaysListCloseApps) {
    settings.alwaysApps = {"com.example.editor"};
    settings.sets[1].apps.push_back("com.example.game");  // named by the open set first, then by a closed one
    state.openSet = "games";
    // Bundle identifiers are compared with case, so 106 is left running.
    fake.apps = {game, chat, editor, {106, "COM.EXAMPLE.GAME", "Shouty", true}};
    run(t0);
    EXPECT_EQ(fake.callsStartingWith("quitApp"), (std::vector<std::string>{"quitApp 101 com.example.game",
                                                                           "quitApp 102 com.example.chat",
                                                                           "quitApp 105 com.example.editor"}));
    EXPECT_EQ(fake.notifications, (std::vector<std::string>{"Game is blocked. Open games in the Quindle menu to use it.",
                                                            "Chat is blocked. Open chats in the Quindle menu to use it.",
                                                            "Editor is always blocked."}));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  Editor (com.example.editor) quit: always closed");
    // The always list belongs to no set, so the event carries none.
    EXPECT_FALSE(fake.eventLog.back().set);
}

TEST_F(Apps, AFreezeClosesTheOpenSetsAppsToo) {
    state.openSet = "games";
    state.freezeUntil = t0 + 3600;
    fake.apps = {game};
    run(t0);
    EXPECT_EQ(fake.callsStartingWith("quitApp"), std::vector<std::string>{"quitApp 101 com.example.game"});
}

TEST_F(Apps, EveryAppClosesUserFacingAppsButNotTheEssentialOnes) {
    SiteSet all;
    all.name = "bedtime";
    all.categories = {"allapps"};
    SiteSet all2 = all;
    all2.name = "deep";
    settings.sets.insert(settings.sets.begin(), all);
    settings.sets.push_back(all2);
    state.openSet = "bedtime";  // open, so "deep" closes everything and is the one named
    fake.apps = {finder, helper, editor};
    run(t0);
    EXPECT_EQ(fake.callsStartingWith("quitApp"), std::vector<std::string>{"quitApp 105 com.example.editor"});
    EXPECT_EQ(fake.notifications.back(), "Editor is blocked. Open deep in the Quindle menu to use it.");

    // In the always-closed categories only: no set to name.
    settings.sets = {};
    settings.alwaysCategories = {"allapps"};
    // A fresh state drops the open set of the first half, which the rules no longer contain.
    state = State();
    remake();
    fake.calls.clear();
    // Two minutes on, so the once-a-minute limit on notices cannot hide the second one.
    run(t0 + 120);
    EXPECT_EQ(fake.callsStartingWith("quitApp"), std::vector<std::string>{"quitApp 105 com.example.editor"});
    EXPECT_EQ(fake.notifications.back(), "Editor is always blocked.");
}

TEST_F(Apps, NothingClosedAndNothingFrozenAsksForNoProcesses) {
    settings.sets = {};
    fake.apps = {game};
    run(t0);
    EXPECT_TRUE(fake.calls.empty());
    // The game is running, yet the list is not asked for: with no rule and no frozen record its
    // content could change nothing.
    EXPECT_EQ(fake.runningAppsCalls, 0);
}

}  // namespace
}  // namespace quindle
