// The focus-app tally: while a focus session runs, the time the user spends in front of each
// application, counted from the menu-bar application's presence reports. It ends as one line in
// the session's closing event, which the statistics read back (FocusTally.h).

#include <algorithm>
#include <cmath>

#include "engine/Engine.h"
#include "engine/FocusTally.h"

namespace quindle {

namespace {

/// A gap in the steps (the Mac asleep, the daemon stopped) counts this much at most.
constexpr int64_t kLongestStretch = 120;
/// A presence report this old no longer says who is in front.
constexpr double kStaleReport = 120;
/// Idle this long means the user is away.
constexpr int64_t kAwayIdle = 300;
/// Entries the line keeps.
constexpr size_t kLineEntries = 8;

}  // namespace

void Engine::focusAppsTick(Date requestTime) {
    if (!state.focusUntil) return;
    // Never past the session's end.
    const Date t = std::min(requestTime, *state.focusUntil);
    const Date from = state.focusTickAt.value_or(t);
    state.focusTickAt = t;

    int64_t stretch = static_cast<int64_t>(std::trunc(t - from));
    if (stretch <= 0) return;
    stretch = std::min(stretch, kLongestStretch);

    // The stretch is lost, not kept for later, while nobody is known to work in front.
    if (!state.frontmost || !state.frontmostAt || !(t - *state.frontmostAt < kStaleReport)) return;
    if (state.humanIdle && *state.humanIdle >= kAwayIdle) return;
    if (state.screenLocked) return;

    const std::string& bundleID = *state.frontmost;
    std::string key = bundleID;
    for (const RunningApp& app : system.runningApps()) {
        if (app.bundleID == bundleID) {
            key = app.name;
            break;
        }
    }
    if (!state.focusApps) state.focusApps = std::map<std::string, int64_t>{};
    (*state.focusApps)[key] += stretch;
}

std::string Engine::focusAppsLine() const {
    std::vector<focustally::Entry> entries;
    if (state.focusApps)
        for (const auto& [name, seconds] : *state.focusApps) {
            const int64_t minutes = (seconds + 30) / 60;
            if (minutes > 0) entries.push_back({name, minutes});
        }
    // The map gives the names in ascending order; the stable sort keeps it among equal minutes.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const focustally::Entry& a, const focustally::Entry& b) { return a.minutes > b.minutes; });
    if (entries.size() > kLineEntries) entries.resize(kLineEntries);
    return focustally::write(entries);
}

void Engine::closeFocusApps(Date end, std::optional<Date> start) {
    focusAppsTick(end);
    const int64_t minutes = start ? static_cast<int64_t>(std::round((end - *start) / 60.0)) : 0;
    const std::string line = focusAppsLine();
    system.record(Event{now, Event::Kind::focusEnded, std::nullopt, minutes, line});
    state.lastFocus = "Focus, " + durationText(minutes * 60) + (line.empty() ? "" : ": " + line);
    state.focusApps.reset();
    state.focusTickAt.reset();
}

}  // namespace quindle
