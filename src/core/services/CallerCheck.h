#pragma once
// Whether the process behind a control-socket request is a particular signed program.

#include <optional>
#include <string>
#include <string_view>

#include "PeerIdentity.h"

namespace quindle::CallerCheck {

/// True exactly when there is a process token, the process behind it is still running, the
/// requirement text compiles, and that process's code meets it. Every failure is false, so a
/// peer that cannot be identified is refused.
bool meets(const std::optional<ProcessToken>& token, std::string_view requirement);

}  // namespace quindle::CallerCheck
