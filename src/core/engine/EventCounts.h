#pragma once
// Counting over a list of events, shared by the statistics and the reports. Sums of minutes
// saturate at the 64-bit limits: the log is read back from a file, and a damaged or doctored
// line must give a large number, never an overflow.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "state/Event.h"

namespace quindle::eventCounts {

/// a + b, held at the 64-bit limits instead of overflowing.
inline int64_t addClamped(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return sum;
}

/// a × b, held at the 64-bit limits instead of overflowing.
inline int64_t multiplyClamped(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product))
        return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    return product;
}

/// Number of events of the kind.
inline int64_t count(const std::vector<Event>& list, Event::Kind kind) {
    return static_cast<int64_t>(
        std::count_if(list.begin(), list.end(), [&](const Event& e) { return e.kind == kind; }));
}

/// Sum of the minutes of the events of the kind; an event without minutes adds 0.
inline int64_t minutes(const std::vector<Event>& list, Event::Kind kind) {
    int64_t sum = 0;
    for (const Event& e : list)
        if (e.kind == kind) sum = addClamped(sum, e.minutes.value_or(0));
    return sum;
}

/// The events of the kind, in list order.
inline std::vector<Event> ofKind(const std::vector<Event>& list, Event::Kind kind) {
    std::vector<Event> out;
    for (const Event& e : list)
        if (e.kind == kind) out.push_back(e);
    return out;
}

}  // namespace quindle::eventCounts
