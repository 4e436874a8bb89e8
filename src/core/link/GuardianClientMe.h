#pragma once
// The web service's answer about this install (its "/v1/installs/me" reply), as a record.
// Reading the reply belongs with the service client's membership calls.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Time.h"
#include "services/OwnPassword.h"

namespace quindle::GuardianClient {

/// The administrator password that the Zorivode chose on their page, encrypted for this Mac.
using OwnPasswordBlob = OwnPassword::Blob;

struct Me {
    std::string guardianStatus;
    std::string guardianEmail;
    std::string memberEmail;
    std::string memberStatus;
    std::set<std::string> confirmed;  ///< kinds of secret the Zorivode wrote down and typed back
    std::set<std::string> offered;    ///< kinds of secret now on the Zorivode's page
    std::vector<std::string> otherMacs;  ///< one line per other Mac of the account
    std::string pendingGuardian;
    std::optional<Date> pendingGuardianAt;
    bool mdmAvailable = false;
    bool mdmEnrolled = false;
    std::string recoveryLock;
    std::string recoveryLockWhy;
    bool escrow = false;  ///< the service itself is the Zorivode
    std::string contact;
    std::string contactStatus;
    std::map<std::string, int64_t> escrowDelays;  ///< seconds by kind of request
    std::optional<OwnPasswordBlob> ownPassword;  ///< the password the Zorivode chose, encrypted

    bool operator==(const Me&) const = default;
};

}  // namespace quindle::GuardianClient
