/*
 * Plays one request in memory: reading the first item does not consume it.
 */
#include "ExtensionContext.h"

namespace quindle::platform {

StandInExtensionContext::StandInExtensionContext(std::vector<nlohmann::json> items) : items_(std::move(items)) {}

std::optional<nlohmann::json> StandInExtensionContext::firstMessage() const {
    if (items_.empty()) return std::nullopt;
    return items_.front();
}

// A repeated call replaces the earlier answer, but the count still shows it.
void StandInExtensionContext::completeRequest(const nlohmann::json& answer) {
    answer_ = answer;
    ++completions_;
}

}  // namespace quindle::platform
