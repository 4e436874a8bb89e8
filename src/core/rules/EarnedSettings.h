#pragma once
// The earned-time rules: how focus sessions earn time that sets on earned time may spend.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "rules/Week.h"

namespace quindle {

struct EarnedSettings {
    /// When the pool of earned time starts again. The raw value is the case name.
    enum class Period { day, week, month };

    static std::string_view rawValue(Period period);
    /// The period whose word is exactly the text (case included), else nothing.
    static std::optional<Period> periodFromRawValue(std::string_view text);

    Period period = Period::day;
    /// For a weekly period the weekday it begins on (1 Monday); for a monthly one the day of the
    /// month; unused for a daily one.
    int64_t resetDay = 1;
    int64_t cap = 7200;         ///< most seconds earned in one period
    int64_t focusFor = 300;     ///< this much focus ...
    int64_t earns = 60;         ///< ... earns this much time
    int64_t sessionMin = 1500;  ///< shortest session that counts
    int64_t sessionMax = 7200;  ///< most of one session that counts
    int64_t gap = 300;          ///< seconds between sessions
    int64_t perDay = 8;         ///< sessions a day that count
    std::set<int> days = {1, 2, 3, 4, 5, 6, 7};
    std::vector<TimeRange> hours = {{360, 1380}};  ///< 06:00-23:00
    std::optional<Week> week;   ///< when present, takes the place of days and hours

    /// The hours in force: `week` when present, else `days` with `hours`.
    Week schedule() const;
    /// The cap spread over seven days.
    int64_t weeklyCap() const;
    /// Seconds earned per second of focus; a focusFor below 1 counts as 1.
    double rate() const;
    /// The rules as one line for people.
    std::string text() const;

    bool operator==(const EarnedSettings&) const = default;
};

Json toJson(const EarnedSettings& e);
void decode(const Json& j, EarnedSettings& out, const JsonContext& ctx);

Json toJson(EarnedSettings::Period period);
void decode(const Json& j, EarnedSettings::Period& out, const JsonContext& ctx);

}  // namespace quindle
