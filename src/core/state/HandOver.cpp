/*
 * Writes a secret and the state of its delivery to JSON and reads them back, dates in the
 * context's epoch.
 */
#include "state/HandOver.h"

namespace quindle {

Json toJson(const HandOver& h, const JsonContext& ctx) {
    Json j{
        {"kind", h.kind},
        {"value", h.value},
        {"account", h.account},
        {"createdAt", json::date(h.createdAt, ctx.epoch)},
    };
    if (h.offeredAt) j["offeredAt"] = json::date(*h.offeredAt, ctx.epoch);
    // An explicit false is written too, so it stays distinct from an absent mark.
    if (h.deferred) j["deferred"] = *h.deferred;
    return j;
}

void decode(const Json& j, HandOver& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    HandOver h;
    h.kind = r.require<std::string>("kind");
    h.value = r.require<std::string>("value");
    h.account = r.require<std::string>("account");
    h.createdAt = r.require<Date>("createdAt");
    r.getOptional("offeredAt", h.offeredAt);
    r.getOptional("deferred", h.deferred);
    // Reached only when every read succeeded, so a failure leaves the caller's value alone.
    out = std::move(h);
}

}  // namespace quindle
