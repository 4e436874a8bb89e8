#pragma once
// The steps of the set-up window, in sidebar order. A step's raw value is its name ("keyboard"):
// the reopen marker, the onboarding wizard's hand-over and the launch arguments name steps so.
//
//   auto step = setupStepNamed("fileVault");   // exact match only
//   setupStepTitle(SetupStep::maintenance);    // "Overview"

#include <array>
#include <optional>
#include <string_view>

namespace quindle {

enum class SetupStep {
    welcome,
    install,
    keyboard,
    you,
    guardian,
    management,
    guardianAccount,
    accounts,
    fileVault,
    chrome,
    summary,
    maintenance,
};

/// Every step, in order.
inline constexpr std::array<SetupStep, 12> allSetupSteps = {
    SetupStep::welcome,    SetupStep::install,         SetupStep::keyboard, SetupStep::you,
    SetupStep::guardian,   SetupStep::management,      SetupStep::guardianAccount,
    SetupStep::accounts,   SetupStep::fileVault,       SetupStep::chrome,   SetupStep::summary,
    SetupStep::maintenance,
};

/// The set-up run that Next and Back walk: every step but the overview of an installed Mac.
inline constexpr std::array<SetupStep, 11> setupRun = {
    SetupStep::welcome,  SetupStep::install,         SetupStep::keyboard, SetupStep::you,
    SetupStep::guardian, SetupStep::management,      SetupStep::guardianAccount,
    SetupStep::accounts, SetupStep::fileVault,       SetupStep::chrome,   SetupStep::summary,
};

/// The raw value: the case's name.
std::string_view setupStepName(SetupStep step);
/// The step of that raw value, matched exactly (no trimming, case-sensitive).
std::optional<SetupStep> setupStepNamed(std::string_view name);

std::string_view setupStepTitle(SetupStep step);
/// The symbol name the sidebar shows beside the title.
std::string_view setupStepSymbol(SetupStep step);
std::string_view setupStepCaption(SetupStep step);

}  // namespace quindle
