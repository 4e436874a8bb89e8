// Following the member account's opening: one set at a time is open across the account's Macs.
// When the account's record shows a set open (or waiting out its pause), this Mac opens the same
// set for the same window as far as its own rules allow, or keeps it pending until the start;
// when the record stops showing it, the set closes here again or the pending opening goes.
//
// `State.openFromAccount` marks what follows the account. A local opening (not so marked) is
// never closed for a record that shows nothing.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/TextEscape.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

Date upToMinute(Date d) { return Date::since1970(std::ceil(d.secondsSince1970 / 60.0) * 60.0); }

/// Tells one account opening from another in `refusedAccountOpening`.
std::string openingKey(const AccountOpenings::Open& open) {
    char start[40];
    std::snprintf(start, sizeof start, "%.3f", open.startsAt.secondsSince1970);
    return open.set + "|" + start;
}

std::string deviceName(const AccountOpenings::Open& open) {
    return open.device.empty() ? std::string("another device") : open.device;
}

}  // namespace

std::optional<Date> Engine::accountOpeningEnd(const AccountOpenings::Open& open, const SiteSet& set) const {
    if (set.isClosed()) return std::nullopt;
    const Date ask = open.startsAt - static_cast<double>(set.pause);
    const Week week = set.schedule();
    std::optional<Date> window = windowEnd(week, open.startsAt);
    if (!window) window = windowEnd(week, ask);
    if (!window) return std::nullopt;
    // The account already weighed the counts, budgets and cooldowns of all its Macs; only this
    // Mac's hours and length of one access are its own to hold.
    const Date end = std::min({*window, open.startsAt + static_cast<double>(set.access), open.endsAt});
    if (!(end > open.startsAt)) return std::nullopt;
    return end;
}

void Engine::followAccountOpening(const AccountOpenings& record, Date requestTime) {
    std::optional<AccountOpenings::Open> follow;
    std::optional<SiteSet> set;
    if (record.open && (set = settings.set(record.open->set))) {
        const AccountOpenings::Open& open = *record.open;
        const std::string key = openingKey(open);
        const std::optional<Date> end = accountOpeningEnd(open, *set);
        if (!end) {
            if (refusedAccountOpening != key) {
                refusedAccountOpening = key;
                log(loggable(open.set) + ": the opening from " + loggable(deviceName(open)) +
                    " isn't followed here; this Mac's rules don't let it open then");
            }
        } else {
            follow = open;
            follow->endsAt = *end;
            if (*end < open.endsAt && refusedAccountOpening != key) {
                refusedAccountOpening = key;
                log(loggable(open.set) + ": the opening from " + loggable(deviceName(open)) + " ends at " + hhmm(*end) +
                    ", as this Mac's rules allow, not " + hhmm(open.endsAt));
            }
        }
    }

    // A report of this Mac's that the account has not heard yet and that the opening goes
    // against: a close of that set since it was asked, or a freeze or focus session still on.
    auto held = [&](const AccountOpenings::Open& op) {
        std::optional<SiteSet> mine = settings.set(op.set);
        const Date cutoff = op.startsAt - static_cast<double>(mine ? mine->pause : 0) - 1.0;
        for (const AccountReport& report : accountOutbox()) {
            if (report.kind == "close" && report.set == op.set && report.at >= cutoff) return true;
            if ((report.kind == "freeze" || report.kind == "focus") && report.until && *report.until > requestTime) return true;
        }
        return false;
    };

    if (follow && requestTime < follow->endsAt && !held(*follow) && set) {
        const AccountOpenings::Open& op = *follow;
        const bool own = op.installId == settings.guardianService.installID;
        if (requestTime >= op.startsAt && state.openSet && *state.openSet == set->name) {
            if (state.openEnd != op.endsAt) {
                state.openEnd = op.endsAt;
                state.warned = false;
            }
            state.openFromAccount = true;
            return;
        }
        // Opened only while the room that closes it again is held; until then it waits as a
        // pending one, which the step opens once there is room.
        if (requestTime >= op.startsAt && roomToEnd()) {
            if (state.openSet) closeForAccount(requestTime, record.cooldownUntil, false);
            state.pendingSet.reset();
            state.pendingAt.reset();
            state.openFromAccount = true;
            openFromAccount(*set, op, requestTime);
            return;
        }
        if (state.openSet) closeForAccount(requestTime, record.cooldownUntil, false);
        const bool alreadyPending =
            state.pendingSet && *state.pendingSet == set->name && state.openFromAccount.value_or(false);
        if (!alreadyPending) {
            state.pendingSet = set->name;
            state.pendingAt = op.startsAt - static_cast<double>(set->pause);
            state.openReason = op.reason.empty() ? std::nullopt : std::optional(keptReason(op.reason));
            if (!own) log(set->name + " opens at " + hhmm(op.startsAt) + ", asked on " + loggable(op.device));
        }
        state.openFromAccount = true;
        return;
    }

    if (!state.openFromAccount.value_or(false)) return;
    if (state.openSet) {
        closeForAccount(requestTime, record.cooldownUntil, true);
    } else if (state.pendingSet) {
        const std::string name = *state.pendingSet;
        state.pendingSet.reset();
        state.pendingAt.reset();
        state.openReason.reset();
        log(name + " was cancelled on another device");
        system.notify(name + " won't open. It was cancelled on another device.");
    }
    state.openFromAccount.reset();
}

void Engine::closeForAccount(Date requestTime, std::optional<Date> cooldown, bool said) {
    if (!state.openSet) return;
    const std::string name = *state.openSet;
    const bool early = state.openEnd && requestTime < *state.openEnd;

    state.openSet.reset();
    state.openEnd.reset();
    state.openStart.reset();
    state.openedInWindow.reset();
    state.openReason.reset();
    state.openFromAccount.reset();

    if (cooldown || state.cooldownUntil) {
        Date until = cooldown.value_or(*state.cooldownUntil);
        if (state.cooldownUntil) until = std::max(until, *state.cooldownUntil);
        state.cooldownUntil = until;
    } else {
        const std::optional<SiteSet> set = settings.set(name);
        state.cooldownUntil = requestTime + static_cast<double>(set ? set->cooldown : 0);
    }

    // The state says closed first: the hosts block and the application step read it. The
    // closing is the daemon's to keep, so its write may take the room kept for enforcing.
    hostsClosing = true;
    applyHosts();
    system.cutConnections(settings.cutPattern);
    enforceApps(requestTime);

    log(name + " closed" + (early ? " on another device" : ""));
    if (!said) return;
    if (*state.cooldownUntil > requestTime) {
        system.notify(name + " is closed. You can open a set again at " + hhmm(upToMinute(*state.cooldownUntil)) + ".");
    } else {
        system.notify(name + " is closed.");
    }
}

void Engine::openFromAccount(const SiteSet& set, const AccountOpenings::Open& op, Date requestTime) {
    state.openSet = set.name;
    state.openStart = op.startsAt;
    state.openEnd = op.endsAt;
    state.openedInWindow = state.adminOpen ? std::optional<bool>(true) : std::nullopt;
    state.warned = false;
    state.openReason = op.reason.empty() ? std::nullopt : std::optional(keptReason(op.reason));
    state.openFromAccount = true;

    applyHosts();
    enforceApps(requestTime);

    const bool own = op.installId == settings.guardianService.installID;
    std::string line = set.name + " open until " + hhmm(op.endsAt);
    if (!own) line += ", opened on " + loggable(op.device);
    if (state.openReason) line += ": " + text::loggedCut(*state.openReason, text::reasonLogLimit);
    log(line);
    if (own) {
        system.record(Event{now, Event::Kind::accessOpened, set.name, std::nullopt, state.openReason});
        system.notify(set.name + " is open until " + hhmm(op.endsAt) + ".");
    } else {
        system.notify(set.name + " is open until " + hhmm(op.endsAt) + ". You opened it on " + deviceName(op) + ".");
    }
}

}  // namespace quindle
