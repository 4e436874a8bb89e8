#pragma once
// One thing this Mac opened or started, told to the member account so that the account's other
// Macs count it too. The engine queues reports in the runtime state's outbox; the daemon sends
// them in order.
//
// JSON form inside state.json (dates in the state's epoch; the five optional keys only when set):
//   {"at":1767225600,"dayKey":"2026-01-01","earnedKey":"2026-01-01","endsAt":1767226500,
//    "id":"6F1C...","kind":"open","reason":"the paper","set":"News","startsAt":1767225600,
//    "weekKey":"2025-12-29"}

#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Time.h"

namespace quindle {

struct AccountReport {
    std::string kind;  ///< "open", "close", "freeze", "focus", "admin" or "admin-undo"
    std::string id;    ///< a UUID text given to each new report
    Date at;
    std::optional<std::string> set;
    std::optional<Date> startsAt;
    std::optional<Date> endsAt;
    std::optional<Date> until;  ///< end of a freeze or focus session
    std::optional<std::string> reason;
    std::string dayKey;
    std::string weekKey;
    std::string earnedKey;

    bool operator==(const AccountReport&) const = default;
};

Json toJson(const AccountReport& report, const JsonContext& ctx);
/// "kind", "id", "at", "dayKey", "weekKey" and "earnedKey" required; the rest absent when
/// missing or null.
void decode(const Json& j, AccountReport& out, const JsonContext& ctx);

}  // namespace quindle
