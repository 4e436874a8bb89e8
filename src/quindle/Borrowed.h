#pragma once
// What the command-line tool takes from parts of the core that do not exist yet. Each value lives
// here once, so that it can be pointed at its owner when that lands:
//   changeCommands() and changeHelp() belong to the rule-change grammar (CommandParser);
//   currentVersion() belongs to the core's version checks (Version::current);
//   appVersion() belongs to the core's release checks (ReleaseCheck::version).
// Nothing else in the tool spells these values out.

#include <optional>
#include <set>
#include <string>

namespace quindle::cli {

/// The fifteen rule-change verbs. A first argument found here is relayed as "change" + all words.
const std::set<std::string>& changeCommands();

/// The usage text of every rule change; printed right after the tool's own usage.
const std::string& changeHelp();

/// The version text shared by every program of the system.
const std::string& currentVersion();

/// The short version string of an application bundle (its Contents/Info.plist); nothing when it
/// cannot be read. No property-list reader is in the core yet, so for now nothing is read.
std::optional<std::string> appVersion(const std::string& appPath);

}  // namespace quindle::cli
