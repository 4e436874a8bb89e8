#include "ServiceCalls.h"

#include <exception>
#include <thread>

#include "base/Text.h"
#include "link/GuardianClientHeartbeat.h"
#include "link/GuardianClientMembership.h"
#include "mac/RealSystem.h"

namespace quindle {

namespace {

/// Runs a call whose failure nobody hears of: what was not delivered is simply lost, as the
/// adapter expects of its own calls.
template <typename Call>
void quietly(Call&& call) {
    try {
        call();
    } catch (const std::exception&) {
    }
}

}  // namespace

void connectServiceCalls() {
    // The recording thread must not wait for the service, so each notice goes on its own thread.
    RealSystem::serviceNotices = [](const GuardianLink& link, const ServiceNotice& notice) {
        std::thread([link, notice] { quietly([&] { GuardianClient::event(link, notice.kind, notice.note); }); })
            .detach();
    };
    // These are called on the adapter's background threads already.
    RealSystem::service.ping = [](const GuardianLink& link) { quietly([&] { GuardianClient::ping(link); }); };
    RealSystem::service.event = [](const GuardianLink& link, const std::string& kind, const std::string& note) {
        quietly([&] { GuardianClient::event(link, kind, note); });
    };
    RealSystem::service.stats = [](const GuardianLink& link, const std::string& json) {
        quietly([&] { GuardianClient::stats(link, json); });
    };
    RealSystem::service.report = [](const GuardianLink& link, const std::string& text) {
        quietly([&] { GuardianClient::report(link, text); });
    };

    // The adapter judges by what it reads again, so a failed call is simply no answer. The
    // Recovery Lock's state goes into the log as the service said it, so it carries no control
    // character of the service's own.
    RealSystem::service.releaseManagement =
        [](const GuardianLink& link) -> std::optional<RealSystem::ManagementRelease> {
        try {
            auto released = GuardianClient::releaseManagement(link);
            return RealSystem::ManagementRelease{released.enrolled, text::escapedControls(released.lockClear)};
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    RealSystem::service.releaseStatus = [](const GuardianLink& link) -> std::optional<std::string> {
        try {
            return text::escapedControls(GuardianClient::releaseStatus(link));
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
