#include "mac/SimWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace quindle {

SimWatch::SimWatch(std::string root) : root_(std::move(root)) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ < 0) return;
    // The root only for its entries: "sim" made, removed or renamed over.
    if (::inotify_add_watch(fd_, root_.c_str(), IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ONLYDIR) < 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    watchFolder();
}

SimWatch::~SimWatch() {
    if (fd_ >= 0) ::close(fd_);
}

void SimWatch::watchFolder() {
    // Watched again after every event: a folder made or put in place since gets its own watch
    // (the same folder keeps the one it has). Missing: the root's events say when it comes.
    (void)::inotify_add_watch(fd_, (root_ + "/sim").c_str(),
                              IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_CREATE | IN_DELETE | IN_MOVED_TO |
                                  IN_MOVED_FROM | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
}

bool SimWatch::changed() {
    if (fd_ < 0) return true;
    bool seen = first_;
    first_ = false;
    alignas(inotify_event) std::array<char, 4096> events;
    for (;;) {
        const ssize_t got = ::read(fd_, events.data(), events.size());
        if (got > 0) {
            seen = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        // EAGAIN: drained. Anything else: no longer to be trusted, so every question says yes.
        if (got < 0 && errno != EAGAIN) {
            ::close(fd_);
            fd_ = -1;
            return true;
        }
        break;
    }
    if (seen) watchFolder();
    return seen;
}

}  // namespace quindle
