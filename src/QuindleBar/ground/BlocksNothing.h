#pragma once
// Whether the daemon blocks nothing at all, as a snapshot shows it. A trial Mac's daemon blocks its
// closed sets and always-blocked lists before anyone holds the keys, so the front ends say
// "Nothing is blocked" only when this holds (the panel's not-set-up view, the Overview's card).

#include "changes/Snapshot.h"

namespace quindle {

/// Every set is the open one (or there is none) and the always-blocked sites, applications and
/// categories are empty.
inline bool blocksNothing(const Snapshot& s) {
    for (const auto& set : s.sets)
        if (!s.openSet || set.name != *s.openSet) return false;
    return s.alwaysBlocked.empty() && s.alwaysApps.empty() && s.alwaysCategories.empty();
}

}  // namespace quindle
