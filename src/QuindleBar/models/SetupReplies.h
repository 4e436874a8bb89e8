#pragma once
// Readers of the worker's and the daemon's replies for the set-up model: a value of the wrong
// kind reads as missing, so a garbled reply never changes more than a missing one would.

#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"

namespace quindle::replies {

/// The value of `key` in `object` when it is a text.
inline std::optional<std::string> textAt(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

/// The value of `key` in `object` when it is a Boolean.
inline std::optional<bool> boolAt(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

/// The value of `key` is the Boolean true.
inline bool flagAt(const Json& object, const char* key) { return boolAt(object, key).value_or(false); }

/// The texts of the array at `key`; none when it is missing or not an array of texts.
inline std::optional<std::vector<std::string>> textListAt(const Json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& item : *it) {
        if (!item.is_string()) return std::nullopt;
        texts.push_back(item.get<std::string>());
    }
    return texts;
}

/// The texts of the array at `key`; empty when it is missing or not an array of texts.
inline std::vector<std::string> textsAt(const Json& object, const char* key) {
    return textListAt(object, key).value_or(std::vector<std::string>{});
}

}  // namespace quindle::replies
