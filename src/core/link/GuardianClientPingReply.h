#pragma once
// The web service's answer to the heartbeat.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/AccountOpenings.h"
#include "link/GuardianClientEarnedPoolReply.h"
#include "link/GuardianClientRemoteCommand.h"

namespace quindle::GuardianClient {

struct PingReply {
    int64_t rulesRevision = 0;
    std::string rulesDevice;  ///< the device that made that revision
    std::vector<RemoteCommand> commands;
    std::optional<EarnedPoolReply> earned;
    std::optional<AccountOpenings> openings;

    bool operator==(const PingReply&) const = default;
};

}  // namespace quindle::GuardianClient
