// The wait clock: time that really passed on this Mac, counted on its monotonic clock, which
// nobody can set. A wait that protects (a queued loosening, leaving, a freeze, a lockout) ends
// only when both the wall clock and this count say so, so a clock set forward during an
// administrator window shortens none of them. Time the Mac was off is not counted: a restart
// can make a wait longer, never shorter.
//
// Each wait keeps, beside its wall-clock time, the count at which it has passed. Waits made
// before the Mac's time was counted (an older state.json, or a wait clock that was lost) are
// stamped at the first step that can count, with what is left of them by the wall clock.

#include <algorithm>

#include "engine/Engine.h"

namespace quindle {

namespace {

/// While nothing else happens the wait clock is written into the state at most this often,
/// together with the step's own time, so that a quiet Mac does not rewrite state.json every step.
constexpr double keepEvery = 30;

}  // namespace

void Engine::followWaitClock(Date requestTime, bool keep) {
    const std::optional<double> uptime = system.uptime();
    if (!uptime) {
        // Nothing that can be counted has passed: waits hold until the clock reads again.
        waitCount = state.waitClock ? std::optional<double>(state.waitClock->elapsed) : std::nullopt;
        return;
    }
    if (!state.waitClock) {
        if (!keep) {
            waitCount.reset();
            return;
        }
        WaitClock fresh(0, *uptime);
        fresh.tick(*uptime, requestTime.secondsSince1970);
        state.waitClock = fresh;
        waitCount = 0.0;
        // Counts kept against a clock that is gone mean nothing against this one.
        for (QueuedChange& queued : state.queue) queued.appliesAtCount.reset();
        state.leaveAtCount.reset();
        state.freezeUntilCount.reset();
        state.lockedUntilCount.reset();
        state.dayEndCount.reset();
        stampWaits(requestTime);
        return;
    }

    const WaitClock before = *state.waitClock;
    WaitClock after = before;
    after.tick(*uptime, requestTime.secondsSince1970);
    waitCount = after.elapsed;
    // A boot moment that moved while the uptime went on is the wall clock being set.
    const bool restarted = *uptime < before.lastUptime;
    const bool moved = !restarted && after.restarts != before.restarts;
    if (moved && state.adminOpen) clockJumped = true;
    if (!keep) return;

    if (restarted && !state.adminOpen && state.dayEndCount && before.bootedAt) {
        // The day's end follows the calendar, and the calendar went on while the Mac was off:
        // the wall clock's time from the last count to the new start counts for it. Not across
        // a restart during a window, whose clock may have been set just before.
        const double off = (requestTime.secondsSince1970 - *uptime) - (*before.bootedAt + before.lastUptime);
        if (off > 0) *state.dayEndCount -= off;
    }
    if (restarted || moved || !state.lastTick || requestTime - *state.lastTick >= keepEvery || settings.breaks.enabled)
        state.waitClock = after;
    stampWaits(requestTime);
}

void Engine::stampWaits(Date requestTime) {
    if (!waitCount) return;
    auto stamp = [&](std::optional<double>& count, Date end) {
        if (!count) count = countAfter(end - requestTime);
    };
    for (QueuedChange& queued : state.queue) stamp(queued.appliesAtCount, queued.appliesAt);
    if (state.leaveAt) stamp(state.leaveAtCount, *state.leaveAt);
    if (state.freezeUntil) stamp(state.freezeUntilCount, *state.freezeUntil);
    if (state.lockedUntil) stamp(state.lockedUntilCount, *state.lockedUntil);
}

std::optional<double> Engine::countAfter(double seconds) const {
    if (!waitCount) return std::nullopt;
    return *waitCount + std::max(0.0, seconds);
}

Date Engine::waitEnd(Date wallEnd, std::optional<double> countEnd) const {
    if (!countEnd || !waitCount) return wallEnd;
    return std::max(wallEnd, now + (*countEnd - *waitCount));
}

bool Engine::waitOver(Date wallEnd, std::optional<double> countEnd, Date at) const {
    return !(at < waitEnd(wallEnd, countEnd));
}

bool Engine::locked(Date at) const {
    return state.lockedUntil && at < waitEnd(*state.lockedUntil, state.lockedUntilCount);
}

}  // namespace quindle
