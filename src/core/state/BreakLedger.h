#pragma once
// Time away from the keyboard, and the arithmetic the break rules need over it.
//
// A ledger is a list of stretches away (`Interval`), kept sorted by start, merged where they
// overlap or lie within `mergeGap` seconds of each other, and pruned of what lies before the
// window. Everything here is pure: the caller passes the clock's time and the rules
// (`BreakSettings`) in and stores what comes back.
//
// JSON of one interval, dates in the holding document's epoch:
//   {"end":1767225960,"start":1767225600}

#include <cstdint>
#include <optional>
#include <vector>

#include "base/Json.h"
#include "base/Time.h"
#include "rules/BreakSettings.h"

namespace quindle {

/// One stretch of time away from the keyboard.
struct Interval {
    Date start;
    Date end;

    /// Nothing to count: the end is not later than the start.
    bool isEmpty() const { return !(end > start); }

    bool operator==(const Interval&) const = default;
};

/// {"start", "end"}, both always; dates in ctx's epoch.
Json toJson(const Interval& interval, const JsonContext& ctx);
/// Both keys required.
void decode(const Json& j, Interval& out, const JsonContext& ctx);

namespace BreakLedger {

using Ledger = std::vector<Interval>;

/// Stretches whose gap is at most this many seconds become one.
inline constexpr double mergeGap = 10;
/// The due-time search stops once its bracket is this short (seconds).
inline constexpr double dueTimePrecision = 5;
/// The step, in seconds, at which `needed` tries longer stretches away.
inline constexpr int64_t neededStep = 30;

/// The ledger with `interval` sorted in and merged with its neighbours; unchanged for an
/// empty interval.
Ledger add(const Interval& interval, const Ledger& ledger);

/// The stretches that end after `cutoff`, a straddling one cut to start there.
Ledger prune(const Ledger& ledger, Date cutoff);

/// Whole seconds away inside the `window` seconds that end at `at` (fractions summed first,
/// then truncated).
int64_t credit(const Ledger& ledger, Date at, int64_t window);

/// The leeway granted on a required break: a tenth of it, at most 60 s.
int64_t slack(int64_t required);

/// When the credit first falls short of the required break less its slack, assuming no more
/// time away: `now` when it is short already, nothing when it stays enough for a whole window,
/// else a moment at most `dueTimePrecision` seconds after the exact one.
std::optional<Date> dueTime(const Ledger& ledger, Date now, int64_t window, int64_t required);

/// How many more seconds away from `now` (in steps of `neededStep`) would bring the credit up
/// to the whole required break; `required` itself when no stretch within the window does.
int64_t needed(const Ledger& ledger, Date now, int64_t window, int64_t required);

}  // namespace BreakLedger

}  // namespace quindle
