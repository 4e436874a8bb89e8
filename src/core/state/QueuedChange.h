#pragma once
// A rule change that waits: for its time to come, or for the Zorivode's approval.
//
// JSON form inside state.json (dates in the state's epoch; "waitsForGuardian" and
// "appliesAtCount" only when set):
//   {"appliesAt":1767247200,"appliesAtCount":94120.5,"change":{"setAccess":{"seconds":1800,"set":"Social"}},
//    "id":3,"requestedAt":1767225600,"waitsForGuardian":true}

#include <cstdint>
#include <optional>

#include "base/Json.h"
#include "base/Time.h"
#include "changes/Change.h"
#include "changes/Snapshot.h"

namespace quindle {

struct QueuedChange {
    int64_t id = 0;  ///< taken from the state's nextChangeID; "#3" in the pending list
    SettingsChange change;
    Date requestedAt;
    Date appliesAt;
    /// True: waits for the Zorivode's approval while the settings require it. Absent reads as
    /// false, yet is kept apart from false.
    std::optional<bool> waitsForGuardian;
    /// The wait clock's count (the state's `waitClock`) at which the delay has really passed:
    /// the change applies only once both this and `appliesAt` are reached, so a clock moved on
    /// cannot bring it sooner. Absent for a change queued before the Mac's clock was counted.
    std::optional<double> appliesAtCount;

    bool operator==(const QueuedChange&) const = default;
};

Json toJson(const QueuedChange& change, const JsonContext& ctx);
/// Every key required except "waitsForGuardian" and "appliesAtCount".
void decode(const Json& j, QueuedChange& out, const JsonContext& ctx);

/// The pending record of a queued change. `waitsForGuardian` is left false: whether the change
/// waits depends on the rules in force, which the builder knows.
Snapshot::Pending pendingRecord(const QueuedChange& queued);

}  // namespace quindle
