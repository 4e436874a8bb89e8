#pragma once
// This Mac's link to the Zorivode web service and to its Zorivode.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "Json.h"
#include "Time.h"

namespace quindle {

/// The service's address (scheme and host, no trailing slash) that a new link starts with.
inline constexpr std::string_view defaultServiceURL = "https://api.quindle.ostrel.studio";

/// The service's own Zorivode address: a link whose accepted Zorivode has exactly this address
/// has the service itself as its Zorivode.
inline constexpr std::string_view escrowGuardianEmail = "keys@quindle.ostrel.studio";

struct GuardianLink {
    std::string baseURL = std::string(defaultServiceURL);
    std::string installID;
    std::string installKey;  ///< a credential: sent with every request, never logged
    std::string guardianEmail;
    std::string status;  ///< "invited", "accepted", "declined", "none", or empty before registration
    std::string memberEmail;
    std::string memberStatus;
    std::string pendingGuardian;
    std::optional<Date> pendingGuardianAt;
    std::string contact;
    std::string contactStatus;
    std::map<std::string, int64_t> escrowDelays;  ///< seconds by kind of request

    /// This Mac is registered with the service: both install id and key are set.
    bool isSet() const { return !installID.empty() && !installKey.empty(); }
    /// Registered, and the Zorivode accepted.
    bool isAccepted() const { return isSet() && status == "accepted"; }
    /// Accepted, and the Zorivode is the service itself.
    bool isEscrow() const { return isAccepted() && guardianEmail == escrowGuardianEmail; }

    bool operator==(const GuardianLink&) const = default;
};

/// Every key always, except "pendingGuardianAt" (only when present, in ctx's date epoch).
Json toJson(const GuardianLink& link, const JsonContext& ctx);
/// Every key optional (missing or null keeps the empty link's value); a wrong type fails.
void decode(const Json& j, GuardianLink& out, const JsonContext& ctx);

}  // namespace quindle
