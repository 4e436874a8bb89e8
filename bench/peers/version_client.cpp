// The peer of the command-line tool's start-up: the least C++ program that asks the daemon for
// its version over the control socket (one request line, one reply line) and prints the reply.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main() {
    const char* path = std::getenv("QUINDLE_SOCKET");
    if (!path) path = "/private/var/run/quindle.sock";
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    const std::string request = "[\"version\"]\n";
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return 1;
    std::string reply;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) reply.append(buf, static_cast<size_t>(n));
    ::close(fd);
    std::cout << reply;
    return reply.empty() ? 1 : 0;
}
