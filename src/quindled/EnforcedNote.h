#pragma once
// What the daemon enforced but could not write into state.json, kept in a small file of a fixed
// size that is made while there is room and afterwards only overwritten in place: a full volume
// has no room for a new state.json, but the note's own blocks are already its own. A daemon
// started again (a kill, a reboot the user caused) takes the note in before anything else, so
// that a lockout stays and a window that ended stays ended.
//
//   { "at" : 1768384800, "lockedUntil" : 1768989600, "lockReasons" : [ "..." ], "windowStart" : 1768383000 }
//
//   EnforcedNote::write(file, EnforcedNote::of(state, now));   // state.json could not take it
//   EnforcedNote::apply(state, *EnforcedNote::read(file));      // at start

#include <cstddef>
#include <optional>
#include <string>

#include "base/Time.h"
#include "state/State.h"

namespace quindle::EnforcedNote {

/// Where it is kept, below the root prefix, and its size.
inline constexpr const char* path = "/Library/quindle/state/enforced-note";
inline constexpr size_t size = 4096;

/// Makes the note (blank) when it is not a regular file of `size` bytes. True when it is.
bool make(const std::string& file);
/// Overwrites the note in place with `text` (blanked when empty), never changing its size; false
/// when it is missing, of another size, a link, or `text` does not fit.
bool write(const std::string& file, const std::string& text);
/// The note's text, trimmed; absent when there is none or it is blank. `damaged`, when given,
/// says whether a note is there that cannot be taken: a link, another size, unreadable, or text
/// that is no note. What it held may have been a lock.
std::optional<std::string> read(const std::string& file, bool* damaged = nullptr);

/// The note of what `state` enforces: its lockout and, for a window that ended or is ending,
/// that window's start. Reasons are cut so the note fits.
std::string of(const State& state, Date now);
/// Takes a note into a state just loaded: a later lockout, and the end of the open window that
/// the note names (it ends at the first step, and goes on ending with what the note's lock told
/// taken as told already). True when the state changed.
bool apply(State& state, const std::string& note);

}  // namespace quindle::EnforcedNote
