/*
 * Finds the running code behind a process token and checks it against a compiled requirement; a
 * step that yields nothing ends in false.
 */
#include "services/CallerCheck.h"

#include "CodeSigning.h"

namespace quindle::CallerCheck {

bool meets(const std::optional<ProcessToken>& token, std::string_view requirement) {
    if (!token) return false;
    auto code = platform::guestWithToken(*token);
    if (!code) return false;
    auto compiled = platform::requirementFromText(requirement);
    if (!compiled) return false;
    return platform::checkValidity(*code, *compiled);
}

}  // namespace quindle::CallerCheck
