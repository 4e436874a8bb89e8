// The set-up's file mark that the Zorivode's local account is made. The set-up tells the daemon
// directly too; the mark covers a daemon that did not answer at the time.

#include "engine/Engine.h"

namespace quindle {

bool Engine::takeGuardianMadeMark(Date now_) {
    now = now_;
    // Only an account being made (false) is finished by the mark; none being made, or one
    // already made, stays as it is.
    if (state.guardianMade.value_or(true)) return false;
    state.guardianMade = true;
    log("the Zorivode account " + settings.guardian + " is made and its password works (from Setup's mark)");
    return true;
}

}  // namespace quindle
