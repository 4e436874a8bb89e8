#pragma once
// Daemon-wide values that outlive any one object: whether the run is simulated, the stamp at the
// head of every log line, the control socket's path, and the watcher job.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Time.h"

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

    /// Open descriptors the daemon asks for at start: launchd's default of 256 is far too few for
    /// the socket's connections, the DNS proxy's forwards and the files and tools of a tick.
    static constexpr unsigned long descriptorLimit = 4096;
    /// Raises the soft limit on open descriptors to `descriptorLimit` (never above the hard limit,
    /// never lowering it). Returns the soft limit now in force, 0 when it cannot be read.
    static unsigned long raiseDescriptorLimit();

    /// The two launchd jobs, which keep each other loaded.
    static constexpr std::string_view daemonLabel = "studio.ostrel.quindle";
    static constexpr std::string_view watcherLabel = "studio.ostrel.quindle.watch";
    static constexpr std::string_view launchctl = "/bin/launchctl";
    /// launchctl's exit status for "Could not find service": the one answer that proves a job
    /// is not loaded.
    static constexpr int32_t jobNotFound = 113;
    /// Uptime after which a missing daemon job counts as stopped rather than not yet started.
    static constexpr int64_t bootGrace = 180;

    /// Makes sure the launchd system job with this label is loaded: when launchctl does not
    /// answer that it is, puts back a missing job file from its spare copy, then enables and
    /// bootstraps it. Does nothing in a simulated run. Blocks for up to three launchctl runs.
    static void ensureLoaded(const std::string& label);
    /// The watcher's whole run: when launchctl says the daemon's job is not there more than
    /// `bootGrace` seconds after boot, leaves the stopped flag; then loads the job again unless
    /// it is loaded. `watch()` reads the clock the daemon reads (shifted in a simulated run).
    static void watch();
    static void watch(const Clock& clock);
};

}  // namespace quindle
