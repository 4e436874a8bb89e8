// A request the daemon could not keep on disk is undone, but a turn of the engine does more than
// the request: the checks of a window, its end, a lockout, a set whose time ran out. Those the
// engine did on its own authority stay in force; the undo takes back only the request.

#include <algorithm>

#include "engine/Engine.h"

namespace quindle {

namespace {

bool windowEnded(const State& after, const State& before) {
    return before.adminOpen && (!after.adminOpen || (after.adminEnding && !before.adminEnding));
}

bool lockedLater(const State& after, const State& before) {
    return after.lockedUntil && (!before.lockedUntil || *after.lockedUntil > *before.lockedUntil);
}

bool setClosed(const State& after, const State& before) { return before.openSet && !after.openSet; }

}  // namespace

bool Engine::enforces(const State& after, const State& before) {
    return windowEnded(after, before) || lockedLater(after, before) || setClosed(after, before) ||
           (after.guardianLostAt && !before.guardianLostAt);
}

void Engine::keepEnforced(const State& turn) {
    const State before = state;
    if (windowEnded(turn, before)) {
        state.adminOpen = turn.adminOpen;
        state.adminEnd = turn.adminEnd;
        state.adminPassword = turn.adminPassword;
        state.adminStart = turn.adminStart;
        state.adminWarned = turn.adminWarned;
        state.adminUID = turn.adminUID;
        state.baseline = turn.baseline;
        state.adminEnding = turn.adminEnding;
        state.lastClock = turn.lastClock;
    } else if (turn.adminOpen && !before.adminOpen) {
        // The window's account exists already; an undone window must not leave it for the next
        // policing pass.
        state.adminUID = turn.adminUID;
        if (system.deleteTempAdmin(settings.tempAdmin, turn.adminUID))
            log("the undone window's " + settings.tempAdmin + " account was removed");
        else
            log("the undone window's " + settings.tempAdmin + " account could not be removed; removing it is tried again");
    }
    if (lockedLater(turn, before)) {
        state.lockedUntil = turn.lockedUntil;
        state.lockedUntilCount = turn.lockedUntilCount;
        state.lockReasons = turn.lockReasons;
    }
    if (turn.guardianLostAt && !before.guardianLostAt) state.guardianLostAt = turn.guardianLostAt;
    // What the checks still have to remove is theirs to know, whatever the request was.
    state.undeletedAccounts = turn.undeletedAccounts;
    state.unremovedAdmins = turn.unremovedAdmins;
    state.ownAccounts = turn.ownAccounts;
    if (setClosed(turn, before)) {
        // Closed as the turn closed it, with what the access used counted.
        state.openSet = turn.openSet;
        state.openEnd = turn.openEnd;
        state.openStart = turn.openStart;
        state.openedInWindow = turn.openedInWindow;
        state.openReason = turn.openReason;
        state.openFromAccount = turn.openFromAccount;
        state.cooldownUntil = turn.cooldownUntil;
        state.warned = turn.warned;
        state.totalUsed = std::max(state.totalUsed, turn.totalUsed);
        state.earnedPool = turn.earnedPool;
        state.budgetUsedStored = turn.budgetUsedStored;
    }
}

}  // namespace quindle
