#pragma once
// Whether the application shows a Dock icon and a menu bar of its own (regular) or lives only in
// the menu bar (accessory).
//
//   ActivationPolicy::set(ActivationPolicy::Policy::accessory);   // the Dock icon goes
//
// This machine has no Dock: the stand-in keeps the policy and every change made to it, so tests
// and rehearsals see what the Dock would show. Main thread only.

#include <vector>

namespace quindle::platform::ActivationPolicy {

enum class Policy { regular, accessory };

/// Makes `policy` the application's policy from now on.
void set(Policy policy);
/// The policy now; regular until the first `set`, as an application starts on the Mac.
Policy current();
/// Every policy set so far, oldest first.
std::vector<Policy> history();

}  // namespace quindle::platform::ActivationPolicy
