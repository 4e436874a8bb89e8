// Operations that the status snapshot reads and whose own topics are not built yet. Each is
// here in the least form its topic states, so the snapshot can be built and tested now; when a
// topic's own file brings the full operation, delete the one here (the linker will insist).
//
//   guardianWaiting         Zorivode-waiting lines (empty)
//   stats                   statistics            (complete)

#include <algorithm>
#include <cmath>
#include <map>

#include "Engine.h"
#include "FocusTally.h"
#include "Text.h"

namespace quindle {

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
        // Application names may hold ", " themselves; the tally line escapes them.
        for (const auto& entry : focustally::read(*e.note)) focus[entry.name] += entry.minutes;
    }
    s.focusApps = top(focus, 8);
    s.focusAppsShared = settings.shareFocusApps;
    return s;
}

}  // namespace quindle
