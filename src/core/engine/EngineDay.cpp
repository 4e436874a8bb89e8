// The day roll-over: the counters of the state always belong to the present day and week, so
// that every decision that reads one sees the present. Run before every command and at the start
// of every step; idempotent within one day and week.

#include "engine/Engine.h"

namespace quindle {

void Engine::rollDay(Date now_) {
    Moment m = moment(now_);
    auto budget = state.budgetUsed();
    bool budgetTouched = false;

    // Any other key starts afresh, also an earlier one after the clock or the zone moved back:
    // the earlier counts are not restored.
    if (state.day != m.day) {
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

    std::string week = weekKey(now_);
    if (state.budgetWeek != week) {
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
