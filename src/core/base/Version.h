#pragma once
// The version every program of the system carries, and how two version texts compare.

#include <string_view>

namespace quindle::Version {

/// The version of the command-line tool, the daemon and the menu-bar application alike.
inline constexpr std::string_view current = "0.9.59";

/// Whether version `a` is newer than version `b`. Both are split at "." with empty pieces
/// dropped; a piece that reads as a whole number (optional sign, digits) counts as its value,
/// anything else as 0, and a missing piece counts as 0. So "0.9.59" is newer than "0.9.9",
/// while "1.0" and "1", "1.0.a" and "1.0", "1..2" and "1.2" are equal.
bool isNewer(std::string_view a, std::string_view b);

}  // namespace quindle::Version
