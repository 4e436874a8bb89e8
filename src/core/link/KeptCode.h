#pragma once
// A code the web service keeps for the user (such as a phone's Screen Time passcode), with its
// state, dates and read counts, as the service describes it. The service makes and holds the
// code; the Mac only reads what the service says of it, leniently: a key that is missing or of
// another kind takes the field's default.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"
#include "base/Time.h"

namespace quindle {

struct KeptCode {
    std::string id;
    std::string label;
    int64_t digits = 4;
    std::string state = "hidden";  ///< "setting", "hidden", "asked", "ready" or "showing"
    std::optional<Date> readyAt;
    std::optional<Date> askedAt;
    std::optional<Date> showUntil;
    int64_t reads = 0;
    int64_t readsBeforeRotate = 1;  ///< 0 means never
    std::optional<int64_t> pendingReads;
    std::optional<Date> pendingReadsAt;
    std::optional<Date> deleteAt;
    bool newCode = false;
    std::optional<Date> lastReadAt;
    bool unreadable = false;

    bool operator==(const KeptCode&) const = default;

    /// Nothing unless `value` is an object holding a text "id".
    static std::optional<KeptCode> fromService(const Json& value);
};

}  // namespace quindle
