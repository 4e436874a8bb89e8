// Whether a freeze or a focus session holds: the one test behind every "every set is closed".

#include "engine/Engine.h"

namespace quindle {

std::optional<Engine::OnDemandBlock> Engine::onDemandBlock() const {
    // A block whose end has passed no longer holds, even before the periodic step clears it. A
    // freeze's end is passed on both clocks, and a freeze outlasts an open window in any case.
    if (state.freezeUntil) {
        const Date until = waitEnd(*state.freezeUntil, state.freezeUntilCount);
        if (now < until || state.adminOpen) return OnDemandBlock{until, "frozen"};
    }
    if (state.focusUntil && now < *state.focusUntil) return OnDemandBlock{*state.focusUntil, "in a focus session"};
    if (state.account) {
        const AccountOpenings& account = *state.account;
        if (account.freezeUntil && *account.freezeUntil > now) return OnDemandBlock{*account.freezeUntil, "frozen"};
        // A session this Mac started is judged by its own focusUntil alone, so ending it here
        // counts at once, before the account hears of it.
        if (account.focusUntil && *account.focusUntil > now && account.focusDevice != settings.guardianService.installID)
            return OnDemandBlock{*account.focusUntil, "in a focus session"};
    }
    return std::nullopt;
}

}  // namespace quindle
