#pragma once
// What the daemon takes out of a protected place that is not what belongs there: a folder, a link,
// a FIFO or a file of the window's user at a protected path, a sudoers.d folder it can no longer
// trust. Such a thing is moved out of the way in one rename, which takes no room and is done
// however much it holds, into a folder of the daemon's own on the same volume; from there it is
// removed a bounded part at a time, at later steps, a restart included (the folder is its record).
//
//   SetAside::move(path, folder);                        // nothing is at `path` once it is true
//   SetAside::removeSome(folder, 1000);                  // at every step
//
// The folder is the daemon's own and never followed: a link or anything else put in its place is
// removed, a folder someone else was given is given back, and the rename goes into the folder held
// open. Nothing in it is followed either: a link is removed as a link. A call goes on, pass after
// pass, as deep as its budget and time allow, deeper folders moved up into the folder in one rename
// so that none goes deeper than two; a flag or an access entry that keeps something from being
// moved or removed is cleared first.

#include <cstddef>
#include <string>

namespace quindle::SetAside {

/// Moves whatever stands at `path` into `folder` (made, or made the daemon's own again: its owner,
/// mode 0700, no flag nor entry) under a name of its own. Where the two are on different volumes
/// it is renamed beside itself instead and removed from there by this process alone. True when
/// nothing stands at `path` afterwards.
bool move(const std::string& path, const std::string& folder);

/// Removes what was set aside, looking at no more than `budget` entries, however long they take:
/// the rest waits for another call. Whether anything is left. Something else than a folder at
/// `folder` is removed, unfollowed.
bool removeSome(const std::string& folder, size_t budget);

}  // namespace quindle::SetAside
