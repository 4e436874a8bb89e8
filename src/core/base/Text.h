#pragma once
// Text helpers over ICU. Every function takes UTF-8 and never throws or crashes on invalid
// UTF-8: invalid sequences count as one U+FFFD character each.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::text {

bool isValidUtf8(std::string_view s);

/// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string sanitized(std::string_view s);

/// Number of user-perceived characters (extended grapheme clusters): "e" + combining accent
/// and a family emoji count one each.
size_t characterCount(std::string_view s);

/// The user-perceived characters, in order.
std::vector<std::string> characters(std::string_view s);

/// The first `n` user-perceived characters.
std::string prefixCharacters(std::string_view s, size_t n);

/// Unicode code points (invalid bytes become U+FFFD).
std::u32string codePoints(std::string_view s);
std::string fromCodePoints(std::u32string_view cps);

/// Removes spaces and tabs (only those) at both ends.
std::string trimSpacesTabs(std::string_view s);

/// Removes Unicode white space and line breaks at both ends.
std::string trimWhitespace(std::string_view s);

/// A decimal integer: an optional "+" or "-", then digits, nothing else; none for anything else,
/// also for a number too large to hold (the most negative value still fits).
std::optional<int64_t> signedInteger(std::string_view word);

/// Removes blanks at both ends: tab and the Unicode space separators (general category Zs);
/// line breaks stay.
std::string trimBlanks(std::string_view s);

/// Whether `address` reads as one e-mail address: text without "@" or Unicode white space, an
/// "@", then such text holding a dot with something on both sides of it.
bool looksLikeEmail(std::string_view address);

/// Full Unicode lower-casing (locale-independent), e.g. "ÄBC" -> "äbc", "İ" -> "i̇".
std::string lowercased(std::string_view s);
std::string uppercased(std::string_view s);

/// Character classes of one code point (Unicode general categories L* and N*).
bool isLetter(char32_t c);
bool isNumber(char32_t c);
bool isWhitespace(char32_t c);  ///< Unicode White_Space, line breaks included
bool isControl(char32_t c);     ///< general category Cc
/// The text with every control character written as an escape ("\\n", "\\u{001B}"), so text from
/// outside can neither break a log line nor reach a terminal's control sequences.
std::string escapedControls(std::string_view s);

/// True when s holds a control character (C0, DEL, C1).
bool hasControl(std::string_view s);
/// Outside text as a terminal should show it: control characters other than tab in caret
/// notation ("^[" for ESC, "^?" for DEL, "M-^[" for the eight-bit controls), so that no sequence
/// in it can move the cursor, clear lines or hide what stands beside it.
std::string caretNotation(std::string_view text);

/// Splits at every occurrence of `sep` (empty parts kept).
std::vector<std::string> split(std::string_view s, char sep);
/// Splits at runs of spaces and tabs, dropping empty parts.
std::vector<std::string> words(std::string_view s);
std::string join(const std::vector<std::string>& parts, std::string_view sep);

bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);

/// ASCII-only lower-casing (for protocol words and host names).
std::string asciiLower(std::string_view s);

/// printf into a std::string.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quindle::text
