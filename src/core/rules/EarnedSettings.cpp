/*
 * Turns the earned-time rules into the numbers, the one-line text and the JSON that callers use.
 * The pool's cap is brought to a weekly figure whatever its period, so that caps of different
 * periods can be compared. The text takes its last part from schedule, so it shows the hours in
 * force and not days and hours that a week has replaced.
 */
#include "rules/EarnedSettings.h"

#include <algorithm>
#include <limits>

namespace quindle {

std::string_view EarnedSettings::rawValue(Period period) {
    switch (period) {
        case Period::day: return "day";
        case Period::week: return "week";
        case Period::month: break;
    }
    // Month is returned after the switch, so that the function also ends in a return for a value
    // outside the enum.
    return "month";
}

std::optional<EarnedSettings::Period> EarnedSettings::periodFromRawValue(std::string_view text) {
    // Comparing against rawValue keeps the two directions in step; a new period has to join this
    // list as well, or its word would not be read.
    for (Period p : {Period::day, Period::week, Period::month})
        if (rawValue(p) == text) return p;
    return std::nullopt;
}

Week EarnedSettings::schedule() const { return week ? *week : Week::fromDaysHours(days, hours); }

int64_t EarnedSettings::weeklyCap() const {
    // Caps far beyond any valid one reach here before validation has seen them: the daily product
    // saturates, and the monthly share is worked out piecewise so that it never overflows.
    switch (period) {
        case Period::day: {
            int64_t week = 0;
            if (!__builtin_mul_overflow(cap, int64_t{7}, &week)) return week;
            // Only the sign of cap is left to tell which way the product overflowed, so it picks
            // the limit.
            return cap < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
        }
        case Period::week: return cap;
        // A monthly cap of 100 gives 100 / 30 * 7 = 21 plus 10 * 7 / 30 = 2, so 23, the same as
        // 700 / 30.
        case Period::month: break;
    }
    // cap * 7 / 30 with the division toward zero, as (q * 30 + r) * 7 / 30 = q * 7 + r * 7 / 30.
    return cap / 30 * 7 + cap % 30 * 7 / 30;
}

// With the defaults, 60 / 300 gives 0.2; the floor of 1 keeps a zero focusFor from dividing by
// zero.
double EarnedSettings::rate() const { return static_cast<double>(earns) / static_cast<double>(std::max<int64_t>(focusFor, 1)); }

std::string EarnedSettings::text() const {
    std::string periodPhrase;
    switch (period) {
        case Period::day: periodPhrase = "a day"; break;
        // A reset day outside 1..7 names no weekday, so the phrase ends at "from ".
        case Period::week:
            periodPhrase = "a week, from " + (resetDay >= 1 && resetDay <= 7 ? Weekday::text({static_cast<int>(resetDay)}) : "");
            break;
        case Period::month: periodPhrase = "a month, from day " + std::to_string(resetDay); break;
    }
    return durationText(focusFor) + " of focus earns " + durationText(earns) + ", up to " + durationText(cap) + " " +
           periodPhrase + "; a session counts from " + durationText(sessionMin) + " and up to " +
           durationText(sessionMax) + ", " + durationText(gap) + " apart, " + std::to_string(perDay) + " a day, " +
           schedule().text();
}

Json toJson(EarnedSettings::Period period) { return Json(std::string(EarnedSettings::rawValue(period))); }

void decode(const Json& j, EarnedSettings::Period& out, const JsonContext& ctx) {
    std::string raw;
    decode(j, raw, ctx);
    auto period = EarnedSettings::periodFromRawValue(raw);
    if (!period) throw JsonError("\"" + raw + "\" at " + ctx.where() + " is not a period (day, week or month).");
    out = *period;
}

Json toJson(const EarnedSettings& e) {
    Json hours = Json::array();
    for (const auto& r : e.hours) hours.push_back(toJson(r));
    Json j{
        {"period", toJson(e.period)},
        {"resetDay", e.resetDay},
        {"cap", e.cap},
        {"focusFor", e.focusFor},
        {"earns", e.earns},
        {"sessionMin", e.sessionMin},
        {"sessionMax", e.sessionMax},
        {"gap", e.gap},
        {"perDay", e.perDay},
        {"days", e.days},
        {"hours", std::move(hours)},
    };
    // days and hours are written even when a week replaces them; without a week its key is left
    // out.
    if (e.week) j["week"] = toJson(*e.week);
    return j;
}

void decode(const Json& j, EarnedSettings& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    EarnedSettings e;
    r.get("period", e.period);
    r.get("resetDay", e.resetDay);
    r.get("cap", e.cap);
    r.get("focusFor", e.focusFor);
    r.get("earns", e.earns);
    r.get("sessionMin", e.sessionMin);
    r.get("sessionMax", e.sessionMax);
    r.get("gap", e.gap);
    r.get("perDay", e.perDay);
    r.get("days", e.days);
    r.get("hours", e.hours);
    r.getOptional("week", e.week);
    out = std::move(e);
}

}  // namespace quindle
