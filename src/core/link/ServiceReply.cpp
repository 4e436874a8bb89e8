/*
 * Turns reply bytes into a JSON object and reads members out of it by type. parse hands back an
 * object whatever arrives, and the keyed readers all look their key up through member, so an
 * absent key and a value of the wrong kind come out alike: nothing, false or the empty object.
 * Over-long texts are the exception and throw through bounded. What member and object return may
 * point into the caller's tree, which therefore has to outlive it.
 */
#include "link/ServiceReply.h"

#include <cmath>
#include <limits>

#include "link/GuardianClientErrors.h"

namespace quindle::ServiceReply {

Json parse(std::string_view bytes) {
    // Values nested deeper than any reply needs are dropped while parsing, as if they were not
    // there: copying or comparing a tree recurses once per level, and a reply must not be able
    // to exhaust the stack of whoever holds it.
    auto shallow = [](int depth, Json::parse_event_t event, Json&) {
        const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
        // The outermost value has depth 0, so depths 0 to 63 are kept and an object or array
        // opening at depth 64 goes, with all it holds.
        return !opens || depth < static_cast<int>(maxDepth);
    };
    // With exceptions off, malformed input gives a discarded value, which is no object and so ends
    // as {} below.
    Json value = Json::parse(bytes.begin(), bytes.end(), shallow, /*allow_exceptions=*/false);
    if (value.is_object()) return value;
    return Json::object();
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> text(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::string tooLong(std::string_view what, size_t limit) {
    // "an installKey", not "a installKey": the field's own name follows the article.
    const bool vowel = !what.empty() && std::string_view("aeiouAEIOU").find(what.front()) != std::string_view::npos;
    return std::string("the service sent ") + (vowel ? "an " : "a ") + std::string(what) + " of more than " +
           std::to_string(limit) + " bytes";
}

const std::string& bounded(const std::string& value, std::string_view what, size_t limit) {
    // The limit itself still passes: with 254, a text of 254 bytes is returned and one of 255
    // throws.
    if (value.size() > limit) throw GuardianClient::RefusedReply(tooLong(what, limit));
    return value;
}

std::optional<std::string> text(const Json& object, std::string_view key, size_t limit) {
    const Json* v = member(object, key);
    if (!v || !v->is_string()) return std::nullopt;
    return bounded(v->get_ref<const std::string&>(), key, limit);
}

bool flag(const Json& object, std::string_view key) { return boolean(object, key).value_or(false); }

std::optional<bool> boolean(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

std::optional<int64_t> whole(const Json* v) {
    if (!v || !v->is_number()) return std::nullopt;
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    constexpr int64_t least = std::numeric_limits<int64_t>::min();
    // Tested first because is_number_integer is true for unsigned values too, and reading one
    // above the signed maximum as int64_t would turn it negative.
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(most) ? most : static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    const double d = std::trunc(v->get<double>());
    if (std::isnan(d)) return std::nullopt;
    // 2^63 as a double: the signed maximum, 2^63 - 1, has no exact double, so the test is >= here,
    // while -2^63 is exact and still fits.
    if (d >= 9223372036854775808.0) return most;
    if (d < -9223372036854775808.0) return least;
    return static_cast<int64_t>(d);
}

std::optional<int64_t> whole(const Json& object, std::string_view key) { return whole(member(object, key)); }

std::optional<int64_t> integer(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        // Out of range gives nothing here, where whole would hold at the edge.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    const double d = v->get<double>();
    if (!std::isfinite(d) || std::trunc(d) != d || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        return std::nullopt;
    return static_cast<int64_t>(d);
}

const Json& object(const Json& object, std::string_view key) {
    // Static, so the reference stays valid after the return.
    static const Json empty = Json::object();
    const Json* v = member(object, key);
    return v && v->is_object() ? *v : empty;
}

std::optional<Date> date(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    if (!v || !v->is_number()) return std::nullopt;
    const double seconds = v->get<double>();
    if (!std::isfinite(seconds)) return std::nullopt;
    return Date::since1970(seconds);
}

}  // namespace quindle::ServiceReply
