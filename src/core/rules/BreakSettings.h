#pragma once
// The break rules: how long the user may work before a break away from the keyboard.

#include <cstdint>
#include <vector>

#include "base/Json.h"

namespace quindle {

struct BreakSettings {
    bool enabled = false;         ///< breaks are enforced
    int64_t window = 7200;        ///< seconds of work in which a break is needed
    int64_t required = 900;       ///< seconds the user must be away in every window
    int64_t warn = 300;           ///< seconds of notice before a lock
    int64_t idleThreshold = 180;  ///< idle seconds that count as away
    /// Finishing-up times, in order, for coming straight back after a forced lock.
    std::vector<int64_t> grace = {180, 120, 60};

    bool operator==(const BreakSettings&) const = default;
};

/// The "breaks" object: all six keys, always.
Json toJson(const BreakSettings& b);
/// Every key optional (missing or null keeps the initial value); a wrong type fails.
void decode(const Json& j, BreakSettings& out, const JsonContext& ctx);

}  // namespace quindle
