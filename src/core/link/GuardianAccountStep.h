#pragma once
// The steps that make the Zorivode's local account, in the one order the set-up walks them, and
// the mark file by which the set-up tells the daemon that the account is made.
//
//   for (auto step : GuardianAccountSteps::order)
//       if (!perform(step)) {
//           if (GuardianAccountSteps::undoesAccount(step)) removeHalfMadeAccount();
//           break;
//       }

#include <array>
#include <optional>
#include <string_view>

namespace quindle {

/// The text form of a step is its case name, matched exactly (case included).
enum class GuardianAccountStep { tellCreating, makeStandard, provePassword, makeAdmin, handOver, tellMade };

namespace guardianAccountStep {

inline constexpr std::array<GuardianAccountStep, 6> allCases = {
    GuardianAccountStep::tellCreating, GuardianAccountStep::makeStandard, GuardianAccountStep::provePassword,
    GuardianAccountStep::makeAdmin,    GuardianAccountStep::handOver,     GuardianAccountStep::tellMade,
};

/// "tellCreating", "makeStandard", ...
std::string_view rawValue(GuardianAccountStep step);
/// The step whose text form is exactly `text`, else nothing.
std::optional<GuardianAccountStep> fromRawValue(std::string_view text);

}  // namespace guardianAccountStep

namespace GuardianAccountSteps {

inline constexpr std::array<GuardianAccountStep, 6> order = guardianAccountStep::allCases;

/// Whether a failure at `step` leaves a half-made account that must be removed again: the
/// account exists from `makeStandard` on, and is only whole once it has been handed over.
bool undoesAccount(GuardianAccountStep step);

}  // namespace GuardianAccountSteps

namespace GuardianMadeMark {

/// Relative to /Library/quindle. Only the file's existence counts; its content is never read.
inline constexpr std::string_view path = "state/guardian-made";

}  // namespace GuardianMadeMark

}  // namespace quindle
