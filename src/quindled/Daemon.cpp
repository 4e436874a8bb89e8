#include "Daemon.h"

#include <cstdlib>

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

void Daemon::ensureLoaded(const std::string&) {}

void Daemon::watch() {}

}  // namespace quindle
