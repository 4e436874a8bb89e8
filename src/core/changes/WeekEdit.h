#pragma once
// Weeks in words for people, and the state of the week-hours editor.
//
// Days here are the indexes of a week's seven lists, 0 (Monday) to 6 (Sunday); times are
// minutes after midnight, 0 to 1440. The editor paints one day as 48 half-hour flags:
//
//   WeekEdit edit(0);                       // editing Monday
//   edit.toggle(5, week, saved);            // Saturday takes Monday's hours
//   edit.paint(flags, week);                // Monday and Saturday get the painted hours
//   edit.note(week, saved);                 // "Saturday has different hours now. ..."

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rules/Week.h"

namespace quindle {

namespace WeekWords {

/// "Monday" ... "Sunday", Monday first.
extern const std::vector<std::string> full;

/// A stretch of true flags: the index of its first flag and how many it spans.
struct Run {
    int64_t start = 0;
    int64_t count = 0;

    bool operator==(const Run&) const = default;
};

/// "09:05" for 545; "24:00" for 1440.
std::string time(int64_t minutes);
/// "09:00 to 12:00, 14:00 to 17:00", or "Closed".
std::string hours(const std::vector<TimeRange>& ranges);
/// Ascending day indexes as "Every day", "Mon to Fri", "Sat, Sun", ...
std::string days(const std::vector<int>& days);
/// One line per group of days with equal hours, groups in the order they first appear.
std::vector<std::string> lines(const Week& week);
/// "a, b and c".
std::string list(const std::vector<std::string>& items);
std::vector<Run> runs(const std::vector<bool>& flags);
/// Half-hour flags as ranges: flag i stands for the half hour from i * 30 minutes.
std::vector<TimeRange> ranges(const std::vector<bool>& flags);

}  // namespace WeekWords

/// The week-hours editor: the day being edited, the other days ticked to receive its hours, and
/// the hours each ticked day had when it was ticked (so that unticking gives them back).
struct WeekEdit {
    int day = 0;
    std::set<int> ticked;
    std::map<int, std::vector<TimeRange>> kept;

    WeekEdit() = default;
    /// Opens on `day`, clamped into 0...6.
    explicit WeekEdit(int day);

    /// Sets the current day and every ticked day of `week` to the flags' hours.
    void paint(const std::vector<bool>& flags, Week& week) const;
    /// Ticks or unticks another day; an unticked day gets back its kept or saved hours.
    void toggle(int other, Week& week, const Week& saved);
    /// Moves to `target` wrapped into 0...6 and forgets every tick.
    void go(int target);
    void forgetTicks();

    /// The ticked days, ascending, whose saved hours differ from the current day's edited hours.
    std::vector<int> differing(const Week& week, const Week& saved) const;
    /// A sentence about those days, or none.
    std::optional<std::string> note(const Week& week, const Week& saved) const;

    bool operator==(const WeekEdit&) const = default;
};

}  // namespace quindle

template <>
struct std::hash<quindle::WeekWords::Run> {
    size_t operator()(const quindle::WeekWords::Run& r) const noexcept {
        return std::hash<int64_t>()(r.start) * 31 + std::hash<int64_t>()(r.count);
    }
};
