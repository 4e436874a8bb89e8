/*
 * Parses and writes JSON text on top of nlohmann's value type, and decodes parsed values into
 * typed fields. Writing goes through `writeValue`, which appends to one output string and calls
 * itself for nested arrays and objects; the same walk can record gaps instead of failing on them.
 * Reading starts in `parse`, after which a `JsonReader` looks up keys and the `decode` overloads
 * check each value's type before converting it. A `JsonContext` travels down with the values and
 * supplies both the path for error texts and the epoch for dates. Faults found here are thrown as
 * `JsonError`.
 */
#include "base/Json.h"

#include <charconv>
#include <cstdio>

#include "base/Text.h"

namespace quindle {

// Returns an extended copy, so one parent context can serve several children; the copy also
// carries `epoch` down. No dot is put before a first key: from the top, `key("sets")` gives
// `sets`, then `index(0)` gives `sets[0]`, then `key("name")` gives `sets[0].name`.
JsonContext JsonContext::key(std::string_view k) const {
    JsonContext c = *this;
    if (c.path.empty()) {
        c.path = std::string(k);
    } else {
        c.path += ".";
        c.path += k;
    }
    return c;
}

JsonContext JsonContext::index(size_t i) const {
    JsonContext c = *this;
    c.path += "[" + std::to_string(i) + "]";
    return c;
}

std::string JsonContext::where() const {
    return path.empty() ? std::string("the document") : "\"" + path + "\"";
}

namespace json {

Json parse(std::string_view bytes) {
    try {
        return Json::parse(bytes.begin(), bytes.end());
    } catch (const Json::exception& e) {
        // nlohmann prefixes its messages with an internal tag such as "[json.exception.parse_error.101] ".
        std::string what = e.what();
        // For "[json.exception.parse_error.101] parse error at ..." the text kept starts two
        // characters after `close`, at "parse error". The `rfind` from position 0 is a prefix
        // test, so a message that merely contains "] " is left whole.
        auto close = what.find("] ");
        if (what.rfind("[json.exception", 0) == 0 && close != std::string::npos) what = what.substr(close + 2);
        // The reader quotes the token it stopped in, which may be a cut-off password; everything
        // from there on goes (what follows it only names the token it expected).
        if (auto quote = what.find("; last read: "); quote != std::string::npos) what.erase(quote);
        throw JsonError("The data isn't valid JSON: " + what);
    }
}

std::string typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::object: return "an object";
        case Json::value_t::array: return "an array";
        case Json::value_t::string: return "a string";
        case Json::value_t::boolean: return "a boolean";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return "an integer";
        case Json::value_t::number_float: return "a number";
        default: return "an unsupported value";
    }
}

// The number must be read back under a context with the same epoch, because the number itself
// doesn't tell which one it counts from.
Json date(Date d, DateEpoch epoch) {
    return epoch == DateEpoch::since2001 ? Json(d.sinceReference()) : Json(d.secondsSince1970);
}

namespace {

void writeInString(std::string& out, std::string_view raw) {
    // Invalid UTF-8 cannot be written as JSON; it becomes U+FFFD rather than failing the document.
    std::string valid;
    // `s` may come to point into `valid`, which is why `valid` is declared outside the `if` and
    // lives until the last append.
    std::string_view s = raw;
    if (!text::isValidUtf8(raw)) {
        valid = text::sanitized(raw);
        s = valid;
    }
    // Documents run to hundreds of kilobytes of plain text: the runs between escapes go in whole.
    size_t plain = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        // The cast matters: as a signed char, a byte of a multi-byte UTF-8 character would be
        // negative, fall below 0x20 and be escaped as a control character.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c != '/') continue;
        // `plain` marks the start of the run not yet copied. For `a/b`, the slash at 1 flushes
        // "a", sets `plain` to 2 and adds `\/`; the append after the loop then brings "b".
        out.append(s.data() + plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '/': out += "\\/"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
        }
    }
    out.append(s.data() + plain, s.size() - plain);
}

void writeString(std::string& out, std::string_view raw) {
    out.push_back('"');
    writeInString(out, raw);
    out.push_back('"');
}

void writeDouble(std::string& out, double d) {
    if (!std::isfinite(d)) throw JsonError("A number that JSON cannot hold (NaN or infinity) can't be written.");
    // Zero is handled first so that negative zero loses its sign and is written as "0".
    if (d == 0) {  // also -0
        out += "0";
        return;
    }
    // Whole numbers in the exactly representable range read best as plain integers.
    if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0) {
        // The bound is 2^53, which also keeps the cast well inside `int64_t`. So 1700000000.0 is
        // written as "1700000000", while 725846400.5 and 1e300 go on to `to_chars`.
        out += std::to_string(static_cast<int64_t>(d));
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    // `to_chars` adds no closing null, so the length has to come from `res.ptr`.
    out.append(buf, res.ptr);
}

void indent(std::string& out, int depth) { out.append(static_cast<size_t>(depth) * 2, ' '); }

void writeValue(std::string& out, const Json& v, Style style, int depth, std::vector<Gap>* gaps) {
    const bool pretty = style == Style::pretty;
    switch (v.type()) {
        case Json::value_t::null: out += "null"; break;
        case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
        // Signed and unsigned integers are kept apart because an unsigned value above the
        // `int64_t` maximum would turn negative if it were read as signed.
        case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
        case Json::value_t::number_float: writeDouble(out, v.get<double>()); break;
        case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); break;
        case Json::value_t::array: {
            // Empty containers stay on one line in both styles; without this case the pretty form
            // would put a blank line between the brackets.
            if (v.empty()) {
                out += "[]";
                break;
            }
            out += pretty ? "[\n" : "[";
            bool first = true;
            for (const auto& e : v) {
                if (!first) out += pretty ? ",\n" : ",";
                first = false;
                if (pretty) indent(out, depth + 1);
                writeValue(out, e, style, depth + 1, gaps);
            }
            if (pretty) {
                out += "\n";
                indent(out, depth);
            }
            out += "]";
            break;
        }
        case Json::value_t::object: {
            if (v.empty()) {
                out += "{}";
                break;
            }
            out += pretty ? "{\n" : "{";
            bool first = true;
            // nlohmann's default object is a std::map: keys already come in byte order.
            for (auto it = v.begin(); it != v.end(); ++it) {
                if (!first) out += pretty ? ",\n" : ",";
                first = false;
                if (pretty) indent(out, depth + 1);
                writeString(out, it.key());
                out += pretty ? " : " : ":";
                writeValue(out, it.value(), style, depth + 1, gaps);
            }
            if (pretty) {
                out += "\n";
                indent(out, depth);
            }
            out += "}";
            break;
        }
        case Json::value_t::binary:
            if (gaps && v.get_binary().has_subtype()) {
                // Nothing is written here, so the text isn't valid JSON until the gaps are filled.
                // Compact `{"a":<gap>,"b":1}` comes out as `{"a":,"b":1}` with `at` 5. Offsets
                // refer to the text without any fillings, so filling from the last gap backwards
                // keeps the earlier ones right.
                gaps->push_back(Gap{out.size(), v.get_binary().subtype()});
                break;
            }
            throw JsonError("A value that JSON cannot hold can't be written.");
        default: throw JsonError("A value that JSON cannot hold can't be written.");
    }
}

}  // namespace

std::string write(const Json& value, Style style) {
    std::string out;
    writeValue(out, value, style, 0, nullptr);
    return out;
}

Json gap(uint64_t tag) { return Json::binary({}, tag); }

std::string write(const Json& value, Style style, std::vector<Gap>& gaps) {
    std::string out;
    writeValue(out, value, style, 0, &gaps);
    return out;
}

std::string inString(std::string_view text) {
    std::string out;
    writeInString(out, text);
    return out;
}

}  // namespace json

void throwWrongType(const Json& j, const JsonContext& ctx, std::string_view expected) {
    // Gives texts such as: Expected a string at "sets[0].name", found an integer. Only the type of
    // the value is named, not its content.
    throw JsonError("Expected " + std::string(expected) + " at " + ctx.where() + ", found " + json::typeName(j) + ".");
}

void decode(const Json& j, bool& out, const JsonContext& ctx) {
    // The type is checked before `out` is assigned, so a failed decode leaves the caller's value
    // as it was. Numbers and strings such as "true" aren't converted.
    if (!j.is_boolean()) throwWrongType(j, ctx, "a boolean");
    out = j.get<bool>();
}

void decode(const Json& j, std::string& out, const JsonContext& ctx) {
    if (!j.is_string()) throwWrongType(j, ctx, "a string");
    out = j.get<std::string>();
}

namespace {

// Whole numbers arrive as integers, or as doubles such as 3.0 or 1e3; fractions and values
// outside the field's range are refused.
template <class T>
T wholeNumber(const Json& j, const JsonContext& ctx, const char* what) {
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    auto outOfRange = [&]() -> JsonError {
        return JsonError("The number at " + ctx.where() + " doesn't fit " + what + ".");
    };
    // This test must come first: nlohmann's `is_number_integer` is also true for unsigned values,
    // and reading a large one as `int64_t` would make it negative.
    if (j.is_number_unsigned()) {
        uint64_t u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(hi)) throw outOfRange();
        return static_cast<T>(u);
    }
    if (j.is_number_integer()) {
        int64_t v = j.get<int64_t>();
        if constexpr (std::is_signed_v<T>) {
            if (v < static_cast<int64_t>(lo) || v > static_cast<int64_t>(hi)) throw outOfRange();
        } else {
            if (v < 0) throw outOfRange();
        }
        return static_cast<T>(v);
    }
    if (j.is_number_float()) {
        double d = j.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d)
            throw JsonError("Expected a whole number at " + ctx.where() + ", found " + json::write(j, json::Style::compact) + ".");
        // hi + 1 is a power of two, so the comparison is exact even where hi itself is not.
        // Below, lo - 1 is exact for narrower fields but rounds to lo for 64-bit ones, where
        // -9223372036854775809 also arrives as lo: a double there is refused, and lo written as
        // an integer is read above.
        if (d <= static_cast<double>(lo) - 1.0 || d >= static_cast<double>(hi) + 1.0) throw outOfRange();
        // Converting a double outside the target's range is undefined in C++, so the range check
        // has to precede this cast.
        return static_cast<T>(d);
    }
    throwWrongType(j, ctx, "a whole number");
}

}  // namespace

void decode(const Json& j, int64_t& out, const JsonContext& ctx) { out = wholeNumber<int64_t>(j, ctx, "a 64-bit integer"); }
void decode(const Json& j, int32_t& out, const JsonContext& ctx) { out = wholeNumber<int32_t>(j, ctx, "a 32-bit integer"); }
void decode(const Json& j, uint64_t& out, const JsonContext& ctx) { out = wholeNumber<uint64_t>(j, ctx, "an unsigned 64-bit integer"); }

void decode(const Json& j, double& out, const JsonContext& ctx) {
    // Integers are accepted too: 3 is read as 3.0.
    if (!j.is_number()) throwWrongType(j, ctx, "a number");
    out = j.get<double>();
}

void decode(const Json& j, Date& out, const JsonContext& ctx) {
    if (!j.is_number()) throwWrongType(j, ctx, "a date (a number of seconds)");
    double seconds = j.get<double>();
    out = ctx.epoch == DateEpoch::since2001 ? Date::sinceReference(seconds) : Date::since1970(seconds);
}

void decode(const Json& j, Json& out, const JsonContext&) { out = j; }

// The reader keeps a reference to `object`, so the document must outlive it. The check uses `ctx_`
// because `ctx` has been moved from by then.
JsonReader::JsonReader(const Json& object, JsonContext ctx) : object_(object), ctx_(std::move(ctx)) {
    if (!object_.is_object()) throwWrongType(object_, ctx_, "an object");
}

// `has` and the header's `get`, `getOptional` and `require` all go through this lookup, which is
// what makes null count as missing for each of them. The pointer leads into the document and isn't
// a copy.
const Json* JsonReader::value(std::string_view key) const {
    auto it = object_.find(key);
    if (it == object_.end() || it->is_null()) return nullptr;
    return &*it;
}

bool JsonReader::has(std::string_view key) const { return value(key) != nullptr; }

void JsonReader::throwMissing(std::string_view key) const {
    throw JsonError("The key \"" + std::string(key) + "\" is missing at " + ctx_.where() + ".");
}

}  // namespace quindle
