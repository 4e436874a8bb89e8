#pragma once
// The one JSON layer of the system.
//
// Writing: `json::write` is the canonical writer. Keys are sorted at every depth (byte order),
// "/" is written as "\/", integers as integers, doubles in the shortest form that reads back
// exactly (725846400.5, 1700000000: never a trailing ".0"), absent optionals are simply not put
// in the value. Pretty form:
//
//   {
//     "key" : [
//       1,
//       "a\/b"
//     ]
//   }
//
// Reading: `json::parse` accepts one JSON document (both "\/" and "/" in strings). Records read
// themselves with `JsonReader`, which is strict: a present key of the wrong JSON type fails the
// whole document with a `JsonError` naming the key's path; whole-number fields refuse fractions
// and out-of-range values; null reads as missing; unknown keys are ignored.
//
//   JsonReader r(doc, ctx);           // fails unless doc is an object
//   r.get("looseningDelay", s.looseningDelay);   // assigns only when present and not null
//   s.name = r.require<std::string>("name");     // fails when missing or null
//
// A record type T takes part in nested reading by declaring, in namespace quindle,
//   void decode(const Json& j, T& out, const JsonContext& ctx);
// and vectors, maps and optionals of it then read through the same calls.

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/Time.h"

namespace quindle {

using Json = nlohmann::json;

/// A JSON document that cannot be read or written; `what()` names the fault.
struct JsonError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Which epoch a document's dates count from.
enum class DateEpoch {
    since2001,  ///< settings.json and standalone rules documents
    since1970,  ///< state.json, the snapshot, events and everything else
};

/// Where a value sits in its document (for error texts) and how its dates are counted.
struct JsonContext {
    std::string path;  ///< e.g. "sets[0].name"; empty at the top
    DateEpoch epoch = DateEpoch::since1970;

    JsonContext key(std::string_view k) const;
    JsonContext index(size_t i) const;
    std::string where() const;  ///< a readable location for messages
};

namespace json {

enum class Style { pretty, compact };

/// Parses one JSON document. Throws JsonError on anything that is not exactly one document. The
/// error names the place and the kind of fault, never the document's own bytes: documents hold
/// passwords and keys, and the errors reach logs.
Json parse(std::string_view bytes);

/// The canonical writer. Throws JsonError for values JSON cannot hold (NaN, infinities).
std::string write(const Json& value, Style style = Style::pretty);

/// A stand-in for a value written out apart: the writer below leaves nothing in its place and
/// notes where it stood. `tag` tells the stand-ins of one document apart.
Json gap(uint64_t tag);
struct Gap {
    size_t at = 0;  ///< the offset in the written text where the value belongs
    uint64_t tag = 0;
};
/// The canonical writer, leaving out each `gap` and noting it in `gaps`, in the text's order.
std::string write(const Json& value, Style style, std::vector<Gap>& gaps);

/// What `write` puts between the quotes of a JSON string holding `text`.
std::string inString(std::string_view text);

/// A date as a JSON number in the given epoch.
Json date(Date d, DateEpoch epoch);

/// Name of a JSON value's type as used in error texts ("a string", "a number", ...).
std::string typeName(const Json& value);

}  // namespace json

// Decoding of single values. Each throws JsonError naming ctx's path on a wrong type or range.
void decode(const Json& j, bool& out, const JsonContext& ctx);
void decode(const Json& j, std::string& out, const JsonContext& ctx);
void decode(const Json& j, int64_t& out, const JsonContext& ctx);
void decode(const Json& j, int32_t& out, const JsonContext& ctx);
void decode(const Json& j, uint64_t& out, const JsonContext& ctx);
void decode(const Json& j, double& out, const JsonContext& ctx);
void decode(const Json& j, Date& out, const JsonContext& ctx);
void decode(const Json& j, Json& out, const JsonContext& ctx);

template <class T>
void decode(const Json& j, std::vector<T>& out, const JsonContext& ctx);
template <class T>
void decode(const Json& j, std::set<T>& out, const JsonContext& ctx);
template <class T>
void decode(const Json& j, std::map<std::string, T>& out, const JsonContext& ctx);
template <class T>
void decode(const Json& j, std::optional<T>& out, const JsonContext& ctx);

/// Throws the JsonError for a value of the wrong type at ctx.
[[noreturn]] void throwWrongType(const Json& j, const JsonContext& ctx, std::string_view expected);

template <class T>
void decode(const Json& j, std::vector<T>& out, const JsonContext& ctx) {
    if (!j.is_array()) throwWrongType(j, ctx, "an array");
    std::vector<T> result;
    result.reserve(j.size());
    for (size_t i = 0; i < j.size(); ++i) {
        T element{};
        decode(j[i], element, ctx.index(i));
        result.push_back(std::move(element));
    }
    out = std::move(result);
}

template <class T>
void decode(const Json& j, std::set<T>& out, const JsonContext& ctx) {
    std::vector<T> list;
    decode(j, list, ctx);
    out = std::set<T>(list.begin(), list.end());
}

template <class T>
void decode(const Json& j, std::map<std::string, T>& out, const JsonContext& ctx) {
    if (!j.is_object()) throwWrongType(j, ctx, "an object");
    std::map<std::string, T> result;
    for (auto it = j.begin(); it != j.end(); ++it) {
        T element{};
        decode(it.value(), element, ctx.key(it.key()));
        result.emplace(it.key(), std::move(element));
    }
    out = std::move(result);
}

template <class T>
void decode(const Json& j, std::optional<T>& out, const JsonContext& ctx) {
    if (j.is_null()) {
        out.reset();
        return;
    }
    T value{};
    decode(j, value, ctx);
    out = std::move(value);
}

/// Reads the members of one JSON object.
class JsonReader {
public:
    /// Throws JsonError unless `object` is a JSON object.
    JsonReader(const Json& object, JsonContext ctx = {});

    /// True when the key is present and not null.
    bool has(std::string_view key) const;

    /// The raw value, or nullptr when missing or null.
    const Json* value(std::string_view key) const;

    /// When the key is present and not null, decodes it into `out` and returns true; otherwise
    /// leaves `out` alone and returns false.
    template <class T>
    bool get(std::string_view key, T& out) const {
        const Json* v = value(key);
        if (!v) return false;
        decode(*v, out, ctx_.key(key));
        return true;
    }

    /// Like get, for a field that stays absent when the key is missing or null.
    template <class T>
    void getOptional(std::string_view key, std::optional<T>& out) const {
        const Json* v = value(key);
        if (!v) {
            out.reset();
            return;
        }
        T decoded{};
        decode(*v, decoded, ctx_.key(key));
        out = std::move(decoded);
    }

    /// Decodes a key that must be present and not null.
    template <class T>
    T require(std::string_view key) const {
        const Json* v = value(key);
        if (!v) throwMissing(key);
        T out{};
        decode(*v, out, ctx_.key(key));
        return out;
    }

    [[noreturn]] void throwMissing(std::string_view key) const;

    const JsonContext& context() const { return ctx_; }
    const Json& object() const { return object_; }

private:
    const Json& object_;
    JsonContext ctx_;
};

}  // namespace quindle
