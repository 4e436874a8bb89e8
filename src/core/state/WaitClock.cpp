/*
 * Counts the time that passes while the machine is up and judges from it whether a wait is over.
 * Each tick adds the uptime gained since the last one to elapsed and notes apparent restarts,
 * which isDue needs before it accepts server time instead.
 */
#include "state/WaitClock.h"

#include <cmath>
#include <ctime>

namespace quindle {

double WaitClock::uptime() {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void WaitClock::tick(double uptime, std::optional<double> now) {
    bool bootMoved = false;
    if (now) {
        const double boot = *now - uptime;
        if (bootedAt) bootMoved = std::fabs(boot - *bootedAt) > bootDrift;
        bootedAt = boot;
    }
    const bool wentBack = uptime < lastUptime;
    // A shifted boot time and a falling uptime in the same tick count as one restart.
    if (bootMoved || wentBack) restarts = restarts.value_or(0) + 1;
    // After a restart the uptime counts from the new start, and all of it has passed since.
    elapsed += lastUptime <= uptime ? uptime - lastUptime : uptime;
    lastUptime = uptime;
}

bool WaitClock::isDue(std::optional<double> queuedClock, std::optional<double> queuedServer,
                      std::optional<double> wait, double clock, std::optional<double> serverNow,
                      std::optional<int64_t> queuedRestarts, std::optional<int64_t> restarts) {
    if (!queuedClock || !wait) return false;
    if (clock - *queuedClock >= *wait) return true;
    if (!queuedRestarts) return false;
    // Server time helps only if a restart was noted since queueing. With a wait of 3600, a clock
    // gain of 600, restarts going from 0 to 1 and a server gain of 4000, the wait is due.
    if (*queuedRestarts >= restarts.value_or(0)) return false;
    if (!serverNow || !queuedServer) return false;
    return *serverNow - *queuedServer >= *wait;
}

Json toJson(const WaitClock& clock) {
    Json j{{"elapsed", clock.elapsed}, {"lastUptime", clock.lastUptime}};
    if (clock.restarts) j["restarts"] = *clock.restarts;
    if (clock.bootedAt) j["bootedAt"] = *clock.bootedAt;
    return j;
}

void decode(const Json& j, WaitClock& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    WaitClock c;
    c.elapsed = r.require<double>("elapsed");
    c.lastUptime = r.require<double>("lastUptime");
    r.getOptional("restarts", c.restarts);
    r.getOptional("bootedAt", c.bootedAt);
    out = c;
}

}  // namespace quindle
