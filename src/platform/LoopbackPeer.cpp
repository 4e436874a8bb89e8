#include "LoopbackPeer.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace quindle {

std::optional<std::uint32_t> loopbackPeerUID(const sockaddr_in& peer, const sockaddr_in& local) {
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) return std::nullopt;
    // The kernel answers at once; the limit only keeps a wedged answer from holding the caller.
    timeval limit{0, 200 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = AF_INET;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    ask.request.id.idiag_sport = peer.sin_port;
    ask.request.id.idiag_dport = local.sin_port;
    ask.request.id.idiag_src[0] = peer.sin_addr.s_addr;
    ask.request.id.idiag_dst[0] = local.sin_addr.s_addr;
    ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    std::optional<std::uint32_t> uid;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        alignas(nlmsghdr) char buffer[8192];
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // One socket is asked about: the first message is its answer, or an error or the end.
        auto* header = reinterpret_cast<nlmsghdr*>(buffer);
        if (n >= static_cast<ssize_t>(sizeof(nlmsghdr)) && header->nlmsg_len <= static_cast<std::size_t>(n) &&
            header->nlmsg_type == SOCK_DIAG_BY_FAMILY && header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
            inet_diag_msg message;
            std::memcpy(&message, NLMSG_DATA(header), sizeof message);
            // Only the socket asked about: its own end must be the peer's.
            if (message.id.idiag_sport == peer.sin_port && message.id.idiag_src[0] == peer.sin_addr.s_addr &&
                message.id.idiag_dport == local.sin_port) {
                uid = message.idiag_uid;
            }
        }
    }
    ::close(fd);
    return uid;
}

}  // namespace quindle
