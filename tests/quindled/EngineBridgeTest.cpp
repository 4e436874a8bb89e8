// The daemon's bridge to the engine keeps the state's bytes between changes; they must follow
// every change all the same.

#include <any>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "EngineBridge.h"
#include "FakeSystem.h"

namespace quindle::test {
namespace {

/// An administrator window open until `end`, its account made and the Mac's baseline taken.
std::function<void(State&)> windowOpenUntil(Date end) {
    // The setter takes `end` by value, so it can be kept in a case and run long after this call.
    // The same setter serves as the state before a turn and as the turn itself.
    return [end](State& s) {
        s.adminOpen = true;
        s.adminEnd = end;
        s.adminPassword = "secret";
        s.adminUID = 401;
        s.baseline = Baseline{};
    };
}

TEST(EngineBridge, TheStateBytesFollowEveryChangeOfTheState) {
    FakeSystem fake;
    EngineBridge bridge(Settings::defaults("tester"), std::nullopt, fake, Calendar("Europe/London"));
    const std::string first = bridge.stateJSON();
    // Nothing changed between the two calls, so the kept bytes must be given out again unaltered.
    EXPECT_EQ(bridge.stateJSON(), first);

    bridge.addDNSBlocked(2);
    const std::string second = bridge.stateJSON();
    EXPECT_EQ(State::parse(second).dnsBlocked, 2);
    // Counts add up: 2 and then 3 must read as 5 in fresh bytes, so bytes kept after the first
    // addition may not be given out again.
    bridge.addDNSBlocked(3);
    EXPECT_EQ(State::parse(bridge.stateJSON()).dnsBlocked, 5);

    // This change is made on the engine's state itself and not through a method of the bridge, so
    // the bytes must follow changes the bridge is not told about.
    bridge.engine.state.dnsBlocked.reset();  // as it was at first: the same bytes again
    EXPECT_EQ(bridge.stateJSON(), first);
}

// A request that could not be kept is undone, but what its turn enforced stays: the undo never
// loosens.
TEST(EngineBridge, AnUndoneRequestTakesBackOnlyWhatWasNotEnforced) {
    const Date now = Date::since1970(1768384800);  // 2026-01-14 10:00 UTC
    const auto windowOpen = windowOpenUntil(now + 1800.0);
    // `before` shapes the state ahead of the checkpoint, `turn` is the change made after it, and
    // `expect` looks at what is left once the checkpoint is restored.
    struct Case {
        const char* what;
        std::function<void(State&)> before, turn;
        std::function<void(const State&, FakeSystem&)> expect;
    } cases[] = {
        {"a window ended with a lockout stays ended and locked", windowOpen,
         [&](State& s) {
             s.adminOpen = false;
             s.adminEnd.reset();
             s.adminPassword.clear();
             s.baseline.reset();
             s.lockedUntil = now + 604800.0;
             s.lockReasons = {"the account evil was created (deleted)"};
             // The one change here that enforces nothing. The lock of 604800 s, seven days, must
             // outlive the undo, while this must not.
             s.pendingSet = "news";
         },
         [&](const State& s, FakeSystem&) {
             EXPECT_FALSE(s.adminOpen);
             EXPECT_EQ(s.adminPassword, "");
             EXPECT_FALSE(s.baseline);
             EXPECT_EQ(s.lockedUntil, now + 604800.0);
             EXPECT_EQ(s.lockReasons, std::vector<std::string>{"the account evil was created (deleted)"});
             EXPECT_FALSE(s.pendingSet) << "the request's own change is undone";
         }},
        {"a window whose account cannot go yet stays ending", windowOpen,
         [&](State& s) {
             s.adminPassword.clear();
             // An empty list is not the same as none: its presence alone marks the window as
             // ending, while `adminOpen` stays true.
             s.adminEnding = std::vector<std::string>{};
         },
         [&](const State& s, FakeSystem&) {
             EXPECT_TRUE(s.adminOpen);
             EXPECT_TRUE(s.adminEnding);
             EXPECT_EQ(s.adminPassword, "");
         }},
        {"a lock lifted is put back", [&](State& s) { s.lockedUntil = now + 60.0; s.lockReasons = {"x"}; },
         [&](State& s) {
             // Lifting a lock loosens, so the undo must bring back both its time and its reasons.
             s.lockedUntil.reset();
             s.lockReasons.clear();
         },
         [&](const State& s, FakeSystem&) {
             EXPECT_EQ(s.lockedUntil, now + 60.0);
             EXPECT_EQ(s.lockReasons, std::vector<std::string>{"x"});
         }},
        {"a set closed stays closed, with its time counted",
         [&](State& s) {
             s.openSet = "news";
             s.openStart = now - 120.0;
             s.openEnd = now;
         },
         [&](State& s) {
             s.openSet.reset();
             s.openStart.reset();
             s.openEnd.reset();
             // The set was open from now - 120 s until now, and those 120 s must stay counted
             // although the checkpoint was taken before they were added.
             s.totalUsed = 120;
             s.cooldownUntil = now + 600.0;
         },
         [&](const State& s, FakeSystem&) {
             EXPECT_FALSE(s.openSet);
             EXPECT_EQ(s.totalUsed, 120);
             EXPECT_EQ(s.cooldownUntil, now + 600.0);
         }},
        {"a set opened is closed again", [](State&) {},
         [&](State& s) {
             s.openSet = "news";
             s.openEnd = now + 120.0;
         },
         [&](const State& s, FakeSystem&) { EXPECT_FALSE(s.openSet); }},
        {"a window that began is undone and its account removed at once", [](State&) {}, windowOpen,
         [&](const State& s, FakeSystem& fake) {
             EXPECT_FALSE(s.adminOpen);
             EXPECT_EQ(s.adminPassword, "");
             // The uid from the turn survives the undo although the window and its password go,
             // and the removal names that same uid.
             EXPECT_EQ(s.adminUID, 401u);
             EXPECT_EQ(fake.callsStartingWith("deleteTempAdmin"), std::vector<std::string>{"deleteTempAdmin quindle-admin 401"});
             EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        fake.accountSet.insert("quindle-admin");
        EngineBridge bridge(Settings::defaults("tester"), std::nullopt, fake, Calendar("Europe/London"));
        // The order matters: the state is shaped first, then the checkpoint and the bytes are
        // taken from it, and only then does the turn run, so both describe the moment before the
        // turn.
        c.before(bridge.engine.state);
        const std::any saved = bridge.checkpoint({"open", "news"});
        const std::string written = bridge.stateJSON();
        c.turn(bridge.engine.state);
        // Asked before the restore, while the state still holds the whole turn.
        const bool enforced = bridge.enforcedSince(saved);
        bridge.restore(saved, false);
        c.expect(bridge.engine.state, fake);
        // Only a state that holds what was enforced may take the room kept for it.
        EXPECT_EQ(bridge.enforcesBeyond(written), enforced);
    }
}

// Whether a request's whole change is one the undo keeps (`admin done`: the window's end), so that
// its reply need not say it was not saved. Asking changes nothing, and never acts on the Mac.
TEST(EngineBridge, ARequestWhoseWholeChangeIsEnforcedIsOneTheUndoKeeps) {
    const Date now = Date::since1970(1768384800);  // 2026-01-14 10:00 UTC
    const auto open = windowOpenUntil(now + 1800.0);
    auto ended = [&](State& s) {
        s.adminOpen = false;
        s.adminEnd.reset();
        s.adminPassword.clear();
        s.baseline.reset();
        s.lockedUntil = now + 604800.0;
        s.lockReasons = {"the account evil was created (deleted)"};
    };
    struct Case {
        const char* what;
        std::function<void(State&)> before, turn;
        // The answer expected of `onlyEnforcedSince`: true when an undo would take nothing back.
        bool only;
    };
    const std::vector<Case> cases = {
        {"a window ended with a lockout", open, ended, true},
        {"a window ended, its time kept on the wait clock", open,
         [&](State& s) {
             ended(s);
             // A wait clock set along with the window's end is kept too, so it does not turn the
             // answer to false.
             s.waitClock = WaitClock{};
         },
         true},
        {"a window ended and a set asked for", open,
         [&](State& s) {
             ended(s);
             // One change that would be undone is enough to make the answer false, whatever else
             // the turn enforced.
             s.pendingSet = "news";
         },
         false},
        {"a set asked for", [](State&) {}, [](State& s) { s.pendingSet = "news"; }, false},
        {"a window opened", [](State&) {}, open, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSystem fake;
        EngineBridge bridge(Settings::defaults("tester"), std::nullopt, fake, Calendar("Europe/London"));
        c.before(bridge.engine.state);
        const std::any saved = bridge.checkpoint({"admin", "done"});
        c.turn(bridge.engine.state);
        // A copy to compare with, since the question must leave the state as the turn made it. The
        // empty call list matters most for the opened window, where a real undo would delete the
        // account.
        const State turn = bridge.engine.state;
        EXPECT_EQ(bridge.onlyEnforcedSince(saved), c.only);
        EXPECT_TRUE(bridge.engine.state == turn);
        EXPECT_TRUE(fake.calls.empty());
    }
}

}  // namespace
}  // namespace quindle::test
