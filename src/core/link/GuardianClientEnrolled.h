#pragma once
// The web service's answer to making itself the Zorivode.

#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle::GuardianClient {

struct Enrolled {
    std::string status;
    std::string contact;
    std::string contactStatus;
    std::optional<Date> pendingAt;  ///< when the service takes over from a person

    bool operator==(const Enrolled&) const = default;
};

}  // namespace quindle::GuardianClient
