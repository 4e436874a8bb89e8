// Replies of the web service are outside input: whatever bytes arrive, every reader takes its
// defaults where it cannot use them, and none crashes.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "link/CodeShown.h"
#include "link/CodesCopy.h"
#include "link/GuardianClientHeartbeat.h"
#include "link/GuardianClientMembership.h"
#include "link/KeptCodes.h"
#include "link/ServiceReply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quindle;
    const Json reply = ServiceReply::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    GuardianClient::readMe(reply);
    GuardianClient::readNamed(reply);
    GuardianClient::readEnrolled(reply, "");
    GuardianClient::readEnrolled(reply, "contact@example.com");
    GuardianClient::readRelease(reply);
    GuardianClient::pendingChange(reply);
    GuardianClient::readOwnPassword(reply);
    GuardianClient::readPing(reply);
    GuardianClient::readEarnedPool(&reply);
    CodeShown::fromService(reply);
    // The codes pane reads whatever the service sent through these words.
    const auto at = [](Date) { return std::string("at"); };
    for (const KeptCode& code : KeptCodes::fromService(reply).codes) {
        CodesCopy::line(code, Date::since1970(0), at);
        CodesCopy::progress(code, Date::since1970(0), 21600);
    }
    return 0;
}
