// quindle-netwatch: loaded into a program with LD_PRELOAD, it notes each place the program (and
// whatever it starts) tries to reach over IPv4 or IPv6, and each name it looks up, as one line of
// the file QUINDLE_NETWATCH_LOG names:
//
//   connect 127.0.0.1:41234 inside
//   send 1.1.1.1:53 outside
//   lookup blocklists.example outside
//
// What lies outside this machine is refused as well (the call fails as if the network were
// unreachable), so a test that watches a program sends nothing off the machine even when the
// program tries.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool inside(const sockaddr* to) {
    if (to->sa_family == AF_INET)
        return ntohl(reinterpret_cast<const sockaddr_in*>(to)->sin_addr.s_addr) >> 24 == 127;
    const in6_addr& address = reinterpret_cast<const sockaddr_in6*>(to)->sin6_addr;
    return IN6_IS_ADDR_LOOPBACK(&address) || (IN6_IS_ADDR_V4MAPPED(&address) && address.s6_addr[12] == 127);
}

void note(const char* how, const char* what, bool in) {
    const char* path = std::getenv("QUINDLE_NETWATCH_LOG");
    if (path == nullptr) return;
    char line[512];
    const int length = std::snprintf(line, sizeof line, "%s %s %s\n", how, what, in ? "inside" : "outside");
    if (length <= 0) return;
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    // One write of a short line with O_APPEND: lines of threads and processes never interleave.
    [[maybe_unused]] ssize_t written = ::write(fd, line, std::strlen(line));
    ::close(fd);
}

/// Notes an address a call is about to reach; whether it may (other families always may).
bool mayReach(const char* how, const sockaddr* to, socklen_t length) {
    if (to == nullptr || length < sizeof(sa_family_t)) return true;
    char host[INET6_ADDRSTRLEN] = "?";
    unsigned port = 0;
    if (to->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(to);
        ::inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
        port = ntohs(v4->sin_port);
    } else if (to->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(to);
        ::inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
        port = ntohs(v6->sin6_port);
    } else {
        return true;
    }
    char where[INET6_ADDRSTRLEN + 8];
    std::snprintf(where, sizeof where, "%s:%u", host, port);
    const bool in = inside(to);
    note(how, where, in);
    if (!in) errno = ENETUNREACH;
    return in;
}

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int connect(int fd, const sockaddr* to, socklen_t length) {
    static const auto real = next<int (*)(int, const sockaddr*, socklen_t)>("connect");
    if (!mayReach("connect", to, length)) return -1;
    return real(fd, to, length);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to, socklen_t length) {
    static const auto real = next<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
    if (!mayReach("send", to, length)) return -1;
    return real(fd, data, size, flags, to, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    static const auto real = next<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
    if (message != nullptr &&
        !mayReach("send", static_cast<const sockaddr*>(message->msg_name), message->msg_namelen))
        return -1;
    return real(fd, message, flags);
}

int sendmmsg(int fd, mmsghdr* messages, unsigned int count, int flags) {
    static const auto real = next<int (*)(int, mmsghdr*, unsigned int, int)>("sendmmsg");
    for (unsigned int i = 0; i < count; ++i) {
        const msghdr& header = messages[i].msg_hdr;
        if (!mayReach("send", static_cast<const sockaddr*>(header.msg_name), header.msg_namelen)) return -1;
    }
    return real(fd, messages, count, flags);
}

int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result) {
    static const auto real =
        next<int (*)(const char*, const char*, const addrinfo*, addrinfo**)>("getaddrinfo");
    if (node != nullptr) {
        // A name other than this machine's own asks a resolver, which may well be elsewhere.
        in6_addr address{};
        bool in = std::strcmp(node, "localhost") == 0;
        if (::inet_pton(AF_INET, node, &address) == 1) in = std::strncmp(node, "127.", 4) == 0;
        if (::inet_pton(AF_INET6, node, &address) == 1) in = IN6_IS_ADDR_LOOPBACK(&address);
        note("lookup", node, in);
        if (!in) return EAI_NONAME;
    }
    return real(node, service, hints, result);
}

}  // extern "C"
