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
#include <map>
#include <optional>
#include <string>

#include "engine/Engine.h"

namespace quindle {

const Engine::DayKeys& Engine::dayKeys(Date requestTime) {
    const EarnedSettings& earned = settings.earned;
    std::string zone = calendar.pinnedZone() ? *calendar.pinnedZone() : calendar.zoneID();
    if (dayKeysSeen && dayKeysSeen->zone == zone && dayKeysSeen->start <= requestTime && requestTime < dayKeysSeen->end &&
        dayKeysSeen->period == earned.period && dayKeysSeen->resetDay == earned.resetDay)
        return *dayKeysSeen;
    const Moment m = moment(requestTime);
    DayKeys keys;
    keys.zone = std::move(zone);
    keys.start = m.midnight;
    keys.end = clockTime(m.midnight, 1440);
    keys.day = m.day;
    keys.week = weekKey(requestTime);
    keys.earned = earnedPeriodKey(requestTime);
    keys.period = earned.period;
    keys.resetDay = earned.resetDay;
    // Kept also when the calendar bounds the day oddly: the next call then asks it again.
    dayKeysSeen = std::move(keys);
    return *dayKeysSeen;
}

void Engine::rollDay(Date requestTime) {
    const DayKeys& m = dayKeys(requestTime);
    // Copied only when a counter starts afresh: most calls change nothing.
    std::optional<std::map<std::string, int64_t>> budget;
    auto restart = [&](const std::string& name) {
        if (!budget) budget = state.budgetUsed();
        (*budget)[name] = 0;
    };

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
            if (set.budget && !set.budgetWeekly) restart(set.name);
        }
    }
    if (waitCount && (newDay || !state.dayEndCount)) state.dayEndCount = *waitCount + std::max(0.0, m.end - requestTime);

    const std::string& week = m.week;
    if (!state.budgetWeek || *state.budgetWeek < week) {
        state.budgetWeek = week;
        for (const SiteSet& set : settings.sets) {
            if (set.budgetWeekly) restart(set.name);
        }
    }
    // Entries of removed sets, or of sets whose budget changed kind, keep their value.
    if (budget) state.setBudgetUsed(std::move(*budget));

    rollEarned(requestTime);
}

void Engine::rollEarned(Date requestTime) {
    const DayKeys& keys = dayKeys(requestTime);
    if (state.earnedPool && state.earnedPool->periodKey == keys.earned && state.earnedPool->sessionsDay == keys.day)
        return;  // nearly every call: the pool already belongs to this period and day
    State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    State::EarnedPool before = pool;
    const std::string& period = keys.earned;
    if (pool.periodKey != period) {
        // Amounts never reported for the old period go with it.
        pool.periodKey = period;
        pool.earned = 0;
        pool.spent = 0;
        pool.unsentEarn.reset();
        pool.unsentSpend.reset();
    }
    const std::string& day = keys.day;
    if (pool.sessionsDay != day) {
        pool.sessionsDay = day;
        pool.sessionsToday = 0;
    }
    if (pool != before) state.earnedPool = pool;
}

}  // namespace quindle
