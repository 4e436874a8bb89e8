// Operations whose own topics are not built yet, each in the least form its topic states, so
// that the periodic step and the daemon can call them now. When a topic's own file brings the
// full operation, delete the one here (the linker will insist on it).
//
//   endAdmin          administrator windows: removes the temporary administrator and turns the
//                     window off; no checks, so it never locks
//   grantAdmin        administrator windows: opens none (the request lapses quietly)
//   runChecks         checks after a window: finds nothing
//   leave             leaving: only "cancel", which calls a waiting request off
//   stopProtecting    leaving: ok, nothing done
//   keepStopped       leaving: nothing
//   enforceDesktop    desktop policing: nothing
//   onDemandTick      freeze and focus: nothing
//   tick              the periodic step: nothing
//   openFromAccount   the member account: nothing

#include <algorithm>

#include "Engine.h"
#include "Text.h"

namespace quindle {

void Engine::endAdmin(Date) {
    system.deleteTempAdmin(settings.tempAdmin, state.adminUID);
    state.adminOpen = false;
    state.adminPassword.clear();
}

void Engine::grantAdmin(Date, Date) {}
void Engine::runChecks(Date) {}

Reply Engine::leave(const std::vector<std::string>& words, Date, Requester) {
    if (words.empty() || words.front() != "cancel" || !state.leaveAt) return Reply{false, "Quindle isn't set to leave."};
    state.leaveAt.reset();
    state.leaveRequestedAt.reset();
    state.leaveUninstall.reset();
    return Reply{true, "Cancelled. Quindle keeps protecting your Mac."};
}
Reply Engine::stopProtecting(Date, bool) { return Reply{true, ""}; }
void Engine::keepStopped() {}
void Engine::enforceDesktop() {}
void Engine::onDemandTick(Date) {}
void Engine::tick(Date) {}
void Engine::openFromAccount(const SiteSet&, const AccountOpenings::Open&, Date) {}

}  // namespace quindle
