#pragma once
// The account's earned-time pool as the web service reports it.

#include <cstdint>
#include <string>

namespace quindle::GuardianClient {

struct EarnedPoolReply {
    std::string periodKey;
    int64_t earned = 0;  ///< across the account's Macs, in the units this Mac sends
    int64_t spent = 0;

    bool operator==(const EarnedPoolReply&) const = default;
};

}  // namespace quindle::GuardianClient
