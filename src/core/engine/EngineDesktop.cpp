// Two small guards at the edges of the bigger mechanisms: only allowed accounts keep a desktop
// session on a protected Mac, and the user may close an open set early or call off an opening
// that still waits out its pause.

#include <algorithm>
#include <optional>
#include <string>

#include "engine/Engine.h"
#include "rules/Names.h"

namespace quindle {

void Engine::enforceDesktop() {
    // An unprotected Mac is the user's own: policing it would only lock people out. A rehearsal
    // shows the policing whatever the Mac's state. The questions are asked in this order, and
    // the first that fails ends the call.
    if (!settings.trial) {
        if (settings.stopped) return;
        if (!system.admins().count(settings.guardian)) return;
        if (!system.accounts().count(settings.guardian)) return;
    }
    const auto& allowed = settings.desktopUsers;
    for (const std::string& name : system.desktopUsers()) {
        if (name == settings.me || name == settings.guardian || name == "root") continue;
        if (names::serviceRecord(name)) continue;  // the system's own accounts
        if (std::find(allowed.begin(), allowed.end(), name) != allowed.end()) continue;
        system.endSessions(name);
        if (state.adminOpen)
            violation("someone logged in to the desktop as " + name + " (session ended)");
        else
            log("desktop session for " + name + " ended");
    }
}

Reply Engine::close(Date requestTime) {
    if (state.openSet) {
        const std::string name = *state.openSet;
        const std::optional<Date> cooledAt = endAccess(requestTime, true);
        if (!cooledAt) return Reply{true, name + " is closed."};
        return Reply{true, name + " is closed. Cooling down until " + hhmm(*cooledAt) + "."};
    }
    if (state.pendingSet) {
        const std::string name = *state.pendingSet;
        if (state.openFromAccount.value_or(false)) {
            // The account granted this opening and counts it; tell it the opening was let go.
            AccountReport report = accountReport("close", requestTime);
            report.set = name;
            tellAccount(report);
        }
        state.pendingSet.reset();
        state.pendingAt.reset();
        state.openFromAccount.reset();
        log(name + " request cancelled");
        return Reply{true, "Request cancelled. " + name + " stays closed."};
    }
    return Reply{true, "Nothing to close."};
}

}  // namespace quindle
