// Replies of the web service are outside input: whatever bytes arrive, every reader takes its
// defaults where it cannot use them or refuses a text too long for its kind, and none crashes.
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
    // A text longer than its kind allows refuses the whole reply with a Failure; nothing else
    // is thrown.
    const auto read = [](const auto& reader) {
        try {
            reader();
        } catch (const GuardianClient::Failure&) {
        }
    };
    read([&] { GuardianClient::readMe(reply); });
    read([&] { GuardianClient::readNamed(reply); });
    read([&] { GuardianClient::readEnrolled(reply, ""); });
    read([&] { GuardianClient::readEnrolled(reply, "contact@example.com"); });
    read([&] { GuardianClient::readRelease(reply); });
    read([&] { GuardianClient::pendingChange(reply); });
    GuardianClient::readOwnPassword(reply);
    read([&] { GuardianClient::readPing(reply); });
    read([&] { GuardianClient::readEarnedPool(&reply); });
    CodeShown::fromService(reply);
    // The codes pane reads whatever the service sent through these words.
    const auto at = [](Date) { return std::string("at"); };
    for (const KeptCode& code : KeptCodes::fromService(reply).codes) {
        CodesCopy::line(code, Date::since1970(0), at);
        CodesCopy::progress(code, Date::since1970(0), 21600);
    }
    return 0;
}
