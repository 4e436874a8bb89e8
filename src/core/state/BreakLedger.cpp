/*
 * Keeps a sorted, merged list of stretches away and works out how much of it counts towards a
 * break, when that runs short and how much more is needed. Each function on a ledger leaves its
 * input alone and returns a new value. Both dueTime and needed ask credit about moments to come:
 * the first slides the window over the ledger as it is, the second has add put in a pretend
 * stretch starting now.
 */
#include "state/BreakLedger.h"

#include <algorithm>
#include <cmath>

namespace quindle {

Json toJson(const Interval& interval, const JsonContext& ctx) {
    return Json{
        {"start", json::date(interval.start, ctx.epoch)},
        {"end", json::date(interval.end, ctx.epoch)},
    };
}

void decode(const Json& j, Interval& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    Interval i;
    i.start = r.require<Date>("start");
    i.end = r.require<Date>("end");
    out = i;
}

namespace BreakLedger {

Ledger add(const Interval& interval, const Ledger& ledger) {
    if (interval.isEmpty()) return ledger;
    Ledger all;
    all.reserve(ledger.size() + 1);
    all.push_back(interval);
    all.insert(all.end(), ledger.begin(), ledger.end());
    std::stable_sort(all.begin(), all.end(), [](const Interval& a, const Interval& b) { return a.start < b.start; });

    Ledger merged;
    merged.reserve(all.size());
    for (const Interval& current : all) {
        // An overlap gives a negative gap and passes too. A bridged gap counts as time away from
        // then on: 0-100 and 108-200 become 0-200.
        if (!merged.empty() && current.start - merged.back().end <= mergeGap) {
            // The later stretch may lie wholly inside the earlier one, so the end must not move
            // back.
            merged.back().end = std::max(merged.back().end, current.end);
        } else {
            merged.push_back(current);
        }
    }
    return merged;
}

Ledger prune(const Ledger& ledger, Date cutoff) {
    Ledger kept;
    for (Interval i : ledger) {
        if (!(i.end > cutoff)) continue;
        if (i.start < cutoff) i.start = cutoff;
        kept.push_back(i);
    }
    return kept;
}

int64_t credit(const Ledger& ledger, Date at, int64_t window) {
    const Date windowStart = at - static_cast<double>(window);
    double sum = 0;
    for (const Interval& i : ledger) {
        // Clipping can leave a stretch outside the window with a negative length, which is skipped
        // below. With `at` 10000 and a window of 3600, the stretch 6000-7000 counts from 6400 and
        // gives 600.
        const Date from = std::max(i.start, windowStart);
        const Date to = std::min(i.end, at);
        const double length = to - from;
        if (length > 0) sum += length;
    }
    return static_cast<int64_t>(std::trunc(sum));
}

int64_t slack(int64_t required) { return std::min<int64_t>(required / 10, 60); }

std::optional<Date> dueTime(const Ledger& ledger, Date now, int64_t window, int64_t required) {
    // A break of 300 s gives 270, one of 900 s gives 840. The floor of 1 makes an empty ledger
    // fall short whatever is required.
    const int64_t threshold = std::max<int64_t>(required - slack(required), 1);
    if (credit(ledger, now, window) < threshold) return now;
    const Date horizon = now + static_cast<double>(window);
    if (credit(ledger, horizon, window) >= threshold) return std::nullopt;

    // The credit only falls as the window slides past recorded time away, so the first
    // moment below the threshold can be found by halving.
    Date enough = now;
    Date shortAt = horizon;
    // Credit stays sufficient at `enough` and short at `shortAt` throughout. A window of 3600 s
    // takes ten halvings.
    while (shortAt - enough > dueTimePrecision) {
        const Date middle = enough + (shortAt - enough) / 2;
        if (credit(ledger, middle, window) < threshold) {
            shortAt = middle;
        } else {
            enough = middle;
        }
    }
    return shortAt;
}

int64_t needed(const Ledger& ledger, Date now, int64_t window, int64_t required) {
    if (window < 0) return required;
    for (int64_t t = 0;; t += neededStep) {
        const Date later = now + static_cast<double>(t);
        // Credit is taken at the later moment, so old time sliding out meanwhile no longer counts.
        // With 100 s required, an empty ledger and a long enough window, 90 fails and 120 is
        // returned.
        const Ledger withAway = add(Interval{now, later}, ledger);
        if (credit(withAway, later, window) >= required) return t;
        if (window - t < neededStep) break;  // the next step would pass the window (and never overflows)
    }
    return required;
}

}  // namespace BreakLedger

}  // namespace quindle
