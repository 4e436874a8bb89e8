#pragma once
// The time grammar: durations, hour ranges, day words and weeks.
//
// Parsers return an empty optional on failure and never say why: callers word the message.
// Minutes of the day run 0..1440 (1440 is the end of the day); day numbers 1 (Monday) to 7.

#include <array>
#include <cstddef>
#include <functional>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Json.h"

namespace quindle {

/// The longest duration any rule may hold: 3660 days.
constexpr int64_t maxDuration = 316224000;

/// Reads "45", "12m", "2h", "7d", "30s"; a bare number counts in `defaultUnit` ('s','m','h','d').
std::optional<int64_t> parseDuration(std::string_view text, char defaultUnit = 'm');

/// "1 day", "25 hours", "90 min", "0 min".
std::string durationText(int64_t seconds);
/// The same, but 1 to 59 seconds as seconds ("10 s"), where rounding up to "1 min" would tell a
/// rule other than the one set.
std::string durationTextWithSeconds(int64_t seconds);

/// One span of open time within a day: [start, end) in minutes of the day.
struct TimeRange {
    int64_t start = 0;
    int64_t end = 0;

    /// "HH:MM" as a minute of the day (24:00 is 1440).
    static std::optional<int64_t> minutes(std::string_view text);
    /// "HH:MM-HH:MM" with the start strictly before the end.
    static std::optional<TimeRange> parse(std::string_view text);
    /// "%02d:%02d-%02d:%02d".
    std::string text() const;
    bool contains(int64_t minute) const { return start <= minute && minute < end; }

    bool operator==(const TimeRange&) const = default;
    auto operator<=>(const TimeRange&) const = default;
};

Json toJson(const TimeRange& r);
void decode(const Json& j, TimeRange& out, const JsonContext& ctx);

/// Day-word operations.
struct Weekday {
    static const std::array<std::string, 7> names;  ///< "Mon" ... "Sun"
    /// One day word: "1".."7" or a word beginning with a three-letter day name.
    static std::optional<int> one(std::string_view word);
    /// Day words ("weekdays", "weekend", "every", "fri-mon", ...): a non-empty set, or nothing.
    static std::optional<std::set<int>> parse(const std::vector<std::string>& words);
    /// "every day", "Mon-Fri", or short names joined by spaces. Numbers outside 1..7 are skipped.
    static std::string text(const std::set<int>& days);
};

/// Hours by weekday: seven lists of ranges, Monday first, each sorted by start.
struct Week {
    std::vector<std::vector<TimeRange>> days = std::vector<std::vector<TimeRange>>(7);

    Week() = default;
    /// Normalised: the first seven lists, padded to seven, each stably sorted by start.
    static Week fromDays(std::vector<std::vector<TimeRange>> days);
    /// The given ranges on the given days.
    static Week fromDaysHours(const std::set<int>& days, const std::vector<TimeRange>& hours);
    /// Runs of set half-hour flags become ranges.
    static Week fromSlots(const std::vector<std::vector<bool>>& slots);
    /// "mon=09:00-12:00,14:00-17:00" words; nothing on any fault.
    static std::optional<Week> parse(const std::vector<std::string>& words);

    std::vector<std::string> words() const;
    std::string text() const;
    std::vector<std::vector<bool>> slots() const;
    /// (open days, shared ranges) when every open day has the same ranges.
    std::optional<std::pair<std::set<int>, std::vector<TimeRange>>> uniform() const;
    std::set<int> openDays() const;
    bool isEmpty() const;
    /// The ranges of a day; the number is clamped to 1..7. Safe on weeks of fewer than seven days.
    const std::vector<TimeRange>& operator[](int day) const;
    bool isSubset(const Week& other) const;
    Week intersection(const Week& other) const;

    bool operator==(const Week&) const = default;
};

Json toJson(const Week& w);
void decode(const Json& j, Week& out, const JsonContext& ctx);

}  // namespace quindle

// Ranges and weeks are hashed by every field, every day's length and every range.
template <>
struct std::hash<quindle::TimeRange> {
    size_t operator()(const quindle::TimeRange& r) const noexcept;
};
template <>
struct std::hash<quindle::Week> {
    size_t operator()(const quindle::Week& w) const noexcept;
};
