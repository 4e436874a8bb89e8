/*
 * Gives the refusal text while the temporary administrator is among the given admins; no value
 * means no objection.
 */
#include "services/StopCheck.h"

namespace quindle::StopCheck {

std::optional<std::string> refusal(const std::string& tempAdmin, const std::set<std::string>& admins) {
    if (admins.count(tempAdmin) == 0) return std::nullopt;
    return std::string(adminOn);
}

}  // namespace quindle::StopCheck
