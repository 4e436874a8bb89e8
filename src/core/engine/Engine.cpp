#include "engine/Engine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

namespace quindle {

namespace {

constexpr std::array<std::string_view, 3> kRequesterNames = {"me", "root", "other"};

/// Seconds the daemon may be down before the start-up check calls it a gap.
constexpr double startupGap = 180;

const Clock& machineClock() {
    static const SystemClock clock;
    return clock;
}

}  // namespace

std::string_view toString(Requester who) { return kRequesterNames.at(static_cast<size_t>(who)); }

Engine::Engine(Settings settings_, State state_, SystemAdapter& system_, std::optional<Calendar> calendar_,
               const Clock* clock)
    : clock_(clock ? *clock : machineClock()),
      rules_(withEscrowFloors(settings_)),
      state(std::move(state_)),
      system(system_),
      // Pinned even when following the system: the zone moves only through followZone, which
      // notices and logs the change.
      calendar(calendar_ ? std::move(*calendar_) : Calendar(systemZone())),
      now(clock_.now()) {
    if (!calendar_) currentZone = &Engine::systemZone;
}

Settings Engine::withEscrowFloors(const Settings& settings) {
    const GuardianLink& link = settings.guardianService;
    if (!link.isEscrow()) return settings;
    Settings floored = settings;
    floored.admin.pause = std::max(floored.admin.pause, link.delay("admin"));
    floored.looseningDelay = std::max(floored.looseningDelay, link.delay("loosening"));
    floored.guardianOnly = false;
    return floored;
}

std::string Engine::systemZone() {
    // A calendar that follows the system reads the zone afresh on every question.
    return Calendar().zoneID();
}

void Engine::followZone() {
    if (!currentZone) return;
    std::string zone = currentZone();
    // The calendar is pinned to the id this read last: the same id is no change, and naming the
    // calendar's zone again at every step would cost more than the step.
    if (calendar.pinnedZone() == zone) return;
    std::string old = calendar.zoneID();
    if (zone == old) return;
    calendar = Calendar(zone);
    log("the time zone is now " + zone + ", was " + old);
}

std::string Engine::stamp(Date date) const { return calendar.format(date, "yyyy-MM-dd HH:mm"); }

std::string Engine::when(Date date) const { return calendar.format(date, "EEE d MMM HH:mm"); }

std::string Engine::hhmm(Date date) const {
    DateParts p = calendar.parts(date);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d", p.hour, p.minute);
    return buf;
}

void Engine::log(const std::string& text) { system.log(stamp(now) + "  " + text); }

void Engine::noteStartup(Date requestTime, bool stateWasMissing) {
    now = requestTime;
    followWaitClock(requestTime, false);
    // A window may have ended without its end going through the daemon's own folder: its state
    // lost, the daemon stopped in it. An open window's end does it; else the first steps do.
    ownSweepDue = true;
    const std::string& temp = settings.tempAdmin;
    if (stateWasMissing && system.accounts().count(temp) > 0) {
        // The temporary administrator outlived its state: a window was open when the state file
        // went, and its uid went with it.
        system.deleteTempAdmin(temp, 0);
        std::string lockout = durationText(settings.admin.lockout);
        state.lockedUntil = now + static_cast<double>(settings.admin.lockout);
        state.lockedUntilCount = countAfter(static_cast<double>(settings.admin.lockout));
        state.lockReasons = {"Quindle's state was deleted while an admin window was open"};
        log("VIOLATION: Quindle's state was deleted while an admin window was open; admin locked for " + lockout);
        system.notify("Admin is locked for " + lockout + " because Quindle's records were deleted while admin was on.");
        system.beat("/fail");
        return;
    }
    if (state.lastTick && now - *state.lastTick > startupGap) {
        std::string gap = durationText(static_cast<int64_t>(now - *state.lastTick));
        if (state.adminOpen) {
            stoppedWhileOpen = true;
            log("Quindle was not running for " + gap + " during an admin window");
        } else {
            log("Quindle started after " + gap + " without running");
        }
        return;
    }
    log("quindled started");
}

}  // namespace quindle
