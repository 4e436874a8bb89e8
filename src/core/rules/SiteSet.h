#pragma once
// A set: a named group of sites, applications and categories that is closed by default and may
// be opened for a while under its own rules.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Json.h"
#include "base/Time.h"
#include "rules/SetLevel.h"
#include "rules/Week.h"

namespace quindle {

struct SiteSet {
    static std::set<int> defaultDays() { return {1, 2, 3, 4, 5}; }
    /// 09:00-12:00 and 14:00-17:00.
    static std::vector<TimeRange> defaultHours() { return {{540, 720}, {840, 1020}}; }

    std::string name;                     ///< told apart from other sets without regard to case
    std::vector<std::string> sites;       ///< each covers its subdomains (and, with a path, the pages below)
    std::vector<std::string> apps;        ///< bundle identifiers
    std::vector<std::string> categories;  ///< catalogue ids
    std::set<int> days = defaultDays();   ///< 1 Monday .. 7 Sunday
    std::vector<TimeRange> hours = defaultHours();
    int64_t access = 900;    ///< seconds of one access
    int64_t perDay = 2;      ///< accesses a day; 0 keeps the set closed
    int64_t cooldown = 3600; ///< seconds every set stays shut after an access ends
    int64_t pause = 300;     ///< seconds between asking and the opening
    std::optional<Date> createdAt;
    int64_t reasonMin = 0;   ///< least characters of the reason; 0 makes it optional
    bool earned = false;     ///< opens on earned time in place of its count or budget
    std::optional<Week> week;      ///< when present, takes the place of days and hours
    std::optional<int64_t> budget; ///< seconds that may be spent open, in place of the count
    bool budgetWeekly = false;     ///< budget is per week rather than per day

    SiteSet() = default;
    SiteSet(std::string name, std::vector<std::string> sites, int64_t access, int64_t perDay, int64_t cooldown,
            int64_t pause, int64_t reasonMin, std::set<int> days = defaultDays(),
            std::vector<TimeRange> hours = defaultHours());

    /// The hours in force: `week` when present, else `days` with `hours`.
    Week schedule() const;
    /// Set to stay closed: no budget and a count of 0.
    bool isClosed() const { return !budget && perDay == 0; }
    std::optional<SetLevel> level() const { return setLevel::of(access, perDay, cooldown, pause); }
    /// Seconds the set may be open in one week (saturating rather than overflowing).
    int64_t weeklyAllowance() const;

    bool operator==(const SiteSet&) const = default;
};

/// One object with every key, except "createdAt", "week" and "budget" when absent. Dates in
/// ctx's epoch.
Json toJson(const SiteSet& set, const JsonContext& ctx);
/// "name" and "sites" required; every other key optional (missing or null keeps the default).
void decode(const Json& j, SiteSet& out, const JsonContext& ctx);

}  // namespace quindle
