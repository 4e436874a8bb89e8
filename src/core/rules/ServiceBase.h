#pragma once
// Where the programs reach the web service when nothing names a place: the service's own address,
// except on a simulated Mac (QUINDLE_SIM_ROOT set), where it is none, an empty address that is
// refused before anything is sent. A rehearsal reaches only what its rules or its environment
// name, as the daemon's resolvers and lists already do.
//
//   link.baseURL = defaultServiceBase();   // a link whose rules name no service

#include <string>
#include <string_view>

namespace quindle {

/// The service's address (scheme and host, no trailing slash) that a new link starts with.
inline constexpr std::string_view defaultServiceURL = "https://api.quindle.ostrel.studio";

/// `defaultServiceURL`, or empty on a simulated Mac.
std::string defaultServiceBase();

}  // namespace quindle
