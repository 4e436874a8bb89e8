#include "base/Text.h"
#include "base/TextEscape.h"

#include <algorithm>
#include <charconv>
#include <cstdarg>
#include <limits>
#include <cstdio>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/utf8.h>

namespace quindle::text {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes UTF-8, turning each invalid sequence into one U+FFFD.
std::u32string decode(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        out.push_back(c < 0 ? kReplacement : static_cast<char32_t>(c));
    }
    return out;
}

icu::UnicodeString toICU(std::string_view s) {
    // fromUTF8 already substitutes U+FFFD for invalid input.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string fromICU(const icu::UnicodeString& u) {
    std::string out;
    u.toUTF8String(out);
    return out;
}

template <class Keep>
std::string trimWith(std::string_view s, Keep isTrimmed) {
    std::u32string cps = decode(s);
    size_t b = 0, e = cps.size();
    while (b < e && isTrimmed(cps[b])) ++b;
    while (e > b && isTrimmed(cps[e - 1])) --e;
    return fromCodePoints(std::u32string_view(cps).substr(b, e - b));
}

}  // namespace

bool isValidUtf8(std::string_view s) {
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t length = static_cast<int32_t>(s.size());
    if (static_cast<size_t>(length) != s.size()) return false;
    int32_t i = 0;
    while (i < length) {
        UChar32 c;
        U8_NEXT(p, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string sanitized(std::string_view s) {
    if (isValidUtf8(s)) return std::string(s);
    return fromCodePoints(decode(s));
}

bool breaksOrControls(char32_t c) { return isControl(c) || c == 0x2028 || c == 0x2029; }

bool invisibleFormat(char32_t c) {
    const auto point = static_cast<UChar32>(c);
    if (u_charType(point) != U_FORMAT_CHAR) return false;
    if (c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F)) return false;
    return !u_hasBinaryProperty(point, UCHAR_PREPENDED_CONCATENATION_MARK);
}

namespace {

std::string escaped(std::string_view s, bool keepLines) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : codePoints(s)) {
        const bool plain = !breaksOrControls(c) && !invisibleFormat(c);
        if (plain || (keepLines && (c == U'\n' || c == U'\t'))) {
            out += fromCodePoints(std::u32string_view(&c, 1));
            continue;
        }
        switch (c) {
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            default: out += format("\\u{%04X}", static_cast<unsigned>(c)); break;
        }
    }
    return out;
}

/// Enough bytes for `limit` characters and one more, so a long text is not walked to its end
/// when only its head is kept: a character seldom takes more than a few code points.
constexpr size_t bytesFor(size_t limit) { return (limit + 1) * 32; }

}  // namespace

std::string escapedControls(std::string_view s) { return escaped(s, false); }

std::string escapedForTerminal(std::string_view s) { return escaped(s, true); }

std::string shortened(std::string_view s, size_t limit) {
    const std::string_view head = s.substr(0, bytesFor(limit));
    std::vector<std::string> kept = characters(head);
    if (head.size() == s.size() && kept.size() <= limit) return sanitized(s);
    kept.resize(std::min(kept.size(), limit));
    return join(kept, "") + "…";
}

namespace {

/// A head of `s` as it is quoted: escaped, at most `limit` characters and `room` bytes.
struct Head {
    std::string text;
    bool whole = false;    ///< nothing of `s` was left out
    bool byBytes = false;  ///< the room ended it before the characters did
};

Head escapedHead(std::string_view s, size_t limit, size_t room) {
    // Escaping never makes a text shorter, so the bytes that fill the room come from no more
    // than that many of its own; the head is cut where a code point begins.
    size_t headBytes = std::min(s.size(), std::max(room, bytesFor(limit)));
    while (headBytes > 0 && headBytes < s.size() && (static_cast<unsigned char>(s[headBytes]) & 0xC0) == 0x80)
        --headBytes;
    Head head;
    size_t taken = 0;
    const std::vector<std::string> pieces = characters(s.substr(0, headBytes));
    for (const auto& character : pieces) {
        if (taken == limit) return head;
        const std::string shown = escapedControls(character);
        if (head.text.size() + shown.size() > room) {
            // One character of thousands of marks: as much of it as fits, mark by mark.
            for (char32_t c : codePoints(character)) {
                const std::string part = escapedControls(fromCodePoints(std::u32string_view(&c, 1)));
                if (head.text.size() + part.size() > room) break;
                head.text += part;
            }
            head.byBytes = true;
            return head;
        }
        head.text += shown;
        ++taken;
    }
    // The head ran out before the characters did: what is left out is left out for its bytes.
    head.whole = headBytes == s.size();
    head.byBytes = !head.whole;
    return head;
}

}  // namespace

std::string loggedCut(std::string_view s, size_t limit) {
    const size_t length = characterCount(s);
    if (length <= limit) {
        std::string whole = escapedControls(s);
        if (whole.size() <= cutBytes(limit)) return whole;
    }
    const Head head = escapedHead(s, limit, cutBytes(limit));
    if (head.whole) return head.text;
    if (!head.byBytes) return head.text + "… (" + std::to_string(length) + " characters)";
    return head.text + "… (" + std::to_string(length) + (length == 1 ? " character, " : " characters, ") +
           std::to_string(s.size()) + " bytes)";
}

std::string echoed(std::string_view word, size_t limit) {
    // A word that may fit is looked at whole; a longer one only as far as its head reaches.
    if (word.size() <= bytesFor(limit) && characterCount(word) <= limit) {
        std::string whole = escapedControls(word);
        if (whole.size() <= cutBytes(limit)) return whole;
    }
    const Head head = escapedHead(word, limit, cutBytes(limit));
    return head.whole ? head.text : head.text + "…";
}

std::string logLine(std::string_view line) { return loggedCut(line, logLineLimit); }

std::vector<std::string> characters(std::string_view s) {
    std::vector<std::string> out;
    icu::UnicodeString u = toICU(s);
    if (u.isEmpty()) return out;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) {
        // Without break rules, fall back to one code point per character.
        for (char32_t c : decode(s)) out.push_back(fromCodePoints(std::u32string(1, c)));
        return out;
    }
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
        out.push_back(fromICU(icu::UnicodeString(u, start, end - start)));
    }
    return out;
}

size_t characterCount(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    if (u.isEmpty()) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) return decode(s).size();
    it->setText(u);
    size_t n = 0;
    it->first();
    while (it->next() != icu::BreakIterator::DONE) ++n;
    return n;
}

std::string prefixCharacters(std::string_view s, size_t n) {
    std::string out;
    size_t taken = 0;
    for (auto& c : characters(s)) {
        if (taken++ == n) break;
        out += c;
    }
    return out;
}

std::u32string codePoints(std::string_view s) { return decode(s); }

std::string fromCodePoints(std::u32string_view cps) {
    std::string out;
    out.reserve(cps.size());
    for (char32_t c : cps) {
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = kReplacement;
        uint8_t buf[4];
        int32_t len = 0;
        U8_APPEND_UNSAFE(buf, len, static_cast<UChar32>(c));
        out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(len));
    }
    return out;
}

std::string trimSpacesTabs(std::string_view s) {
    return trimWith(s, [](char32_t c) { return c == U' ' || c == U'\t'; });
}

std::string trimWhitespace(std::string_view s) {
    return trimWith(s, [](char32_t c) { return isWhitespace(c); });
}

std::string trimBlanks(std::string_view s) {
    return trimWith(s, [](char32_t c) {
        return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
    });
}

std::string lowercased(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    u.toLower(icu::Locale::getRoot());
    return fromICU(u);
}

std::string uppercased(std::string_view s) {
    icu::UnicodeString u = toICU(s);
    u.toUpper(icu::Locale::getRoot());
    return fromICU(u);
}

bool isLetter(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_L_MASK) != 0; }
bool isNumber(char32_t c) { return (U_GET_GC_MASK(static_cast<UChar32>(c)) & U_GC_N_MASK) != 0; }
bool isWhitespace(char32_t c) {
    // Line and paragraph separators and NEL are White_Space already; CR/LF too.
    return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0;
}
bool isControl(char32_t c) { return u_charType(static_cast<UChar32>(c)) == U_CONTROL_CHAR; }

bool hasControl(std::string_view s) {
    for (char32_t c : decode(s))
        if (isControl(c)) return true;
    return false;
}

std::vector<std::string> split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t pos = s.find(sep, start);
        if (pos == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, pos - start));
        start = pos + 1;
    }
}

std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t b = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > b) out.emplace_back(s.substr(b, i - b));
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
bool endsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), fmt, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

std::optional<int64_t> signedInteger(std::string_view word) {
    std::string_view digits = word;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    constexpr uint64_t kMost = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    if (!negative && magnitude > kMost) return std::nullopt;
    if (negative && magnitude > kMost + 1) return std::nullopt;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

std::string caretNotation(std::string_view raw) {
    // Bytes that are no UTF-8 never reach the terminal as they came: a lone 0x9B is a
    // command to some terminals.
    const std::string text = sanitized(raw);
    std::string shown;
    shown.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
            shown += static_cast<char>(c);
        } else if (c < 0x20) {
            shown += '^';
            shown += static_cast<char>(c + 0x40);
        } else if (c == 0x7F) {
            shown += "^?";
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            // U+0080 to U+009F, which some terminals obey like ESC sequences.
            shown += "M-^";
            shown += static_cast<char>(static_cast<unsigned char>(text[i + 1]) - 0x80 + 0x40);
            ++i;
        } else if (c >= 0xC0) {
            // The line and paragraph separators, which some readers take for line ends, and the
            // invisible format controls, which make a line read otherwise than it is: escaped.
            const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
            const auto length = static_cast<int32_t>(text.size());
            auto next = static_cast<int32_t>(i);
            UChar32 point;
            U8_NEXT(bytes, next, length, point);
            const auto cp = static_cast<char32_t>(point);
            if (cp == 0x2028 || cp == 0x2029 || invisibleFormat(cp))
                shown += format("\\u{%04X}", static_cast<unsigned>(cp));
            else
                shown.append(text, i, static_cast<size_t>(next) - i);
            i = static_cast<size_t>(next) - 1;
        } else {
            shown += static_cast<char>(c);
        }
    }
    return shown;
}

bool looksLikeEmail(std::string_view address) {
    // ICU's \s is Unicode white space, so a no-break space inside an address is refused too.
    static constexpr std::string_view pattern = R"(^[^@\s]+@[^@\s]+\.[^@\s]+$)";
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, error));
    if (U_FAILURE(error) || !compiled) return false;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(address);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, error));
    if (U_FAILURE(error) || !matcher) return false;
    // The whole text, not a find: ICU's "$" also matches before a line end that closes the text.
    const bool whole = matcher->matches(error);
    return U_SUCCESS(error) && whole;
}

}  // namespace quindle::text
