/*
 * Parses the shift once per refresh into an atomic, which readings add to the system clock.
 */
#include "mac/SimClock.h"

#include <charconv>

#include "base/Text.h"
#include "mac/Files.h"

namespace quindle {

namespace {

double readShift(const std::string& path) {
    auto bytes = files::read(path);
    if (!bytes) return 0;
    std::string digits = text::trimWhitespace(*bytes);
    long long seconds = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    // The whole text must be one number: "-90" shifts back, "90s" gives 0.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return static_cast<double>(seconds);
}

}  // namespace

// Relaxed order is enough: no other data is published with the shift.
void SimClock::refresh() { shift_.store(readShift(shiftFile_), std::memory_order_relaxed); }

Date SimClock::now() const { return system_.now() + shift(); }

}  // namespace quindle
