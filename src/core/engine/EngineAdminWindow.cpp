// Opening and closing an administrator window: a hidden temporary administrator with a password
// made for this window alone, the Mac's protected facts taken before it exists, and at the end
// the account removed, the checks run one last time and, when anything protected was changed,
// windows locked for the lockout period and the Zorivode told.
//
// The password lives only in the runtime state while the window is open; no log line, event,
// notification or report carries it.

#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>

#include "base/Text.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

/// What a violation found, without how it stands: "<x> was changed or removed" of "<x> was changed
/// or removed (could not be restored yet)" and of "... (restored)" alike.
std::string_view finding(std::string_view text) {
    const size_t open = text.rfind(" (");
    if (text.empty() || text.back() != ')' || open == std::string_view::npos) return text;
    return text.substr(0, open);
}

/// Whether `told` holds the same finding as `found`, told as it stood then.
bool toldAsItStood(const std::vector<std::string>& told, const std::string& found) {
    const std::string_view what = finding(found);
    if (what.size() == found.size()) return false;
    return std::any_of(told.begin(), told.end(), [&](const std::string& one) { return finding(one) == what; });
}

/// Puts each of `later` in the place of what `list` told of the same finding, so a list says how
/// each thing stands now and not twice.
void restate(std::vector<std::string>& list, const std::vector<std::string>& later) {
    for (const auto& now : later)
        for (auto& one : list)
            if (finding(one) == finding(now)) one = now;
}

}  // namespace

void Engine::grantAdmin(Date windowEnd, Date requestTime) {
    const std::string& temp = settings.tempAdmin;
    if (!roomToEnd()) {
        // Its end could not be kept on a full disk: no window is better than one that outlives it.
        log("admin could not start: the disk is too full to end a window");
        system.notify("Admin didn't turn on. " + std::string(tooFullToOpen));
        return;
    }
    system.deleteTempAdmin(temp, state.adminUID);

    takeBaseline();
    if (!state.baseline) {
        // What it kept before it stopped goes at the next step.
        putBackRoomTold.reset();
        // Checks against an empty baseline would take every account for new and delete it, and
        // against no kept file they could put nothing back.
        log("admin could not start: " + baselineRefusal.why);
        system.notify("Admin didn't turn on" + baselineRefusal.told);
        return;
    }
    // What its checks put back is known now: no window without the room to do it on a full disk.
    const std::vector<uint64_t> putBacks = putBackSizes(*state.baseline);
    putBackRoomTold = putBacks;
    if (!system.roomToPutBack(putBacks)) {
        state.baseline.reset();
        log("admin could not start: " + std::string(tooFullToPutBack));
        system.notify("Admin didn't turn on. " + std::string(tooFullToOpen));
        return;
    }

    const std::string password = system.makePassword();
    const Date end = std::min(windowEnd, requestTime + static_cast<double>(settings.admin.minutes));
    const State before = state;
    if (!password.empty() && keepState) {
        // The window and its baseline reach the disk before the account exists: a daemon started
        // again inside the window must find it on record, or nothing would check it or remove
        // an administrator made in it.
        state.adminPassword = password;
        state.adminEnd = end;
        state.adminOpen = true;
        state.adminStart = requestTime;
        if (auto why = keepState()) {
            state.adminOpen = before.adminOpen;
            state.adminEnd = before.adminEnd;
            state.adminStart = before.adminStart;
            state.adminPassword = before.adminPassword;
            state.baseline.reset();
            log("admin could not start: the window could not be saved (" + *why + ")");
            system.notify("Admin didn't turn on: Quindle couldn't save it, because " + *why + ".");
            return;
        }
    }
    std::optional<uint32_t> uid;
    if (!password.empty()) uid = system.createTempAdmin(temp, password);
    if (!uid) {
        state.adminOpen = before.adminOpen;
        state.adminEnd = before.adminEnd;
        state.adminStart = before.adminStart;
        state.adminPassword = before.adminPassword;
        // The previous window's id: whatever half-made account there is goes with it.
        system.deleteTempAdmin(temp, state.adminUID);
        state.baseline.reset();
        log("admin could not start: creating " + temp + " failed");
        system.notify("Admin didn't turn on: Quindle couldn't create the temporary account.");
        return;
    }

    state.adminUID = *uid;
    state.adminPassword = password;
    state.adminEnd = end;
    state.adminOpen = true;
    state.adminWarned = false;
    // The window's end goes through the daemon's own folder whole, from the top.
    ownSweepDue = false;
    ownSweepGoing = false;
    ownSweepEnded = false;

    if (!state.adminFromAccount.value_or(false)) {
        state.adminUsed += 1;
        tellAccount(accountReport("admin", requestTime));
    } else {
        // The account counted this window on every Mac already.
        state.adminUsed = std::max<int64_t>(state.adminUsed, 1);
    }
    state.lastClock.reset();
    clockJumped = false;

    system.writeAdminShellProfile(tempHomeBase + "/" + temp, "quindle admin until " + hhmm(end), temp);
    log("admin on as " + temp + " until " + hhmm(end) + " (window " + std::to_string(state.adminUsed) + " of " +
        std::to_string(settings.admin.perDay) + ")");
    system.record(Event{now, Event::Kind::adminOpened, std::nullopt, std::nullopt, state.adminReason});
    state.adminStart = requestTime;
    system.notify("Admin is on until " + hhmm(end) + ". Show the password in the Quindle menu.");
}

std::vector<std::string> Engine::keptReasons(const std::vector<std::string>& reasons) {
    std::vector<std::string> kept;
    size_t bytes = 0;
    for (const std::string& reason : reasons) {
        // As the state's JSON writes it at most: quoted, escaped, on a line of its own.
        size_t size = 8;
        for (const char c : reason) size += static_cast<unsigned char>(c) < 0x20 ? 6 : c == '"' || c == '\\' || c == '/' ? 2 : 1;
        if (bytes + size > keptReasonBytes) break;
        bytes += size;
        kept.push_back(reason);
    }
    if (kept.size() < reasons.size()) kept.push_back("and " + std::to_string(reasons.size() - kept.size()) + " more");
    return kept;
}

const std::vector<std::string>& Engine::toldAtEnd() const {
    static const std::vector<std::string> none;
    if (!state.adminEnding) return none;
    return endingTold.empty() ? *state.adminEnding : endingTold;
}

bool Engine::cutShort(const std::vector<std::string>& reasons) {
    if (reasons.empty()) return false;
    // As `keptReasons` ends a list it cut: "and 57 more". No violation's text has that form.
    const std::string& last = reasons.back();
    const std::string head = "and ", tail = " more";
    if (last.size() <= head.size() + tail.size() || last.compare(0, head.size(), head) != 0 ||
        last.compare(last.size() - tail.size(), tail.size(), tail) != 0)
        return false;
    return std::all_of(last.begin() + static_cast<std::ptrdiff_t>(head.size()),
                       last.end() - static_cast<std::ptrdiff_t>(tail.size()), [](char c) { return c >= '0' && c <= '9'; });
}

std::string Engine::adminEndingText() const {
    std::vector<std::string> what;
    if (endingWaits.account || (!endingWaits.files && !endingWaits.rights && !endingWaits.own))
        what.push_back("remove " + settings.tempAdmin);
    if (endingWaits.files) what.push_back("put back every protected file");
    if (endingWaits.rights) what.push_back("put the admin group back as it was");
    if (endingWaits.own) what.push_back("put all of its own folder right");
    std::string said = what.front();
    for (size_t i = 1; i < what.size(); ++i) said += (i + 1 == what.size() ? " or " : ", ") + what[i];
    return "Admin is over, but Quindle couldn't " + said + " yet. It keeps trying, and admin's checks go on until then.";
}

void Engine::endAdmin(Date requestTime) {
    const std::string& me = settings.me;
    const std::string& guardian = settings.guardian;
    const std::string& temp = settings.tempAdmin;

    if (state.baseline && state.baseline->accounts.count(guardian) > 0 && !guardianPresent(system.accounts())) {
        // Without the Zorivode's account the user is the only one left who can administer the Mac.
        if (system.admins().count(me) == 0) system.setAdmin(me, true);
        // The Mac stays protected, and root's words stay held back while the user is one.
        if (!settings.trial) state.guardianLostAt = requestTime;
        violation("the " + guardian + " account was deleted, so " + me +
                  " is left an administrator (this Mac must keep one)");
    }
    // A zone changed during the window moved the day's keys: the day roll holds the counters, and
    // the change itself is a violation like a moved clock. Nothing can put it back.
    if (state.baseline && state.baseline->zone && *state.baseline->zone != calendar.zoneID())
        violation("the time zone was changed from " + loggable(*state.baseline->zone) + " to " +
                  loggable(calendar.zoneID()));
    // Rights first: on a full volume the group's change, paid for before the window began, goes
    // before any account is deleted. The window's account, and every administrator made in it, in
    // one write; deleting the accounts may fail after it and leaves nobody an administrator.
    // From here the end finds again what the step's checks that ended the window found: one
    // finding each. Its own run reads every protected file whole.
    // An end that waited only for its own folder to be gone through read every protected file
    // whole the step it ended, with nobody an administrator since: it goes on with the folder and
    // reads again only what changed.
    const bool onlyOwnLeft = state.adminEnding && endingWaits.own && !endingWaits.account && !endingWaits.files &&
                             !endingWaits.rights;
    struct FinalChecks {
        bool& on;
        bool& whole;
        FinalChecks(bool& flag, bool& wholeFlag, bool readWhole) : on(flag), whole(wholeFlag) {
            on = true;
            whole = readWhole;
        }
        ~FinalChecks() { on = whole = false; }
    } final(finalChecks, wholeLook, !onlyOwnLeft);
    removeNewAdmins(true);
    const bool gone = system.deleteTempAdmin(temp, state.adminUID);
    system.endRootShells({me, temp});
    runChecks(requestTime);
    // What the daemon keeps of its own is its own again at the end, the user's administrator out
    // first: nothing anyone did to it in the window lets them change it after.
    const bool ownDone = sweepOwnFiles();
    endingWaits = EndingWaits{!gone, putBacksOwed, rightsOwed, !ownDone};
    if (ownDone) ownSweepDue = false;

    // What this end has to tell: every violation not locked and told already for this window. A
    // restart leaves only the state's bounded part of what was told: when that part was cut short,
    // whatever is found again may be among the rest, and nothing is told or locked twice. A
    // finding told as it stood then (a put-back that did not hold, an administrator that could not
    // be taken out) is no new finding once it stands otherwise: no new lock either.
    const std::vector<std::string> told = toldAtEnd();
    const bool cut = cutShort(told);
    std::vector<std::string> news, later, seen;
    for (const auto& found : violations) {
        if (std::find(told.begin(), told.end(), found) != told.end()) continue;
        if (cut) {
            seen.push_back(found);
        } else if (toldAsItStood(told, found)) {
            if (std::find(later.begin(), later.end(), found) == later.end()) later.push_back(found);
        } else {
            news.push_back(found);
        }
    }
    std::vector<std::string> reasons = told;
    restate(reasons, later);
    reasons.insert(reasons.end(), news.begin(), news.end());
    if (!later.empty()) {
        system.post("/tamper", text::join(later, "\n"));
        // The lock it told them for stands as it was; what it says of them is how they stand now.
        if (state.lockedUntil) restate(state.lockReasons, later);
    }

    if (!gone || putBacksOwed || rightsOwed || !ownDone) {
        // An administrator nobody checks would outlive the window, and a protected file or the
        // admin group nobody checks would stay as the user left them: the window stays on record,
        // so the step keeps running its checks and comes back here until the account is gone and
        // everything is back.
        if (!state.adminEnding) {
            state.adminPassword.clear();
            state.adminWarned = true;
            if (!state.adminEnd || *state.adminEnd > requestTime) state.adminEnd = requestTime;
            std::vector<std::string> what;
            if (!gone) what.push_back(temp + " could not be removed");
            if (putBacksOwed) what.push_back("a protected file could not be put back");
            if (rightsOwed) what.push_back("the admin group could not be put back as it was");
            if (!ownDone) what.push_back("Quindle's own folder is not all put right yet");
            std::string said = what.front();
            for (size_t i = 1; i < what.size(); ++i) said += (i + 1 == what.size() ? " and " : ", ") + what[i];
            log("admin is over, but " + said + "; its checks go on until " + (what.size() == 1 ? "it is" : "they are"));
        }
        // However much was found, the state keeps a bounded part; this run remembers it all. A
        // part cut short stays as it is.
        state.adminEnding = cut ? told : keptReasons(reasons);
        endingTold = reasons;
        endingTold.insert(endingTold.end(), seen.begin(), seen.end());
        if (!news.empty()) lockAdmin(news, reasons, requestTime, false);
        return;
    }
    endingTold.clear();

    state.adminOpen = false;
    state.adminEnd.reset();
    state.adminPassword.clear();
    keepOwnAccounts();
    state.baseline.reset();
    state.adminEnding.reset();

    int64_t minutes = 0;
    if (state.adminStart) minutes = std::max<int64_t>(static_cast<int64_t>(std::floor((requestTime - *state.adminStart) / 60)), 0);
    // Told once each: an end tried again finds again what it told before. The event log keeps a
    // week of events in a bounded file: an end carries what a lock keeps of its reasons, however
    // much the window made.
    const std::optional<std::string> note =
        reasons.empty() ? std::nullopt : std::optional<std::string>(text::join(keptReasons(reasons), "; "));
    system.record(Event{now, Event::Kind::adminClosed, std::nullopt, minutes, note});

    if (news.empty()) {
        log("admin off");
        system.notify("Admin is off.");
        return;
    }
    lockAdmin(news, reasons, requestTime, true);
}

void Engine::lockAdmin(const std::vector<std::string>& news, const std::vector<std::string>& reasons, Date requestTime,
                       bool off) {
    system.record(Event{now, Event::Kind::lockout, std::nullopt, std::nullopt, text::join(keptReasons(news), "; ")});
    state.lockedUntil = requestTime + static_cast<double>(settings.admin.lockout);
    state.lockedUntilCount = countAfter(static_cast<double>(settings.admin.lockout));
    // The whole list goes to the Zorivode and the log; the state keeps what fits the room kept
    // for its write.
    state.lockReasons = keptReasons(reasons);
    const std::string lockout = durationText(settings.admin.lockout);
    log(std::string(off ? "admin off; " : "") + "admin locked for " + lockout);
    system.notify(std::string(off ? "Admin is off and locked for " : "Admin is locked for ") + lockout +
                  ", because something protected was changed.");
    system.beat("/fail");
    system.post("/tamper", text::join(news, "\n"));
}

}  // namespace quindle
