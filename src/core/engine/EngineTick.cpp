// The periodic step: every timed thing of the rules moves forward here, in one fixed order, and
// outside administrator windows the Mac's accounts are policed. The daemon runs it at start-up,
// every few seconds and after every command, and saves the state after it; the step itself
// writes no file.
//
// Order: start (the time zone, the wait clock), routine steps (day roll, due changes, freeze and
// focus, applications, browsers), a due leaving (the only step that may end the tick), a pending
// opening, the open set, an administrator request, desktop sessions, the open window or else the
// policing pass, the hosts block with breaks and the weekly report, the heartbeat, and the tick's
// own time.

#include <algorithm>
#include <exception>
#include <functional>

#include "base/TextEscape.h"
#include "engine/Engine.h"
#include "rules/Names.h"

namespace quindle {

namespace {

/// An open set is warned when its end is this close.
constexpr double setWarning = 120;
/// An administrator window is warned when its end is this close.
constexpr double adminWarning = 300;
/// Least seconds between two policing passes outside a window.
constexpr double policingGap = 30;
/// Least seconds between two heartbeats.
constexpr double heartbeatGap = 600;
/// While breaks are off, the tick's own time is refreshed at most this often, so that most
/// ticks leave the saved state unchanged.
constexpr double lastTickGap = 30;

}  // namespace

void Engine::tick(Date requestTime, TickOf of) {
    struct Turn {
        bool& flag;
        ~Turn() { flag = false; }
    } turn{requestTurn};
    requestTurn = of == TickOf::request;
    // Every step runs even when an earlier one failed: a step that throws after all is logged
    // and the tick goes on with the next.
    auto step = [this](const char* name, const std::function<void()>& work) {
        try {
            work();
        } catch (const std::exception& e) {
            try {
                log(std::string("tick: ") + name + " failed: " + e.what());
            } catch (...) {
            }
        } catch (...) {
            try {
                log(std::string("tick: ") + name + " failed");
            } catch (...) {
            }
        }
    };

    // 1. Start.
    if (!state.protectedSince) state.protectedSince = requestTime;
    // The previous step's time: measured from the saved time alone, every step 15 to 30 s after
    // its refresh would count as time away.
    const std::optional<Date> previousTick =
        lastTickSeen && lastTickSeen->saved == state.lastTick ? std::optional<Date>(lastTickSeen->at) : state.lastTick;
    now = requestTime;
    step("the time zone", [&] { followZone(); });
    step("the wait clock", [&] { followWaitClock(requestTime, true); });
    violations.clear();

    // 2. Routine steps.
    step("the day roll", [&] { rollDay(requestTime); });
    step("due changes", [&] { applyDueChanges(requestTime); });
    step("freeze and focus", [&] { onDemandTick(requestTime); });
    step("applications", [&] { enforceApps(requestTime); });
    step("browsers", [&] {
        // A clock set back looks again at once.
        if (browsersCheckedAt && requestTime >= *browsersCheckedAt && requestTime - *browsersCheckedAt < browsersGap) return;
        browsersCheckedAt = requestTime;
        browsersTick(requestTime);
    });

    // 3. Leaving: protection that stops ends the tick.
    bool stopped = false;
    step("leaving", [&] { stopped = leaveDue(requestTime); });
    if (stopped) return;

    step("the pending opening", [&] { tickPendingOpening(requestTime); });

    // 5. The open set.
    step("the open set", [&] {
        if (!state.openSet || !state.openEnd) return;
        if (requestTime >= *state.openEnd) {
            endAccess(requestTime, false);
        } else if (!state.warned && *state.openEnd - requestTime <= setWarning) {
            state.warned = true;
            system.notify(*state.openSet + " closes in 2 minutes.");
        }
    });

    // What an earlier window's checks could not delete, before a new window takes its facts.
    if (!state.adminOpen) step("accounts left by a window", [&] { removeLeftAccounts(); });
    step("the administrator request", [&] { tickAdminRequest(requestTime); });

    // 7. Desktop sessions: on every tick of a window, else once per policing pass.
    const bool policingDue = !state.lastIdleCheck || requestTime - *state.lastIdleCheck >= policingGap;
    step("desktop sessions", [&] {
        if (state.adminOpen || policingDue) enforceDesktop();
    });

    if (state.adminOpen) {
        // 8. The window that is open.
        step("the administrator window", [&] {
            keepPutBackRoom();
            runChecks(requestTime);
            if (!violations.empty()) {
                endAdmin(requestTime);
            } else if (!state.adminEnd || requestTime >= *state.adminEnd) {
                // A window without an end (a state file broken by hand) ends at once.
                endAdmin(requestTime);
            } else if (!state.adminWarned && *state.adminEnd - requestTime <= adminWarning) {
                state.adminWarned = true;
                system.notify("Admin turns off in 5 minutes.");
            }
        });
    } else if (policingDue) {
        // 9. The policing pass.
        state.lastIdleCheck = requestTime;
        step("the Zorivode's administrator rights", [&] { policeGuardianAdmin(); });
        step("the user's administrator rights", [&] { policeUserAdmin(requestTime); });
        step("an administrator left", [&] { policeNoAdmin(); });
        step("the lost Zorivode account", [&] { policeLostGuardian(requestTime); });
        step("the leftover temporary administrator", [&] { policeLeftover(); });
        step("processes of the deleted account", [&] {
            const uint32_t uid = state.adminUID;
            if (uid == 0 || system.uidInUse(uid) || !system.processesRunning(uid)) return;
            system.endProcesses(uid);
            log("processes left running as the deleted " + settings.tempAdmin + " (user ID " + std::to_string(uid) +
                ") stopped");
        });
        step("the stopped mark", [&] {
            if (system.consumeStoppedFlag()) log("Quindle was stopped and has been restarted");
        });
    }

    // The room a closed window's put-backs kept goes, and what they set aside a part at a time.
    if (!state.adminOpen) step("the room for put-backs", [&] { keepPutBackRoom(); });
    // Emptied a bounded part at a time by the daemon's own steps; a request waits on none of it.
    if (!requestTurn) step("what put-backs set aside", [&] { system.removeSetAside(); });
    // What a window whose end never ran (its state lost, or the daemon stopped in it) did to the
    // daemon's own folder: gone through from a start, a part at each step.
    if (!state.adminOpen && (ownSweepDue || ownSweepGoing || ownSweepEnded))
        step("Quindle's own files", [&] {
            if (sweepOwnFiles()) ownSweepDue = false;
        });

    // 10. The common tail.
    step("the hosts block", [&] { applyHosts(); });
    step("breaks", [&] { breaksTick(requestTime, previousTick); });
    step("the weekly report", [&] { weeklyReportTick(requestTime); });

    // 11. Heartbeat.
    step("the heartbeat", [&] {
        if (state.lastBeat && requestTime - *state.lastBeat < heartbeatGap) return;
        system.beat("");
        state.lastBeat = requestTime;
    });

    // 12. The tick's own time.
    if (!state.lastTick || requestTime - *state.lastTick >= lastTickGap || settings.breaks.enabled) state.lastTick = requestTime;
    lastTickSeen = TickSeen{requestTime, state.lastTick};
}

void Engine::tickPendingOpening(Date requestTime) {
    if (!state.pendingSet) return;
    const std::string pending = *state.pendingSet;
    std::optional<SiteSet> set = settings.set(pending);
    auto letGo = [this] {
        state.pendingSet.reset();
        state.pendingAt.reset();
        state.openReason.reset();
        state.openFromAccount.reset();
    };

    if (state.openFromAccount.value_or(false) && set) {
        // An opening the account made or granted: it starts when the account says.
        const auto& account = state.account;
        // The account may spell the set in another case; this Mac's rules name it.
        const std::optional<SiteSet> shown = account && account->open ? settings.set(account->open->set) : std::nullopt;
        if (!shown || shown->name != set->name) {
            letGo();
            return;
        }
        const AccountOpenings::Open op = *account->open;
        if (requestTime < op.startsAt) return;
        // It waits, as the account's own opening, until its end has room again.
        if (!roomToEnd()) return;
        state.pendingSet.reset();
        state.pendingAt.reset();
        openFromAccount(*set, op, requestTime);
        return;
    }

    if (!state.pendingAt || !set) {
        // The set was removed or renamed: the opening goes without a word. The account mark
        // goes too, or the next local opening would be taken for the account's.
        letGo();
        return;
    }
    if (askingAccount) return;
    if (requestTime < *state.pendingAt + static_cast<double>(set->pause)) return;

    state.pendingSet.reset();
    state.pendingAt.reset();
    const Eligibility eligible = setEligible(*set, requestTime);
    if (const Message* refusal = std::get_if<Message>(&eligible)) {
        log(set->name + " request lapsed: " + refusal->text);
        system.notify(set->name + " didn't open. " + refusal->text);
        return;
    }
    if (!roomToEnd()) {
        log(set->name + " request lapsed: the disk is too full to close it again");
        system.notify(set->name + " didn't open. " + std::string(tooFullToOpen));
        return;
    }

    Date end = std::get<Date>(eligible);
    auto earliest = [&](Date d) { end = std::min(end, d); };
    earliest(requestTime + static_cast<double>(set->access));
    if (settings.dailyTotal) earliest(requestTime + static_cast<double>(*settings.dailyTotal - state.totalUsed));
    if (set->earned) {
        earliest(requestTime + static_cast<double>(earnedLeft()));
    } else if (auto left = budgetLeft(*set)) {
        earliest(requestTime + static_cast<double>(*left));
    }

    state.openSet = set->name;
    state.openStart = requestTime;
    state.openEnd = end;
    state.openedInWindow = state.adminOpen ? std::optional<bool>(true) : std::nullopt;
    state.warned = false;
    const int64_t count = ++state.used[set->name];

    log(set->name + " open until " + hhmm(end) + " (access " + std::to_string(count) + " of " +
        std::to_string(set->perDay) + ")" + (state.openReason ? ": " + text::loggedCut(*state.openReason, text::reasonLogLimit) : std::string()));
    system.record(Event{now, Event::Kind::accessOpened, set->name, std::nullopt, state.openReason});
    system.notify(set->name + " is open until " + hhmm(end) + ".");
    if (accountMode()) {
        AccountReport report = accountReport("open", requestTime);
        report.set = set->name;
        report.startsAt = requestTime;
        report.endsAt = end;
        report.reason = state.openReason;
        tellAccount(report);
    }
}

void Engine::tickAdminRequest(Date requestTime) {
    if (!state.adminPendingAt || requestTime < *state.adminPendingAt + static_cast<double>(settings.admin.pause)) return;
    state.adminPendingAt.reset();
    const bool fromAccount = state.adminFromAccount.value_or(false);
    if (!adminAllowed()) {
        log("admin request lapsed: there is no " + settings.guardian + " admin account.");
    } else {
        const Eligibility eligible = adminEligible(requestTime, fromAccount);
        if (const Message* refusal = std::get_if<Message>(&eligible)) {
            log("admin request lapsed: " + refusal->text);
            system.notify("Admin didn't turn on. " + refusal->text);
        } else {
            grantAdmin(std::get<Date>(eligible), requestTime);
        }
    }
    if (fromAccount && !state.adminOpen) tellAccount(accountReport("admin-undo", requestTime));
    state.adminFromAccount.reset();
}

void Engine::policeGuardianAdmin() {
    if (settings.stopped) {
        keepStopped();
        return;
    }
    const std::string& guardian = settings.guardian;
    if (settings.trial || !state.guardianMade.value_or(true) || guardian == settings.me) return;
    if (!system.accounts().count(guardian) || system.admins().count(guardian)) return;
    if (!guardianPresent(system.accounts())) return;
    system.setAdmin(guardian, true);
    log(guardian + " was out of the admin group outside a window; put back");
    system.record(Event{now, Event::Kind::lockout, std::nullopt, std::nullopt,
                        guardian + " was removed from the admin group outside a window (put back)"});
    system.post("/tamper", guardian + " was removed from the admin group outside an admin window; put back");
}

void Engine::policeUserAdmin(Date requestTime) {
    const std::string& me = settings.me;
    const std::string& guardian = settings.guardian;
    if (settings.trial || settings.stopped || !state.guardianMade.value_or(true) || guardian == me) return;
    const std::set<std::string> admins = system.admins();
    if (!admins.count(guardian) || !admins.count(me) || !guardianPresent(system.accounts())) return;
    if (guardianPasswordPending()) return;
    system.setAdmin(me, false);
    log("admin rights for " + me + " found outside a window and removed");
    if (state.adminStrippedAt) {
        system.record(Event{now, Event::Kind::lockout, std::nullopt, std::nullopt,
                            me + " was made an administrator outside a window (removed)"});
        system.post("/tamper", me + " was made an administrator outside an admin window; removed");
    }
    state.adminStrippedAt = requestTime;
}

void Engine::policeLostGuardian(Date requestTime) {
    const std::string& me = settings.me;
    const std::string& guardian = settings.guardian;
    if (settings.trial || settings.stopped || guardian == me) return;
    if (system.accounts().count(guardian)) {
        const std::set<std::string> admins = system.admins();
        // Its identity matters only while the user is an administrator or the account was lost;
        // else it is read once, to be kept on a Mac set up before identities were.
        const bool inDoubt = state.guardianLostAt || admins.count(me);
        if (!inDoubt) {
            if (!state.guardianUID && !state.guardianGeneratedUID && state.guardianMade.value_or(true) &&
                admins.count(guardian))
                keepGuardianIdentity();
            return;
        }
        if (guardianPresent(system.accounts())) {
            if (state.guardianLostAt && admins.count(guardian)) {
                state.guardianLostAt.reset();
                log("the " + guardian + " account is back");
            }
            return;
        }
        // Another account of the Zorivode's name: the Zorivode's own is as gone as if deleted.
    }
    // Found at the end of a window already (and told there), or the set-up is making it.
    if (state.guardianLostAt || !state.guardianMade.value_or(true) || neverProtected()) return;
    if (!system.admins().count(me)) return;
    state.guardianLostAt = requestTime;
    const std::string found =
        "the " + guardian + " account is missing, so " + me + " is left an administrator (this Mac must keep one)";
    log(found);
    system.record(Event{now, Event::Kind::lockout, std::nullopt, std::nullopt, found});
    system.post("/tamper", found);
}

void Engine::policeNoAdmin() {
    // Only an account a person can log in with administers the Mac: root and the records of the
    // system's own services do not count, whatever the group holds.
    const std::set<std::string> admins = system.admins();
    const bool someone = std::any_of(admins.begin(), admins.end(),
                                     [](const std::string& name) { return name != "root" && !names::serviceRecord(name); });
    if (someone || !system.accounts().count(settings.me)) return;
    if (!giveUserAdminBack("no administrator is left on this Mac, and " + settings.me +
                           " could not be made one again: the admin group does not take it; Quindle tries again"))
        return;
    log("no administrator was left on this Mac; " + settings.me + " is one again");
    system.notify("Your Mac had no administrator, so Quindle made you one again. Open Setup in the Quindle menu to continue.");
}

void Engine::policeLeftover() {
    const std::string& temp = settings.tempAdmin;
    if (!system.accounts().count(temp)) {
        leftoverKept = false;
        return;
    }
    // Tried at every pass: an account that could not go once (a full disk) goes once it can.
    if (system.deleteTempAdmin(temp, state.adminUID)) {
        log("leftover " + temp + " account removed");
        leftoverKept = false;
        return;
    }
    if (leftoverKept) return;
    leftoverKept = true;
    log("leftover " + temp + " could not be removed; removing it is tried again");
}

}  // namespace quindle
