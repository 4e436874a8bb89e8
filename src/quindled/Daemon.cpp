#include "Daemon.h"

#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/resource.h>

#include "BootTime.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "mac/SimClock.h"
#include "services/SocketProtocol.h"

namespace quindle {

std::optional<std::string> Daemon::simulated() {
    const char* value = std::getenv("QUINDLE_SIM_ROOT");
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string Daemon::stamp() { return RealSystem::stamp(); }

const std::string& Daemon::socketPath() {
    static const std::string path = SocketProtocol::defaultPath();
    return path;
}

unsigned long Daemon::raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    rlim_t wanted = descriptorLimit;
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return static_cast<unsigned long>(limit.rlim_cur);
    rlimit raised{wanted, limit.rlim_max};
    if (::setrlimit(RLIMIT_NOFILE, &raised) != 0) return static_cast<unsigned long>(limit.rlim_cur);
    return static_cast<unsigned long>(wanted);
}

void Daemon::ensureLoaded(const std::string& label) {
    if (simulated()) return;
    const std::string tool(launchctl);
    if (RealSystem::run({tool, "print", "system/" + label}).status == 0) return;
    // Whatever else went wrong (launchctl timed out, could not start, or answered oddly), loading
    // again is harmless: launchd refuses a job it already has.
    const std::string jobFile = RealSystem::path("/Library/LaunchDaemons/" + label + ".plist");
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(jobFile, ec))) {
        // Read without following a link, and written as launchd requires of a system job.
        if (auto spare = files::readRegular(RealSystem::path("/Library/quindle/" + label + ".plist"), files::noLimit, nullptr,
                                            O_NOFOLLOW))
            RealSystem::atomicWrite(jobFile, *spare, 0644);
    }
    RealSystem::run({tool, "enable", "system/" + label});
    RealSystem::run({tool, "bootstrap", "system", jobFile});
}

void Daemon::watch() {
    if (auto root = simulated()) {
        SimClock clock(*root + "/sim/time-shift");
        watch(clock);
    } else {
        SystemClock clock;
        watch(clock);
    }
}

void Daemon::watch(const Clock& clock) {
    const std::string label(daemonLabel);
    const RunResult asked = RealSystem::run({std::string(launchctl), "print", "system/" + label});
    if (asked.status == 0) return;
    // Only launchctl's own "not there" is evidence of a stop. A query that could not start,
    // timed out or failed otherwise says nothing about the job, and a flag written then would
    // report a stop that never happened.
    if (asked.status == jobNotFound) {
        // The root prefix is the simulation root (or a test's), where sim/boottime may stand in.
        const int64_t boot = platform::bootTime(
            RealSystem::root.empty() ? std::nullopt : std::optional<std::filesystem::path>(RealSystem::root));
        if (clock.now().secondsSince1970 - static_cast<double>(boot) > static_cast<double>(bootGrace)) RealSystem::atomicWrite(RealSystem::path("/Library/quindle/state/stopped"), "", 0600);
    }
    ensureLoaded(label);
}

}  // namespace quindle
