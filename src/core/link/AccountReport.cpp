/*
 * Turns one account report into the request that tells the service about it, and into and out of
 * its stored JSON. `kind` decides the path and which fields are sent; the stored form keeps the
 * fields whatever the kind. Requests carry dates as whole seconds, with 0 for an absent one, while
 * the stored form leaves absent optional fields out.
 */
#include "link/AccountReport.h"

#include <cmath>

namespace quindle {

namespace {

/// Whole seconds since 1970, the fraction cut off; an absent date is 0.
int64_t seconds(const std::optional<Date>& date) {
    if (!date) return 0;
    // Rounds down below zero too: -0.5 becomes -1. The negated range test that follows also turns
    // NaN into 0, since comparisons with NaN are false.
    const double s = std::floor(date->secondsSince1970);
    // Far outside any real date; kept in range rather than overflowing the conversion.
    if (!(s > -9.0e18 && s < 9.0e18)) return 0;
    return static_cast<int64_t>(s);
}

}  // namespace

AccountReport::Request AccountReport::request(const SetNumbers& setNumbers, int64_t adminPerDay,
                                              int64_t utcOffset) const {
    if (kind == "open") {
        Json body = setNumbers ? setNumbers(set.value_or("")) : Json::object();
        // Assigning by key to an array or a plain value would throw, so anything but an object is
        // replaced by an empty one.
        if (!body.is_object()) body = Json::object();
        // Set after the numbers were taken, so the report's own fields win over keys of the same
        // name in them.
        body["offline"] = true;
        body["id"] = id;
        body["set"] = set.value_or("");
        body["startsAt"] = seconds(startsAt);
        body["endsAt"] = seconds(endsAt);
        body["reason"] = reason.value_or("");
        body["dayKey"] = dayKey;
        body["weekKey"] = weekKey;
        body["earnedKey"] = earnedKey;
        body["utcOffset"] = utcOffset;
        return {"/v1/openings/open", std::move(body)};
    }
    if (kind == "close") return {"/v1/openings/close", Json{{"set", set.value_or("")}, {"at", seconds(at)}}};
    if (kind == "freeze") return {"/v1/openings/freeze", Json{{"until", seconds(until)}}};
    if (kind == "focus") return {"/v1/openings/focus", Json{{"until", seconds(until)}}};
    if (kind == "admin")
        return {"/v1/openings/admin", Json{{"dayKey", dayKey}, {"offline", true}, {"id", id}, {"perDay", adminPerDay}}};
    // Reached by any kind not matched above, so a new kind needs its own branch before this line
    // or it would be sent as an undo.
    return {"/v1/openings/admin", Json{{"dayKey", dayKey}, {"undo", true}}};
}

Json toJson(const AccountReport& r, const JsonContext& ctx) {
    Json j{
        {"kind", r.kind},
        {"id", r.id},
        {"at", json::date(r.at, ctx.epoch)},
        {"dayKey", r.dayKey},
        {"weekKey", r.weekKey},
        {"earnedKey", r.earnedKey},
    };
    // Written only when present, which keeps absent apart from empty in storage; `request` sends
    // both as empty text.
    if (r.set) j["set"] = *r.set;
    if (r.startsAt) j["startsAt"] = json::date(*r.startsAt, ctx.epoch);
    if (r.endsAt) j["endsAt"] = json::date(*r.endsAt, ctx.epoch);
    if (r.until) j["until"] = json::date(*r.until, ctx.epoch);
    if (r.reason) j["reason"] = *r.reason;
    return j;
}

void decode(const Json& j, AccountReport& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Read into a local first, so `out` is untouched if a read throws.
    AccountReport a;
    a.kind = r.require<std::string>("kind");
    a.id = r.require<std::string>("id");
    a.at = r.require<Date>("at");
    r.getOptional("set", a.set);
    r.getOptional("startsAt", a.startsAt);
    r.getOptional("endsAt", a.endsAt);
    r.getOptional("until", a.until);
    r.getOptional("reason", a.reason);
    a.dayKey = r.require<std::string>("dayKey");
    a.weekKey = r.require<std::string>("weekKey");
    a.earnedKey = r.require<std::string>("earnedKey");
    out = std::move(a);
}

}  // namespace quindle
