/*
 * Converts the administrator-window rules to and from JSON, under the same keys both ways, and
 * picks the week in force.
 */
#include "rules/AdminSettings.h"

namespace quindle {

Week AdminSettings::schedule() const { return week ? *week : Week::fromDaysHours(days, hours); }

Json toJson(const AdminSettings& a) {
    Json hours = Json::array();
    for (const auto& r : a.hours) hours.push_back(toJson(r));
    Json j{
        {"days", a.days},
        {"hours", std::move(hours)},
        {"minutes", a.minutes},
        {"pause", a.pause},
        {"perDay", a.perDay},
        {"reasonMin", a.reasonMin},
        {"lockout", a.lockout},
    };
    // Without a week the key is left out, not written as null.
    if (a.week) j["week"] = toJson(*a.week);
    return j;
}

void decode(const Json& j, AdminSettings& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Read into a fresh value, so an exception part-way leaves `out` untouched.
    AdminSettings a;
    r.get("days", a.days);
    r.get("hours", a.hours);
    r.get("minutes", a.minutes);
    r.get("pause", a.pause);
    r.get("perDay", a.perDay);
    r.get("reasonMin", a.reasonMin);
    r.get("lockout", a.lockout);
    r.getOptional("week", a.week);
    out = std::move(a);
}

}  // namespace quindle
