/*
 * Holds the rules and state it was given, refuses each command with one fixed sentence and turns
 * down outside edits that differ, so the DNS count is the only state these methods change.
 */
#include "PlaceholderEngine.h"

namespace quindle {

PlaceholderEngine::PlaceholderEngine(Settings settings, const std::optional<std::string>& stateBytes)
    : settings_(std::move(settings)) {
    // Without bytes the state stays a default one.
    if (stateBytes) state_ = State::parse(*stateBytes);
}

std::string PlaceholderEngine::stateJSON() const { return state_.json(); }

bool PlaceholderEngine::adminOpen() const { return state_.adminOpen; }

void PlaceholderEngine::addDNSBlocked(int64_t count) { state_.dnsBlocked = state_.dnsBlocked.value_or(0) + count; }

Reply PlaceholderEngine::handle(const std::vector<std::string>&, Requester, Date) {
    return Reply{false, std::string(notBuilt)};
}

DaemonEngine::OutsideEdit PlaceholderEngine::takeOutsideEdit(const Settings& edited, Date) {
    // Deciding what is stricter is the engine's; until it is here the rules in force stay.
    OutsideEdit result;
    // Both sides are encoded afresh, so only what json() writes decides.
    result.same = edited.json() == settings_.json();
    if (!result.same) result.putBack.push_back("the whole edit (the rule engine is not in this build)");
    return result;
}

}  // namespace quindle
