#pragma once
// The online displays and whether each one sleeps.
//
//   displays::DisplayID ids[8];
//   uint32_t count = 0;
//   if (displays::onlineDisplayList(8, ids, &count) == displays::success && count > 0) ...
//
// This machine has no display service, so the call fails. In a simulated run (QUINDLE_SIM_ROOT
// set) the file <sim root>/private/var/db/displays lists the online displays, one a line,
// "awake" or "asleep"; an empty file means no display is online.

#include <cstdint>

namespace quindle::platform::displays {

using DisplayID = uint32_t;
using Error = int32_t;

inline constexpr Error success = 0;
inline constexpr Error failure = 1;

/// Fills `ids` with at most `maxDisplays` online displays, in the system's order, and sets
/// `*count` to how many were filled.
Error onlineDisplayList(uint32_t maxDisplays, DisplayID* ids, uint32_t* count);
/// Whether the display sleeps.
bool displayIsAsleep(DisplayID display);

}  // namespace quindle::platform::displays
