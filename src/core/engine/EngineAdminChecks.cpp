// What an administrator window may not change: the system's own files, the sudo drop-ins, the
// admin group, the local accounts, the Zorivode's account, the browser lockdown, the daemon's
// running and the clock. The facts are taken before the temporary administrator exists and
// compared on every step of the window and once more at its end; whatever can be put back is,
// and every difference is a violation that ends the window and locks the next ones.
//
// Names and paths found on the Mac go into the violation texts through `loggable`: they end up
// in the log, the lock reasons and the one-line-per-violation report to the Zorivode.

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "base/Text.h"
#include "engine/Engine.h"
#include "rules/Names.h"

namespace quindle {

namespace {

/// The clock is measured at most this often (seconds).
constexpr double clockCheckEvery = 60;
/// A clock off by more than this (seconds, either way) was moved.
constexpr int64_t clockTolerance = 300;

/// Each file's size, by its name.
std::map<std::string, uint64_t> sizesOf(const std::map<std::string, std::string>& files) {
    std::map<std::string, uint64_t> sizes;
    for (const auto& [name, bytes] : files) sizes.emplace(name, bytes.size());
    return sizes;
}

void keepOnRecord(std::optional<std::vector<std::string>>& list, const std::string& name) {
    if (!list) list.emplace();
    if (std::find(list->begin(), list->end(), name) == list->end()) list->push_back(name);
}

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
    base.serviceRecords = true;
    // A Mac always has accounts and administrators (root at least), and the user has no rights
    // yet to hide them: empty lists mean they could not be read.
    // What an earlier window left to remove is no fact to keep: an account made in it is no
    // account of the Mac's, and rights given in it are no administrator's. An account that was
    // there before and only kept its rights stays an account: its checks take the rights, never
    // the account.
    for (const std::string& name : state.undeletedAccounts.value_or(std::vector<std::string>{})) {
        base.accounts.erase(name);
        base.admins.erase(name);
    }
    for (const std::string& name : state.unremovedAdmins.value_or(std::vector<std::string>{})) base.admins.erase(name);
    if (base.accounts.empty() || base.admins.empty()) {
        state.baseline.reset();
        return;
    }
    state.baseline = std::move(base);
}

void Engine::runChecks(Date requestTime) {
    putBacksOwed = false;
    if (!state.baseline) return;
    const Baseline& base = *state.baseline;
    const std::string& guardian = settings.guardian;
    const std::string& temp = settings.tempAdmin;

    // Compared reading no more of a file than it held at the start and a byte, however large the
    // user made it; a file the user made is only looked for.
    const std::map<std::string, uint64_t> most = sizesOf(base.files);
    const std::map<std::string, std::string> files = system.protectedFilesUpTo(most);
    std::vector<std::string> restored;
    for (const auto& [path, bytes] : base.files) {
        auto found = files.find(path);
        if (found != files.end() && found->second == bytes) continue;
        system.writeProtectedFile(path, bytes);
        restored.push_back(path);
    }
    std::vector<std::string> removed;
    for (const std::string& path : system.protectedPaths()) {
        if (base.files.count(path) > 0 || files.count(path) == 0 ||
            std::find(removed.begin(), removed.end(), path) != removed.end())
            continue;
        system.removeProtectedFile(path);
        removed.push_back(path);
    }
    const std::map<std::string, uint64_t> sudoersMost = sizesOf(base.sudoersDir);
    const bool sudoersChanged = system.sudoersDirUpTo(sudoersMost) != base.sudoersDir;
    if (sudoersChanged) system.writeSudoersDir(base.sudoersDir);

    // Read back: a full volume can keep a put-back from holding, and nobody is told a file was put
    // back while it is not. Until it holds, the window goes on ending.
    const std::map<std::string, std::string> after =
        restored.empty() && removed.empty() ? files : system.protectedFilesUpTo(most);
    for (const std::string& path : restored) {
        auto found = after.find(path);
        const bool holds = found != after.end() && found->second == base.files.at(path);
        putBacksOwed = putBacksOwed || !holds;
        violation(loggable(path) + " was changed or removed" + (holds ? " (restored)" : " (could not be restored yet)"));
    }
    for (const std::string& path : removed) {
        const bool holds = after.count(path) == 0;
        putBacksOwed = putBacksOwed || !holds;
        violation(loggable(path) + " was created" + (holds ? " (removed)" : " (could not be removed yet)"));
    }
    if (sudoersChanged) {
        const bool holds = system.sudoersDirUpTo(sudoersMost) == base.sudoersDir;
        putBacksOwed = putBacksOwed || !holds;
        violation(std::string("sudoers.d was changed") + (holds ? " (restored)" : " (could not be restored yet)"));
    }

    // A hosts file made a link would end the hosts block for good: the block is never written
    // through a link.
    const bool relinked = std::exchange(hostsRelinked, false);
    if (restoreLinkedHosts(blockedNames()) || relinked) {
        putBacksOwed = putBacksOwed || !hostsLinkHeld;
        violation(hostsLinkedViolation());
    }

    const std::set<std::string> accounts = system.accounts();
    const std::set<std::string> admins = system.admins();
    // Another account of the Zorivode's name is not the Zorivode's: it is neither put back into
    // the admin group nor does it let the user's rights go.
    const bool guardianExists = guardianPresent(accounts);
    if (guardianExists && admins.count(guardian) == 0) {
        system.setAdmin(guardian, true);
        violation(guardian + " was removed from the admin group (put back)");
    }

    removeNewAdmins(false);

    for (const std::string& name : accounts) {
        if (name == temp || base.accounts.count(name) > 0) continue;
        system.deleteAccount(name);
        const bool stays = system.accounts().count(name) > 0;
        // Never forgotten: deleted as soon as it can be, after the window too.
        if (stays) keepOnRecord(state.undeletedAccounts, name);
        // One that stays is found again by the end's last checks: said once.
        const std::string text = "the account " + loggable(name) + " was created" + (stays ? " (could not be deleted)" : " (deleted)");
        if (std::find(violations.begin(), violations.end(), text) == violations.end()) violation(text);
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

void Engine::removeNewAdmins(bool ending) {
    const std::string& me = settings.me;
    const std::string& temp = settings.tempAdmin;
    const std::set<std::string> admins = system.admins();
    std::vector<std::string> made;
    if (state.baseline) {
        // Another account of the Zorivode's name is not the Zorivode's: it does not let the user's
        // rights go.
        const bool guardianExists = guardianPresent(system.accounts());
        // A window opened by a version that left the services' records out of its facts cannot
        // tell one always in the group from one made in it: those are left as that version left them.
        const bool records = state.baseline->serviceRecords.value_or(false);
        for (const std::string& name : admins) {
            if (name == temp || state.baseline->admins.count(name) > 0) continue;
            if (!records && names::serviceRecord(name)) continue;
            // The Mac must keep an administrator, and a rehearsal keeps the user one.
            if (name == me && (!guardianExists || settings.trial)) continue;
            made.push_back(name);
        }
    }
    // One write of the group, whatever was made: each taken out on its own, on a volume the user
    // keeps full, would spend the room that ends the window long before the last one. A made
    // administrator ends the window in this very turn, so the window's own account goes in the
    // same write, first.
    const bool withTemp = (ending || !made.empty()) && admins.count(temp) > 0;
    std::vector<std::string> out;
    if (withTemp) out.push_back(temp);
    out.insert(out.end(), made.begin(), made.end());
    if (out.empty()) return;
    system.removeAdmins(out, WriteRoom::windowEnd);
    // Read back: a full volume can keep the directory from taking the change, and the Zorivode is
    // not told it was undone while it is not. Until it is, nothing of the account runs, so a full
    // volume buys it nothing.
    const std::set<std::string> after = system.admins();
    if (withTemp && state.adminUID != 0 && after.count(temp) > 0) system.endProcesses(state.adminUID);
    for (const std::string& name : made) {
        const bool stays = after.count(name) > 0;
        if (stays) {
            system.endSessions(name);
            if (state.baseline->accounts.count(name) > 0) keepOnRecord(state.unremovedAdmins, name);
        }
        // The end of a window takes rights away before its last checks: found by both, said once.
        const std::string text = loggable(name) + " was made an administrator" + (stays ? " (could not be removed)" : " (removed)");
        if (std::find(violations.begin(), violations.end(), text) == violations.end()) violation(text);
    }
}

void Engine::removeLeftAccounts() {
    if (!state.undeletedAccounts && !state.unremovedAdmins) return;
    const std::set<std::string> accounts = system.accounts();
    // Lists that could not be read say nothing about what is gone.
    if (accounts.empty()) return;
    // Their rights in one write of the group, however many are left, before any is deleted.
    const std::set<std::string> admins = system.admins();
    std::vector<std::string> rights;
    for (const auto* list : {&state.unremovedAdmins, &state.undeletedAccounts})
        for (const std::string& name : list->value_or(std::vector<std::string>{}))
            if (accounts.count(name) > 0 && admins.count(name) > 0 &&
                std::find(rights.begin(), rights.end(), name) == rights.end())
                rights.push_back(name);
    if (!rights.empty()) system.removeAdmins(rights, WriteRoom::enforcing);
    const std::set<std::string> after = rights.empty() ? admins : system.admins();
    std::vector<std::string> news;
    auto work = [&](std::optional<std::vector<std::string>>& list, bool remove) {
        std::vector<std::string> left;
        for (const std::string& name : list.value_or(std::vector<std::string>{})) {
            if (accounts.count(name) == 0) continue;
            const bool wasAdmin = admins.count(name) > 0;
            const bool stillAdmin = wasAdmin && after.count(name) > 0;
            if (stillAdmin) system.endSessions(name);
            if (remove) {
                system.deleteAccount(name);
                if (system.accounts().count(name) > 0) {
                    left.push_back(name);
                    continue;
                }
                news.push_back("the account " + loggable(name) + " was created (deleted)");
            } else if (stillAdmin) {
                left.push_back(name);
            } else if (wasAdmin) {
                news.push_back(loggable(name) + " was made an administrator (removed)");
            }
        }
        if (left.empty())
            list.reset();
        else
            list = left;
    };
    work(state.unremovedAdmins, false);
    work(state.undeletedAccounts, true);
    if (news.empty()) return;
    for (const auto& found : news) violation(found);
    system.beat("/fail");
    system.post("/tamper", text::join(news, "\n"));
}

}  // namespace quindle
