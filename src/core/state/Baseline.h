#pragma once
// The protected facts of the Mac taken when an administrator window starts; the window's checks
// compare the Mac with them.
//
// The protected files are kept by what identifies them, not by their contents: the programs weigh
// megabytes, and the state is written at every step. Their contents are copied once, when the
// window is granted, to a place of the daemon's own, named by their digest, where the put-back
// takes them from (`SystemAdapter::keepProtectedFiles`).
//
// JSON form inside state.json (sudoers.d contents as Base64; the two name sets as arrays whose
// order means nothing; "zone" only when known):
//   {"accounts":["guardian","me"],"admins":["guardian"],"chromeLocked":true,
//    "files":{"\/etc\/sudoers":{"digest":"6f1e...","mode":288,"size":19}},
//    "folders":{"\/etc":{"gid":0,"mode":493,"uid":0}},"guardianPrint":"...",
//    "leftOut":["\/usr\/local\/bin\/quindle"],"serviceRecords":true,
//    "sudoersDir":{"quindle":"RGVmYXVsdHM="},"zone":"Europe/London"}
// An earlier version kept each file's contents as a Base64 string under "files"; such an entry is
// read as a kept file that still carries its bytes, and written so until its copy is kept.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "base/Json.h"

namespace quindle {

/// One protected file as the grant found it: a regular file of root's with this mode, size and
/// digest. What a check compares, and what a put-back makes again.
struct KeptFile {
    /// The permission bits; absent in a file an earlier version kept, which kept no mode: the
    /// adapter's own mode for that path stands in for it.
    std::optional<uint32_t> mode;
    uint64_t size = 0;
    std::string digest;  ///< SHA-256 of the bytes, lower-case hex (`digest::sha256Hex`)
    /// The bytes themselves, only while an earlier version's state carried them and their copy is
    /// not kept yet; never written once it is.
    std::optional<std::string> bytes;

    bool operator==(const KeptFile&) const = default;

    /// A kept file of these bytes, as an earlier version's state held it.
    static KeptFile fromBytes(std::string bytes);
};

/// One folder on the way from the root to a protected path, as the grant found it: a real folder
/// (no link) of this owner and mode. `guarded`: it carried a flag or another account's access
/// entry then that could not be taken away, so those are not compared.
struct KeptFolder {
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;
    bool guarded = false;

    bool operator==(const KeptFolder&) const = default;
};

struct Baseline {
    std::map<std::string, KeptFile> files;          ///< path to what was there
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
    /// The folders on the way to the protected paths that stood as real folders at the grant, by
    /// path; empty in a baseline taken before they were kept, which compares none.
    std::map<std::string, KeptFolder> folders;
    /// Protected paths left out of the window: what stood there was not root's (the user's own,
    /// which root must not adopt), or stood beyond something that was no folder. Neither kept nor
    /// taken away.
    std::set<std::string> leftOut;

    bool operator==(const Baseline&) const = default;
};

Json toJson(const KeptFile& kept);
/// An object with "digest" and "size" (and "mode"), or an earlier version's Base64 contents.
void decode(const Json& j, KeptFile& out, const JsonContext& ctx);
Json toJson(const KeptFolder& kept);
void decode(const Json& j, KeptFolder& out, const JsonContext& ctx);
Json toJson(const Baseline& baseline);
/// Every key required but "zone", "serviceRecords", "folders" and "leftOut"; contents must be
/// valid Base64.
void decode(const Json& j, Baseline& out, const JsonContext& ctx);

}  // namespace quindle
