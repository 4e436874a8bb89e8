#include "EngineBridge.h"

namespace quindle {

EngineBridge::EngineBridge(const Settings& settings, const std::optional<State>& state, SystemAdapter& system,
                           std::optional<Calendar> calendar)
    : engine(settings, state.value_or(State()), system, std::move(calendar)) {}

std::string EngineBridge::stateJSON() const {
    if (encodedState_ && *encodedState_ == engine.state) return encoded_;
    std::string bytes = engine.state.json();
    encodedState_ = engine.state;
    encoded_ = bytes;
    return bytes;
}

void EngineBridge::addDNSBlocked(int64_t count) {
    engine.state.dnsBlocked = engine.state.dnsBlocked.value_or(0) + count;
}

void EngineBridge::enforceApps(Date now) {
    // The application timer's calls stamp their log lines with their own time, as a tick does.
    engine.now = now;
    engine.enforceApps(now);
}

DaemonEngine::OutsideEdit EngineBridge::takeOutsideEdit(const Settings& edited, Date now) {
    Engine::OutsideEdit result = engine.takeOutsideEdit(edited, now);
    return OutsideEdit{result.same, std::move(result.taken), std::move(result.putBack)};
}

}  // namespace quindle
