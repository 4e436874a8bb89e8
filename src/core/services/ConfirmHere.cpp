/*
 * Sorts a request's parameters into one of three confirmations; it compares no secret, and only
 * trims what was typed.
 */
#include "services/ConfirmHere.h"

#include "base/Text.h"

namespace quindle {

namespace {

/// The trimmed text under `key`; empty when absent or not text.
std::string trimmedText(const Json& params, const char* key) {
    auto it = params.find(key);
    if (it == params.end() || !it->is_string()) return {};
    return text::trimWhitespace(it->get_ref<const std::string&>());
}

}  // namespace

ConfirmHere ConfirmHere::route(const Json& params) {
    if (!params.is_object()) return {Missing{}};
    // The key's presence decides, not its value: a blank "password" gives Missing even when "kind"
    // and "typed" are both usable.
    if (params.contains("password")) {
        std::string password = trimmedText(params, "password");
        if (password.empty()) return {Missing{}};
        return {InPerson{password}};
    }
    std::string kind = trimmedText(params, "kind");
    std::string typed = trimmedText(params, "typed");
    // The kind has been trimmed too, so spaces around it don't matter.
    if ((kind == "password" || kind == "recoveryKey") && !typed.empty()) return {HandOver{kind, typed}};
    return {Missing{}};
}

}  // namespace quindle
