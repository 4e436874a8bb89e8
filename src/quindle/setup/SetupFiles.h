#pragma once
// The set-up's three files: its lines in the daemon's log, the rules document it writes, and the
// mark that tells the daemon the Zorivode account is made.
//
//   /Library/quindle/quindle.log           appended, never created: "2026-03-02 09:05  setup: <text>"
//   /Library/quindle/settings.json         replaced whole, mode 0600
//   /Library/quindle/state/guardian-made   empty, mode 0600; its presence is the message
//
// All paths lie below the root (Setup.h). Pauses go through Setup::sleep, times through
// Setup::now; the daemon is reached at SocketProtocol::defaultPath().

#include <string>
#include <string_view>

#include "rules/Settings.h"

namespace quindle::Setup {

/// The full path of the Zorivode-made mark.
std::string guardianMadeMark();

/// Appends one line to the daemon's log, after the time and "  setup: ", written as the daemon
/// writes its own (`text::logLine`): control characters, line separators, invisible format
/// controls and invalid UTF-8 escaped and the length cut, so it stays one line of bounded length. A missing log (the daemon is not installed yet) drops the line: the set-up never
/// creates the file.
void log(std::string_view text);

/// Writes settings.json through a temporary file of mode 0600 renamed into place, so the daemon
/// reads either the old document or the whole new one. Whether it was put in place.
bool saveSettings(const Settings& settings);
/// What the set-up says when `saveSettings` failed.
inline constexpr std::string_view settingsNotWritten = "The settings could not be written.";

/// Leaves the mark and tells the daemon "guardianMade", up to `tries` times (at least once), 2 s
/// apart. True when the daemon answered ok (the mark is then removed again); false leaves the
/// mark for the daemon's next tick and logs that.
bool tellGuardianMade(int tries);

}  // namespace quindle::Setup
