#include "mac/SimClock.h"

#include <charconv>

#include "base/Text.h"
#include "mac/Files.h"

namespace quindle {

double SimClock::shift() const {
    auto bytes = files::read(shiftFile_);
    if (!bytes) return 0;
    std::string digits = text::trimWhitespace(*bytes);
    long long seconds = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), seconds);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return 0;
    return static_cast<double>(seconds);
}

Date SimClock::now() const { return system_.now() + shift(); }

}  // namespace quindle
