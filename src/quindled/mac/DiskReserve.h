#pragma once
// Space held back for the daemon's own files. Any account can fill the volume the daemon keeps
// its state on; a file of a fixed size, made while there is room, is given back the moment a
// write of state.json, settings.json or the hosts file finds the disk full (or the directory
// tools cannot remove the temporary administrator on a full volume), and that write is tried
// again in the space it leaves. Once space returns the file is made again.
//
//   if (!files::replace(...) && DiskReserve::lackOfSpace(errno) && DiskReserve::release(file)) retry;
//   DiskReserve::make(file);   // at start and, while it is missing, now and then

#include <cstdint>
#include <string>

namespace quindle::DiskReserve {

/// The reserve's size: room for the writes the daemon must make once it is given back, each
/// through a temporary copy that takes the old file's place: state.json, settings.json and its
/// last good copy (a rules file of thousands of sites is some hundred KB), the hosts file (two
/// lines for every blocked name, so about twice the sites' share of the rules) and the directory's
/// records of an account removed.
inline constexpr uint64_t bytes = 2u << 20;
/// Where it is kept, below the root prefix: on the volume of the state it is there for.
inline constexpr const char* path = "/Library/quindle/state/space-reserve";

/// Whether an error number says the volume (or the owner's quota) has no room.
bool lackOfSpace(int error);
/// Whether the reserve is there: a regular file (not a link) of at least `size` bytes.
bool held(const std::string& file, uint64_t size = bytes);
/// Makes the reserve when it is not held: written whole (zeros, so the space is really taken),
/// mode 0600, root's, through a temporary file and a rename; nothing is left behind when the
/// volume has no room for all of it. True when it is held afterwards.
bool make(const std::string& file, uint64_t size = bytes);
/// Gives the space back: removes the reserve (never a link's target). True when one was there.
bool release(const std::string& file);

}  // namespace quindle::DiskReserve
