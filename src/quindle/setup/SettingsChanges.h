#pragma once
// The set-up's writes to settings.json while the daemon runs. The daemon writes the same file
// while the set-up waits at a prompt (its link sync, the rules revision, an approved change), so
// the set-up never writes back a document it read earlier: each save reads the file afresh and
// makes only the set-up's own change to it (the protected user `me`, the link
// `guardianService`, and the times an escrow enrolment raises).
//
//   Setup::saveChanges(settings, [&](Settings& s) { s.guardianService = link; });
//   // settings is now the file's document, the daemon's writes included

#include <functional>
#include <optional>

#include "rules/Settings.h"

namespace quindle::Setup {

/// settings.json below the root, decoded; none when it is missing, unreadable or does not decode.
std::optional<Settings> readSettings();

/// Reads settings.json afresh, applies `change` to it and saves it; `working` becomes that
/// document, so later pages go on from what the daemon wrote. When the file cannot be read any
/// more, the change is applied to `working`, which is saved whole. Whether the save worked.
bool saveChanges(Settings& working, const std::function<void(Settings&)>& change);

}  // namespace quindle::Setup
