#pragma once
// The set-up's writes to settings.json while the daemon runs. The daemon writes the same file
// while the set-up waits at a prompt (its link sync, the rules revision, an approved change), so
// the set-up never writes back a document it read earlier: each save reads the file afresh and
// puts in only the fields the set-up itself changed.
//
//   Settings settings = *Setup::readSettings();
//   settings.guardianService = link;
//   Setup::saveChanges(settings, Setup::Changed::link);   // settings is now the file's document

#include <optional>

#include "rules/Settings.h"

namespace quindle::Setup {

/// The fields the set-up writes; combine with |.
enum class Changed : unsigned {
    me = 1,              ///< `me`
    link = 2,            ///< `guardianService`
    escrowTimes = 4,     ///< `admin.pause` and `looseningDelay`, raised by an escrow enrolment (never lowered)
};
constexpr Changed operator|(Changed a, Changed b) {
    return static_cast<Changed>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(Changed set, Changed field) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(field)) != 0;
}

/// settings.json below the root, decoded; none when it is missing, unreadable or does not decode.
std::optional<Settings> readSettings();

/// Reads settings.json afresh, puts in `working`'s fields named by `what`, and saves that
/// document; `working` becomes it, so later pages go on from what the daemon wrote. When the
/// file cannot be read any more, `working` is saved as it is. Whether the save worked.
bool saveChanges(Settings& working, Changed what);

}  // namespace quindle::Setup
