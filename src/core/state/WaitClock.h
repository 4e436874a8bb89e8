#pragma once
// A count of the time that really passed on this Mac, kept on the monotonic clock so that
// moving the wall clock cannot shorten a wait.
//
// The caller ticks the counter with the current uptime (and, when it has one, a wall-clock
// time); the counter adds what passed since the last tick and counts the restarts it notices:
// the uptime going back (the machine started again) or the boot moment (wall clock less uptime)
// moving by more than `bootDrift` seconds (the wall clock was set). After a restart a wait can
// only be judged by a server's time, which `isDue` takes as a second witness.
//
// JSON form, held inside whatever document keeps the counter:
//   {"bootedAt":1767225000.25,"elapsed":3600,"lastUptime":86400.5,"restarts":1}
// "restarts" and "bootedAt" appear only once they hold a value.

#include <cstdint>
#include <optional>

#include "base/Json.h"

namespace quindle {

struct WaitClock {
    /// A boot moment that moves by more than this many seconds counts as a restart.
    static constexpr double bootDrift = 300;

    double elapsed = 0;                ///< seconds counted so far
    double lastUptime = 0;             ///< the uptime seen at the last tick
    std::optional<int64_t> restarts;   ///< restarts noticed; absent until the first
    std::optional<double> bootedAt;    ///< wall clock less uptime at the last tick given a wall clock

    WaitClock() = default;
    WaitClock(double elapsed, double lastUptime) : elapsed(elapsed), lastUptime(lastUptime) {}

    /// Seconds since the machine started, counting time asleep: the Mac's counterpart keeps
    /// counting in sleep, and so does CLOCK_BOOTTIME here.
    static double uptime();

    /// Counts the time since the last tick; `now` is a wall-clock time on the caller's clock.
    void tick(double uptime, std::optional<double> now = std::nullopt);

    /// Whether a wait of `wait` seconds queued at counter reading `queuedClock` has run out at
    /// counter reading `clock`; after a restart since it was queued (`restarts` above
    /// `queuedRestarts`), also when the server's time moved on by `wait` since `queuedServer`.
    static bool isDue(std::optional<double> queuedClock, std::optional<double> queuedServer,
                      std::optional<double> wait, double clock, std::optional<double> serverNow,
                      std::optional<int64_t> queuedRestarts, std::optional<int64_t> restarts);

    bool operator==(const WaitClock&) const = default;
};

/// "elapsed" and "lastUptime" always; "restarts" and "bootedAt" only when present.
Json toJson(const WaitClock& clock);
/// "elapsed" and "lastUptime" required; the other two absent when missing or null.
void decode(const Json& j, WaitClock& out, const JsonContext& ctx);

}  // namespace quindle
