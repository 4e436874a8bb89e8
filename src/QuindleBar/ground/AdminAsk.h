#pragma once
// Asking for the administrator window: the command words that a typed reason makes. The panel's
// admin card and the settings' ask sheet both send them.
//
//   adminAskWords(snapshot.admin, "  fix the printer")   // {"admin", "fix the printer"}
//
// Unlike a set's reason, the request's reason goes as one word, its inner spaces kept.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "changes/Snapshot.h"

namespace quindle {

/// The reason's length as its minimum counts it: characters, outer spaces and tabs left out.
int64_t adminReasonLength(std::string_view typed);
/// What asking sends: "admin" and the trimmed reason as one word; none while it is too short.
std::optional<std::vector<std::string>> adminAskWords(const Snapshot::Admin& admin, std::string_view typed);

}  // namespace quindle
