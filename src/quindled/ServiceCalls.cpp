#include "ServiceCalls.h"

#include <exception>

#include "link/GuardianClientMembership.h"
#include "mac/RealSystem.h"

namespace quindle {

void connectServiceCalls() {
    // The adapter judges by what it reads again, so a failed call is simply no answer.
    RealSystem::service.releaseManagement =
        [](const GuardianLink& link) -> std::optional<RealSystem::ManagementRelease> {
        try {
            auto released = GuardianClient::releaseManagement(link);
            return RealSystem::ManagementRelease{released.enrolled, released.lockClear};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    RealSystem::service.releaseStatus = [](const GuardianLink& link) -> std::optional<std::string> {
        try {
            return GuardianClient::releaseStatus(link);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    RealSystem::service.left = [](const GuardianLink& link) {
        try {
            GuardianClient::left(link);
        } catch (const std::exception&) {
        }
    };
}

}  // namespace quindle
