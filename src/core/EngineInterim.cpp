// Operations that the status snapshot reads and whose own topics are not built yet. Each is
// here in the least form its topic states, so the snapshot can be built and tested now; when a
// topic's own file brings the full operation, delete the one here (the linker will insist).
//
//   setEligible             opening a set        (every refusal, in order)
//   onDemandBlock           freeze and focus      (this Mac's and the account's, from the state)
//   guardianWaiting         Zorivode-waiting lines (empty)
//   stats                   statistics            (complete)

#include <algorithm>
#include <cmath>
#include <map>

#include "Engine.h"
#include "Text.h"

namespace quindle {

namespace {

// The time of day of a moment rounded up to the next whole minute (a whole minute stays).
Date upToMinute(Date d) { return Date::since1970(std::ceil(d.secondsSince1970 / 60.0) * 60.0); }

}  // namespace

std::optional<Engine::OnDemandBlock> Engine::onDemandBlock() const {
    auto later = [](std::optional<Date> a, std::optional<Date> b) -> std::optional<Date> {
        if (!a) return b;
        if (!b) return a;
        return std::max(*a, *b);
    };
    auto inForce = [this](std::optional<Date> d) -> std::optional<Date> {
        if (d && *d > now) return d;
        return std::nullopt;
    };
    const bool accountMode = state.account.has_value();
    auto freeze = inForce(later(state.freezeUntil, accountMode ? state.account->freezeUntil : std::nullopt));
    if (freeze) return OnDemandBlock{*freeze, "frozen"};
    auto focus = inForce(later(state.focusUntil, accountMode ? state.account->focusUntil : std::nullopt));
    if (focus) return OnDemandBlock{*focus, "in a focus session"};
    return std::nullopt;
}

Engine::Eligibility Engine::setEligible(const SiteSet& set, Date now) const {
    if (auto block = onDemandBlock()) {
        if (block->kind == "frozen") return Message("Every set is frozen until " + when(block->until) + ".");
        return Message("You're in a focus session until " + when(block->until) + ".");
    }
    if (state.openSet)
        return Message(*state.openSet + " is already open until " + (state.openEnd ? hhmm(*state.openEnd) : "") +
                       ". Close it first.");
    if (state.pendingSet) {
        auto pending = settings.set(*state.pendingSet);
        Date at = state.pendingAt.value_or(now) + static_cast<double>(pending ? pending->pause : 0);
        return Message(*state.pendingSet + " is already opening, at " + hhmm(at) + ".");
    }
    if (state.cooldownUntil && now < *state.cooldownUntil)
        return Message("You're cooling down until " + hhmm(upToMinute(*state.cooldownUntil)) + ".");
    Week week = set.schedule();
    auto end = windowEnd(week, now);
    if (!end) return Message(set.name + " can open only " + week.text() + ".");
    if (!set.budget && set.perDay == 0) return Message(set.name + " is set to stay closed. Your Zorivode can change that.");
    if (set.earned) {
        if (earnedLeft() < 60) return Message("You have no earned time for " + set.name + " yet. " + earnedHint() + ".");
    } else if (!set.budget) {
        auto it = state.used.find(set.name);
        int64_t used = it == state.used.end() ? 0 : it->second;
        if (used >= set.perDay)
            return Message("You've opened " + set.name + " " +
                           (set.perDay == 1 ? std::string("once") : std::to_string(set.perDay) + " times") +
                           " today, which is the limit.");
    } else if (budgetLeft(set).value_or(0) < 60) {
        return Message("You've used all " + durationText(*set.budget) + " of " + set.name + " " +
                       (set.budgetWeekly ? "this week" : "today") + ". It " +
                       (set.budgetWeekly ? "refills on Monday" : "refills tomorrow") + ".");
    }
    if (settings.dailyTotal && state.totalUsed + 60 > *settings.dailyTotal)
        return Message("You've used today's " + durationText(*settings.dailyTotal) + " across all sets.");
    if (*end - now < 120) return Message(set.name + "'s hours end at " + hhmm(*end) + ", too soon to open it.");
    return *end;
}

std::vector<std::string> Engine::guardianWaiting() const { return {}; }

Snapshot::Stats Engine::stats(Date now, int64_t days) const {
    const std::vector<Event> events = system.events(now - static_cast<double>(days) * 86400.0);
    auto count = [&](Event::Kind kind, const std::optional<std::string>& set = std::nullopt) {
        return static_cast<int64_t>(std::count_if(events.begin(), events.end(), [&](const Event& e) {
            return e.kind == kind && (!set || e.set == set);
        }));
    };
    auto minutes = [&](Event::Kind kind, const std::optional<std::string>& set = std::nullopt) {
        int64_t sum = 0;
        for (const auto& e : events)
            if (e.kind == kind && (!set || e.set == set)) sum += e.minutes.value_or(0);
        return sum;
    };
    using K = Event::Kind;
    Snapshot::Stats s;
    s.protectedSince = state.protectedSince;
    s.dnsBlocked = state.dnsBlocked.value_or(0);
    s.days = days;
    s.accesses = count(K::accessOpened);
    s.accessMinutes = minutes(K::accessClosed);
    s.refusals = count(K::accessRefused);
    s.adminWindows = count(K::adminOpened);
    s.adminMinutes = minutes(K::adminClosed);
    s.breaksForced = count(K::breakForced);
    s.breakMinutes = minutes(K::breakEnded);
    s.tightened = count(K::ruleTightened);
    s.loosened = count(K::looseningApplied);
    s.freezes = count(K::freeze);
    s.focuses = count(K::focus);

    std::vector<std::string> names;
    for (const auto& set : settings.sets) names.push_back(set.name);
    for (const auto& e : events) {
        if (!e.set || (e.kind != K::accessOpened && e.kind != K::accessClosed && e.kind != K::accessRefused)) continue;
        if (std::find(names.begin(), names.end(), *e.set) == names.end()) names.push_back(*e.set);
    }
    for (const auto& name : names)
        s.sets.push_back({name, count(K::accessOpened, name), minutes(K::accessClosed, name), count(K::accessRefused, name)});

    auto top = [](const std::map<std::string, int64_t>& table, size_t keep) {
        std::vector<Snapshot::Stats::NameCount> list;
        for (const auto& [name, n] : table) list.push_back({name, n});
        Snapshot::sortFocusApps(list);
        if (list.size() > keep) list.resize(keep);
        return list;
    };
    std::map<std::string, int64_t> quits;
    for (const auto& e : events)
        if (e.kind == K::appQuit) quits[e.note.value_or("an app")] += 1;
    s.appsQuit = top(quits, 6);

    s.focusMinutes = minutes(K::focusEnded);
    std::map<std::string, int64_t> focus;
    for (const auto& e : events) {
        if (e.kind != K::focusEnded || !e.note || e.note->empty()) continue;
        for (const auto& piece : text::split(*e.note, ',')) {
            auto words = text::split(text::trimSpacesTabs(piece), ' ');
            words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());
            if (words.size() < 2) continue;
            const std::string& last = words.back();
            if (last.empty() || last.size() > 18 || !std::all_of(last.begin(), last.end(), [](char c) { return c >= '0' && c <= '9'; }))
                continue;
            words.pop_back();
            focus[text::join(words, " ")] += std::stoll(last);
        }
    }
    s.focusApps = top(focus, 8);
    s.focusAppsShared = settings.shareFocusApps;
    return s;
}

}  // namespace quindle
