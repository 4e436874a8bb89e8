#pragma once
// The set-up worker's guard against stopping protection while an administrator window is open.

#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quindle::StopCheck {

inline constexpr std::string_view adminOn = "Admin is on. Turn admin off first, then try again.";

/// `adminOn` when the temporary administrator is in the admin group, else absent.
std::optional<std::string> refusal(const std::string& tempAdmin, const std::set<std::string>& admins);

}  // namespace quindle::StopCheck
