#pragma once
// Who is at the other end of a connected local socket.
//
// Stands in for the Mac's peer credentials and audit token. The user id and process id are the
// kernel's credentials of the socket, taken when the peer connected (SO_PEERCRED). In place of
// the audit token, a `ProcessToken` names one process running one program: its process id, the
// moment it started (field 22 of /proc/<pid>/stat, clock ticks after boot) and the device and
// inode of its executable. A process id is reused once its process has ended, and a process keeps
// its id and start time when it executes another program; the whole token changes in both cases,
// so a check that finds a different token (or no process) behind the id knows that the program
// it was told about is no longer the one there.
//
//   auto peer = peerIdentity(fd);                 // absent when the credentials can't be read
//   if (peer && peer->token && peer->token->isCurrent()) { /* the same program still runs */ }
//
// The token is read from /proc right after the connection is accepted, before any byte of the
// request is read (or, for a request that had arrived whole by then, right after reading it, and
// only when its words need it), so a program that connects and then executes a trusted one is
// still known as itself. Unlike the Mac's token, which the kernel takes at the connect, this one is taken at the
// accept: a peer that executes another program between the two, or hands its socket to another
// process and ends (its id then given to a newcomer), is seen as that program. The control socket
// accepts on a thread that never waits for a request to be handled, so that window is short.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace quindle {

/// One process running one program: a plain value, compared member by member.
struct ProcessToken {
    int32_t pid = 0;
    uint64_t startTime = 0;  ///< when the process started, in clock ticks after boot
    uint64_t device = 0;     ///< the device of the process's executable file
    uint64_t inode = 0;      ///< the inode of the process's executable file

    bool operator==(const ProcessToken&) const = default;

    /// The token of the process that holds `pid` now; absent when there is none or its record or
    /// executable can't be read. `procRoot` is the process file system (tests point it at a
    /// folder of theirs).
    static std::optional<ProcessToken> of(int32_t pid, const std::filesystem::path& procRoot = "/proc");

    /// True while the program this token names still runs: its id is held by a process that
    /// started at the same moment and runs the same executable. False once it has ended, when its
    /// id was reused, and once it has executed another program.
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
/// credentials of the socket can't be read (the connection is then not to be served). Without
/// `withToken` the token is left absent for the caller to read (`ProcessToken::of`).
std::optional<PeerIdentity> peerIdentity(int fd, bool withToken = true);

}  // namespace quindle
