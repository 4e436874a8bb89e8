/*
 * Stores queued changes as JSON and derives from one the record for the pending list. The change
 * inside is written by its own toJson with the same context, so its dates share the epoch of the
 * outer ones. For removals, pendingRecord also picks out what would go and from where.
 */
#include "state/QueuedChange.h"

namespace quindle {

Json toJson(const QueuedChange& change, const JsonContext& ctx) {
    Json j{
        {"id", change.id},
        {"change", toJson(change.change, ctx)},
        {"requestedAt", json::date(change.requestedAt, ctx.epoch)},
        {"appliesAt", json::date(change.appliesAt, ctx.epoch)},
    };
    // Tested for presence, not truth: a stored false is written as false.
    if (change.waitsForGuardian) j["waitsForGuardian"] = *change.waitsForGuardian;
    if (change.appliesAtCount) j["appliesAtCount"] = *change.appliesAtCount;
    return j;
}

void decode(const Json& j, QueuedChange& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    QueuedChange q;
    q.id = r.require<int64_t>("id");
    q.change = r.require<SettingsChange>("change");
    q.requestedAt = r.require<Date>("requestedAt");
    q.appliesAt = r.require<Date>("appliesAt");
    r.getOptional("waitsForGuardian", q.waitsForGuardian);
    r.getOptional("appliesAtCount", q.appliesAtCount);
    out = std::move(q);
}

Snapshot::Pending pendingRecord(const QueuedChange& queued) {
    using C = SettingsChange;
    Snapshot::Pending p;
    p.id = queued.id;
    p.text = queued.change.description();
    p.appliesAt = queued.appliesAt;
    // A first answer, which stands for the kinds not handled below; the removal branches overwrite
    // it.
    p.set = queued.change.setName();
    const auto& v = queued.change.value;
    if (auto* c = std::get_if<C::RemoveSet>(&v)) {
        p.set = c->name;
    } else if (auto* c = std::get_if<C::RemoveSites>(&v)) {
        p.set = c->set;
        p.removingSites = c->sites;
    } else if (auto* c = std::get_if<C::RemoveAlways>(&v)) {
        // This kind carries sites but no set, so a fixed word fills the field.
        p.set = "always";
        p.removingSites = c->sites;
    } else if (auto* c = std::get_if<C::RemoveApps>(&v)) {
        p.set = c->set;
        p.removingApps = c->apps;
    } else if (auto* c = std::get_if<C::RemoveAlwaysApps>(&v)) {
        p.set = "always";
        p.removingApps = c->apps;
    } else if (auto* c = std::get_if<C::RemoveAlwaysCategories>(&v)) {
        p.set = "always";
        p.removingCategories = c->categories;
    } else if (auto* c = std::get_if<C::RemoveCategories>(&v)) {
        p.set = c->set;
        p.removingCategories = c->categories;
    }
    p.slot = queued.change.slot();
    // The change's own slot wins. Without one, adding and removing an allowed entry share a single
    // slot; other kinds stay without.
    if (!p.slot && (std::holds_alternative<C::AddAllowed>(v) || std::holds_alternative<C::RemoveAllowed>(v)))
        p.slot = "blocking:allowed";
    return p;
}

}  // namespace quindle
