#pragma once
// A code the web service keeps for the user (such as a phone's Screen Time passcode), with its
// state, dates and read counts, as the service describes it.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle {

struct KeptCode {
    std::string id;
    std::string label;
    int64_t digits = 0;
    std::string state;  ///< "setting", "hidden", "asked", "ready" or "showing"
    std::optional<Date> readyAt;
    std::optional<Date> askedAt;
    std::optional<Date> showUntil;
    int64_t reads = 0;
    int64_t readsBeforeRotate = 0;  ///< 0 means never
    std::optional<int64_t> pendingReads;
    std::optional<Date> pendingReadsAt;
    std::optional<Date> deleteAt;
    bool newCode = false;
    std::optional<Date> lastReadAt;
    bool unreadable = false;

    bool operator==(const KeptCode&) const = default;
};

}  // namespace quindle
