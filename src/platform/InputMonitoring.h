#pragma once
// The Input Monitoring grant: whether this process may listen to keyboard events, asked without
// prompting the person at the Mac.
//
// On this machine nothing guards keyboard events, so outside a simulated run the stand-in answers
// granted. In a simulated run (QUINDLE_SIM_ROOT set) the grant is the simulated Mac's: given when
// <root>/sim/input-monitoring holds the word "granted", and not given otherwise (as on a Mac
// where the person has not yet ticked the box).

#include <string>

namespace quindle::platform::InputMonitoring {

/// Where the simulated Mac keeps the grant, below the root prefix.
inline constexpr const char* simulatedGrantFile = "/sim/input-monitoring";

/// Where the simulated Mac records each request for the grant, one line each.
inline constexpr const char* simulatedRequestFile = "/sim/input-monitoring-requests";

/// Whether listening to the keyboard is allowed; `rootPrefix` empty means this machine's own.
bool granted(const std::string& rootPrefix);

/// Asks for the grant; a Mac shows its prompt the first time. This machine shows nothing; a
/// simulated Mac records the request.
void request(const std::string& rootPrefix);

}  // namespace quindle::platform::InputMonitoring
