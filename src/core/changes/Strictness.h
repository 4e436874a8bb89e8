#pragma once
// The line between a change that applies at once and one that waits: whether new rules are at
// least as strict as the rules in force.
//
// It compares whole documents, not changes, so a single change (the rules after it is applied),
// an outside edit of settings.json and rules taken from another Mac are all judged alike. Equal
// documents count as at least as strict. Rules it does not look at (version, focus shortcuts, the
// connection-cut pattern, revision, stopped marks, most of the service link, the sets that only
// the new rules have, the order of any list) may change either way.

#include "rules/Settings.h"

namespace quindle::Strictness {

/// True when `proposed` is at least as strict as `than` in every rule; false as soon as one rule
/// is looser. Never fails.
bool isTighter(const Settings& proposed, const Settings& than);

}  // namespace quindle::Strictness
