#pragma once
// Reading what the Mac's tools print. Their output is outside input: anything unexpected reads
// as absent, never as a number it does not spell out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::toolOutput {

/// Pieces of `text` between any of the `separators`, empty pieces dropped.
std::vector<std::string> pieces(std::string_view text, std::string_view separators);

/// Lines of `text` split at line breaks ("\n", "\r"), empty lines dropped, nothing trimmed.
std::vector<std::string> rawLines(std::string_view text);

/// Decimal digits only (no sign, no space), within 32 bits.
std::optional<uint32_t> unsigned32(std::string_view text);

/// An optional "+" or "-", then decimal digits only, within 64 bits.
std::optional<int64_t> signed64(std::string_view text);

/// An optional sign, digits with an optional fraction, an optional exponent; finite.
std::optional<double> decimal(std::string_view text);

}  // namespace quindle::toolOutput
