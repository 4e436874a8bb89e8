#pragma once
// One thing this Mac opened or started, told to the member account so that the account's other
// Macs count it too. The engine queues reports in the runtime state's outbox; the daemon sends
// them in order.
//
// JSON form inside state.json (dates in the state's epoch; the five optional keys only when set):
//   {"at":1767225600,"dayKey":"2026-01-01","earnedKey":"2026-01-01","endsAt":1767226500,
//    "id":"6F1C...","kind":"open","reason":"the paper","set":"News","startsAt":1767225600,
//    "weekKey":"2025-12-29"}
//
// Each report becomes one request when it is sent, with the rules as they stand then:
//   auto [path, body] = report.request(engine, utcOffset);   // POST path with body
//
//   kind         path                   body (dates as whole seconds since 1970, absent as 0)
//   open         /v1/openings/open      the set's numbers, then offline, id, set, startsAt, endsAt,
//                                       reason, dayKey, weekKey, earnedKey, utcOffset over them
//   close        /v1/openings/close     set, at
//   freeze       /v1/openings/freeze    until
//   focus        /v1/openings/focus     until
//   admin        /v1/openings/admin     dayKey, offline, id, perDay
//   any other    /v1/openings/admin     dayKey, undo

#include <cstdint>
#include <functional>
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

    /// What the account is sent for one report.
    struct Request {
        std::string path;
        Json body;  ///< an object

        bool operator==(const Request&) const = default;
    };
    /// A set's numbers as the engine gives them (`Engine::setNumbers`): an object, empty for a
    /// set it does not have.
    using SetNumbers = std::function<Json(const std::string& set)>;

    /// The request for this report; `utcOffset` is the Mac's offset from UTC now, in seconds
    /// (east positive). Reads the set's numbers only for an "open" report.
    Request request(const SetNumbers& setNumbers, int64_t adminPerDay, int64_t utcOffset) const;
    /// The same, read from the engine as its rules stand now (`setNumbers` and
    /// `settings.admin.perDay`); a template only because this folder sits below the engine's.
    template <class Rules>
    Request request(const Rules& engine, int64_t utcOffset) const {
        return request([&engine](const std::string& name) { return Json(engine.setNumbers(name)); },
                       engine.settings.admin.perDay, utcOffset);
    }
};

Json toJson(const AccountReport& report, const JsonContext& ctx);
/// "kind", "id", "at", "dayKey", "weekKey" and "earnedKey" required; the rest absent when
/// missing or null.
void decode(const Json& j, AccountReport& out, const JsonContext& ctx);

}  // namespace quindle
