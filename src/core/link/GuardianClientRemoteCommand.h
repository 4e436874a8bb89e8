#pragma once
// One command queued on the Zorivode's page, as the heartbeat's reply carries it.

#include <string>
#include <vector>

namespace quindle::GuardianClient {

struct RemoteCommand {
    std::string id;  ///< the service's id, sent back with the command's result
    std::vector<std::string> words;

    bool operator==(const RemoteCommand&) const = default;
};

}  // namespace quindle::GuardianClient
