/*
 * Converts a queued change to and from JSON; waitsForGuardian is written only when it has a value
 * and may be absent on reading, while the other four keys are required.
 */
#include "QueuedChange.h"

namespace quindle {

Json toJson(const QueuedChange& change, const JsonContext& ctx) {
    Json j{
        {"id", change.id},
        {"change", toJson(change.change, ctx)},
        {"requestedAt", json::date(change.requestedAt, ctx.epoch)},
        {"appliesAt", json::date(change.appliesAt, ctx.epoch)},
    };
    if (change.waitsForGuardian) j["waitsForGuardian"] = *change.waitsForGuardian;
    return j;
}

void decode(const Json& j, QueuedChange& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Filled apart from the caller's object, so an exception partway leaves that object as it was.
    QueuedChange q;
    q.id = r.require<int64_t>("id");
    q.change = r.require<SettingsChange>("change");
    q.requestedAt = r.require<Date>("requestedAt");
    q.appliesAt = r.require<Date>("appliesAt");
    r.getOptional("waitsForGuardian", q.waitsForGuardian);
    out = std::move(q);
}

}  // namespace quindle
