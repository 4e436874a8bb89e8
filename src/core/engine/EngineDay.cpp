// The day roll-over: the counters of the state always belong to the present day and week, so
// that every decision that reads one sees the present. Run before every command and at the start
// of every step; idempotent within one day and week.
//
// The day's end is measured twice: by the calendar (the day key moves on) and by the wait clock
// (the time left of the day when it began has really passed). A zone or clock moved during an
// administrator window therefore starts no day early, and a key that moves back starts none at
// all. Time the Mac was off counts towards the day's end (a restart brings the end nearer by it,
// EngineWaitClock.cpp): the calendar goes on while the Mac is off.

#include <algorithm>

#include "engine/Engine.h"

namespace quindle {

void Engine::rollDay(Date now_) {
    Moment m = moment(now_);
    auto budget = state.budgetUsed();
    bool budgetTouched = false;

    // The counters move only forward, and only once the day they belong to is over on the wait
    // clock as well: a clock or zone set back (the earlier counts would start afresh) or on (the
    // present ones would) moves nothing until the day has really passed. Keys in this form
    // compare as text in calendar order. The earned pool waits with them.
    const bool newDay = state.day != m.day;
    if (newDay && !state.day.empty()) {
        if (m.day < state.day) return;
        if (state.dayEndCount && waitCount && *waitCount < *state.dayEndCount) return;
    }

    if (newDay) {
        state.day = m.day;
        state.used.clear();
        state.totalUsed = 0;
        state.adminUsed = 0;
        for (const SiteSet& set : settings.sets) {
            if (set.budget && !set.budgetWeekly) {
                budget[set.name] = 0;
                budgetTouched = true;
            }
        }
    }
    if (waitCount && (newDay || !state.dayEndCount))
        state.dayEndCount = *waitCount + std::max(0.0, clockTime(m.midnight, 1440) - now_);

    std::string week = weekKey(now_);
    if (!state.budgetWeek || *state.budgetWeek < week) {
        state.budgetWeek = week;
        for (const SiteSet& set : settings.sets) {
            if (set.budgetWeekly) {
                budget[set.name] = 0;
                budgetTouched = true;
            }
        }
    }
    // Entries of removed sets, or of sets whose budget changed kind, keep their value.
    if (budgetTouched) state.setBudgetUsed(std::move(budget));

    rollEarned(now_);
}

void Engine::rollEarned(Date now_) {
    State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    State::EarnedPool before = pool;
    std::string period = earnedPeriodKey(now_);
    if (pool.periodKey != period) {
        // Amounts never reported for the old period go with it.
        pool.periodKey = period;
        pool.earned = 0;
        pool.spent = 0;
        pool.unsentEarn.reset();
        pool.unsentSpend.reset();
    }
    std::string day = moment(now_).day;
    if (pool.sessionsDay != day) {
        pool.sessionsDay = day;
        pool.sessionsToday = 0;
    }
    if (pool != before) state.earnedPool = pool;
}

}  // namespace quindle
