#pragma once
// The reopen marker: before the application relaunches itself, it leaves the step the set-up
// window shows, and the next launch takes it and opens the window there again. The marker is a
// file in the logged-in user's caches, holding one step's raw value and nothing else; taking it
// removes it, so it is used at most once.
//
//   SetupReopen::leave(SetupStep::keyboard);   // "keyboard", no line end
//   if (auto step = SetupReopen::take()) ...    // the file is gone either way

#include <optional>
#include <string>

#include "models/SetupStep.h"

namespace quindle::SetupReopen {

/// Below the home folder.
inline constexpr const char* markerPath = "/Library/Caches/studio.ostrel.quindle/reopen-setup";
/// Bytes read of a marker: more than any step's name, so a longer file names no step and a huge
/// one is never read whole.
inline constexpr size_t readLimit = 64;

/// The marker of the user whose home folder is `home` (HOME when empty); empty when there is none.
std::string marker(const std::string& home = "");

/// Writes the marker, making its folders; a failure is ignored (the window then does not reopen).
void leave(SetupStep step, const std::string& home = "");
/// Reads and removes the marker; none when it cannot be read or names no step exactly.
std::optional<SetupStep> take(const std::string& home = "");

}  // namespace quindle::SetupReopen
