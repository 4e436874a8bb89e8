// Ending an access: its time is counted, the cooldown starts, and the set closes on the Mac
// again. Called at the access's end by the periodic step, early by `close`, a freeze, a focus
// session, or a freeze adopted from another Mac of the account.

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/Engine.h"

namespace quindle {

namespace {

Date upToMinute(Date d) { return Date::since1970(std::ceil(d.secondsSince1970 / 60.0) * 60.0); }

}  // namespace

std::optional<Date> Engine::endAccess(Date requestTime, bool early) {
    if (!state.openSet) return std::nullopt;
    const std::string name = *state.openSet;
    // A set renamed or removed while open ends with the values of a new set.
    const SiteSet set = settings.set(name).value_or(SiteSet{});

    const Date start = state.openStart.value_or(requestTime);
    // A clock set back puts the start after the end: such an access lasted no time, not less.
    const int64_t minutes = std::max<int64_t>(0, static_cast<int64_t>(std::ceil((requestTime - start) / 60.0)));
    bool recorded = true;

    if (!state.openFromAccount.value_or(false)) {
        const int64_t counted = std::max<int64_t>(minutes * 60, 60);  // every access counts a minute
        state.totalUsed += counted;
        if (set.earned) {
            State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
            pool.spent += counted;
            if (!accountMode()) pool.unsentSpend = pool.unsentSpend.value_or(0) + counted;
            state.earnedPool = pool;
        } else if (set.budget) {
            state.changeBudgetUsed([&](std::map<std::string, int64_t>& used) { used[name] += counted; });
        }
        if (state.accountOutbox) {
            auto& outbox = *state.accountOutbox;
            auto last = std::find_if(outbox.rbegin(), outbox.rend(),
                                     [&](const AccountReport& r) { return r.kind == "open" && r.set == name; });
            if (last != outbox.rend()) last->endsAt = requestTime;
        }
    } else {
        // The account counts its own openings; this Mac takes its counters in later.
        const auto& account = state.account;
        if (account && account->open && account->open->set == name &&
            account->open->installId != settings.guardianService.installID)
            recorded = false;  // opened on another Mac, which records it
        if (early) {
            AccountReport report = accountReport("close", requestTime);
            report.set = name;
            tellAccount(report);
        }
    }

    state.openSet.reset();
    state.openEnd.reset();
    state.openStart.reset();
    state.openedInWindow.reset();
    state.openReason.reset();
    state.openFromAccount.reset();
    const Date cooldownEnd = requestTime + static_cast<double>(set.cooldown);
    state.cooldownUntil = cooldownEnd;

    // The state says closed first: the hosts block and the application step read it. The
    // closing is the daemon's to keep, so its write may take the room kept for enforcing.
    hostsClosing = true;
    applyHosts();
    system.cutConnections(settings.cutPattern);
    enforceApps(requestTime);

    // Without a cooldown there is nothing to wait for, so no time is named.
    const bool cooling = cooldownEnd > requestTime;
    const Date againAt = upToMinute(cooldownEnd);
    const std::string again = hhmm(againAt);
    log(name + " closed" + (early ? " early" : "") + (cooling ? "; cooldown until " + again : ""));
    if (recorded) system.record(Event{now, Event::Kind::accessClosed, name, minutes, std::nullopt});
    system.notify(name + " is closed." + (cooling ? " You can open a set again at " + again + "." : ""));
    return cooling ? std::optional<Date>(againAt) : std::nullopt;
}

}  // namespace quindle
