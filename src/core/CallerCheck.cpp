/*
 * Tells whether the running code behind an audit token meets a code-signing requirement; a missing
 * token, no code found or a requirement that doesn't compile answers false.
 */
#include "CallerCheck.h"

#include "CodeSigning.h"

namespace quindle::CallerCheck {

bool meets(const std::optional<std::string>& auditToken, std::string_view requirement) {
    if (!auditToken) return false;
    auto code = platform::guestWithAuditToken(*auditToken);
    if (!code) return false;
    auto compiled = platform::requirementFromText(requirement);
    if (!compiled) return false;
    return platform::checkValidity(*code, *compiled);
}

}  // namespace quindle::CallerCheck
