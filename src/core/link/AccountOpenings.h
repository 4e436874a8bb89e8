#pragma once
// The member account's shared record of the day: openings, open time and administrator windows
// counted across all the account's Macs, each set's budget use, the set open somewhere on the
// account, and the account-wide cooldown, freeze and focus session. The runtime state keeps the
// last one taken; its presence puts the engine in account mode.
//
// Two JSON forms share the field names as keys:
// - the service's form, read leniently by `fromService` (whole seconds since 1970 as dates,
//   anything unusable takes the field's default);
// - the stored form inside state.json (`toJson`/`decode`), strict like the rest of the state:
//   {"admin":1,"budget":{"News":{"key":"2026-01-01","used":600}},"day":"2026-01-01",
//    "focusDevice":"","freezeUntil":1767229200,"rev":12,"total":900,"used":{"News":2}}

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Time.h"

namespace quindle {

struct AccountOpenings {
    /// The set open, or waiting out its pause, on one of the account's Macs.
    struct Open {
        std::string set;
        Date startsAt;  ///< less the set's pause, the moment of the ask
        Date endsAt;
        std::string device;     ///< the asking Mac's display name
        std::string installId;  ///< the asking Mac's install id
        std::string reason;     ///< empty when none was given

        bool operator==(const Open&) const = default;
    };

    /// One set's budget use in one period.
    struct Budget {
        std::string key;  ///< the period: the day key, or the week's Monday for a weekly budget
        int64_t used = 0;  ///< seconds

        bool operator==(const Budget&) const = default;
    };

    int64_t rev = 0;  ///< the service's revision of the record; compared, never interpreted
    std::optional<Open> open;
    std::string day;                     ///< the day key that `used`, `total` and `admin` count
    std::map<std::string, int64_t> used;  ///< openings per set that day
    int64_t total = 0;                    ///< seconds of open time that day, all sets
    int64_t admin = 0;                    ///< administrator windows that day
    std::map<std::string, Budget> budget;  ///< by set name
    std::optional<Date> cooldownUntil;
    std::optional<Date> freezeUntil;
    std::optional<Date> focusUntil;
    std::string focusDevice;  ///< install id of the Mac running the focus session

    bool operator==(const AccountOpenings&) const = default;

    /// The furthest ahead of now that a date of the record may lie: ten years.
    static constexpr double furthestAhead = 315'360'000;
    /// Whether every date of the record lies no further ahead of `now` than `furthestAhead`. A
    /// record that does not is a malformed reply: taken, it would freeze or hold a set with no end.
    bool withinReach(Date now) const;

    /// Reads the service's form: nothing unless `value` is a JSON object; otherwise a record
    /// with every usable field taken and the others at their defaults.
    static std::optional<AccountOpenings> fromService(const Json* value);
};

/// The stored form: every key, except "open" and the three dates while absent.
Json toJson(const AccountOpenings& openings, const JsonContext& ctx);
Json toJson(const AccountOpenings::Open& open, const JsonContext& ctx);
Json toJson(const AccountOpenings::Budget& budget);
/// The stored form: everything required except "open" and the three dates.
void decode(const Json& j, AccountOpenings& out, const JsonContext& ctx);
void decode(const Json& j, AccountOpenings::Open& out, const JsonContext& ctx);
void decode(const Json& j, AccountOpenings::Budget& out, const JsonContext& ctx);

}  // namespace quindle
