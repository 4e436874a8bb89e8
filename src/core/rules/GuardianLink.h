#pragma once
// This Mac's link to the Zorivode web service and to its Zorivode.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "base/Time.h"
#include "rules/ServiceBase.h"

namespace quindle {

/// The service's web pages for people (the Member's and the Zorivode's own pages), as the
/// set-up's texts name them.
inline constexpr std::string_view serviceWebAddress = "https://quindle.ostrel.studio";
/// Where people write for help: failures the set-up cannot mend, and the About pane's "Support".
inline constexpr std::string_view supportAddress = "support@quindle.ostrel.studio";

/// The service's own Zorivode address: a link whose accepted Zorivode has exactly this address
/// has the service itself as its Zorivode.
inline constexpr std::string_view escrowGuardianEmail = "keys@quindle.ostrel.studio";

/// Waiting times (seconds) of requests while the service is the Zorivode, for kinds the service
/// set no time of its own.
namespace EscrowDelays {
inline constexpr int64_t admin = 86400;
inline constexpr int64_t loosening = 86400;
inline constexpr int64_t guardianChange = 604800;
inline constexpr int64_t leaveWithContact = 86400;
inline constexpr int64_t leave = 604800;
inline const std::map<std::string, int64_t> defaults = {
    {"admin", admin}, {"loosening", loosening}, {"guardianChange", guardianChange},
    {"leaveWithContact", leaveWithContact}, {"leave", leave},
};
}  // namespace EscrowDelays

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
    /// Registered, and the Zorivode was asked and has not answered yet.
    bool isInvited() const { return isSet() && status == "invited"; }
    /// Registered, and the member confirmed the code sent to their address.
    bool memberVerified() const { return isSet() && memberStatus == "verified"; }
    /// Accepted, and the Zorivode is the service itself.
    bool isEscrow() const { return isAccepted() && guardianEmail == escrowGuardianEmail; }
    /// A contact person is named and has not declined.
    bool contactActive() const { return !contact.empty() && contactStatus != "declined"; }
    /// Seconds an escrowed request of this kind waits: the service's time for this Mac, else the
    /// default of the kind, else one day.
    int64_t delay(std::string_view kind) const;

    bool operator==(const GuardianLink&) const = default;
};

/// Every key always, except "pendingGuardianAt" (only when present, in ctx's date epoch).
Json toJson(const GuardianLink& link, const JsonContext& ctx);
/// Every key optional (missing or null keeps the empty link's value); a wrong type fails.
void decode(const Json& j, GuardianLink& out, const JsonContext& ctx);

}  // namespace quindle
