// Asking for an administrator window, showing its account and password, ending it early or
// withdrawing the request, and the rule that decides whether a window may start now. The window
// itself is granted by the periodic step once the pause has passed.

#include <algorithm>
#include <cstdio>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

/// Width of the labels of the show replies ("Account:" and three spaces).
constexpr size_t showLabelWidth = 11;
/// A window must have at least this many seconds of admin hours left to start.
constexpr double adminMargin = 300;

std::string labelled(const std::string& label, const std::string& value) {
    std::string line = label;
    if (line.size() < showLabelWidth) line.append(showLabelWidth - line.size(), ' ');
    return line + value;
}

}  // namespace

std::string Engine::loggable(std::string_view text) { return text::escapedControls(text); }

std::string Engine::keptReason(std::string_view reason) {
    std::string kept = text::prefixCharacters(reason, reasonKept);
    // A few characters carrying thousands of marks are still few characters, but no short text:
    // cut where a code point begins.
    size_t end = std::min(kept.size(), text::cutBytes(reasonKept));
    while (end > 0 && end < kept.size() && (static_cast<unsigned char>(kept[end]) & 0xC0) == 0x80) --end;
    kept.resize(end);
    return kept;
}

bool Engine::guardianReady() const {
    if (settings.stopped) return false;
    // Asked in this order; the accounts only when the admin group holds the name.
    if (system.admins().count(settings.guardian) == 0) return false;
    return system.accounts().count(settings.guardian) > 0;
}

bool Engine::adminAllowed() const { return settings.trial || guardianReady(); }

bool Engine::guardianPasswordPending() const {
    // The service never types a password back: nothing of it is pending with it.
    if (settings.guardianService.isEscrow()) return false;
    for (const HandOver& handOver : state.handOvers())
        if (handOver.kind == "password") return true;
    return false;
}

Engine::Eligibility Engine::adminEligible(Date requestTime, bool counted) const {
    const AdminSettings& rules = settings.admin;
    if (locked(requestTime))
        return Message("Admin is locked until " + when(waitEnd(*state.lockedUntil, state.lockedUntilCount)) +
                       " because something protected was changed.");
    Week week = rules.schedule();
    std::optional<Date> end = windowEnd(week, requestTime);
    if (!end) return Message("Admin is available only " + week.text() + ".");
    int64_t used = state.adminUsed - (counted ? 1 : 0);
    if (used >= rules.perDay)
        return Message("You've used all " + std::to_string(rules.perDay) + " admin windows for today.");
    if (*end - requestTime < adminMargin) return Message("Admin hours end at " + hhmm(*end) + ", too soon for a window.");
    return *end;
}

Reply Engine::admin(const std::vector<std::string>& words, Date requestTime) {
    const std::string action = words.empty() ? "show" : words.front();
    const AdminSettings& rules = settings.admin;

    if (action == "show") {
        if (!state.adminOpen || !state.adminEnd) return {false, "Admin is off."};
        if (state.adminEnding) return {false, adminEndingText()};
        const std::string until = labelled("Until:", hhmm(*state.adminEnd));
        // The password only for the person who just passed the system's dialog: the token is
        // checked by the system every time, never trusted for its form.
        if (words.size() < 2 || !system.verifyAdminGrant(words[1])) {
            log("admin show refused: no grant from the dialog");
            return {false, labelled("Account:", settings.tempAdmin) + "\n" + until +
                               "\nThe password appears after you confirm it's you, with Touch ID or your login password."};
        }
        log("admin password shown after the dialog");
        return {true, labelled("Account:", settings.tempAdmin) + "\n" + labelled("Password:", state.adminPassword) +
                          "\n" + until};
    }

    if (action == "done" || action == "cancel") {
        if (state.adminOpen) {
            endAdmin(requestTime);
            if (state.adminEnding) return {false, adminEndingText()};
            if (locked(requestTime))
                return {true, "Admin is off and locked until " +
                                  when(waitEnd(*state.lockedUntil, state.lockedUntilCount)) +
                                  ", because something protected was changed."};
            return {true, "Admin is off."};
        }
        if (state.adminPendingAt) {
            state.adminPendingAt.reset();
            if (state.adminFromAccount.value_or(false)) {
                // The account granted this request; its other Macs must hear it was withdrawn.
                tellAccount(accountReport("admin-undo", requestTime));
            }
            state.adminFromAccount.reset();
            log("admin request cancelled");
            return {true, "Admin request cancelled."};
        }
        return {true, "Admin is off."};
    }

    const std::string reason = text::trimSpacesTabs(text::join(words, " "));
    if (!adminAllowed())
        return {false, "You're still an administrator. Finish Setup to create your Zorivode's account first."};
    if (state.adminOpen) {
        // The last window is over, but its end still waits for something: no new one until then.
        if (state.adminEnding) return {false, adminEndingText()};
        // A window marked on without an end is not a window one may ask past.
        if (!state.adminEnd) return {false, "Admin is already on."};
        return {false, "Admin is already on until " + hhmm(*state.adminEnd) + "."};
    }
    if (state.adminPendingAt)
        return {false, "You've already asked. Admin comes on at " +
                           hhmm(*state.adminPendingAt + static_cast<double>(rules.pause)) + "."};
    if (static_cast<int64_t>(text::characterCount(reason)) < rules.reasonMin)
        return {false, "Say what it's for, in at least " + std::to_string(rules.reasonMin) +
                           " characters. For example:\nquindle admin \"update Docker Desktop\""};
    Eligibility eligible = adminEligible(requestTime, false);
    if (const Message* refusal = std::get_if<Message>(&eligible)) {
        log("admin refused: " + refusal->text);
        return {false, "Not now. " + refusal->text};
    }
    if (!roomToEnd()) {
        log("admin refused: the disk is too full to end a window");
        return {false, std::string(tooFullToOpen)};
    }

    state.adminPendingAt = requestTime;
    state.adminReason = reason;
    log("admin requested: " + text::loggedCut(reason, text::reasonLogLimit));
    return {true, "Admin comes on at " + hhmm(requestTime + static_cast<double>(rules.pause)) + ", for up to " +
                      durationText(rules.minutes) + ". That's " + std::to_string(state.adminUsed + 1) + " of " +
                      std::to_string(rules.perDay) + " today.\nYou'll get a notification when it's on."};
}

}  // namespace quindle
