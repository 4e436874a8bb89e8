/*
 * Builds a plain-text report from a list of events and the current settings. `text` owns the order
 * of the sections and writes most headings, while the helpers append their lines to the one vector
 * it passes along, which is joined at the end. Each helper goes over the whole event list again
 * and none of them looks at an event's time, so the list must already be limited to the period
 * being reported.
 */
#include "engine/Report.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "base/Text.h"
#include "engine/EventCounts.h"
#include "rules/Week.h"

namespace quindle::Report {
namespace {

using Kind = Event::Kind;
using eventCounts::count;
using eventCounts::minutes;
using eventCounts::ofKind;

/// A sum of minutes as people read a length of time.
std::string minutesText(int64_t minutes) { return durationText(eventCounts::multiplyClamped(minutes, 60)); }

/// The last `n` of the list, in order.
std::vector<std::string> lastOf(const std::vector<std::string>& list, size_t n) {
    // Stepping back `n` from the end of a shorter list would land before its start.
    if (list.size() <= n) return list;
    return std::vector<std::string>(list.end() - static_cast<std::ptrdiff_t>(n), list.end());
}

/// Whole days of the period, a started day counting whole, at least 1.
int64_t periodDays(Date from, Date to) {
    // A span of 36 hours is 1.5 days and counts as 2; one of 169 hours counts as 8.
    const double days = std::ceil((to - from) / 86400.0);
    if (!(days >= 1)) return 1;  // also a period running backwards, or not a number
    // Converting a double too large for the integer type is undefined, so huge spans are capped
    // before the cast.
    if (days >= 1e15) return static_cast<int64_t>(1e15);
    return static_cast<int64_t>(days);
}

// An event that carries no set matches no name.
bool inSet(const Event& e, const std::string& name) { return e.set && *e.set == name; }

void siteLines(std::vector<std::string>& lines, const std::vector<Event>& events, const Settings& settings,
               int64_t days) {
    // Sets come from the current rules and are matched to events by name, so a set without events
    // still gets its line, with zeros.
    for (const SiteSet& set : settings.sets) {
        int64_t opened = 0;
        int64_t setMinutes = 0;
        int64_t refused = 0;
        std::vector<std::string> reasons;
        for (const Event& e : events) {
            if (!inSet(e, set.name)) continue;
            if (e.kind == Kind::accessOpened) {
                ++opened;
                if (e.note && !e.note->empty()) reasons.push_back(*e.note);
            } else if (e.kind == Kind::accessClosed) {
                // Time is added from closing events only: an access opened but not yet closed in
                // the list raises the opened count and adds no minutes.
                setMinutes = eventCounts::addClamped(setMinutes, e.minutes.value_or(0));
            } else if (e.kind == Kind::accessRefused) {
                ++refused;
            }
        }
        lines.push_back("  " + set.name + ": opened " + std::to_string(opened) + (opened == 1 ? " time, " : " times, ") +
                        minutesText(setMinutes) + " in " + std::to_string(days) + " days (allowed " +
                        std::to_string(set.perDay) + " a day), " + std::to_string(refused) + " refused");
        if (!reasons.empty()) lines.push_back("    reasons: " + text::join(lastOf(reasons, 6), "; "));
    }

    // Refusals of every set, also of sets no longer in the rules, grouped by their note. Groups
    // of equal size keep the order of their first refusal.
    std::vector<std::pair<std::string, int64_t>> groups;
    // Maps a note to its position in `groups`. A position stays good when the vector grows and
    // moves its elements, which a pointer would not.
    std::map<std::string, size_t> index;
    for (const Event& e : events) {
        if (e.kind != Kind::accessRefused) continue;
        const std::string note = e.note.value_or("");
        // The size before the insertion is the position the new group will get; for a known note
        // `emplace` changes nothing and returns the old position. Notes a, b, a give (a, 2), (b,
        // 1).
        auto [it, added] = index.emplace(note, groups.size());
        if (added) groups.emplace_back(note, 0);
        ++groups[it->second].second;
    }
    if (groups.empty()) return;
    // Sorting makes the positions in `index` stale, so it must not be used after this. The cut to
    // five comes later, so that the largest groups are the ones kept.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    if (groups.size() > 5) groups.resize(5);
    std::vector<std::string> parts;
    for (const auto& [note, n] : groups) parts.push_back(std::to_string(n) + " " + note);
    lines.push_back("  refusals: " + text::join(parts, ", "));
}

void adminLines(std::vector<std::string>& lines, const std::vector<Event>& events) {
    // Windows are counted by their closing, so the number and the total time cover the same
    // events; a window still open is in neither.
    lines.push_back("  " + std::to_string(count(events, Kind::adminClosed)) + " windows, " +
                    minutesText(minutes(events, Kind::adminClosed)) + " in total, " +
                    std::to_string(count(events, Kind::lockout)) + " lockouts");
    std::vector<std::string> reasons;
    for (const Event& e : ofKind(events, Kind::adminOpened))
        if (e.note) reasons.push_back(*e.note);
    if (!reasons.empty()) lines.push_back("  reasons: " + text::join(lastOf(reasons, 8), "; "));

    const std::vector<Event> denied = ofKind(events, Kind::adminDenied);
    if (denied.empty()) return;
    std::vector<std::string> notes;
    for (const Event& e : denied)
        if (e.note) notes.push_back(*e.note);
    // The number covers every denial, the notes only the last four that have one: five denials
    // with two notes read "5 denied", then two reasons.
    lines.push_back("  " + std::to_string(denied.size()) + " denied by the Zorivode: " +
                    text::join(lastOf(notes, 4), "; "));
}

void ruleLines(std::vector<std::string>& lines, const std::vector<Event>& events) {
    lines.push_back("  " + std::to_string(count(events, Kind::ruleTightened)) + " made stricter, " +
                    std::to_string(count(events, Kind::looseningQueued)) + " relaxing changes asked for, " +
                    std::to_string(count(events, Kind::looseningApplied)) + " applied, " +
                    std::to_string(count(events, Kind::looseningCancelled)) + " cancelled");
    // A change without a note keeps its place as an empty entry, so it still counts among the last
    // six.
    std::vector<std::string> asked;
    for (const Event& e : ofKind(events, Kind::looseningQueued)) asked.push_back(e.note.value_or(""));
    for (const std::string& note : lastOf(asked, 6)) lines.push_back("    asked: " + note);
}

void onDemandLines(std::vector<std::string>& lines, const std::vector<Event>& events) {
    const int64_t freezes = count(events, Kind::freeze);
    const int64_t focuses = count(events, Kind::focus);
    // The heading is written here and not in `text`, so a period with neither kind of event leaves
    // out the whole section, sessions included.
    if (freezes == 0 && focuses == 0) return;
    lines.push_back("On demand");
    lines.push_back("  " + std::to_string(freezes) + " freezes, " + std::to_string(focuses) + " focus sessions");
    std::vector<std::string> sessions;
    // Sessions are listed from their end events, while the number above counts `focus` events, so
    // the two can differ.
    for (const Event& e : ofKind(events, Kind::focusEnded))
        if (e.note && !e.note->empty())
            sessions.push_back("    focus " + minutesText(e.minutes.value_or(0)) + ": " + *e.note);
    for (const std::string& line : lastOf(sessions, 6)) lines.push_back(line);
    lines.push_back("");
}

}  // namespace

// `from` and `to` shape only the title and the day count.
std::string text(const std::vector<Event>& events, Date from, Date to, const Settings& settings,
                 const Calendar& calendar) {
    std::vector<std::string> lines;
    lines.push_back("quindle report, " + calendar.format(from, "EEE d MMM") + " to " + calendar.format(to, "EEE d MMM"));
    lines.push_back("");
    lines.push_back("Sites");
    siteLines(lines, events, settings, periodDays(from, to));
    lines.push_back("");
    lines.push_back("Admin");
    adminLines(lines, events);
    lines.push_back("");
    lines.push_back("Rules");
    ruleLines(lines, events);
    lines.push_back("");
    // The setting as it is now decides, even when the list holds break events from earlier.
    if (settings.breaks.enabled) {
        lines.push_back("Breaks");
        lines.push_back("  " + std::to_string(count(events, Kind::breakWarned)) + " warnings, " +
                        std::to_string(count(events, Kind::breakForced)) + " forced locks totalling " +
                        minutesText(minutes(events, Kind::breakForced)));
        lines.push_back("");
    }
    onDemandLines(lines, events);
    // Each section leaves an empty last entry, so the joined text ends with one line feed.
    return text::join(lines, "\n");
}

}  // namespace quindle::Report
