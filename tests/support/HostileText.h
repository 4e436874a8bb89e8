#pragma once
// Text from outside that tries to be more than text: a line break that would begin a header or
// a log line of its own, a terminal's commands, a control that makes a line read reversed, a
// length that floods, bytes that are no UTF-8.
// One table for every writer that quotes outside text (request headers, the logs, the tool's
// texts), and the checks that none of it got through raw.
//
//   for (const auto& hostile : test::hostileTexts()) {
//       SCOPED_TRACE(hostile.name);
//       ... write something quoting hostile.value ...
//       EXPECT_TRUE(test::nothingRaw(written, test::Lines::one));
//   }

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::test {

struct HostileText {
    std::string name;
    std::string value;
};

/// Each kind of hostile text, with words around it as a caller would quote it.
inline const std::vector<HostileText>& hostileTexts() {
    static const std::vector<HostileText> table{
        {"CR", "key\rx-injected: yes"},
        {"LF", "key\nx-injected: yes"},
        {"CR LF", "key\r\nx-injected: yes"},
        {"NUL", std::string("key\0x-injected: yes", 19)},
        {"ESC", "key\x1b[2J\x1b]0;owned\x07"},
        {"NEL", "key\xC2\x85x-injected: yes"},
        {"U+2028", "key\xE2\x80\xA8x-injected: yes"},
        {"U+2029", "key\xE2\x80\xA9x-injected: yes"},
        {"U+202E", "key\xE2\x80\xAEsey :detcejni-x"},
        {"U+2066", "key\xE2\x81\xA6x-injected\xE2\x81\xA9: yes\xE2\x80\x8F"},
        {"10 KB", std::string(10 * 1024, 'k')},
        {"invalid UTF-8", "key\xFF\xFE\x9B" "1;31m\xC3"},
    };
    return table;
}

/// How many lines a text may hold: exactly one (ended by its line feed), or any.
enum class Lines { one, any };

/// True when `written` is valid UTF-8 holding no control character (C0, DEL, C1), no line or
/// paragraph separator and no bidirectional or zero-width control, but for line feeds where
/// lines are allowed, and, with `Lines::one`, exactly one line feed, at its end.
inline bool nothingRaw(std::string_view written, Lines lines) {
    size_t feeds = 0;
    for (size_t i = 0; i < written.size();) {
        const auto c = static_cast<unsigned char>(written[i]);
        if (c < 0x80) {
            if (c == '\n') ++feeds;
            else if (c < 0x20 || c == 0x7F) return false;
            ++i;
            continue;
        }
        size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
        if (c >= 0xF8 || length == 0 || i + length > written.size()) return false;
        char32_t point = length == 2 ? c & 0x1F : length == 3 ? c & 0x0F : c & 0x07;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(written[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            point = (point << 6) | (next & 0x3F);
        }
        const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
        if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        if (point <= 0x9F || point == 0x2028 || point == 0x2029) return false;
        const bool bidi = point == 0x061C || point == 0x200E || point == 0x200F || (point >= 0x202A && point <= 0x202E) ||
                          (point >= 0x2066 && point <= 0x2069);
        if (bidi || point == 0x200B || point == 0xFEFF) return false;
        i += length;
    }
    if (lines == Lines::any) return true;
    return feeds == 1 && !written.empty() && written.back() == '\n';
}

}  // namespace quindle::test
