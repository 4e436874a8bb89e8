#include "Daemon.h"

#include <cstdlib>

#include <sys/resource.h>

#include "mac/RealSystem.h"
#include "services/Socket.h"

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

std::string Daemon::heartbeatURL() {
    std::lock_guard hold(lock_);
    return heartbeatURL_;
}

void Daemon::setHeartbeatURL(std::string url) {
    std::lock_guard hold(lock_);
    heartbeatURL_ = std::move(url);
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

void Daemon::ensureLoaded(const std::string&) {}

void Daemon::watch() {}

}  // namespace quindle
