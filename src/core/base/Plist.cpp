/*
 * Reads XML property lists into `Plist` values and provides the typed factories and accessors of
 * those values. `Plist::load` fetches the bytes and hands them to `Plist::parse`, which checks the
 * encoding and runs a `Reader` over the text. The reader keeps a single cursor into the text; each
 * read method starts at the cursor and leaves it just past what it consumed, so the order of the
 * calls is the grammar. Scalars are collected as text first and converted afterwards, while
 * dictionaries and arrays recurse through `readValue` with a growing depth. Faults in the text are
 * thrown as `PlistError`.
 */
#include "base/Plist.h"

#include <charconv>
#include <chrono>
#include <cstdlib>

#include "base/Base64.h"
#include "base/RegularFile.h"
#include "base/Text.h"

namespace quindle {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The result is a view into the argument, so the string behind `s` must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Encodes one code point in one to four bytes: the lead byte tells the length and each following
// byte carries six bits. U+00E9 becomes C3 A9, and U+20AC becomes E2 82 AC. Surrogates and values
// above 0x10FFFF aren't checked here; `readEntity` refuses them before calling.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// One tag as `readTag` saw it, without its attributes. `closing` and `selfClosing` are never both
// set, since `</x/>` is refused.
struct Tag {
    std::string name;
    bool closing = false;
    bool selfClosing = false;
};

/// A recursive-descent reader over the whole text; every fault throws with the byte offset.
class Reader {
public:
    explicit Reader(std::string_view s) : s_(s) {}

    Plist document() {
        skipMisc();
        // The start is remembered because the plist wrapper is optional: when the first tag is
        // something else, the cursor goes back and the same tag is read again as the value itself.
        size_t start = i_;
        Tag top = readTag();
        Plist value;
        if (top.name == "plist" && !top.closing) {
            if (top.selfClosing) fail("an empty plist element");
            value = readValue(1);
            skipMisc();
            Tag end = readTag();
            // After the one value only `</plist>` may follow, so a second value ends up here as a
            // tag that isn't closing.
            if (!end.closing || end.name != "plist") fail("more than one value in the plist element");
        } else {
            i_ = start;
            value = readValue(1);
        }
        skipMisc();
        if (i_ != s_.size()) fail("text after the property list");
        return value;
    }

private:
    [[noreturn]] void fail(const char* why) const {
        // The offset is where the cursor stands when the fault is noticed. For a malformed
        // integer, real or date that is past the element's closing tag, because the text is
        // converted only after it has been read.
        throw PlistError(text::format("not a property list: %s (byte %zu)", why, i_));
    }

    // Safe to call at the very end of the text: `substr` shortens the piece and accepts a start
    // equal to the size, so the comparison is simply false. The cursor must not exceed the size.
    bool at(std::string_view token) const { return s_.substr(i_, token.size()) == token; }

    void skipPast(std::string_view terminator, const char* what) {
        size_t end = s_.find(terminator, i_);
        if (end == std::string_view::npos) fail(what);
        i_ = end + terminator.size();
    }

    void skipSpace() {
        while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
    }

    /// White space, comments, processing instructions and the document type between elements.
    void skipMisc() {
        for (;;) {
            skipSpace();
            if (at("<?")) {
                skipPast("?>", "an unfinished processing instruction");
            } else if (at("<!--")) {
                skipPast("-->", "an unfinished comment");
            } else if (at("<!DOCTYPE")) {
                skipDoctype();
            } else {
                return;
            }
        }
    }

    void skipDoctype() {
        // The declaration may hold quoted identifiers and an internal subset in brackets.
        int bracket = 0;
        // The first step passes the `<` that `skipMisc` matched; the letters of the keyword then
        // go by as ordinary characters.
        for (++i_; i_ < s_.size(); ++i_) {
            char c = s_[i_];
            if (c == '"' || c == '\'') {
                size_t end = s_.find(c, i_ + 1);
                if (end == std::string_view::npos) break;
                i_ = end;
            } else if (c == '[') {
                ++bracket;
            } else if (c == ']') {
                --bracket;
            } else if (c == '>' && bracket <= 0) {
                ++i_;
                return;
            }
        }
        fail("an unfinished document type");
    }

    // Reads one tag from `<` to `>` and leaves the cursor after it. The caller must have skipped
    // white space and comments already, as anything but `<` at the cursor is a fault.
    Tag readTag() {
        if (i_ >= s_.size() || s_[i_] != '<') fail("an element was expected");
        ++i_;
        Tag tag;
        if (i_ < s_.size() && s_[i_] == '/') {
            tag.closing = true;
            ++i_;
        }
        while (i_ < s_.size()) {
            char c = s_[i_];
            bool nameChar = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                            c == '_' || c == '-' || c == '.' || c == ':';
            if (!nameChar) break;
            tag.name.push_back(c);
            ++i_;
        }
        if (tag.name.empty()) fail("an element without a name");
        // Attributes (such as version="1.0") are skipped, quotes respected.
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '"' || c == '\'') {
                size_t end = s_.find(c, i_ + 1);
                if (end == std::string_view::npos) fail("an unfinished attribute");
                i_ = end + 1;
            } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '>') {
                if (tag.closing) fail("a malformed closing tag");
                tag.selfClosing = true;
                i_ += 2;
                return tag;
            } else if (c == '>') {
                ++i_;
                return tag;
            } else if (c == '<') {
                // A new `<` before the closing `>` means that this tag was never finished, so the
                // loop stops and the fault below is raised.
                break;
            } else {
                if (tag.closing && !isSpace(c)) fail("a malformed closing tag");
                ++i_;
            }
        }
        fail("an unfinished tag");
    }

    void expectClose(const std::string& name) {
        Tag end = readTag();
        if (!end.closing || end.name != name) fail("a mismatched closing tag");
    }

    /// Character data up to the element's closing tag, with entities and CDATA resolved.
    std::string readText(const std::string& element) {
        // The closing tag is consumed as well, so the caller continues after the element. White
        // space is kept as it stands; the converters for numbers and dates trim it themselves.
        std::string out;
        while (i_ < s_.size()) {
            char c = s_[i_];
            if (c == '<') {
                if (at("<![CDATA[")) {
                    // 9 is the length of `<![CDATA[` and 3 that of `]]>`. The bytes between them
                    // are copied unchanged, so `&lt;` inside a section stays four characters.
                    size_t begin = i_ + 9;
                    size_t end = s_.find("]]>", begin);
                    if (end == std::string_view::npos) fail("an unfinished CDATA section");
                    out.append(s_.substr(begin, end - begin));
                    i_ = end + 3;
                    continue;
                }
                if (at("<!--")) {
                    skipPast("-->", "an unfinished comment");
                    continue;
                }
                // Whatever else starts with `<` has to be this element's own closing tag, which
                // means that a child element inside a string or number fails as a mismatched tag.
                expectClose(element);
                return out;
            }
            if (c == '&') {
                readEntity(out);
                continue;
            }
            out.push_back(c);
            ++i_;
        }
        fail("an unfinished element");
    }

    void readEntity(std::string& out) {
        size_t end = s_.find(';', i_);
        // The limit keeps a stray `&` from pairing with a semicolon far away. The distance
        // includes the `&`, so a name can have up to 11 characters; `#x10FFFF` needs 8.
        if (end == std::string_view::npos || end - i_ > 12) fail("a malformed entity");
        std::string_view name = s_.substr(i_ + 1, end - i_ - 1);
        if (name == "lt") out.push_back('<');
        else if (name == "gt") out.push_back('>');
        else if (name == "amp") out.push_back('&');
        else if (name == "quot") out.push_back('"');
        else if (name == "apos") out.push_back('\'');
        else if (name.size() > 1 && name[0] == '#') {
            bool hex = name[1] == 'x';
            std::string_view digits = name.substr(hex ? 2 : 1);
            uint32_t cp = 0;
            auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), cp, hex ? 16 : 10);
            // The whole of `digits` must be used up, and the value must be a non-zero Unicode code
            // point outside the surrogate range. Both `&#233;` and `&#xE9;` pass as U+00E9,
            // whereas `&#0;` and `&#xD800;` fail.
            bool valid = !digits.empty() && ec == std::errc() && p == digits.data() + digits.size() && cp != 0 &&
                         cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            if (!valid) fail("a malformed character reference");
            appendUtf8(out, cp);
        } else {
            fail("an unknown entity");
        }
        i_ = end + 1;
    }

    // `<string/>` reads as empty text. For numbers and dates the empty text is then refused by
    // their converters.
    std::string readLeaf(const Tag& tag) { return tag.selfClosing ? std::string() : readText(tag.name); }

    Plist readValue(int depth) {
        // Bounds the recursion, so deeply nested input ends in an error rather than exhausting the
        // stack. The outermost value has depth 1, and a value at exactly `maxDepth` is still
        // accepted.
        if (depth > Plist::maxDepth) fail("nesting too deep");
        skipMisc();
        Tag tag = readTag();
        if (tag.closing) fail("a value was expected");
        const std::string& n = tag.name;
        if (n == "dict") return readDict(tag, depth);
        if (n == "array") return readArray(tag, depth);
        if (n == "string") return Plist::makeString(readLeaf(tag));
        if (n == "integer") return Plist::makeInteger(integerOf(readLeaf(tag)));
        if (n == "real") return Plist::makeReal(realOf(readLeaf(tag)));
        if (n == "date") return Plist::makeDate(dateOf(readLeaf(tag)));
        if (n == "data") {
            auto bytes = base64::decodeIgnoringWhitespace(readLeaf(tag));
            if (!bytes) fail("data that is not base64");
            return Plist::makeData(std::move(*bytes));
        }
        if (n == "true" || n == "false") {
            // `<true/>`, `<true></true>` and a pair holding only white space are all accepted. For
            // the paired forms `readText` must run, as it also consumes the closing tag.
            if (!tag.selfClosing && !trimmed(readText(n)).empty()) fail("text inside a boolean");
            return Plist::makeBool(n == "true");
        }
        fail("an unknown element");
    }

    Plist readDict(const Tag& tag, int depth) {
        Plist::Dict entries;
        if (tag.selfClosing) return Plist::makeDict(std::move(entries));
        for (;;) {
            skipMisc();
            Tag keyTag = readTag();
            // The tag is already consumed at this point, so its name is compared directly instead
            // of through `expectClose`.
            if (keyTag.closing) {
                if (keyTag.name != "dict") fail("a mismatched closing tag");
                return Plist::makeDict(std::move(entries));
            }
            if (keyTag.name != "key") fail("a dictionary entry without a key");
            std::string key = readLeaf(keyTag);
            // When a key occurs twice, the later value replaces the earlier one. A key followed by
            // `</dict>` fails in `readValue`, which finds a closing tag where a value should be.
            entries[key] = readValue(depth + 1);
        }
    }

    Plist readArray(const Tag& tag, int depth) {
        Plist::Array items;
        if (tag.selfClosing) return Plist::makeArray(std::move(items));
        for (;;) {
            skipMisc();
            // The closing tag is only peeked at, because `readValue` has to read the opening tag
            // of an item itself.
            if (at("</")) {
                expectClose("array");
                return Plist::makeArray(std::move(items));
            }
            items.push_back(readValue(depth + 1));
        }
    }

    int64_t integerOf(const std::string& raw) {
        std::string_view t = trimmed(raw);
        bool negative = false;
        // The sign is taken off first, so it may stand before a hexadecimal prefix: `-0x10` gives
        // -16. A second sign fails, since `from_chars` accepts no sign for an unsigned target.
        if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
            negative = t[0] == '-';
            t.remove_prefix(1);
        }
        int base = 10;
        if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
            base = 16;
            t.remove_prefix(2);
        }
        uint64_t magnitude = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), magnitude, base);
        if (t.empty() || ec != std::errc() || p != t.data() + t.size()) fail("a malformed integer");
        constexpr uint64_t limit = static_cast<uint64_t>(INT64_MAX);
        if (negative) {
            if (magnitude > limit + 1) fail("an integer out of range");
            // The magnitude 9223372036854775808 is valid only with a minus sign. It doesn't fit
            // `int64_t` as a positive number, so `INT64_MIN` is returned directly instead of being
            // negated.
            return magnitude == limit + 1 ? INT64_MIN : -static_cast<int64_t>(magnitude);
        }
        if (magnitude > limit) fail("an integer out of range");
        return static_cast<int64_t>(magnitude);
    }

    double realOf(const std::string& raw) {
        std::string_view t = trimmed(raw);
        // `from_chars` accepts a leading minus but not a plus.
        if (!t.empty() && t[0] == '+') t.remove_prefix(1);
        double value = 0;
        auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
        if (t.empty() || ec != std::errc() || p != t.data() + t.size()) fail("a malformed real number");
        return value;
    }

    Date dateOf(const std::string& raw) {
        std::string_view t = trimmed(raw);
        // yyyy-MM-ddTHH:mm:ssZ, always in UTC
        static constexpr std::string_view shape = "dddd-dd-ddTdd:dd:ddZ";
        bool ok = t.size() == shape.size();
        for (size_t k = 0; ok && k < shape.size(); ++k) {
            // In `shape`, `d` stands for any digit and the other characters for themselves.
            // Passing this test is what lets `num` below read fixed positions without checking
            // them.
            ok = shape[k] == 'd' ? (t[k] >= '0' && t[k] <= '9') : t[k] == shape[k];
        }
        if (!ok) fail("a malformed date");
        auto num = [&](size_t at, size_t len) {
            int v = 0;
            for (size_t k = at; k < at + len; ++k) v = v * 10 + (t[k] - '0');
            return v;
        };
        using namespace std::chrono;
        year_month_day ymd{year{num(0, 4)}, month{static_cast<unsigned>(num(5, 2))},
                           day{static_cast<unsigned>(num(8, 2))}};
        int hh = num(11, 2), mi = num(14, 2), ss = num(17, 2);
        // `ymd.ok()` knows month lengths and leap years, so 2023-02-29 is refused. A seconds field
        // of 60 is refused too.
        if (!ymd.ok() || hh > 23 || mi > 59 || ss > 59) fail("a date out of range");
        auto days = sys_days(ymd).time_since_epoch().count();
        // Whole days since 1970 plus the time of day: 2001-01-01T00:00:00Z is 11323 days, or
        // 978307200 seconds.
        return Date::since1970(static_cast<double>(days) * 86400.0 + hh * 3600 + mi * 60 + ss);
    }

    std::string_view s_;
    size_t i_ = 0;
};

}  // namespace

Plist Plist::parse(std::string_view xml) {
    // The encoding is checked once for the whole text, so the reader can copy bytes into strings
    // without looking at them again.
    if (!text::isValidUtf8(xml)) throw PlistError("not a property list: the text is not UTF-8");
    return Reader(xml).document();
}

std::optional<Plist> Plist::load(const std::filesystem::path& path, std::string* error) {
    if (error) error->clear();
    // `error` is passed on to the file reading only. When the bytes were read but don't parse, the
    // result is also empty, and the parser's message isn't copied into `error`.
    auto bytes = files::readRegular(path.string(), maxFileBytes, error);
    if (!bytes) return std::nullopt;
    try {
        return parse(*bytes);
    } catch (const PlistError&) {
        return std::nullopt;
    }
}

Plist Plist::makeString(std::string s) {
    Plist p;
    p.kind_ = Kind::string;
    p.text_ = std::move(s);
    return p;
}

Plist Plist::makeInteger(int64_t v) {
    Plist p;
    p.kind_ = Kind::integer;
    p.integer_ = v;
    return p;
}

Plist Plist::makeReal(double v) {
    Plist p;
    p.kind_ = Kind::real;
    p.real_ = v;
    return p;
}

Plist Plist::makeBool(bool v) {
    Plist p;
    p.kind_ = Kind::boolean;
    p.boolean_ = v;
    return p;
}

Plist Plist::makeDate(Date d) {
    Plist p;
    p.kind_ = Kind::date;
    p.date_ = d;
    return p;
}

Plist Plist::makeData(std::string bytes) {
    Plist p;
    p.kind_ = Kind::data;
    // Data shares `text_` with strings, so `kind_` is what tells raw bytes from text.
    p.text_ = std::move(bytes);
    return p;
}

Plist Plist::makeArray(Array items) {
    Plist p;
    p.kind_ = Kind::array;
    p.array_ = std::move(items);
    return p;
}

Plist Plist::makeDict(Dict entries) {
    Plist p;
    p.kind_ = Kind::dict;
    p.dict_ = std::move(entries);
    return p;
}

std::optional<int64_t> Plist::integer() const {
    // The kind must match exactly and nothing is converted: an integer asked for through `real()`
    // gives no value, just as a real does here.
    if (kind_ != Kind::integer) return std::nullopt;
    return integer_;
}

std::optional<double> Plist::real() const {
    if (kind_ != Kind::real) return std::nullopt;
    return real_;
}

std::optional<bool> Plist::boolean() const {
    if (kind_ != Kind::boolean) return std::nullopt;
    return boolean_;
}

std::optional<Date> Plist::date() const {
    if (kind_ != Kind::date) return std::nullopt;
    return date_;
}

const Plist* Plist::find(const std::string& key) const {
    if (kind_ != Kind::dict) return nullptr;
    auto it = dict_.find(key);
    // The pointer leads into this value's own dictionary, so it must not be used after this
    // `Plist` is gone. Null covers both a missing key and a value that isn't a dictionary.
    return it == dict_.end() ? nullptr : &it->second;
}

std::optional<std::string> Plist::stringAt(const std::string& key) const {
    const Plist* v = find(key);
    // A missing key and a value of another kind look the same to the caller; use `find` to tell
    // them apart.
    if (!v || !v->string()) return std::nullopt;
    return *v->string();
}

}  // namespace quindle
