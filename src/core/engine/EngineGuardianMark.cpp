// The set-up's file mark that the Zorivode's local account is made. The set-up tells the daemon
// directly too; the mark covers a daemon that did not answer at the time.
//
// The account made is known by its identity from then on: a user left an administrator could
// otherwise make an account of the same name, with a password of their own, and be taken for the
// Zorivode.

#include "engine/Engine.h"

namespace quindle {

bool Engine::takeGuardianMadeMark(Date requestTime) {
    now = requestTime;
    // Only an account being made (false) is finished by the mark; none being made, or one
    // already made, stays as it is.
    if (state.guardianMade.value_or(true)) return false;
    state.guardianMade = true;
    keepGuardianIdentity();
    log("the Zorivode account " + settings.guardian + " is made and its password works (from Setup's mark)");
    return true;
}

bool Engine::guardianPresent(const std::set<std::string>& accounts) const {
    if (!accounts.count(settings.guardian)) return false;
    if (!state.guardianUID && !state.guardianGeneratedUID) return true;
    const std::optional<AccountIdentity> found = system.accountIdentity(settings.guardian);
    if (!found) return true;
    return found->uid == state.guardianUID && found->generatedUID == state.guardianGeneratedUID.value_or("");
}

void Engine::keepGuardianIdentity() {
    const std::optional<AccountIdentity> found = system.accountIdentity(settings.guardian);
    state.guardianUID = found ? found->uid : std::nullopt;
    state.guardianGeneratedUID =
        found && !found->generatedUID.empty() ? std::optional<std::string>(found->generatedUID) : std::nullopt;
}

}  // namespace quindle
