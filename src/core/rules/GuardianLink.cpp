/*
 * Looks up how long an escrowed request waits and converts the link to and from JSON. The waiting
 * time falls through three levels: the time held in the link, the built-in default for the kind,
 * and a day for a kind neither map knows. The JSON includes installKey, so its text is as secret
 * as the key.
 */
#include "rules/GuardianLink.h"

#include "rules/ServiceBase.h"

namespace quindle {

int64_t GuardianLink::delay(std::string_view kind) const {
    std::string key(kind);
    // The test is for the key and not the value, so an entry of zero in the link still wins over
    // the default.
    if (auto it = escrowDelays.find(key); it != escrowDelays.end()) return it->second;
    if (auto it = EscrowDelays::defaults.find(key); it != EscrowDelays::defaults.end()) return it->second;
    return 86400;
}

Json toJson(const GuardianLink& link, const JsonContext& ctx) {
    Json j{
        {"baseURL", link.baseURL},
        {"installID", link.installID},
        {"installKey", link.installKey},
        {"guardianEmail", link.guardianEmail},
        {"status", link.status},
        {"memberEmail", link.memberEmail},
        {"memberStatus", link.memberStatus},
        {"pendingGuardian", link.pendingGuardian},
        {"contact", link.contact},
        {"contactStatus", link.contactStatus},
        {"escrowDelays", Json(link.escrowDelays)},
    };
    if (link.pendingGuardianAt) j["pendingGuardianAt"] = json::date(*link.pendingGuardianAt, ctx.epoch);
    return j;
}

void decode(const Json& j, GuardianLink& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    GuardianLink link;
    // Set before the read, so a missing baseURL yields defaultServiceBase() and not the member's
    // initial defaultServiceURL.
    link.baseURL = defaultServiceBase();
    r.get("baseURL", link.baseURL);
    r.get("installID", link.installID);
    r.get("installKey", link.installKey);
    r.get("guardianEmail", link.guardianEmail);
    r.get("status", link.status);
    r.get("memberEmail", link.memberEmail);
    r.get("memberStatus", link.memberStatus);
    r.get("pendingGuardian", link.pendingGuardian);
    r.getOptional("pendingGuardianAt", link.pendingGuardianAt);
    r.get("contact", link.contact);
    r.get("contactStatus", link.contactStatus);
    r.get("escrowDelays", link.escrowDelays);
    out = std::move(link);
}

}  // namespace quindle
