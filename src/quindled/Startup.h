#pragma once
// The daemon's program: start-up in its fixed order, then the socket thread, the 1-second
// application timer, the 5-second tick, SIGTERM, and the main loop, which never returns.

#include <array>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "DaemonEngine.h"
#include "mac/RealSystem.h"

namespace quindle {

/// Makes the engine from the rules and the state read from state.json (absent: an empty state),
/// on the daemon's wall clock, which outlives it.
using EngineMaker = std::function<std::unique_ptr<DaemonEngine>(
    const Settings& settings, const std::optional<State>& state, RealSystem& system, const Clock& clock)>;

/// The signals that stop the daemon in order (launchd sends the first; a person at a terminal
/// the others). They are held back from the first instant of start-up until the stop is ready.
inline constexpr std::array<int, 3> stopSignals = {SIGTERM, SIGINT, SIGHUP};

/// Runs the daemon (or, with "watch" first, the watcher). Returns only the exit status of a
/// start-up that failed or of the watcher; a running daemon ends by exiting.
int runDaemon(int argc, char** argv, const EngineMaker& makeEngine);

/// The user id of a local account; in a simulated run from <root>/private/etc/passwd.
std::optional<uint32_t> accountUID(const std::string& name);

}  // namespace quindle
