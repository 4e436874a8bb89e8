// The statistics of the snapshot and of the weekly report. Nothing is stored: every call
// recounts from the event log, which the Mac adapter reads back.

#include <algorithm>
#include <map>

#include "engine/Engine.h"
#include "engine/EventCounts.h"
#include "engine/FocusTally.h"

namespace quindle {
namespace {

using Kind = Event::Kind;
using NameCount = Snapshot::Stats::NameCount;

/// The table's entries, largest first, equal counts by name, at most `keep` of them.
std::vector<NameCount> top(const std::map<std::string, int64_t>& table, size_t keep) {
    std::vector<NameCount> list;
    for (const auto& [name, n] : table) list.push_back({name, n});
    Snapshot::sortFocusApps(list);
    if (list.size() > keep) list.resize(keep);
    return list;
}

/// Adds the minutes of one focus-application line ("Xcode 40, Safari 12") to the table. Pieces
/// of another shape are skipped; a name holding a comma comes back whole (FocusTally.h).
void addFocusLine(std::map<std::string, int64_t>& table, const std::string& line) {
    for (const focustally::Entry& entry : focustally::read(line)) {
        int64_t& total = table[entry.name];
        total = eventCounts::addClamped(total, entry.minutes);
    }
}

}  // namespace

Snapshot::Stats Engine::stats(Date requestTime, int64_t days) const {
    return stats(system.events(requestTime - static_cast<double>(days) * 86400.0), days);
}

Snapshot::Stats Engine::stats(const std::vector<Event>& events, int64_t days) const {
    auto count = [&](Kind kind) { return eventCounts::count(events, kind); };
    auto minutes = [&](Kind kind) { return eventCounts::minutes(events, kind); };

    Snapshot::Stats s;
    s.protectedSince = state.protectedSince;
    s.dnsBlocked = state.dnsBlocked.value_or(0);
    s.days = days;
    s.accesses = count(Kind::accessOpened);
    s.accessMinutes = minutes(Kind::accessClosed);
    s.refusals = count(Kind::accessRefused);
    s.adminWindows = count(Kind::adminOpened);
    s.adminMinutes = minutes(Kind::adminClosed);
    s.breaksForced = count(Kind::breakForced);
    s.breakMinutes = minutes(Kind::breakEnded);
    s.tightened = count(Kind::ruleTightened);
    s.loosened = count(Kind::looseningApplied);
    s.freezes = count(Kind::freeze);
    s.focuses = count(Kind::focus);

    // The current sets in their order, then sets known only from the log (removed or renamed
    // since) in the order they first appear.
    std::map<std::string, size_t> position;
    for (const SiteSet& set : settings.sets)
        if (position.emplace(set.name, s.sets.size()).second) s.sets.push_back({set.name, 0, 0, 0});
    for (const Event& e : events) {
        if (!e.set || (e.kind != Kind::accessOpened && e.kind != Kind::accessClosed && e.kind != Kind::accessRefused))
            continue;
        auto [it, added] = position.emplace(*e.set, s.sets.size());
        if (added) s.sets.push_back({*e.set, 0, 0, 0});
        Snapshot::Stats::SetStat& stat = s.sets[it->second];
        if (e.kind == Kind::accessOpened) ++stat.accesses;
        else if (e.kind == Kind::accessClosed) stat.minutes = eventCounts::addClamped(stat.minutes, e.minutes.value_or(0));
        else ++stat.refusals;
    }

    std::map<std::string, int64_t> quits;
    for (const Event& e : events)
        if (e.kind == Kind::appQuit) ++quits[e.note.value_or("an app")];
    s.appsQuit = top(quits, 6);

    s.focusMinutes = minutes(Kind::focusEnded);
    std::map<std::string, int64_t> focus;
    for (const Event& e : events)
        if (e.kind == Kind::focusEnded && e.note && !e.note->empty()) addFocusLine(focus, *e.note);
    s.focusApps = top(focus, 8);
    s.focusAppsShared = settings.shareFocusApps;
    return s;
}

}  // namespace quindle
