// The peer of the idle menu-bar application: the least Qt program that asks the daemon for its
// snapshot every 2 s, as the application does, and only reads the reply line (nothing decoded,
// nothing drawn).
//
//   QUINDLE_SOCKET=/path/q.sock bench_line_poller [interval ms, 2000]
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <QCoreApplication>
#include <QTimer>

namespace {

/// One request, the whole reply line read and dropped.
void poll(const char* path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path, sizeof address.sun_path - 1);
    static const std::string request = "[\"snapshot\"]\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        ::shutdown(fd, SHUT_WR);
        static char buf[64 * 1024];
        for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
            if (buf[n - 1] == '\n') break;
    }
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    const char* path = std::getenv("QUINDLE_SOCKET");
    if (!path) path = "/private/var/run/quindle.sock";
    const int interval = argc > 1 ? std::atoi(argv[1]) : 2000;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [path] { poll(path); });
    timer.start(interval > 0 ? interval : 2000);
    poll(path);
    return application.exec();
}
