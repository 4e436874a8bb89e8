#pragma once
// Which runtime state the daemon starts with: the one in state.json when it can be read, else a
// fresh one. Whatever is lost on the way is said: a state.json that cannot be read (a damaged
// file, or a symbolic link where the file belongs) is moved aside to state.json.unreadable with
// one line in the log and on standard error; a folder, a FIFO, a socket or a device there holds
// no state and is set aside whole, said the same way; and every entry that
// reading left out (a queued change, an outbox report, a hand-over) gets a log line of its own.
// No line quotes the file's contents: they hold the administrator password and the hand-overs.

#include <functional>
#include <optional>
#include <string>

#include "state/State.h"

namespace quindle {

struct LoadedState {
    std::optional<State> state;  ///< absent: start from a fresh state
    bool wasMissing = true;      ///< no state was read; the engine is told the state was missing
};

/// /Library/quindle/state/state.json below the simulation root.
std::string statePath();

/// Reads state.json at start-up. `log` takes whole log lines; `warn` takes lines that belong on
/// standard error as well as in the log.
LoadedState loadState(const std::function<void(const std::string&)>& log,
                      const std::function<void(const std::string&)>& warn);

}  // namespace quindle
