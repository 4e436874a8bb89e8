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
#include <iterator>
#include <map>
#include <set>
#include <utility>
#include <vector>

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

/// What one step may still spend on what a window made (`Engine::madeWorkPerStep`): pieces of
/// work, counted.
class MadeWork {
public:
    bool more() const { return done_ < Engine::madeWorkPerStep; }
    void did() { ++done_; }

private:
    int done_ = 0;
};

const std::string& nameOf(const std::string& name) { return name; }
template <class Value>
const std::string& nameOf(const std::pair<const std::string, Value>& entry) {
    return entry.first;
}

/// Leaves out of `names` (a set or a map by name) those no longer in `present`.
template <class Names>
void forgetGone(Names& names, const std::set<std::string>& present) {
    for (auto it = names.begin(); it != names.end();)
        it = present.count(nameOf(*it)) > 0 ? std::next(it) : names.erase(it);
}

/// Calls `each` with `names` (sorted, each once) from the first after `after` on, the first ones
/// again last, while it answers true.
template <class Each>
void goingOnAfter(const std::vector<std::string>& names, const std::string& after, Each&& each) {
    const auto start = static_cast<size_t>(std::upper_bound(names.begin(), names.end(), after) - names.begin());
    for (size_t i = 0; i < names.size(); ++i)
        if (!each(names[(start + i) % names.size()])) return;
}

/// Ends the sessions of `names` (sorted) as far as the step may, going on from `upTo`.
void endSessionsOf(SystemAdapter& system, const std::vector<std::string>& names, std::string& upTo, MadeWork& work) {
    goingOnAfter(names, upTo, [&](const std::string& name) {
        if (!work.more()) return false;
        system.endSessions(name);
        work.did();
        upTo = name;
        return true;
    });
}

/// Deletes `made` (sorted) as far as the step may, going on from `upTo`: name -> gone, for each
/// one tried. After one that stays the rest wait for the next step: on a full volume each would
/// only fail too, and spend room it cannot use.
std::map<std::string, bool> deleteMade(SystemAdapter& system, const std::vector<std::string>& made, std::string& upTo,
                                       MadeWork& work) {
    std::map<std::string, bool> tried;
    goingOnAfter(made, upTo, [&](const std::string& name) {
        if (!work.more()) return false;
        const bool gone = system.deleteAccount(name);
        work.did();
        upTo = name;
        tried[name] = gone;
        return gone;
    });
    return tried;
}

}  // namespace

void Engine::takeBaseline() {
    baselineRefusal = {};
    // What is kept now is told again at the next step, whether a window opens or not.
    copiesTold.reset();
    Baseline base;
    std::string why;
    // Nothing of sudoers.d is changed for a bound of the window's own, nor anything else before
    // it is known: what it cannot keep, it refuses the window for.
    std::optional<std::map<std::string, std::string>> sudoers = system.keepSudoersDir(&why);
    if (!sudoers) {
        state.baseline.reset();
        baselineRefusal = {"sudoers.d could not be kept (" + why + ")", ": Quindle couldn't keep a copy of sudoers.d."};
        return;
    }
    std::optional<SystemAdapter::KeptPaths> kept = system.keepProtectedFiles(&why);
    if (!kept) {
        state.baseline.reset();
        baselineRefusal = why == SystemAdapter::noRoomToKeep
                              ? BaselineRefusal{std::string(tooFullToPutBack), ". " + std::string(tooFullToOpen)}
                              : BaselineRefusal{"its protected files could not be kept (" + why + ")",
                                                ": Quindle couldn't keep a copy of what it protects."};
        return;
    }
    base.files = std::move(kept->files);
    base.leftOut = std::move(kept->leftOut);
    base.folders = std::move(kept->folders);
    base.sudoersDir = std::move(*sudoers);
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
    if (state.ownAccounts) {
        const std::set<std::string> own(state.ownAccounts->begin(), state.ownAccounts->end());
        for (auto it = base.accounts.begin(); it != base.accounts.end();) {
            if (own.count(*it) > 0) {
                ++it;
                continue;
            }
            base.admins.erase(*it);
            it = base.accounts.erase(it);
        }
    }
    for (const std::string& name : state.undeletedAccounts.value_or(std::vector<std::string>{})) {
        base.accounts.erase(name);
        base.admins.erase(name);
    }
    for (const std::string& name : state.unremovedAdmins.value_or(std::vector<std::string>{})) base.admins.erase(name);
    if (base.accounts.empty() || base.admins.empty()) {
        state.baseline.reset();
        baselineRefusal = {"the accounts of this Mac could not be read", ": Quindle couldn't read this Mac's accounts."};
        return;
    }
    // sudoers.d as the window's checks will see it, put right now if it is not so: a folder or a
    // file others could change, or one not root's, stood before the window and is not its user's
    // doing. The user has no rights yet.
    const std::map<std::string, uint64_t> sizes = sizesOf(base.sudoersDir);
    if (system.sudoersDirUpTo(sizes) != base.sudoersDir) {
        system.writeSudoersDir(base.sudoersDir);
        if (system.sudoersDirUpTo(sizes) != base.sudoersDir) {
            state.baseline.reset();
            baselineRefusal = {"sudoers.d could not be made root's alone",
                               ": Quindle couldn't make sudoers.d root's alone first."};
            return;
        }
        log("sudoers.d was open to changes by others before the window; it is root's alone again");
    }
    state.baseline = std::move(base);
}

void Engine::runChecks(Date requestTime) {
    putBacksOwed = false;
    rightsOwed = false;
    if (!state.baseline) return;
    keepCarriedCopies();
    checkProtectedFolders();
    checkProtectedFiles();
    checkSudoersDir();
    checkHostsLink();
    // The Zorivode put back into the admin group and the administrators made in the window taken
    // out of it, in one write.
    const std::set<std::string> accounts = system.accounts();
    removeNewAdmins(false, &accounts);
    checkMadeAccounts(accounts);
    if (system.guardianPrint(settings.guardian) != state.baseline->guardianPrint)
        violation("the " + settings.guardian + " account or its password was changed");
    if (state.baseline->chromeLocked && !system.chromeLocked()) violation("the Chrome lockdown profile was removed");
    checkStopped();
    if (std::exchange(stateLostWhileOpen, false)) violation("Quindle's state was deleted while an admin window was open");
    checkClock(requestTime);
}

bool Engine::sweepOwnFiles() {
    if (std::exchange(ownSweepEnded, false)) return true;
    if (ownSweepGoing && requestTurn) return false;
    const bool done = system.putOwnFilesRight(!ownSweepGoing);
    ownSweepGoing = !done;
    return done;
}

bool Engine::sweepOwnPart() {
    if (!ownSweepGoing) return false;
    if (!system.putOwnFilesRight(false)) return true;
    ownSweepGoing = false;
    ownSweepEnded = true;
    return false;
}

void Engine::keepCarriedCopies() {
    for (auto& [path, kept] : state.baseline->files)
        if (kept.bytes && system.keepCopy(*kept.bytes)) kept.bytes.reset();
}

void Engine::checkProtectedFolders() {
    const Baseline& base = *state.baseline;
    if (base.folders.empty()) return;
    const std::set<std::string> changed = system.lookAtProtectedFolders(base.folders);
    if (changed.empty()) return;
    // From the top down (a folder sorts before what it holds): a folder made anew is there for
    // the one below it.
    for (const std::string& path : changed) system.putBackFolder(path, base.folders.at(path));
    const std::set<std::string> after = system.lookAtProtectedFolders(base.folders);
    for (const std::string& path : changed) {
        const bool holds = after.count(path) == 0;
        putBacksOwed = putBacksOwed || !holds;
        violation(loggable(path) + " was changed or removed" + (holds ? " (restored)" : " (could not be restored yet)"));
    }
}

void Engine::checkProtectedFiles() {
    const Baseline& base = *state.baseline;
    // Each path as the grant found it: a regular file of root's, its mode and its bytes, or
    // nothing. A step reads no file it read before and finds untouched; the end reads them all.
    const SystemAdapter::ProtectedLook look = system.lookAtProtectedFiles(base.files, wholeLook);
    std::set<std::string> lost;
    for (const std::string& path : look.changed)
        if (system.writeProtectedFile(path, base.files.at(path)) == SystemAdapter::PutBack::noCopy) lost.insert(path);
    std::vector<std::string> removed;
    for (const std::string& path : look.created) {
        // The user's own, which stood there before the window, is theirs.
        if (base.files.count(path) > 0 || base.leftOut.count(path) > 0) continue;
        system.removeProtectedFile(path);
        removed.push_back(path);
    }
    if (look.changed.empty() && removed.empty()) return;
    // Read back: a full volume can keep a put-back from holding, and nobody is told a file was put
    // back while it is not. Until it holds, the window goes on ending; one that can never hold
    // ends it, said as it stands.
    const SystemAdapter::ProtectedLook after = system.lookAtProtectedFiles(base.files);
    for (const std::string& path : look.changed) {
        const bool holds = after.changed.count(path) == 0;
        if (!holds && lost.count(path) > 0) {
            violation(loggable(path) + " was changed or removed (could not be put back: no copy of it was left)");
            continue;
        }
        putBacksOwed = putBacksOwed || !holds;
        violation(loggable(path) + " was changed or removed" + (holds ? " (restored)" : " (could not be restored yet)"));
    }
    for (const std::string& path : removed) {
        const bool holds = after.created.count(path) == 0;
        putBacksOwed = putBacksOwed || !holds;
        violation(loggable(path) + " was created" + (holds ? " (removed)" : " (could not be removed yet)"));
    }
}

void Engine::checkSudoersDir() {
    const Baseline& base = *state.baseline;
    const std::map<std::string, uint64_t> most = sizesOf(base.sudoersDir);
    if (system.sudoersDirUpTo(most) == base.sudoersDir) return;
    system.writeSudoersDir(base.sudoersDir);
    const bool holds = system.sudoersDirUpTo(most) == base.sudoersDir;
    putBacksOwed = putBacksOwed || !holds;
    violation(std::string("sudoers.d was changed") + (holds ? " (restored)" : " (could not be restored yet)"));
}

void Engine::checkHostsLink() {
    // A hosts file made a link would end the hosts block for good: the block is never written
    // through a link.
    const bool relinked = std::exchange(hostsRelinked, false);
    if (restoreLinkedHosts(blockedNames()) || relinked) {
        putBacksOwed = putBacksOwed || !hostsLinkHeld;
        violation(hostsLinkedViolation());
    }
}

void Engine::checkMadeAccounts(const std::set<std::string>& accounts) {
    // The list read once, and as many deleted as one step may, whatever was made; the rest at the
    // next steps, after the window too. Each is told once, as it stands when found: one that went,
    // one that stays, one whose turn has not come.
    const Baseline& base = *state.baseline;
    std::vector<std::string> made;
    for (const std::string& name : accounts)
        if (name != settings.tempAdmin && base.accounts.count(name) == 0) made.push_back(name);
    forgetGone(madeLeft, accounts);
    forgetGone(madeRefused, accounts);
    MadeWork work;
    const std::map<std::string, bool> tried = deleteMade(system, made, deletedUpTo, work);
    std::vector<std::string> undone;
    for (const std::string& name : made) {
        const auto found = tried.find(name);
        const bool gone = found != tried.end() && found->second;
        if (madeLeft.count(name) > 0) {
            if (gone) madeGone(name, undone);
            continue;
        }
        if (!gone) madeLeft.insert(name);
        if (found != tried.end() && !gone) madeRefused[name] = state.adminStart;
        violation("the account " + loggable(name) + " was created" +
                  (gone ? " (deleted)" : found != tried.end() ? " (could not be deleted)" : " (to be deleted)"));
    }
    tellUndone(undone);
}

void Engine::checkStopped() {
    // The adapter first, so that its flag is used up even when ours is already set.
    const bool flagged = system.consumeStoppedFlag();
    if (flagged || stoppedWhileOpen) {
        stoppedWhileOpen = false;
        violation("Quindle was stopped during an admin window");
    }
}

void Engine::checkClock(Date requestTime) {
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

void Engine::removeNewAdmins(bool ending, const std::set<std::string>* accounts) {
    const std::string& me = settings.me;
    const std::string& guardian = settings.guardian;
    const std::string& temp = settings.tempAdmin;
    const std::set<std::string> admins = system.admins();
    std::vector<std::string> made;
    bool guardianOut = false;
    if (state.baseline) {
        // Another account of the Zorivode's name is not the Zorivode's: it is neither put back into
        // the admin group nor does it let the user's rights go.
        const bool guardianExists = guardianPresent(accounts ? *accounts : system.accounts());
        guardianOut = guardianExists && admins.count(guardian) == 0;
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
    forgetGone(madeAdminsLeft, admins);
    // One write of the group, whatever was made: each taken out on its own, on a volume the user
    // keeps full, would spend the room that ends the window long before the last one. A made
    // administrator, or the Zorivode taken out, ends the window in this very turn, so the window's
    // own account goes in the same write, first; and the Zorivode comes back in it, in the room the
    // group as it was at the grant was given, which held the Zorivode.
    const bool withTemp = (ending || !made.empty() || guardianOut) && admins.count(temp) > 0;
    std::vector<std::string> out;
    if (withTemp) out.push_back(temp);
    out.insert(out.end(), made.begin(), made.end());
    if (out.empty() && !guardianOut) return;
    system.removeAdmins(out, WriteRoom::windowEnd, guardianOut ? std::optional<std::string>(guardian) : std::nullopt);
    // Read back: a full volume can keep the directory from taking the change, and the Zorivode is
    // not told it was undone while it is not. Until it is, nothing of the account runs, so a full
    // volume buys it nothing, and the window goes on ending.
    const std::set<std::string> after = system.admins();
    if (withTemp && state.adminUID != 0 && after.count(temp) > 0) system.endProcesses(state.adminUID);
    if (guardianOut) {
        const bool back = after.count(guardian) > 0;
        rightsOwed = rightsOwed || !back;
        violation(guardian + " was removed from the admin group" + (back ? " (put back)" : " (could not be put back yet)"));
    }
    std::vector<std::string> staying, undone;
    std::set<std::string> onRecord;
    for (const std::string& name : made) {
        const bool stays = after.count(name) > 0;
        if (stays) {
            rightsOwed = true;
            staying.push_back(name);
            if (state.baseline->accounts.count(name) > 0) onRecord.insert(name);
        }
        // Told once while it stays, though found again by the end's last checks and at every
        // step; and told again once it goes, by the window that told it.
        if (const auto told = madeAdminsLeft.find(name); told != madeAdminsLeft.end()) {
            if (stays) continue;
            const bool thisWindow = told->second && told->second == state.adminStart;
            madeAdminsLeft.erase(told);
            if (!thisWindow) {
                undone.push_back(loggable(name) + " was made an administrator (removed)");
                continue;
            }
        }
        if (stays) madeAdminsLeft[name] = state.adminStart;
        violation(loggable(name) + " was made an administrator" + (stays ? " (could not be removed)" : " (removed)"));
    }
    tellUndone(undone);
    if (!onRecord.empty()) {
        if (!state.unremovedAdmins) state.unremovedAdmins.emplace();
        for (const std::string& name : *state.unremovedAdmins) onRecord.erase(name);
        state.unremovedAdmins->insert(state.unremovedAdmins->end(), onRecord.begin(), onRecord.end());
    }
    // As many sessions ended as one step may; the others' at the next steps.
    MadeWork work;
    endSessionsOf(system, staying, sessionsEndedUpTo, work);
}

void Engine::removeLeftAccounts() {
    if (!state.ownAccounts && !state.undeletedAccounts && !state.unremovedAdmins) return;
    const std::set<std::string> accounts = system.accounts();
    // Lists that could not be read say nothing about what is gone.
    if (accounts.empty()) return;
    const std::string& temp = settings.tempAdmin;
    const std::set<std::string> admins = system.admins();
    // A state an earlier version wrote names the made accounts: every other one is the Mac's own.
    if (state.undeletedAccounts) {
        const std::set<std::string> undeleted(state.undeletedAccounts->begin(), state.undeletedAccounts->end());
        if (!state.ownAccounts) {
            state.ownAccounts.emplace();
            for (const std::string& name : accounts)
                if (name != temp && undeleted.count(name) == 0) state.ownAccounts->push_back(name);
        }
        for (const std::string& name : undeleted) {
            if (accounts.count(name) == 0) continue;
            madeLeft.insert(name);
            madeRefused.emplace(name, std::nullopt);
        }
        madeLeftKnown = true;
        state.undeletedAccounts.reset();
    }

    // The accounts the window made that are left: every account but its own ones and the
    // temporary administrator. After a start, that is all this run can know of them.
    std::vector<std::string> made;
    if (state.ownAccounts) {
        std::set<std::string> own(state.ownAccounts->begin(), state.ownAccounts->end());
        // One that appeared since the end is another's, unless an administrator the window made
        // may have made it: one whose rights are not taken back yet.
        bool rightsLeft = false;
        for (const std::string& name : madeLeft) rightsLeft = rightsLeft || admins.count(name) > 0;
        for (const auto& [name, told] : madeAdminsLeft) rightsLeft = rightsLeft || admins.count(name) > 0;
        for (const std::string& name : state.unremovedAdmins.value_or(std::vector<std::string>{}))
            rightsLeft = rightsLeft || admins.count(name) > 0;
        std::vector<std::string> appeared;
        for (const std::string& name : accounts) {
            if (name == temp || own.count(name) > 0) continue;
            if (madeLeftKnown && madeLeft.count(name) == 0 && !rightsLeft)
                appeared.push_back(name);
            else
                made.push_back(name);
        }
        // What this run did not tell itself may have been told as refused.
        if (!madeLeftKnown)
            for (const std::string& name : made) madeRefused.emplace(name, std::nullopt);
        forgetGone(madeLeft, accounts);
        if (madeLeft.size() != made.size()) madeLeft.insert(made.begin(), made.end());
        forgetGone(madeRefused, accounts);
        madeLeftKnown = true;
        if (!appeared.empty()) {
            own.insert(appeared.begin(), appeared.end());
            state.ownAccounts = std::vector<std::string>(own.begin(), own.end());
        }
    }

    // Their rights in one write of the group, however many are left, before any is deleted.
    std::vector<std::string> rights;
    for (const std::string& name : state.unremovedAdmins.value_or(std::vector<std::string>{}))
        if (accounts.count(name) > 0 && admins.count(name) > 0) rights.push_back(name);
    for (const std::string& name : made)
        if (admins.count(name) > 0) rights.push_back(name);
    if (!rights.empty()) system.removeAdmins(rights, WriteRoom::enforcing);
    const std::set<std::string> after = rights.empty() ? admins : system.admins();

    std::vector<std::string> news;
    std::vector<std::string> staying;
    forgetGone(madeAdminsLeft, after);
    if (state.unremovedAdmins) {
        std::vector<std::string> left;
        for (const std::string& name : *state.unremovedAdmins) {
            if (accounts.count(name) == 0) continue;
            if (after.count(name) > 0) {
                left.push_back(name);
                staying.push_back(name);
            } else if (admins.count(name) > 0) {
                news.push_back(loggable(name) + " was made an administrator (removed)");
            }
        }
        if (left.empty())
            state.unremovedAdmins.reset();
        else
            state.unremovedAdmins = left;
    }
    for (const std::string& name : made)
        if (after.count(name) > 0) staying.push_back(name);
    std::sort(staying.begin(), staying.end());
    staying.erase(std::unique(staying.begin(), staying.end()), staying.end());

    // As much as one step may, whatever is left: the sessions of those still administrators,
    // then the deletions; the rest at the next steps.
    MadeWork sessions, deletions;
    endSessionsOf(system, staying, sessionsEndedUpTo, sessions);
    for (const auto& [name, gone] : deleteMade(system, made, deletedUpTo, deletions))
        if (gone) madeGone(name, news);
    if (state.ownAccounts && madeLeft.empty()) state.ownAccounts.reset();
    tellUndone(news);
}

void Engine::tellUndone(const std::vector<std::string>& news) {
    if (news.empty()) return;
    // Told now, and no violation of a window open now or granted in this step.
    for (const auto& found : news) log("VIOLATION: " + found);
    system.beat("/fail");
    system.post("/tamper", text::join(news, "\n"));
}

void Engine::madeGone(const std::string& name, std::vector<std::string>& news) {
    madeLeft.erase(name);
    const auto told = madeRefused.find(name);
    if (told == madeRefused.end()) {
        log("the account " + loggable(name) + " made in an admin window was deleted");
        return;
    }
    const bool thisWindow = state.adminOpen && told->second && told->second == state.adminStart;
    madeRefused.erase(told);
    const std::string text = "the account " + loggable(name) + " was created (deleted)";
    if (thisWindow)
        violation(text);
    else
        news.push_back(text);
}

void Engine::keepOwnAccounts() {
    if (!state.baseline) return;
    madeLeftKnown = true;
    // The window's accounts were known, and on record, since it began: the end's state is no
    // larger for what was made in it.
    if (madeLeft.empty())
        state.ownAccounts.reset();
    else
        state.ownAccounts = std::vector<std::string>(state.baseline->accounts.begin(), state.baseline->accounts.end());
}

}  // namespace quindle
