#pragma once
// Authorization services: asking the person at the Mac for a right through the system's password
// dialog, passing a held right to another process as a 32-byte external form, and starting a tool
// with administrator rights joined to the caller by a two-way stream.
//
//   auto auth = Authorization::create(&status);                 // empty: no rights yet
//   status = auth->copyRights({"system.privilege.admin"}, {{"prompt", why}},
//                             flags::interactionAllowed | flags::extendRights);
//   FILE* pipe = nullptr;
//   status = launcher(*auth, tool, 0, argv, &pipe);              // argv ends with nullptr
//   ...
//   auth->free(flags::destroyRights);
//
// The stand-in on this machine shows no dialog. What the person "answers" comes from settings in
// the environment, so tests and rehearsals decide it:
//
//   QUINDLE_AUTH_DIALOG          allow | cancel | deny | a status number; unset: no dialog can be
//                                shown, so every right that is not already held is refused
//   QUINDLE_AUTH_GRANT_LIFETIME  seconds a granted right stays valid (default 300)
//   QUINDLE_AUTH_DIALOG_LOG      a file that gets one line per dialog shown: its prompt
//
// Rights that leave the process (an external form was made) live in a store that only its owner
// may enter, below the simulated root (QUINDLE_SIM_ROOT): private/var/db/auth-grants/. Without a
// simulated root there is no store, so external forms can be neither made nor read. The launcher
// gives the tool no more rights than the caller has: only a caller that runs as root starts a
// root tool.

#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quindle::platform {

using OSStatus = int32_t;

/// Status numbers of the authorization services.
namespace authorizationStatus {
inline constexpr OSStatus success = 0;
inline constexpr OSStatus invalidRef = -60002;
inline constexpr OSStatus denied = -60005;
inline constexpr OSStatus canceled = -60006;
inline constexpr OSStatus interactionNotAllowed = -60007;
inline constexpr OSStatus internal = -60008;
inline constexpr OSStatus externalizeNotAllowed = -60009;
inline constexpr OSStatus internalizeNotAllowed = -60010;
inline constexpr OSStatus toolExecuteFailure = -60031;
}  // namespace authorizationStatus

/// Flags of the authorization calls; they combine with `|`.
namespace authorizationFlags {
inline constexpr uint32_t defaults = 0;
inline constexpr uint32_t interactionAllowed = 1;
inline constexpr uint32_t extendRights = 2;
inline constexpr uint32_t partialRights = 4;
inline constexpr uint32_t destroyRights = 8;
inline constexpr uint32_t preAuthorize = 16;
}  // namespace authorizationFlags

/// The name of the right that lets a tool run as root.
inline constexpr const char* adminRightName = "system.privilege.admin";

/// The form in which a held authorization travels to another process.
inline constexpr size_t externalFormSize = 32;
using AuthorizationExternalForm = std::array<uint8_t, externalFormSize>;

/// One item of the environment handed to the dialog, such as {"prompt", the sentence it shows}.
struct AuthorizationItem {
    std::string name;
    std::string value;
};

/// An authorization reference: a handle on rights held for this process.
class Authorization {
public:
    /// A new authorization holding no rights; nullptr (and the status) on failure.
    static std::unique_ptr<Authorization> create(OSStatus* status = nullptr);
    /// The authorization another process passed on as `form`; nullptr (and the status) when it is
    /// unknown.
    static std::unique_ptr<Authorization> createFromExternalForm(const AuthorizationExternalForm& form,
                                                                 OSStatus* status = nullptr);

    Authorization(const Authorization&) = delete;
    Authorization& operator=(const Authorization&) = delete;
    /// Frees the reference with flags 0 unless `free` was called.
    ~Authorization();

    /// Makes sure every right named is held. A right not held yet is refused unless the flags
    /// allow extending rights; it then needs the dialog, which needs interaction allowed.
    OSStatus copyRights(const std::vector<std::string>& rights,
                        const std::vector<AuthorizationItem>& environment, uint32_t flags);

    /// The external form of this authorization, which `createFromExternalForm` accepts elsewhere.
    OSStatus makeExternalForm(AuthorizationExternalForm& out);

    /// Releases the reference. With `destroyRights` its rights end for every holder of its
    /// external form too; with 0 they stay with the others.
    void free(uint32_t flags);

private:
    Authorization() = default;

    bool holds(const std::string& right);

    AuthorizationExternalForm id_{};
    std::map<std::string, double> rights_;  ///< right -> when it stops being valid (seconds since 1970)
    bool shared_ = false;                   ///< an external form exists: the store holds the rights
    bool freed_ = false;
};

/// The system's privileged launcher: runs `tool` with the arguments (null-terminated, the tool's
/// own name not among them) as administrator, its standard input and output joined to `*pipe`,
/// a stream open for reading and writing. `auth` must hold `adminRightName`.
using ExecuteWithPrivileges = OSStatus (*)(Authorization& auth, const char* tool, uint32_t flags,
                                           char* const* arguments, FILE** pipe);

/// Looks the launcher up by name; nullptr when this system has none.
ExecuteWithPrivileges lookUpExecuteWithPrivileges();

}  // namespace quindle::platform
