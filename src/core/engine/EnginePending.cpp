// The queue of waiting rule changes after they were queued: applying them when due, the user's
// cancelling, the Zorivode's approving and denying (also of the administrator request and of
// leaving), dropping the parts a newer change replaces, and the `pending` list.

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

constexpr std::string_view noSuchChange = "There's no pending change with that number.";
constexpr std::string_view noAdminRequest = "There's no admin request pending.";

/// A decimal integer with an optional sign, nothing else around it.
std::optional<int64_t> changeNumber(std::string_view word) {
    bool negative = false;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) {
        negative = word[0] == '-';
        word.remove_prefix(1);
    }
    if (word.empty()) return std::nullopt;
    int64_t value = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return std::nullopt;
        if (__builtin_mul_overflow(value, 10, &value) || __builtin_add_overflow(value, c - '0', &value))
            return std::nullopt;
    }
    return negative ? -value : value;
}

/// The waiting change the word numbers, or the queue's end.
std::vector<QueuedChange>::iterator numbered(std::vector<QueuedChange>& queue, std::string_view word) {
    std::optional<int64_t> number = changeNumber(word);
    if (!number) return queue.end();
    return std::find_if(queue.begin(), queue.end(), [&](const QueuedChange& q) { return q.id == *number; });
}

}  // namespace

// A change without the flag counts as not waiting for approval. The setting is read afresh at each
// call, so once the Zorivode's approval is no longer required, a flagged change falls back to its
// delay alone.
bool Engine::waitsForGuardian(const QueuedChange& queued) const {
    return queued.waitsForGuardian.value_or(false) && settings.guardianApproves();
}

// Only a change holding AccountRules can go stale: it is tied to the rules revision it names, and
// any difference from the one in force, higher or lower, rules it out. Other kinds of change are
// never stale.
bool Engine::isStale(const SettingsChange& change) const {
    const auto* rules = std::get_if<SettingsChange::AccountRules>(&change.value);
    return rules && rules->revision != settings.rulesRevision;
}

void Engine::applyDueChanges(Date requestTime) {
    // During an admin window due changes stay queued, and the first call after it closes applies
    // them.
    if (state.adminOpen) return;
    auto isDue = [&](const QueuedChange& queued) {
        return waitOver(queued.appliesAt, queued.appliesAtCount, requestTime) && !waitsForGuardian(queued);
    };
    if (std::none_of(state.queue.begin(), state.queue.end(), isDue)) return;
    std::vector<QueuedChange> due;
    std::vector<QueuedChange> kept;
    // isDue is asked before the element is moved from, and both lists keep the queue's order, so
    // due changes apply in the order they stood there.
    for (QueuedChange& queued : state.queue) (isDue(queued) ? due : kept).push_back(std::move(queued));
    // The queue is settled before anything is applied. A change that proves stale or throws below
    // is therefore already gone: it is logged once and not tried again at the next step.
    state.queue = std::move(kept);

    for (const QueuedChange& queued : due) {
        const std::string number = "#" + std::to_string(queued.id);
        const std::string desc = queued.change.description();
        // Tested inside the loop, against the settings as they are by then, since an earlier
        // change of the same batch may have altered them.
        if (isStale(queued.change)) {
            log("change " + number + " replaced by newer rules: " + desc);
            continue;
        }
        Settings next;
        try {
            // Each change is worked out on top of what the previous ones left. If it throws,
            // settings is untouched and the remaining due changes still get their turn.
            next = queued.change.applied(settings);
        } catch (const std::exception& error) {
            log("change " + number + " could not apply: " + error.what());
            continue;
        }
        applySettings(next, "change " + number + " applied after its delay: " + desc);
        system.record(Event{now, Event::Kind::looseningApplied, std::nullopt, std::nullopt, desc});
    }
}

Reply Engine::cancel(const std::vector<std::string>& words, Requester who) {
    if (words.empty()) return {false, std::string(noSuchChange)};
    const std::string& word = words.front();

    if (word == "leave") {
        // Root cannot call off a leave already under way when the Zorivode approves changes; root
        // gets the end of the wait instead. In the other cases the cancel is passed on as the
        // user's own.
        if (who == Requester::root && settings.guardianApproves() && state.leaveAt)
            return {false, settings.me + " can stop protection without your approval. It takes effect at " +
                               when(waitEnd(*state.leaveAt, state.leaveAtCount)) + ", and you can approve it sooner."};
        return leave({"cancel"}, now, Requester::me);
    }

    if (word == "admin") {
        if (!state.adminPendingAt) return {false, std::string(noAdminRequest)};
        if (who == Requester::me) {
            // The user withdrawing their own request is no denial: nothing is recorded or told
            // as one. Their own `admin cancel` does exactly this while no window is on.
            if (!state.adminOpen) return admin({"cancel"}, now);
            // While a window is on, the request is cleared here directly, because the user's
            // `admin cancel` matches this only when no window is on.
            state.adminPendingAt.reset();
            log("admin request cancelled");
            return {true, "Admin request cancelled."};
        }
        const std::string reason = state.adminReason;
        state.adminPendingAt.reset();
        // Only the log gets the reason cut to the limit; the event, the notification and the reply
        // carry it whole.
        log("admin request denied by the Zorivode: " + text::loggedCut(reason, text::reasonLogLimit));
        system.record(Event{now, Event::Kind::adminDenied, std::nullopt, std::nullopt, reason});
        system.notify("Your Zorivode denied your admin request: " + reason);
        return {true, "Denied: " + reason + ". " + settings.me + " is notified."};
    }

    auto found = numbered(state.queue, word);
    if (found == state.queue.end()) return {false, std::string(noSuchChange)};
    // The description and number are copied first, because erasing the entry invalidates the
    // iterator.
    const std::string desc = found->change.description();
    const std::string number = "#" + std::to_string(found->id);
    state.queue.erase(found);
    log("change " + number + " cancelled: " + desc);
    system.record(Event{now, Event::Kind::looseningCancelled, std::nullopt, std::nullopt, desc});
    return {true, "Cancelled: " + desc};
}

Reply Engine::approve(const std::vector<std::string>& words, Date requestTime) {
    // Checked before any word is looked at, so while the user may hold root nothing can be
    // approved, neither leaving, nor admin, nor a queued change.
    if (userMayHoldRoot()) return {false, std::string(heldBackWhy("Not while admin is on."))};
    if (words.empty()) return {false, std::string(noSuchChange)};
    const std::string& word = words.front();

    if (word == "leave") {
        if (!state.leaveAt) return {false, "Quindle isn't set to leave."};
        if (settings.guardianService.isEscrow())
            return {false, "With Quindle as your Zorivode, nobody can make leaving sooner."};
        // The end of the wait is kept as a time and a count, so both are moved to the present;
        // moving one alone would leave the other still to be waited out.
        state.leaveAt = requestTime;
        state.leaveAtCount = waitCount;
        log("leaving let go now by the Zorivode");
        return {true, "Approved. Quindle stops protecting the Mac now."};
    }

    // With a pause of 300 seconds, a request made at second 900 and approved at second 1000 is
    // moved to second 700. One made at second 600 has already served its pause and stays where it
    // is.
    if (word == "admin") {
        if (!state.adminPendingAt) return {false, std::string(noAdminRequest)};
        // Moved back so that the pause counts as served at the next step.
        state.adminPendingAt = std::min(*state.adminPendingAt, requestTime - static_cast<double>(settings.admin.pause));
        log("admin window started now by the Zorivode: " + text::loggedCut(state.adminReason, text::reasonLogLimit));
        system.notify("Your Zorivode approved admin. It's starting now.");
        return {true, "Approved. Admin starts now: " + state.adminReason};
    }

    // Approval applies the change at once, whatever is left of its delay.
    auto found = numbered(state.queue, word);
    if (found == state.queue.end()) return {false, std::string(noSuchChange)};
    // Out of the queue before anything else, so that a failed approval leaves nothing waiting.
    const SettingsChange change = found->change;
    const std::string label = "change #" + std::to_string(found->id);
    state.queue.erase(found);
    const std::string desc = change.description();
    if (isStale(change)) {
        log(label + " replaced by newer rules: " + desc);
        return {false, "Those rules have been replaced by newer ones, so there's nothing to approve."};
    }
    Settings next;
    try {
        next = change.applied(settings);
    } catch (const std::exception& error) {
        log(label + " could not apply: " + error.what());
        return {false, std::string("Couldn't save: ") + error.what()};
    }
    applySettings(next, label + " approved by the Zorivode: " + desc);
    return {true, "Approved: " + desc};
}

// Removes from every waiting change the parts that touch the given fields, and returns those
// parts. An empty field set leaves the queue alone.
std::vector<SettingsChange> Engine::dropPending(const std::set<std::string>& fields, const std::string& why) {
    std::vector<SettingsChange> dropped;
    if (fields.empty()) return dropped;
    std::vector<QueuedChange> kept;
    for (QueuedChange& queued : state.queue) {
        SettingsChange::Split split = queued.change.split(fields);
        // Nothing in this change touches the fields, so it stays whole, with its number and place.
        if (split.inside.empty()) {
            kept.push_back(std::move(queued));
            continue;
        }
        for (const SettingsChange& part : split.inside) {
            const std::string desc = part.description();
            log("change #" + std::to_string(queued.id) + " " + why + ": " + desc);
            system.record(Event{now, Event::Kind::looseningCancelled, std::nullopt, std::nullopt, desc});
            dropped.push_back(part);
        }
        bool first = true;
        for (SettingsChange& part : split.outside) {
            // The copy keeps the times and the approval flag of the original, so what remains does
            // not start its wait again.
            QueuedChange rest = queued;
            rest.change = std::move(part);
            // The first remaining part keeps the known number and further ones get fresh numbers,
            // so numbers stay unique. If #7 leaves two parts and the next free number is 12, they
            // become #7 and #12.
            if (!first) rest.id = state.nextChangeID++;
            first = false;
            log("change #" + std::to_string(rest.id) + " keeps waiting: " + rest.change.description());
            kept.push_back(std::move(rest));
        }
    }
    state.queue = std::move(kept);
    return dropped;
}

std::string Engine::pendingText(Date requestTime) const {
    if (state.queue.empty()) return "No pending changes.";
    std::vector<std::string> entries;
    for (const QueuedChange& queued : state.queue) {
        std::string entry = "#" + std::to_string(queued.id) + "  " + queued.change.description();
        if (waitsForGuardian(queued)) {
            entry += "\n     waits for your Zorivode to approve it";
        } else {
            // A started second counts whole; a change overdue (held up by an administrator
            // window) has nothing left rather than a negative wait.
            const Date applies = waitEnd(queued.appliesAt, queued.appliesAtCount);
            const double left = std::max(0.0, std::ceil(applies - requestTime));
            // Capped below the int64_t maximum of about 9.22e18, because converting a larger
            // double to an integer is undefined.
            entry += "\n     takes effect " + when(applies) + ", in " +
                     durationText(static_cast<int64_t>(std::min(left, 9.0e18)));
        }
        entries.push_back(std::move(entry));
    }
    return text::join(entries, "\n");
}

// The rules as they would stand if every waiting change went through, including those awaiting
// approval, applied in queue order on a copy. Neither the settings nor the queue is altered.
Settings Engine::askedSettings() const {
    Settings asked = settings;
    for (const QueuedChange& queued : state.queue) {
        if (isStale(queued.change)) continue;
        try {
            asked = queued.change.applied(asked);
        } catch (const std::exception&) {
            // A change that cannot apply leaves the rules as they were; the later ones still count.
        }
    }
    return asked;
}

}  // namespace quindle
