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
// `text::escapedControls` writes each control character (C0, DEL, C1 with NEL among them), the
// line and paragraph separators U+2028 and U+2029 and each invisible format control (the
// bidirectional controls U+202A-U+202E and U+2066-U+2069 among them, which make a line read
// reversed) as an escape ("\\n", "\\u{001B}", "\\u{202E}") and each invalid UTF-8 sequence as
// U+FFFD. Escaping twice changes nothing more.

#include <cstddef>
#include <string>
#include <string_view>

namespace quindle::text {

/// Whether a reader may take `c` for the end of a line or a terminal for a command: the control
/// characters (C0, DEL, C1) and the line and paragraph separators.
bool breaksOrControls(char32_t c);

/// Whether `c` is a format control that shows nothing but changes how the text around it reads:
/// the bidirectional marks, embeddings, overrides and isolates, zero-width spaces, the byte-order
/// mark, the soft hyphen. The two joiners (U+200C, U+200D) and the tag characters, which shape
/// letters and spell emoji, are part of the text and stay, as do the number signs that are shown.
bool invisibleFormat(char32_t c);

/// As `escapedControls`, but line feeds and tabs stay: text of several lines for a terminal.
std::string escapedForTerminal(std::string_view s);

/// At most `limit` user-perceived characters of `s`; a longer text is cut and ends in "…".
/// Invalid UTF-8 becomes U+FFFD.
std::string shortened(std::string_view s, size_t limit);

/// The most bytes `loggedCut` keeps of a text cut at `limit` characters: four for each, what a
/// character takes in UTF-8 unless marks are piled on it. A few characters carrying thousands of
/// combining marks are still few characters, but no short line.
constexpr size_t cutBytes(size_t limit) { return limit * 4; }

/// Outside text for one log line: escaped, and when it has more than `limit` characters, cut to
/// them and followed by "… (" + its whole length + " characters)". Escaped, it never keeps more
/// than `cutBytes(limit)` bytes: a text longer than that is cut there (within a character when
/// one alone is longer) and followed by "… (" + its length + " characters, " + its bytes +
/// " bytes)".
std::string loggedCut(std::string_view s, size_t limit);

/// The most characters of a reason that a log line quotes when nothing shorter bounds it.
inline constexpr size_t reasonLogLimit = 500;

/// The most characters of one line of a log, its time included: room for a sentence that quotes
/// a reason (`reasonLogLimit`) and a few names or addresses beside it.
inline constexpr size_t logLineLimit = 1000;
/// One line of a log (the daemon's, the set-up's, the daemon's standard error) as it is written:
/// `loggedCut` at `logLineLimit` characters (and so `cutBytes(logLineLimit)` bytes), so no entry
/// forges another or floods the file.
std::string logLine(std::string_view line);

/// The most characters of a word echoed back in an error.
inline constexpr size_t echoLimit = 60;
/// A word that came from outside, echoed in an error: escaped, and cut to `limit` characters
/// and `cutBytes(limit)` bytes with "…", so neither its length nor its bytes reach the reader
/// raw. A longer limit quotes a sentence the same way.
std::string echoed(std::string_view word, size_t limit = echoLimit);

}  // namespace quindle::text
