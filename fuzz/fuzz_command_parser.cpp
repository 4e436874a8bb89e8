// Rule-change words arrive from the control socket as any text a peer sends. Whatever the words,
// reading them must end in one change or one fault text, never a crash; a change must be one that
// can be written, read back as itself (words off the socket are valid UTF-8, since they came as
// JSON; other bytes are only read), and described.
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Text.h"
#include "changes/CommandParser.h"

namespace {
// Reaching past the verb is what matters, so the first byte may choose one.
constexpr std::array<const char*, 15> verbs = {"set", "always", "total", "admin-rule", "delay", "heartbeat",
                                               "desktop", "breaks", "dns", "safesearch", "blocklist", "allow",
                                               "earned", "sharing", "shortcut"};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<std::string> words;
    if (data[0] < verbs.size()) words.push_back(verbs[data[0]]);
    // Words are split at line feeds only, so a word may hold spaces, tabs and any other byte.
    if (!rest.empty())
        for (auto& word : quindle::text::split(rest, '\n')) words.push_back(std::move(word));

    auto result = quindle::CommandParser::parseChange(words);
    if (auto* fault = std::get_if<quindle::Message>(&result)) {
        if (fault->text.empty()) throw std::logic_error("a fault without text");
        return 0;
    }
    const auto& change = std::get<quindle::SettingsChange>(result);
    (void)change.description();
    (void)change.fields();
    if (!quindle::text::isValidUtf8(rest)) return 0;
    quindle::SettingsChange back;
    quindle::decode(quindle::json::parse(quindle::json::write(quindle::toJson(change, {}))), back, {});
    if (!(back == change)) throw std::logic_error("a parsed change did not read back as itself");
    return 0;
}
