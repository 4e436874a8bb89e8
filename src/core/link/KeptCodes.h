#pragma once
// The service's list of the codes it keeps for the member.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Json.h"
#include "link/KeptCode.h"

namespace quindle {

struct KeptCodes {
    bool available = false;  ///< the service keeps codes for this member
    std::vector<KeptCode> codes;  ///< in the service's order
    int64_t delay = 21600;  ///< seconds between asking to read a code and being able to
    std::string name;

    bool operator==(const KeptCodes&) const = default;

    /// Never fails: anything but an object reads as the defaults, and codes that do not read
    /// are left out.
    static KeptCodes fromService(const Json& value);
};

}  // namespace quindle
