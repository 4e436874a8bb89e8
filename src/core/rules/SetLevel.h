#pragma once
// A one-dial summary of a set's four numbers: access length, count a day, cooldown, pause.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"

namespace quindle {

/// In order of strictness, loosest first. The raw value (JSON form and command word) is the
/// case name.
enum class SetLevel { gentle, patient, closed };

namespace setLevel {

inline constexpr std::array<SetLevel, 3> allCases = {SetLevel::gentle, SetLevel::patient, SetLevel::closed};

int64_t access(SetLevel level);
int64_t perDay(SetLevel level);
int64_t cooldown(SetLevel level);
int64_t pause(SetLevel level);

/// "gentle", "patient", "closed".
std::string_view rawValue(SetLevel level);
/// The level whose raw value is exactly the text (case included), else nothing.
std::optional<SetLevel> fromRawValue(std::string_view text);
/// The raw value with its first letter in upper case: "Gentle".
std::string title(SetLevel level);
/// One line describing the level's numbers.
std::string_view blurb(SetLevel level);

/// The level these numbers make, or nothing once any number differs from every level's.
std::optional<SetLevel> of(int64_t access, int64_t perDay, int64_t cooldown, int64_t pause);

/// True when `a` is stricter than `than`; a level is not tighter than itself.
bool tighter(SetLevel a, SetLevel than);

}  // namespace setLevel

Json toJson(SetLevel level);
void decode(const Json& j, SetLevel& out, const JsonContext& ctx);

}  // namespace quindle
