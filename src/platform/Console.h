#pragma once
// Who is logged in at the screen: the owner of the console device.
//
// The stand-in reads the owner of /dev/console. In a simulated run (QUINDLE_SIM_ROOT set) the
// simulated console is the text file <sim root>/dev/console holding the owner's user number in
// decimal (a file cannot be given away without root, so its contents stand for its owner); a
// missing file or anything but a number there means the console cannot be read.

#include <cstdint>
#include <optional>

namespace quindle::platform {

/// The user number owning the console; absent when its status cannot be read.
std::optional<uint32_t> consoleOwner();

}  // namespace quindle::platform
