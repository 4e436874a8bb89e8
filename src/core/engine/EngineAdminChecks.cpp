// What an administrator window may not change: the system's own files, the sudo drop-ins, the
// admin group, the local accounts, the Zorivode's account, the browser lockdown, the daemon's
// running and the clock. The facts are taken before the temporary administrator exists and
// compared on every step of the window and once more at its end; whatever can be put back is,
// and every difference is a violation that ends the window and locks the next ones.
//
// Names and paths found on the Mac go into the violation texts through `loggable`: they end up
// in the log, the lock reasons and the one-line-per-violation report to the Zorivode.

#include <cmath>
#include <set>
#include <utility>

#include "engine/Engine.h"

namespace quindle {

namespace {

/// The clock is measured at most this often (seconds).
constexpr double clockCheckEvery = 60;
/// A clock off by more than this (seconds, either way) was moved.
constexpr int64_t clockTolerance = 300;

}  // namespace

void Engine::takeBaseline() {
    Baseline base;
    base.files = system.readProtectedFiles();
    base.sudoersDir = system.readSudoersDir();
    base.admins = system.admins();
    base.admins.erase(settings.tempAdmin);
    base.accounts = system.accounts();
    base.accounts.erase(settings.tempAdmin);
    base.guardianPrint = system.guardianPrint(settings.guardian);
    base.chromeLocked = system.chromeLocked();
    base.zone = calendar.zoneID();
    // A Mac always has accounts and administrators (root at least), and the user has no rights
    // yet to hide them: empty lists mean they could not be read.
    if (base.accounts.empty() || base.admins.empty()) {
        state.baseline.reset();
        return;
    }
    state.baseline = std::move(base);
}

void Engine::runChecks(Date requestTime) {
    if (!state.baseline) return;
    const Baseline& base = *state.baseline;
    const std::string& me = settings.me;
    const std::string& guardian = settings.guardian;
    const std::string& temp = settings.tempAdmin;

    const std::map<std::string, std::string> files = system.readProtectedFiles();
    for (const auto& [path, bytes] : base.files) {
        auto found = files.find(path);
        if (found != files.end() && found->second == bytes) continue;
        system.writeProtectedFile(path, bytes);
        violation(loggable(path) + " was changed or removed (restored)");
    }
    std::set<std::string> removed;
    for (const std::string& path : system.protectedPaths()) {
        if (base.files.count(path) > 0 || files.count(path) == 0 || !removed.insert(path).second) continue;
        system.removeProtectedFile(path);
        violation(loggable(path) + " was created (removed)");
    }

    if (system.readSudoersDir() != base.sudoersDir) {
        system.writeSudoersDir(base.sudoersDir);
        violation("sudoers.d was changed (restored)");
    }

    // A hosts file made a link would end the hosts block for good: the block is never written
    // through a link.
    const bool relinked = std::exchange(hostsRelinked, false);
    if (restoreLinkedHosts(blockedNames()) || relinked) violation(hostsLinkedViolation());

    const std::set<std::string> accounts = system.accounts();
    std::set<std::string> admins = system.admins();
    // Another account of the Zorivode's name is not the Zorivode's: it is neither put back into
    // the admin group nor does it let the user's rights go.
    const bool guardianExists = guardianPresent(accounts);
    if (guardianExists && admins.count(guardian) == 0) {
        system.setAdmin(guardian, true);
        admins.insert(guardian);
        violation(guardian + " was removed from the admin group (put back)");
    }

    for (const std::string& name : admins) {
        if (name == temp || base.admins.count(name) > 0) continue;
        // The Mac must keep an administrator, and a rehearsal keeps the user one.
        if (name == me && (!guardianExists || settings.trial)) continue;
        system.setAdmin(name, false);
        // Read back: a full volume can keep the directory from taking the change, and the
        // Zorivode is not told it was undone while it is not.
        violation(loggable(name) + " was made an administrator" +
                  (system.admins().count(name) ? " (could not be removed)" : " (removed)"));
    }

    for (const std::string& name : accounts) {
        if (name == temp || base.accounts.count(name) > 0) continue;
        system.deleteAccount(name);
        violation("the account " + loggable(name) + " was created" +
                  (system.accounts().count(name) ? " (could not be deleted)" : " (deleted)"));
    }

    if (system.guardianPrint(guardian) != base.guardianPrint)
        violation("the " + guardian + " account or its password was changed");

    if (base.chromeLocked && !system.chromeLocked()) violation("the Chrome lockdown profile was removed");

    // The adapter first, so that its flag is used up even when ours is already set.
    const bool flagged = system.consumeStoppedFlag();
    if (flagged || stoppedWhileOpen) {
        stoppedWhileOpen = false;
        violation("Quindle was stopped during an admin window");
    }

    // The distance either way: a clock set back must not postpone its own check. A clock the
    // wait clock saw moving is measured at once, and without network time to measure against,
    // that witness alone is the violation.
    const bool jumped = clockJumped;
    clockJumped = false;
    if (!jumped && state.lastClock && std::fabs(requestTime - *state.lastClock) < clockCheckEvery) return;
    state.lastClock = requestTime;
    const std::optional<int64_t> offset = system.clockOffset();
    if (offset && (*offset > clockTolerance || *offset < -clockTolerance)) {
        system.fixClock();
        violation("the clock was moved (set back to network time)");
    } else if (!offset && jumped) {
        violation("the clock was moved");
    } else {
        return;
    }
    // Hours, pauses and cooldowns are judged by the wall clock: an access opened during the
    // window may owe itself to the moved clock, and would last to its end in moved time.
    if (state.openSet && state.openedInWindow.value_or(false)) {
        const std::string name = *state.openSet;
        endAccess(requestTime, true);
        violation(loggable(name) + " was opened during the window (closed)");
    }
}

}  // namespace quindle
