/*
 * Gives each account step a fixed text and reads it back, and tells which steps count as undoing
 * the account.
 */
#include "link/GuardianAccountStep.h"

namespace quindle {

namespace guardianAccountStep {

std::string_view rawValue(GuardianAccountStep step) {
    switch (step) {
        case GuardianAccountStep::tellCreating: return "tellCreating";
        case GuardianAccountStep::makeStandard: return "makeStandard";
        case GuardianAccountStep::provePassword: return "provePassword";
        case GuardianAccountStep::makeAdmin: return "makeAdmin";
        case GuardianAccountStep::handOver: return "handOver";
        case GuardianAccountStep::tellMade: return "tellMade";
    }
    // Reached only by a value outside the named steps.
    return "";
}

// Searches through `rawValue`, so each text is spelt once. The match is exact, including case.
std::optional<GuardianAccountStep> fromRawValue(std::string_view text) {
    for (auto step : allCases)
        if (rawValue(step) == text) return step;
    return std::nullopt;
}

}  // namespace guardianAccountStep

namespace GuardianAccountSteps {

// Neither the telling steps nor makeStandard count.
bool undoesAccount(GuardianAccountStep step) {
    return step == GuardianAccountStep::provePassword || step == GuardianAccountStep::makeAdmin ||
           step == GuardianAccountStep::handOver;
}

}  // namespace GuardianAccountSteps

}  // namespace quindle
