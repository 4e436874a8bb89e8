#pragma once
// Space held back for the daemon's own files. Any account can fill the volume the daemon keeps
// its state on. Two files of a fixed size, made while there is room, hold space for it:
//
// - the common reserve is given back the moment any write of state.json, settings.json or the
//   hosts file finds the disk full (or the directory tools cannot remove an account on a full
//   volume), and that write is tried again in the space it leaves;
// - the enforcing reserve is there for what the daemon enforces on its own authority alone (the
//   hosts block, an administrator window's end and a lockout in state.json, the account tools
//   removing an administrator): once the common reserve is spent, such a write takes back just
//   the room it needs from it. A user's request never gets any of it, so the user cannot spend
//   with one ordinary request the room a lockout or a closing set needs.
//
// Once space returns both files are made again.
//
//   if (!files::replace(...) && DiskReserve::lackOfSpace(errno) && DiskReserve::release(file)) retry;
//   DiskReserve::make(file);   // at start and, while it is missing, now and then

#include <cstdint>
#include <functional>
#include <string>

namespace quindle::DiskReserve {

/// The reserve's least size: a few times the state and rules of most Macs, and room for the
/// directory's records of an account removed.
inline constexpr uint64_t bytes = 1u << 20;
/// The files whose writes it is there for, below the root prefix. The hosts file holds two lines
/// for every blocked name, so it grows with the rules.
inline constexpr const char* covered[] = {
    "/Library/quindle/state/state.json",
    "/Library/quindle/settings.json",
    "/Library/quindle/state/settings.last-good.json",
    "/private/etc/hosts",
};
/// The reserve's size for covered files that take `total` bytes now: room for a new copy of
/// each (every write goes through one beside the old file) and as much again for their growth,
/// and never less than `bytes`, rounded up to a whole `step`.
uint64_t sizeFor(uint64_t total);
/// The reserve grows in these steps.
inline constexpr uint64_t step = 256u << 10;
/// Where they are kept, below the root prefix: on the volume of the state they are there for.
inline constexpr const char* path = "/Library/quindle/state/space-reserve";
inline constexpr const char* enforcingPath = "/Library/quindle/state/enforcing-reserve";
/// What the enforcing reserve gives back for one write besides the write's own bytes: the
/// blocks of the temporary file's metadata and the folder's entry.
inline constexpr uint64_t slack = 64u << 10;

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
/// Gives back `size` bytes of the reserve (all that is left when it holds less), keeping the
/// rest for later. True when it gave back any.
bool shrink(const std::string& file, uint64_t size);

/// Called with the bytes each time space was given back (a simulated volume counts the room).
inline std::function<void(uint64_t bytes)> gaveBack;
/// Whether the volume is full, for a simulated one; the volume's own free space when unset.
inline std::function<bool()> volumeFull;

}  // namespace quindle::DiskReserve
