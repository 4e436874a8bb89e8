#pragma once
// The protected facts of the Mac taken when an administrator window starts; the window's checks
// compare the Mac with them.
//
// JSON form inside state.json (file contents as Base64; the two name sets as arrays whose
// order means nothing; "zone" only when known):
//   {"accounts":["guardian","me"],"admins":["guardian"],"chromeLocked":true,
//    "files":{"\/etc\/sudoers":"cm9vdA=="},"guardianPrint":"...","serviceRecords":true,"sudoersDir":{},
//    "zone":"Europe/London"}

#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/Json.h"

namespace quindle {

struct Baseline {
    std::map<std::string, std::string> files;       ///< path to contents (bytes)
    std::map<std::string, std::string> sudoersDir;  ///< file name to contents (bytes)
    std::set<std::string> admins;    ///< the administrators group, less the temporary administrator
    std::set<std::string> accounts;  ///< the local accounts, less the temporary administrator
    std::string guardianPrint;       ///< fingerprint of the Zorivode's account
    bool chromeLocked = false;       ///< the browser lockdown was in force
    /// The time zone in force when the window opened; absent in a baseline taken before it was kept.
    std::optional<std::string> zone;
    /// `admins` counts the records of the system's own services ("_" first); absent in a baseline
    /// taken before they were, which cannot tell a record always in the group from one made in it.
    std::optional<bool> serviceRecords;

    bool operator==(const Baseline&) const = default;
};

Json toJson(const Baseline& baseline);
/// Every key required but "zone" and "serviceRecords"; contents must be valid Base64.
void decode(const Json& j, Baseline& out, const JsonContext& ctx);

}  // namespace quindle
