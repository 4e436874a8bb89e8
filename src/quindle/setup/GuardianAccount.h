#pragma once
// The accounts the set-up makes and removes: the Zorivode's administrator account, the short-lived
// administrator for work that needs someone to sign in at a system prompt, new passwords, and
// the removal of an account with an administrator's approval.
//
//   auto made = Setup::makeGuardian("zori", password, [] {}, [&] { return handOver(...); });
//   if (made.failedAt) ...   // made.why: the report; the half-made account is gone again
//
// The Zorivode's account goes through the steps of GuardianAccountSteps::order: tell the daemon
// it is being made, make a standard account (sysadminctl, else the directory tool), prove its
// password (with repairs), make it an administrator and hide it, hand the password over, tell the
// daemon it is made. A failure from the password's proof on removes the account again. Nothing
// here throws; everything runs the Mac's tools through SetupRun.h and logs through SetupFiles.h.

#include <functional>
#include <optional>
#include <string>

#include "link/GuardianAccountStep.h"

namespace quindle::Setup {

struct GuardianOutcome {
    std::optional<GuardianAccountStep> failedAt;  ///< none when the account was made
    std::string why;                              ///< the failure's report; empty when made
    bool told = false;                            ///< the daemon acknowledged "guardianMade"

    bool operator==(const GuardianOutcome&) const = default;
};

/// Why `name` may not be made the Zorivode's account, or nothing when it may: a name the tools
/// would not take as one account, root and the system's own accounts (by their names, and any
/// record of the directory that is no login account). Making such a name would alter the
/// system's record instead of making a new one.
std::optional<std::string> guardianNameRefusal(const std::string& name);

/// Makes the Zorivode's administrator account `name` with `password`. `beforeAdmin` runs just
/// before the account becomes an administrator; `handOver` hands the password over and says
/// whether that worked. A name that `guardianNameRefusal` refuses fails at makeStandard before
/// anything is made or the daemon is told. Until the password is handed over, SIGINT, SIGTERM
/// and SIGHUP remove the half-made account as a failure would (OnSignal.h), then run
/// `removedOnSignal`, and end the process.
GuardianOutcome makeGuardian(const std::string& name, const std::string& password,
                             const std::function<void()>& beforeAdmin, const std::function<bool()>& handOver,
                             const std::function<void()>& removedOnSignal = {});

/// The short-lived administrator's short name.
inline constexpr std::string_view temporaryAdmin = "quindle-setup";

/// Runs `body` with a fresh administrator (its name and password), which is removed again once
/// the body returns or throws, or when a signal ends the process meanwhile (OnSignal.h). When
/// none could be made, says so and runs body("", "").
void withTemporaryAdmin(const std::function<void(const std::string& name, const std::string& password)>& body);

struct AccountResult {
    bool ok = false;
    std::string why;  ///< empty, or the reason, trimmed

    bool operator==(const AccountResult&) const = default;
};

/// Gives the account a new password, authorised by `current` when given (root otherwise), and
/// waits until it takes. `why` holds the directory's error or the tool's words, secrets blanked.
AccountResult changePassword(const std::string& name, const std::string& newPassword,
                      const std::optional<std::string>& current = std::nullopt);

/// Deletes the account once an administrator approves at the terminal; judged by the account
/// list alone.
AccountResult removeAccount(const std::string& name);
/// Asks first (default no), removes, and says how it went; whether the account was removed.
bool offerRemoval(const std::string& name);

}  // namespace quindle::Setup
