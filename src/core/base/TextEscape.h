#pragma once
// Text from outside (a service's reply, a typed word, a reason, a name found on the Mac) as it
// may be quoted in a log line, an error or on a terminal: never a line break, a terminal's
// command or bytes that are no UTF-8, and never of any length. Implemented in Text.cpp beside
// `text::escapedControls`, the one escaper every program shares.
//
//   log("admin requested: " + text::loggedCut(reason, text::reasonLogLimit));
//   out << "Unknown command: " << text::echoed(word);
//   out << text::escapedForTerminal(reply.text);    // lines kept, commands escaped
//
// `text::escapedControls` writes each control character (C0, DEL, C1 with NEL among them) and
// the line and paragraph separators U+2028 and U+2029 as an escape ("\\n", "\\u{001B}",
// "\\u{2028}") and each invalid UTF-8 sequence as U+FFFD. Escaping twice changes nothing more.

#include <cstddef>
#include <string>
#include <string_view>

namespace quindle::text {

/// Whether a reader may take `c` for the end of a line or a terminal for a command: the control
/// characters (C0, DEL, C1) and the line and paragraph separators.
bool breaksOrControls(char32_t c);

/// As `escapedControls`, but line feeds and tabs stay: text of several lines for a terminal.
std::string escapedForTerminal(std::string_view s);

/// At most `limit` user-perceived characters of `s`; a longer text is cut and ends in "…".
/// Invalid UTF-8 becomes U+FFFD.
std::string shortened(std::string_view s, size_t limit);

/// Outside text for one log line: escaped, and when it has more than `limit` characters, cut to
/// them and followed by "… (" + its whole length + " characters)".
std::string loggedCut(std::string_view s, size_t limit);

/// The most characters of a reason that a log line quotes when nothing shorter bounds it.
inline constexpr size_t reasonLogLimit = 500;

/// The most characters of a word echoed back in an error.
inline constexpr size_t echoLimit = 60;
/// A word that came from outside, echoed in an error: cut to `echoLimit` characters with "…"
/// and escaped, so neither its length nor its bytes reach the reader raw.
std::string echoed(std::string_view word);

}  // namespace quindle::text
