#pragma once
// Standard base64 (RFC 4648 alphabet with "+" and "/", "=" padding). Bytes travel as std::string.

#include <optional>
#include <string>
#include <string_view>

namespace quindle::base64 {

/// One line of standard base64, padded, without line breaks.
std::string encode(std::string_view bytes);

/// Strict decoding: only the standard alphabet, length a multiple of four, padding only at the
/// end. Anything else (white space and line breaks included) is absent.
std::optional<std::string> decode(std::string_view text);

/// Decoding that first drops white space and line breaks (property-list data, PEM bodies);
/// otherwise as strict.
std::optional<std::string> decodeIgnoringWhitespace(std::string_view text);

}  // namespace quindle::base64
