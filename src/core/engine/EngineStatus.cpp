// The plain-text status report: the sets, the administrator window, breaks, waiting changes
// and the Zorivode. Its first line is the headline the snapshot shows.

#include <cmath>

#include "base/Text.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

/// Whole minutes from `now` to `until`, rounded up (a moment already passed gives 0 or less).
int64_t minutesLeft(Date now, Date until) { return static_cast<int64_t>(std::ceil((until - now) / 60.0)); }

/// The moment rounded up to the next whole minute (a whole minute stays).
Date upToMinute(Date d) { return Date::since1970(std::ceil(d.secondsSince1970 / 60.0) * 60.0); }

}  // namespace

// Builds the report as a list of lines joined at the end, where an empty string stands for a blank
// line between sections. It is const and works from the state the last step left, so it moves
// nothing forward itself; requestTime serves only for comparisons and minutes left.
std::string Engine::status(Date requestTime) const {
    std::vector<std::string> lines;

    // The first case that holds gives the headline, so the order is a ranking: a freeze or focus
    // hides an open set, which hides a pending opening, which hides a cooldown. Each path adds
    // exactly one line, which keeps the headline first.
    if (auto block = onDemandBlock()) {
        lines.push_back(block->kind == "frozen" ? "Every set is frozen until " + when(block->until) + "."
                                                : "Every set is closed for focus until " + when(block->until) + ".");
    } else if (state.openSet && state.openEnd) {
        // With 61 seconds left this says 2 min. The set counts as open until a tick runs
        // endAccess, so a report made just after the end can show 0.
        lines.push_back(*state.openSet + " is open until " + hhmm(*state.openEnd) + ", " +
                        std::to_string(minutesLeft(requestTime, *state.openEnd)) + " min left.");
    } else if (auto pending = state.pendingSet && state.pendingAt ? settings.set(*state.pendingSet) : std::nullopt) {
        // pendingAt is when the pause began, not when the set opens: 10:00 with a pause of 300
        // seconds gives 10:05. A pending set that the settings no longer hold fails the condition
        // above and falls through to the later cases.
        lines.push_back(*state.pendingSet + " opens at " + hhmm(*state.pendingAt + static_cast<double>(pending->pause)) +
                        ".");
    } else if (state.cooldownUntil && requestTime < *state.cooldownUntil) {
        // Rounded up so that the time shown is not before the cooldown's real end: 10:04:20 is
        // given as 10:05.
        lines.push_back("Every set is closed. Cooling down until " + hhmm(upToMinute(*state.cooldownUntil)) + ".");
    } else {
        lines.push_back("Every set is closed.");
    }

    for (const SiteSet& set : settings.sets) {
        // Looked up with find because a set not opened today may have no entry; it then counts as
        // 0, and nothing is inserted.
        auto used = state.used.find(set.name);
        lines.push_back("  " + set.name + ": " + std::to_string(used == state.used.end() ? 0 : used->second) + " of " +
                        std::to_string(set.perDay) + " today, " + durationText(set.access) + " each, " +
                        set.schedule().text());
    }
    if (settings.dailyTotal)
        lines.push_back("  total today: " + durationText(state.totalUsed) + " of " + durationText(*settings.dailyTotal));
    lines.push_back("");

    const AdminSettings& admin = settings.admin;
    // The lock outranks every other administrator state. Reading lockedUntil below relies on
    // locked() being true only while that field is set.
    if (locked(requestTime)) {
        lines.push_back("Admin is LOCKED until " + when(waitEnd(*state.lockedUntil, state.lockedUntilCount)) +
                        ", because something protected was changed. Details: quindle log");
        // The lock does not say what its window's end has not undone yet.
        if (state.adminEnding) lines.push_back(adminEndingText());
    } else if (state.adminEnding) {
        // Comes before the open window, so an end still being undone is reported instead of "Admin
        // is ON".
        lines.push_back(adminEndingText());
    } else if (state.adminOpen && state.adminEnd) {
        lines.push_back("Admin is ON as " + settings.tempAdmin + " until " + hhmm(*state.adminEnd) + " (" +
                        std::to_string(minutesLeft(requestTime, *state.adminEnd)) + " min left).");
        lines.push_back("  'quindle admin show' for the password, 'quindle shell' for a terminal, 'quindle admin done' "
                        "when finished.");
    } else if (state.adminPendingAt) {
        // The same sum tickAdminRequest waits for: the request's time plus the pause.
        lines.push_back("Admin comes on at " + hhmm(*state.adminPendingAt + static_cast<double>(admin.pause)) +
                        ". To cancel: quindle admin done");
    } else if (settings.trial) {
        // Tested before guardianReady(), because in trial mode the user stays an administrator
        // whatever the state of the other account.
        lines.push_back("Admin is OFF. (Trial mode: your own account stays an administrator.)");
    } else if (guardianReady()) {
        lines.push_back("Admin is OFF.");
    } else {
        lines.push_back("Admin: you're still an administrator, because your Zorivode's account isn't set up yet.");
    }
    // Follows whichever administrator line was chosen, so the day's count shows even while locked.
    lines.push_back("  windows today: " + std::to_string(state.adminUsed) + " of " + std::to_string(admin.perDay) + ", " +
                    durationText(admin.minutes) + " each, " + admin.schedule().text());

    if (auto breaks = breaksStatus(requestTime)) {
        lines.push_back("");
        lines.push_back(*breaks);
    }
    if (size_t n = state.queue.size(); n > 0) {
        lines.push_back("");
        lines.push_back(std::to_string(n) + " pending change" + (n == 1 ? "" : "s") + ". See: quindle pending");
    }
    if (auto waiting = guardianWaiting(); !waiting.empty()) {
        lines.push_back("");
        lines.push_back("Waiting on:");
        for (const std::string& item : waiting) lines.push_back("  " + item);
    }
    const GuardianLink& link = settings.guardianService;
    if (link.isEscrow()) {
        // A contact is named unless it is empty or has declined; one that has not answered yet is
        // still named.
        std::string contact = !link.contact.empty() && link.contactStatus != "declined" ? "; contact " + link.contact
                                                                                        : ", no contact";
        lines.push_back("");
        lines.push_back("Zorivode: Quindle holds the keys" + contact + ". Admin windows wait " + durationText(admin.pause) +
                        " and changes that relax a rule wait " + durationText(settings.looseningDelay) +
                        ". Nobody can make either sooner.");
        // An unset leaveUninstall counts as false, so the uninstall is mentioned only when it was
        // explicitly chosen.
        if (state.leaveAt)
            lines.push_back("Quindle stops protecting your Mac at " +
                            when(waitEnd(*state.leaveAt, state.leaveAtCount)) +
                            (state.leaveUninstall.value_or(false) ? " and uninstalls" : "") +
                            ". To cancel: quindle leave cancel");
    }
    return text::join(lines, "\n");
}

}  // namespace quindle
