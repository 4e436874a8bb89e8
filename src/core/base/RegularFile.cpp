#include "base/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quindle::files {

int openRegular(const std::string& path, int flags, std::string* error) {
    // O_NONBLOCK: opening a FIFO for reading waits for a writer, and for writing fails only when
    // asked not to wait; a program held in open() answers nobody and cannot be stopped.
    // O_NOCTTY: a terminal someone linked here would otherwise become the controlling terminal of
    // a session leader that has none (a launchd job), and whoever holds its other end could then
    // end that program with ^C or by hanging up.
    const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        const int failure = errno;
        struct stat st {};
        if (error) {
            if (failure == ELOOP && (flags & O_NOFOLLOW))
                *error = "it is a symbolic link";
            else if (failure == ENXIO && ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
                *error = "not a regular file";  // a FIFO nobody reads, or a device
            else
                *error = std::strerror(failure);
        }
        errno = failure;
        return -1;
    }
    // Judged on what was opened, after any link was followed: a link to /dev/zero is a device.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const bool folder = S_ISDIR(st.st_mode);
        if (error) *error = folder ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        errno = folder ? EISDIR : EINVAL;
        return -1;
    }
    // A regular file never blocks; cleared all the same, so reads and writes behave as usual.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::optional<std::string> readRegular(const std::string& path, size_t limit, std::string* error, int flags) {
    const int fd = openRegular(path, O_RDONLY | flags, error);
    if (fd < 0) return std::nullopt;
    auto refuse = [&](int failure, const std::string& why) -> std::optional<std::string> {
        if (error) *error = why;
        ::close(fd);
        errno = failure;
        return std::nullopt;
    };
    const std::string tooLarge = "larger than " + std::to_string(limit) + " bytes";
    struct stat st {};
    if (::fstat(fd, &st) != 0) return refuse(errno, std::strerror(errno));
    const auto size = static_cast<unsigned long long>(std::max<off_t>(st.st_size, 0));
    if (size > limit) return refuse(EFBIG, tooLarge);
    std::string out;
    out.reserve(static_cast<size_t>(size));
    char buffer[65536];
    for (;;) {
        // One byte past the bound is enough to know a file grew beyond it.
        const size_t room = limit - out.size();
        const size_t want = room < sizeof buffer ? room + 1 : sizeof buffer;
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return refuse(errno, std::strerror(errno));
        }
        if (n == 0) break;
        if (static_cast<size_t>(n) > room) return refuse(EFBIG, tooLarge);
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace quindle::files
