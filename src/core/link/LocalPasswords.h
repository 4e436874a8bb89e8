#pragma once
// Checking and changing the passwords of the Mac's local accounts in-process, through the local
// directory service, so a password is never a program argument.
//
// An account is named by its short name; "/Users/anna" (a home folder path) names "anna".

#include <optional>
#include <string>

namespace quindle::LocalPasswords {

/// True exactly when the local account exists and accepts the password.
bool works(const std::string& account, const std::string& password);

/// None when the account accepts the password; otherwise a short reason for logs, "no record
/// (<code>: <description>)" or "refused (<code>: <description>)".
std::optional<std::string> why(const std::string& account, const std::string& password);

/// Changes the password to `newPassword`, proving `old` when given and setting it outright when
/// absent (which needs root). None on success, otherwise the failure's description.
std::optional<std::string> set(const std::string& account, const std::string& newPassword,
                               const std::optional<std::string>& old = std::nullopt);

}  // namespace quindle::LocalPasswords
