#pragma once
// The daemon's program: start-up in its fixed order, then the socket thread, the 1-second
// application timer, the 5-second tick, SIGTERM, and the main loop, which never returns.

#include <array>
#include <csignal>
#include <signal.h>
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
/// the others). They are held back from the first instant of start-up, and taken one at a time
/// once the stop is ready (`endsTheDaemon` says which of them stop it).
inline constexpr std::array<int, 4> stopSignals = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

/// Whether a stop signal ends the daemon. SIGTERM always does. ^C, ^\ and a hang-up come from
/// the terminal whose foreground the daemon is in, and a terminal is the daemon's only when it
/// was started on one: they end it when a process sent them (`kill`) or when it was started on a
/// terminal, never when they come from one it was never given (a terminal someone linked where
/// it reads, which a session leader without one would otherwise have taken for its own).
bool endsTheDaemon(const siginfo_t& signal, bool startedOnATerminal);

/// Runs the daemon (or, with "watch" first, the watcher). Returns only the exit status of a
/// start-up that failed or of the watcher; a running daemon ends by exiting.
int runDaemon(int argc, char** argv, const EngineMaker& makeEngine);

/// The user id of a local account; in a simulated run from <root>/private/etc/passwd.
std::optional<uint32_t> accountUID(const std::string& name);

}  // namespace quindle
