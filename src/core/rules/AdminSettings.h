#pragma once
// The administrator-window rules: when, how often and how long the protected user may have an
// administrator window, and how long windows stay locked after a violation.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "base/Json.h"
#include "rules/Week.h"

namespace quindle {

struct AdminSettings {
    std::set<int> days = {1, 2, 3, 4, 5, 6, 7};
    std::vector<TimeRange> hours = {{420, 1260}};  ///< 07:00-21:00
    int64_t minutes = 1800;    ///< seconds (not minutes) of one window
    int64_t pause = 600;       ///< seconds between asking and the window
    int64_t perDay = 4;        ///< windows a day
    int64_t reasonMin = 10;    ///< least characters of the reason
    int64_t lockout = 604800;  ///< seconds windows stay locked after a violation
    std::optional<Week> week;  ///< when present, takes the place of days and hours

    /// The hours in force: `week` when present, else `days` with `hours`.
    Week schedule() const;

    bool operator==(const AdminSettings&) const = default;
};

Json toJson(const AdminSettings& a);
void decode(const Json& j, AdminSettings& out, const JsonContext& ctx);

}  // namespace quindle
