// Breaks away from the keyboard: crediting time away to the ledger, the warning before a break,
// the forced lock, short grace periods for a user who comes straight back, and the status line.
//
// Time away comes from three witnesses, none of which is trusted alone: the system's idle time,
// whether the display is awake, and the menu-bar application's presence report (idle seconds and
// the screen lock), which only counts while fresh. The display going to sleep locks the screen,
// so putting it to sleep is how a break is enforced.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/Text.h"
#include "engine/Engine.h"
#include "engine/EventCounts.h"

namespace quindle {

namespace {

/// A user idle for less than this is typing again, not merely glancing at a woken screen.
constexpr int64_t backWithinIdle = 30;
/// The one-minute notice goes out once this little of the warning period is left.
constexpr double lastMinuteNotice = 60;

/// Whole seconds of a span, the fraction dropped.
int64_t wholeSeconds(double seconds) { return static_cast<int64_t>(std::trunc(seconds)); }

/// Minutes of the break event for a break of `needed` seconds, a started minute counting whole.
int64_t startedMinutes(int64_t needed) { return (needed + 59) / 60; }

}  // namespace

bool Engine::presenceIsFresh(Date requestTime) const { return state.humanIdleAt && requestTime - *state.humanIdleAt < presenceFreshFor; }

int64_t Engine::effectiveIdle(Date requestTime) const {
    int64_t systemIdle = system.idleSeconds().value_or(0);
    if (state.humanIdle && presenceIsFresh(requestTime)) {
        // Idle figures come from outside: the sum is held at the 64-bit limits.
        int64_t reported = eventCounts::addClamped(*state.humanIdle, wholeSeconds(requestTime - *state.humanIdleAt));
        return std::max(systemIdle, reported);
    }
    return systemIdle;
}

std::string Engine::deskFactors(bool awake, int64_t idle, int64_t credit) const {
    const BreakSettings& rules = settings.breaks;
    std::string presence;
    if (!state.humanIdleAt)
        presence = "no presence report, ";
    else if (!presenceIsFresh(now))
        presence = "no recent presence report, ";
    else
        presence = "human idle " + std::to_string(state.humanIdle.value_or(0)) + " s, screen " +
                   (state.screenLocked ? "locked" : "unlocked") + ", ";

    const auto& ledger = state.breakIntervals;
    std::vector<std::string> recent;
    for (size_t i = ledger.size() > 3 ? ledger.size() - 3 : 0; i < ledger.size(); ++i)
        recent.push_back(hhmm(ledger[i].start) + "-" + hhmm(ledger[i].end));

    return std::string("display ") + (awake ? "on" : "off") + ", idle " + std::to_string(idle) + " s (threshold " +
           std::to_string(rules.idleThreshold) + "), " + presence + "credit " + durationText(credit) + " of " +
           durationText(rules.required) + " in " + durationText(rules.window) +
           ", recent away: " + (recent.empty() ? "none" : text::join(recent, " "));
}

void Engine::reportPresence(int64_t idle, bool locked, const std::optional<std::string>& frontmost, Date requestTime) {
    state.humanIdle = std::max<int64_t>(idle, 0);
    state.humanIdleAt = requestTime;
    state.screenLocked = locked;
    // "-" is the application's word for no frontmost application; the last one named stands.
    if (frontmost && !frontmost->empty() && *frontmost != "-") {
        state.frontmost = text::lowercased(*frontmost);
        state.frontmostAt = requestTime;
    }
}

void Engine::relock(Date requestTime, int64_t owed, const std::string& why) {
    state.breakGraceUntil.reset();
    state.breakLockedAt = requestTime;
    system.sleepDisplay();
    log("break: screen locked again (" + why + "); " + durationText(owed) + " still to take");
    if (why == "grace over")
        system.notify("Time's up. Your screen is locked for the rest of the break, " + durationText(owed) + ".");
}

void Engine::breaksTick(Date requestTime, std::optional<Date> lastTick) {
    now = requestTime;
    const BreakSettings& rules = settings.breaks;
    auto& ledger = state.breakIntervals;
    auto credit = [&](Interval away) { ledger = BreakLedger::add(away, ledger); };

    // No step runs while the Mac sleeps or the daemon is down: such a gap is time away in full.
    if (lastTick && requestTime - *lastTick > breakTickGap) credit({*lastTick, requestTime});

    if (!rules.enabled) {
        state.breakEnforcing = false;
        state.breaksWereOn = false;
        return;
    }
    if (!state.breaksWereOn) {
        // Nobody should be sent on a break the moment the rule comes on.
        state.breaksWereOn = true;
        credit({requestTime - static_cast<double>(rules.required), requestTime});
        log("breaks on: starting with a full break credited");
    }

    const bool awake = system.displayAwake();
    const int64_t idle = effectiveIdle(requestTime);
    const bool lockedNow = presenceIsFresh(requestTime) && state.screenLocked;
    const bool present = awake && !lockedNow;
    if (!present) {
        Date start = lastTick ? std::max(*lastTick, requestTime - 10.0) : requestTime - 5.0;
        credit({start, requestTime});
    } else if (idle >= rules.idleThreshold) {
        credit({requestTime - static_cast<double>(idle), requestTime});
    }

    ledger = BreakLedger::prune(ledger, requestTime - static_cast<double>(rules.window) - 60.0);
    const int64_t credited = BreakLedger::credit(ledger, requestTime, rules.window);
    const int64_t owed = rules.required - credited;

    if (owed <= 0) {
        if (state.breakEnforcing) {
            state.breakEnforcing = false;
            int64_t minutes = state.breakForcedAt ? wholeSeconds(requestTime - *state.breakForcedAt) / 60 : 0;
            state.breakForcedAt.reset();
            log("break over (" + std::to_string(minutes) + " min locked)");
            system.record(Event{now, Event::Kind::breakEnded, std::nullopt, minutes, std::nullopt});
            system.notify("Break over. Thanks for taking it.");
        }
        state.breakWarned = false;
        state.breakGraceAt.reset();
        state.breakLockedAt.reset();
        state.breakReturns.reset();
        state.breakGraceUntil.reset();
        return;
    }

    if (!state.breakEnforcing) {
        // Away already: the break is being taken, and a running warning keeps its time.
        if (!present) return;
        if (idle >= rules.idleThreshold) return;
        if (credited >= rules.required - BreakLedger::slack(rules.required)) {
            state.breakGraceAt.reset();
            state.breakWarned = false;
            return;
        }
        const int64_t needed = BreakLedger::needed(ledger, requestTime, rules.window, rules.required);
        const std::string neededText = durationText(needed);
        if (!state.breakGraceAt) {
            state.breakGraceAt = requestTime;
            state.breakWarned = false;
            log("break due: " + neededText + " owed, locking in " + durationText(rules.warn) + "; " +
                deskFactors(awake, idle, credited));
            system.record(Event{now, Event::Kind::breakWarned, std::nullopt, startedMinutes(needed), std::nullopt});
            system.notify("Time for a " + neededText + " break. Your screen locks in " + durationText(rules.warn) +
                          " unless you lock it first.");
        } else if (requestTime >= *state.breakGraceAt + static_cast<double>(rules.warn)) {
            state.breakEnforcing = true;
            state.breakForcedAt = requestTime;
            state.breakLockedAt = requestTime;
            state.breakReturns.reset();
            state.breakGraceUntil.reset();
            state.breakGraceAt.reset();
            system.sleepDisplay();
            log("break forced: " + neededText + " owed; " + deskFactors(awake, idle, credited));
            system.record(Event{now, Event::Kind::breakForced, std::nullopt, startedMinutes(needed), std::nullopt});
            system.notify("Your screen is locked for a " + neededText + " break. It stays locked until the break is over.");
        } else if (!state.breakWarned &&
                   (*state.breakGraceAt + static_cast<double>(rules.warn)) - requestTime <= lastMinuteNotice) {
            state.breakWarned = true;
            system.notify("Your screen locks in 1 min for a " + neededText + " break.");
        }
        return;
    }

    // An enforced break. Someone who merely woke the display is not back; typing after the lock is.
    // A report from before the lock cannot tell, so only a later (or no fresh) one lets them count.
    const bool reportTellsNothing = !state.humanIdleAt || !presenceIsFresh(requestTime) ||
                                    !state.breakLockedAt || *state.humanIdleAt > *state.breakLockedAt;
    const bool back = present && idle < backWithinIdle && reportTellsNothing;

    if (state.breakGraceUntil) {
        if (present) {
            if (requestTime >= *state.breakGraceUntil && back) relock(requestTime, owed, "grace over");
        } else {
            // They locked up or walked off within the grace period: the lock starts afresh.
            state.breakGraceUntil.reset();
            state.breakLockedAt = requestTime;
        }
        return;
    }
    if (!back) return;

    // A count below zero can only come from a hand-edited state; it means none used.
    const int64_t used = std::max<int64_t>(state.breakReturns.value_or(0), 0);
    const auto steps = static_cast<int64_t>(rules.grace.size());
    // A lock time lost from a hand-edited state counts as long ago: no grace.
    const std::optional<double> sinceLock =
        state.breakLockedAt ? std::optional<double>(requestTime - *state.breakLockedAt) : std::nullopt;
    if (used >= steps) {
        relock(requestTime, owed, "grace spent");
    } else if (sinceLock && *sinceLock <= graceReturnWithin) {
        const int64_t step = rules.grace[static_cast<size_t>(used)];
        const int64_t left = steps - used - 1;
        state.breakReturns = used + 1;
        state.breakGraceUntil = requestTime + static_cast<double>(step);
        log("break: back " + std::to_string(wholeSeconds(*sinceLock)) + " s after the lock; " + durationText(step) +
            " to finish up, " + std::to_string(left) + " more grace after this");
        std::string more = left < 1 ? " This is your last grace period."
                                    : " " + std::to_string(left) + " more grace period" + (left == 1 ? "" : "s") +
                                          " after this.";
        system.notify("Back already? You have " + durationText(step) + " to finish up, then your screen locks again." +
                      more);
    } else {
        relock(requestTime, owed, sinceLock ? "back after " + std::to_string(wholeSeconds(*sinceLock)) + " s"
                                     : "back after the lock time was lost");
    }
}

std::optional<std::string> Engine::breaksStatus(Date requestTime) const {
    const BreakSettings& rules = settings.breaks;
    if (!rules.enabled) return std::nullopt;
    const auto& ledger = state.breakIntervals;
    const int64_t credited = BreakLedger::credit(ledger, requestTime, rules.window);

    if (state.breakEnforcing) {
        std::string line = "Break in progress, " + durationText(std::max<int64_t>(rules.required - credited, 0)) + " to go.";
        if (state.breakGraceUntil && *state.breakGraceUntil > requestTime)
            return line + " Your screen locks again at " + hhmm(*state.breakGraceUntil) + ".";
        return line + " Your screen stays locked until then.";
    }

    std::string line = "Breaks: " + durationText(credited) + " of " + durationText(rules.required) +
                       " away in the last " + durationText(rules.window) + ".";
    if (auto due = BreakLedger::dueTime(ledger, requestTime, rules.window, rules.required)) {
        int64_t needed = BreakLedger::needed(ledger, *due, rules.window, rules.required);
        line += " Next break: " + durationText(needed) + " away by " + hhmm(*due) + ".";
    }
    return line;
}

}  // namespace quindle
