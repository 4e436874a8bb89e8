#pragma once
// Who is at the other end of a connected local socket.
//
// Stands in for the Mac's peer credentials and audit token. The user id and process id are the
// kernel's credentials of the socket, taken when the peer connected (SO_PEERCRED). In place of
// the audit token, a `ProcessToken` names one process for its whole life: its process id together
// with the moment it started (field 22 of /proc/<pid>/stat, clock ticks after boot). A process id
// is reused once its process has ended; the pair is not, so a check that finds a different start
// time (or no process) behind the id knows that the process it was told about is gone.
//
//   auto peer = peerIdentity(fd);                 // absent when the credentials can't be read
//   if (peer && peer->token && peer->token->isCurrent()) { /* the same process still runs */ }
//
// The token is read from /proc right after the connection is accepted. A peer that hands its
// socket to another process and ends at once leaves a short window in which its id could be
// given to a newcomer; the kernel hands out ids in turn, so that needs the whole id space to
// wrap around within that window.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quindle {

/// One process, for as long as it runs: a plain value, compared member by member.
struct ProcessToken {
    int32_t pid = 0;
    uint64_t startTime = 0;  ///< when the process started, in clock ticks after boot

    bool operator==(const ProcessToken&) const = default;

    /// The token of the process that holds `pid` now; absent when there is none or its record
    /// can't be read. `procRoot` is the process file system (tests point it at a folder of theirs).
    static std::optional<ProcessToken> of(int32_t pid, const std::filesystem::path& procRoot = "/proc");

    /// True while the process this token names still runs: its id is held by a process that
    /// started at the same moment. False once it has ended, also when its id was reused.
    bool isCurrent(const std::filesystem::path& procRoot = "/proc") const;
};

/// The identity of a socket's peer, handed to the control socket's handler with every request.
struct PeerIdentity {
    uint32_t uid = 0;                   ///< the peer's user id
    int32_t pid = 0;                    ///< the peer's process id; 0 when unknown
    std::optional<ProcessToken> token;  ///< absent when the process could not be read

    bool operator==(const PeerIdentity&) const = default;
};

/// The identity of the peer of a connected local stream socket; absent when the kernel's
/// credentials of the socket can't be read (the connection is then not to be served).
std::optional<PeerIdentity> peerIdentity(int fd);

}  // namespace quindle
