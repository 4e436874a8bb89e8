#pragma once
// Daemon-wide values that outlive any one object: whether the run is simulated, the stamp at the
// head of every log line, the control socket's path, the heartbeat address the adapter reads,
// and the watcher job.

#include <mutex>
#include <optional>
#include <string>

namespace quindle {

struct Daemon {
    Daemon() = delete;

    /// The value of QUINDLE_SIM_ROOT, read afresh; present (even when empty) in a simulated run.
    static std::optional<std::string> simulated();
    /// The local time now as "yyyy-MM-dd HH:mm".
    static std::string stamp();
    /// The control socket's path, fixed on first use (QUINDLE_SOCKET or the default path; never
    /// below the simulation root).
    static const std::string& socketPath();

    /// A copy of the settings' heartbeat address, for the adapter's heartbeat.
    static std::string heartbeatURL();
    static void setHeartbeatURL(std::string url);

    /// Open descriptors the daemon asks for at start: launchd's default of 256 is far too few for
    /// the socket's connections, the DNS proxy's forwards and the files and tools of a tick.
    static constexpr unsigned long descriptorLimit = 4096;
    /// Raises the soft limit on open descriptors to `descriptorLimit` (never above the hard limit,
    /// never lowering it). Returns the soft limit now in force, 0 when it cannot be read.
    static unsigned long raiseDescriptorLimit();

    /// The watcher: makes sure a launchd job is loaded, and the watcher's own run. The watcher
    /// job is not built into this daemon yet: both do nothing.
    static void ensureLoaded(const std::string& label);
    static void watch();

private:
    static inline std::mutex lock_;
    static inline std::string heartbeatURL_;
};

}  // namespace quindle
