#include "PlaceholderEngine.h"

#include <stdexcept>

namespace quindle {

PlaceholderEngine::PlaceholderEngine(Settings settings, const std::optional<std::string>& stateBytes)
    : settings_(std::move(settings)) {
    if (!stateBytes) return;
    auto state = json::parse(*stateBytes);
    if (!state.is_object()) throw std::runtime_error("state.json is not a JSON object");
    state_ = std::move(state);
}

std::string PlaceholderEngine::stateJSON() const { return json::write(state_); }

bool PlaceholderEngine::adminOpen() const {
    auto open = state_.find("adminOpen");
    return open != state_.end() && open->is_boolean() && open->get<bool>();
}

void PlaceholderEngine::addDNSBlocked(int64_t count) {
    auto it = state_.find("dnsBlocked");
    int64_t before = it != state_.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    state_["dnsBlocked"] = before + count;
}

Reply PlaceholderEngine::handle(const std::vector<std::string>&, Requester, Date) {
    return Reply{false, std::string(notBuilt)};
}

DaemonEngine::OutsideEdit PlaceholderEngine::takeOutsideEdit(const Settings& edited, Date) {
    // Deciding what is stricter is the engine's; until it is here the rules in force stay.
    OutsideEdit result;
    result.same = edited.json() == settings_.json();
    if (!result.same) result.putBack.push_back("the whole edit (the rule engine is not in this build)");
    return result;
}

}  // namespace quindle
