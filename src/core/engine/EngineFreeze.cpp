// Closing every set on demand: a freeze (until morning, or for 10 minutes to 14 days; nobody
// ends it early) and a focus session (5 minutes to 8 hours; the user may end it). The test of
// whether one holds is onDemandBlock (EngineOnDemand.cpp); here they start and end.

#include "base/Text.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

constexpr std::string_view kFreezeUsage = "quindle freeze [until morning | 3h | 2d]  (10 minutes to 14 days)";
constexpr std::string_view kFocusUsage = "quindle focus <90m>  (5 minutes to 8 hours), or: quindle focus end";

constexpr int64_t kShortestFreeze = 600;
constexpr int64_t kLongestFreeze = 14 * 86400;
constexpr int64_t kShortestFocus = 300;
constexpr int64_t kLongestFocus = 8 * 3600;

/// The morning a freeze "until morning" lasts to: its hour, and how far ahead it must lie at least.
constexpr int kMorningHour = 7;
constexpr double kMorningAhead = 3600;

AccountReport onDemandReport(const Engine& e, const std::string& kind, Date until, Date now) {
    AccountReport report = e.accountReport(kind, now);
    report.until = until;
    return report;
}

/// An open set closes early and a waiting opening is cancelled when a block starts.
void closeEverything(Engine& e, Date now) {
    if (e.state.openSet) e.endAccess(now, true);
    if (e.state.pendingSet) e.close(now);
}

std::string withLastFocus(std::string text, const State& state) {
    if (state.lastFocus) text += " " + *state.lastFocus + ".";
    return text;
}

}  // namespace

Reply Engine::freeze(const std::vector<std::string>& words, Date requestTime, bool byGuardian) {
    const std::string asked = text::lowercased(text::join(words, " "));
    Date end;
    if (asked.empty() || asked == "until morning" || asked == "morning") {
        // The first 07:00 at least an hour ahead; each day's 07:00 is found afresh, so a
        // daylight-saving change in between moves nothing.
        const DateParts today = calendar.parts(requestTime);
        int days = 0;
        end = calendar.date(today.year, today.month, today.day, kMorningHour, 0, 0, WallTime::nextValid);
        while (end - requestTime < kMorningAhead)
            end = calendar.date(today.year, today.month, today.day + ++days, kMorningHour, 0, 0, WallTime::nextValid);
    } else {
        const std::optional<int64_t> seconds = parseDuration(asked, 'm');
        if (!seconds || *seconds < kShortestFreeze || *seconds > kLongestFreeze) return Reply{false, std::string(kFreezeUsage)};
        end = requestTime + static_cast<double>(*seconds);
    }
    // Only this Mac's own freeze counts here: a freeze is never shortened, also not when the
    // wall clock was set on and the freeze still has counted time to go.
    if (state.freezeUntil) {
        const Date present = waitEnd(*state.freezeUntil, state.freezeUntilCount);
        if (!(present < end)) return Reply{false, "Already frozen until " + when(present) + "."};
    }

    state.freezeUntil = end;
    state.freezeUntilCount = countAfter(end - requestTime);
    closeEverything(*this, requestTime);
    tellAccount(onDemandReport(*this, "freeze", end, requestTime));
    applyHosts();
    log("frozen until " + when(end) + (byGuardian ? " by the Zorivode" : ""));
    system.record(Event{requestTime, Event::Kind::freeze, std::nullopt, std::nullopt, when(end)});
    if (byGuardian) system.notify("Your Zorivode froze every set until " + when(end) + ".");
    system.beat("/log?msg=freeze");
    return Reply{true, "Frozen until " + when(end) + ". Every set stays closed until then, and nobody can undo it."};
}

Reply Engine::focus(const std::vector<std::string>& words, Date requestTime) {
    const std::string word = words.empty() ? std::string() : words.front();

    if (word == "end" || word == "off") {
        if (!state.focusUntil || !(requestTime < *state.focusUntil)) return Reply{true, "No focus session is running."};
        const std::optional<Date> start = state.earnedPool ? state.earnedPool->focusStart : std::nullopt;
        closeFocusApps(requestTime, start);
        state.focusUntil.reset();
        // The start of time tells the account that the session is over.
        tellAccount(onDemandReport(*this, "focus", Date::since1970(0), requestTime));
        applyHosts();
        log("focus session ended early");
        settleFocus(requestTime);
        return Reply{true, withLastFocus("Focus session ended.", state)};
    }

    const std::optional<int64_t> seconds = word.empty() ? std::nullopt : parseDuration(word, 'm');
    if (!seconds || *seconds < kShortestFocus || *seconds > kLongestFocus) return Reply{false, std::string(kFocusUsage)};
    const Date end = requestTime + static_cast<double>(*seconds);

    // A running session is replaced whole: nothing of it is settled, tallied or recorded.
    state.focusUntil = end;
    State::EarnedPool pool = state.earnedPool.value_or(State::EarnedPool{});
    pool.focusStart = requestTime;
    state.earnedPool = pool;
    state.focusApps = std::map<std::string, int64_t>{};
    state.focusTickAt = requestTime;

    closeEverything(*this, requestTime);
    tellAccount(onDemandReport(*this, "focus", end, requestTime));
    applyHosts();
    log("focus session until " + hhmm(end));
    system.record(Event{requestTime, Event::Kind::focus, std::nullopt, *seconds / 60, std::nullopt});
    return Reply{true, "Focus until " + hhmm(end) + ". Every set stays closed until then."};
}

void Engine::onDemandTick(Date requestTime) {
    // A freeze ends by both clocks, and not while a window is open: its checks come first.
    if (state.freezeUntil && !state.adminOpen && waitOver(*state.freezeUntil, state.freezeUntilCount, requestTime)) {
        state.freezeUntil.reset();
        state.freezeUntilCount.reset();
        log("freeze over");
        system.notify("The freeze is over.");
    }

    focusAppsTick(requestTime);

    if (state.focusUntil && !(requestTime < *state.focusUntil)) {
        // Everything is reckoned to the scheduled end, however late this step comes.
        const Date end = *state.focusUntil;
        const std::optional<Date> start = state.earnedPool ? state.earnedPool->focusStart : std::nullopt;
        closeFocusApps(end, start);
        state.focusUntil.reset();
        log("focus session over");
        system.notify(withLastFocus("Focus session over.", state));
        settleFocus(end);
    }
}

}  // namespace quindle
