#pragma once
// A six-digit PIN a Zorivode can set and later type on the Mac, kept only as salt and digest,
// with the count of wrong tries and the end of its lock.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle {

struct GuardianPin {
    std::optional<std::string> stored;  ///< the salt, ":" and the digest
    int64_t tries = 0;                  ///< wrong tries since the last right one or the last lock
    std::optional<Date> lockedUntil;

    bool operator==(const GuardianPin&) const = default;
};

}  // namespace quindle
