#pragma once
// The user database: a local account's number, name and home folder.
//
// On this machine the stand-in answers from this machine's own account list, except in a
// simulated run (QUINDLE_SIM_ROOT set): the simulated Mac's accounts are then the lines of
// <sim root>/private/etc/passwd, in the passwd form
//
//   anna:*:501:20:Anna:/Users/anna:/bin/zsh
//
// (name, password field, user number, group number, full name, home folder, shell). A missing
// file means no accounts at all, so a rehearsal never learns about this machine's users.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quindle::platform {

struct UserEntry {
    std::string name;
    uint32_t uid = 0;
    uint32_t gid = 0;
    std::string home;
    std::string fullName;  ///< the passwd form's comment field, as the system fills it

    bool operator==(const UserEntry&) const = default;
};

/// The account with this user number; absent when there is none.
std::optional<UserEntry> userWithID(uint32_t uid);
/// The account with this short name; absent when there is none.
std::optional<UserEntry> userNamed(std::string_view name);

}  // namespace quindle::platform
