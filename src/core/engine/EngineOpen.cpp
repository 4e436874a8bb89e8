// Opening a set, first step: which set, the reason, and whether it may open now. An accepted
// request only records the pending opening; the periodic step opens the set once its pause has
// passed, asking setEligible again.

#include <algorithm>
#include <cmath>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

/// Least seconds of budget, earned time or daily total worth opening for: an access counts at
/// least one minute.
constexpr int64_t leastAccess = 60;
/// An opening needs this many seconds of its hours window left.
constexpr double leastWindow = 120;

std::string setNames(const std::vector<SiteSet>& sets) {
    std::vector<std::string> names;
    for (const auto& set : sets) names.push_back(set.name);
    return text::join(names, ", ");
}

/// Up to the next whole minute; a whole minute stays.
Date upToMinute(Date d) { return Date::since1970(std::ceil(d.secondsSince1970 / 60.0) * 60.0); }

int64_t usedToday(const State& state, const std::string& name) {
    auto it = state.used.find(name);
    return it == state.used.end() ? 0 : it->second;
}

}  // namespace

Reply Engine::open(const std::vector<std::string>& words, Date requestTime) {
    const std::vector<SiteSet>& sets = settings.sets;
    std::optional<SiteSet> set;
    std::vector<std::string> reasonWords;
    if (words.empty()) {
        if (sets.size() != 1) return Reply{false, "Which set? One of: " + setNames(sets)};
        set = sets.front();
    } else if ((set = settings.set(words.front()))) {
        reasonWords.assign(words.begin() + 1, words.end());
    } else if (sets.size() == 1) {
        set = sets.front();
        reasonWords = words;
    } else {
        return Reply{false, "There is no set called " + text::echoed(words.front()) + ". Sets: " + setNames(sets)};
    }
    const std::string& name = set->name;

    const std::string reason = text::trimWhitespace(text::join(reasonWords, " "));
    if (static_cast<int64_t>(text::characterCount(reason)) < set->reasonMin)
        return Reply{false, "Say what it's for, in at least " + std::to_string(set->reasonMin) +
                                " characters. For example:\nquindle open " + name +
                                " \"reply to the thread about the invoice\""};

    Eligibility eligible = setEligible(*set, requestTime);
    if (const Message* refusal = std::get_if<Message>(&eligible)) {
        log(name + " refused: " + refusal->text);
        std::vector<std::string> first;
        for (auto& piece : text::split(refusal->text, ' '))
            if (!piece.empty() && first.size() < 3) first.push_back(std::move(piece));
        system.record(Event{now, Event::Kind::accessRefused, name, std::nullopt, text::join(first, " ")});
        return Reply{false, "Not now. " + refusal->text};
    }
    if (!roomToEnd()) {
        log(name + " refused: the disk is too full to close it again");
        return Reply{false, std::string(tooFullToOpen)};
    }

    state.pendingSet = name;
    state.pendingAt = requestTime;
    state.openReason = reason.empty() ? std::nullopt : std::optional(keptReason(reason));
    // The log quotes the reason as it is kept: a long one would make one long line per request.
    log(name + " requested" + (reason.empty() ? "" : ": " + loggable(*state.openReason)));

    std::string use;
    if (set->budget) {
        use = "You have " + durationText(budgetLeft(*set).value_or(0)) + " left " +
              (set->budgetWeekly ? "this week" : "today") + ".";
    } else {
        use = "That's " + std::to_string(usedToday(state, name) + 1) + " of " + std::to_string(set->perDay) + " today.";
    }
    return Reply{true, name + " opens at " + hhmm(requestTime + static_cast<double>(set->pause)) + ", for up to " +
                           durationText(set->access) + ". " + use};
}

Engine::Eligibility Engine::setEligible(const SiteSet& set, Date requestTime) const {
    if (auto block = onDemandBlock()) {
        if (block->kind == "frozen") return Message("Every set is frozen until " + when(block->until) + ".");
        return Message("You're in a focus session until " + when(block->until) + ".");
    }
    if (state.openSet) {
        // The engine writes the end with the set; a state file missing it still refuses.
        std::string until = state.openEnd ? " until " + hhmm(*state.openEnd) : "";
        return Message(*state.openSet + " is already open" + until + ". Close it first.");
    }
    if (state.pendingSet) {
        auto pending = settings.set(*state.pendingSet);
        std::string at;
        if (state.pendingAt) at = ", at " + hhmm(*state.pendingAt + static_cast<double>(pending ? pending->pause : 0));
        return Message(*state.pendingSet + " is already opening" + at + ".");
    }
    if (state.cooldownUntil && requestTime < *state.cooldownUntil)
        return Message("You're cooling down until " + hhmm(upToMinute(*state.cooldownUntil)) + ".");
    const Week week = set.schedule();
    const std::optional<Date> end = windowEnd(week, requestTime);
    if (!end) return Message(set.name + " can open only " + week.text() + ".");
    if (set.isClosed()) return Message(set.name + " is set to stay closed. Your Zorivode can change that.");
    if (set.earned) {
        if (earnedLeft() < leastAccess)
            return Message("You have no earned time for " + set.name + " yet. " + earnedHint() + ".");
    } else if (!set.budget) {
        if (usedToday(state, set.name) >= set.perDay)
            return Message("You've opened " + set.name + " " +
                           (set.perDay == 1 ? std::string("once") : std::to_string(set.perDay) + " times") +
                           " today, which is the limit.");
    } else if (budgetLeft(set).value_or(0) < leastAccess) {
        return Message("You've used all " + durationText(*set.budget) + " of " + set.name + " " +
                       (set.budgetWeekly ? "this week" : "today") + ". It " +
                       (set.budgetWeekly ? "refills on Monday" : "refills tomorrow") + ".");
    }
    if (settings.dailyTotal && state.totalUsed + leastAccess > *settings.dailyTotal)
        return Message("You've used today's " + durationText(*settings.dailyTotal) + " across all sets.");
    if (*end - requestTime < leastWindow)
        return Message(set.name + "'s hours end at " + hhmm(*end) + ", too soon to open it.");
    return *end;
}

void Engine::violation(const std::string& text) {
    // The end runs the checks once more after the step's run that ended the window: what both
    // find is one finding.
    if (finalChecks && std::find(violations.begin(), violations.end(), text) != violations.end()) return;
    violations.push_back(text);
    // A window whose account cannot go yet runs its checks at every step: what its end told
    // already is found again, and said once.
    const std::vector<std::string>& told = toldAtEnd();
    if (std::find(told.begin(), told.end(), text) != told.end()) return;
    log("VIOLATION: " + text);
}

}  // namespace quindle
