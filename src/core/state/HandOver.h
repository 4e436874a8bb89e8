#pragma once
// A secret on its way to the Zorivode's page: the administrator password of the Zorivode's
// account, or a recovery key. The value is a secret: it lives in state.json (mode 0600) and on
// its way to the service, and is never logged or shown anywhere else.
//
// JSON form inside state.json (dates in the state's epoch; the optional keys only when set):
//   {"account":"guardian","createdAt":1767225600,"kind":"password","offeredAt":1767225660,
//    "value":"..."}

#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Time.h"

namespace quindle {

struct HandOver {
    std::string kind;     ///< "password" or "recoveryKey"
    std::string value;    ///< the secret
    std::string account;  ///< the local account of a password; empty for other kinds
    Date createdAt;
    std::optional<Date> offeredAt;  ///< put on the Zorivode's page; absent while on its way
    /// True while the value is not yet the account's password: it is set on the account only
    /// once the Zorivode has written it down.
    std::optional<bool> deferred;

    bool operator==(const HandOver&) const = default;
};

Json toJson(const HandOver& handOver, const JsonContext& ctx);
/// "kind", "value", "account" and "createdAt" required; the others absent when missing or null.
void decode(const Json& j, HandOver& out, const JsonContext& ctx);

}  // namespace quindle
