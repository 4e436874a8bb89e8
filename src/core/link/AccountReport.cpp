#include "link/AccountReport.h"

namespace quindle {

Json toJson(const AccountReport& r, const JsonContext& ctx) {
    Json j{
        {"kind", r.kind},
        {"id", r.id},
        {"at", json::date(r.at, ctx.epoch)},
        {"dayKey", r.dayKey},
        {"weekKey", r.weekKey},
        {"earnedKey", r.earnedKey},
    };
    if (r.set) j["set"] = *r.set;
    if (r.startsAt) j["startsAt"] = json::date(*r.startsAt, ctx.epoch);
    if (r.endsAt) j["endsAt"] = json::date(*r.endsAt, ctx.epoch);
    if (r.until) j["until"] = json::date(*r.until, ctx.epoch);
    if (r.reason) j["reason"] = *r.reason;
    return j;
}

void decode(const Json& j, AccountReport& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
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
