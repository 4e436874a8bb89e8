// Earned time: a finished focus session is credited to the period's pool by the earned-time
// rules, and the pool is exchanged with the member account's other Macs through the daemon's
// sync. Rolling the pool to a new period lives with the day roll (EngineDay.cpp); spending from
// it with the end of an access (EngineAccess.cpp).

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"

namespace quindle {

void Engine::settleFocus(Date end) {
    State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    if (!pool.focusStart) return;
    const Date start = *pool.focusStart;
    pool.focusStart.reset();
    const int64_t length = static_cast<int64_t>(std::trunc(end - start));
    const EarnedSettings& rules = settings.earned;

    std::optional<std::string> why;
    if (length < rules.sessionMin)
        why = "under " + durationText(rules.sessionMin);
    else if (!windowEnd(rules.schedule(), start))
        why = "begun outside the hours when sessions count";
    else if (pool.lastSessionEnd && start - *pool.lastSessionEnd < static_cast<double>(rules.gap))
        why = "within " + durationText(rules.gap) + " of the last";
    else if (pool.sessionsToday >= rules.perDay)
        why = "the day's " + std::to_string(rules.perDay) + " counted sessions are used";
    if (why) {
        log("focus session of " + durationText(length) + " earned nothing: " + *why);
        state.earnedPool = pool;
        return;
    }

    pool.sessionsToday += 1;
    pool.lastSessionEnd = end;
    const int64_t credited = std::min(length, rules.sessionMax);
    const int64_t amount = credited * rules.earns / std::max<int64_t>(rules.focusFor, 1);
    const int64_t room = std::max<int64_t>(0, rules.cap - pool.earned);
    const int64_t gained = std::min(amount, room);
    pool.earned += gained;
    if (gained > 0) pool.unsentEarn = pool.unsentEarn.value_or(0) + gained;

    system.record(Event{now, Event::Kind::earned, std::nullopt, gained / 60, durationText(credited) + " of focus"});
    log("focus session counted: " + durationText(credited) + " earned " + durationText(gained));
    if (gained < 1)
        system.notify("Focus session counted, but you've already earned this " +
                      std::string(EarnedSettings::rawValue(rules.period)) + "'s " + durationText(rules.cap) + ".");
    else
        system.notify("Focus session counted. You earned " + durationText(gained) + " and have " +
                      durationText(std::max<int64_t>(0, pool.earned - pool.spent)) + " to spend.");
    state.earnedPool = pool;
}

std::optional<Engine::EarnedUnsent> Engine::earnedToSend() const {
    const State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    const int64_t earn = pool.unsentEarn.value_or(0);
    const int64_t spend = pool.unsentSpend.value_or(0);
    if (pool.periodKey.empty() || (earn == 0 && spend == 0)) return std::nullopt;
    return EarnedUnsent{pool.periodKey, earn, spend};
}

void Engine::earnedSent(const std::string& periodKey, int64_t earn, int64_t spend) {
    State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    // Amounts of a period that has rolled since they were taken went with it.
    if (pool.periodKey != periodKey) return;
    const int64_t earnLeft = pool.unsentEarn.value_or(0) - earn;
    pool.unsentEarn = earnLeft > 0 ? std::optional<int64_t>(earnLeft) : std::nullopt;
    // Spending handed back (a negative amount) must still reach the account.
    const int64_t spendLeft = pool.unsentSpend.value_or(0) - spend;
    pool.unsentSpend = spendLeft != 0 ? std::optional<int64_t>(spendLeft) : std::nullopt;
    state.earnedPool = pool;
}

void Engine::takeAccountPool(const std::string& periodKey, int64_t earned, int64_t spent) {
    State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    if (pool.periodKey != periodKey) return;
    const State::EarnedPool before = pool;
    pool.earned = earned + pool.unsentEarn.value_or(0);
    pool.spent = spent + pool.unsentSpend.value_or(0);
    if (pool != before) state.earnedPool = pool;
}

}  // namespace quindle
