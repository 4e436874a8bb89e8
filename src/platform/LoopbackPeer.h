#pragma once
// Who holds the other end of a TCP connection made over the loopback interface.
//
// A local stream socket tells its peer's credentials directly; a TCP connection does not. Both of
// its ends are on this machine, though, so the peer's socket can be looked up by its address and
// port, and its owner read: on this Linux stand-in through the kernel's socket diagnostics.
//
//   auto uid = loopbackPeerUID(remote, local);   // absent when the peer's socket can't be found

#include <netinet/in.h>

#include <cstdint>
#include <optional>

namespace quindle {

/// The user id owning the socket whose own address is `peer` and whose other end is `local`;
/// absent when no such socket can be found or the system does not tell.
std::optional<std::uint32_t> loopbackPeerUID(const sockaddr_in& peer, const sockaddr_in& local);

}  // namespace quindle
