#pragma once
// The web service's answer to naming a Zorivode.

#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle::GuardianClient {

struct Named {
    std::string status;
    std::string pendingGuardian;  ///< a change of Zorivode waiting out its delay
    std::optional<Date> pendingGuardianAt;

    bool operator==(const Named&) const = default;
};

}  // namespace quindle::GuardianClient
