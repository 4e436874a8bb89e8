#pragma once
// Which rules the daemon starts with: settings.json when it is usable, else the last good copy
// the daemon kept; and, when both are usable but differ, the file's rules to be handed to the
// engine as an outside edit once the engine exists.

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "rules/Settings.h"

namespace quindle {

/// A rules document read from disk: usable settings, or the sentence saying why not.
struct SettingsRead {
    std::optional<Settings> settings;
    std::string message;  ///< set when `settings` is absent
};

struct LoadedSettings {
    Settings settings;              ///< the rules to start with
    std::optional<Settings> edited;  ///< settings.json, to be taken as an outside edit
};

/// /Library/quindle/settings.json below the simulation root.
std::string settingsPath();
/// /Library/quindle/state/settings.last-good.json below the simulation root.
std::string lastGoodPath();

/// Reads and checks a rules document: usable when it decodes and has no problems.
SettingsRead readSettings(const std::string& path);

/// The start-up decision; nothing when neither file is usable (the reason has been logged).
std::optional<LoadedSettings> loadSettings(const std::function<void(const std::string&)>& log);

}  // namespace quindle
