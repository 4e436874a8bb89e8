/*
 * Converts set-up steps to their text names and back, with one switch holding every spelling so
 * both directions agree.
 */
#include "models/Onboarding.h"

namespace quindle {

std::string_view rawValue(ProtectStep step) {
    switch (step) {
        case ProtectStep::install: return "install";
        case ProtectStep::account: return "account";
        case ProtectStep::rules: return "rules";
        case ProtectStep::guardian: return "guardian";
        case ProtectStep::keyboard: return "keyboard";
        case ProtectStep::guardianAccount: return "guardianAccount";
        case ProtectStep::guardianConfirms: return "guardianConfirms";
        case ProtectStep::management: return "management";
        case ProtectStep::fileVault: return "fileVault";
        case ProtectStep::browsers: return "browsers";
    }
    // Reached only by a value outside the enumerators.
    return "";
}

// Compares exactly, including case: "fileVault" finds its step, "filevault" finds none.
std::optional<ProtectStep> protectStepNamed(std::string_view name) {
    for (ProtectStep step : allProtectSteps)
        if (rawValue(step) == name) return step;
    return std::nullopt;
}

}  // namespace quindle
