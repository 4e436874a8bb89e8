#include "mac/Files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quindle::files {

namespace {

/// Writes all of `bytes`, retrying short writes and interruptions.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

/// Reads the whole of a regular file opened with `flags` added to the plain read-only ones.
std::optional<std::string> readOpened(const std::string& path, int flags, std::string* error) {
    // O_NONBLOCK keeps a FIFO planted at a watched path from stalling the daemon; only regular
    // files are read.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0) {
        if (error) *error = (errno == ELOOP && (flags & O_NOFOLLOW)) ? "it is a symbolic link" : std::strerror(errno);
        return std::nullopt;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (error) *error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

std::optional<std::string> read(const std::string& path, std::string* error) { return readOpened(path, 0, error); }

std::optional<std::string> readOwn(const std::string& path, std::string* error) {
    return readOpened(path, O_NOFOLLOW, error);
}

std::optional<uint64_t> size(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool setMode(const std::string& path, mode_t mode, std::string* error) {
    // Opened without following a link and without blocking on a FIFO, then changed through the
    // descriptor: the file changed is the one found at the path, never a link's target.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (!ok && error) *error = std::strerror(errno);
    ::close(fd);
    return ok;
}

bool replace(const std::string& path, std::string_view bytes, mode_t mode, Owner owner,
             std::string_view tempSuffix,
             const std::function<bool(const std::string& tempPath)>& accept) {
    if (replaceFault) {
        if (int fault = replaceFault(path)) {
            errno = fault;
            return false;
        }
    }
    const std::string temp = path + std::string(tempSuffix);
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int failure = 0;  // the first step's errno: what the caller reports
    bool ok = writeAll(fd, bytes) && ::fchmod(fd, mode) == 0;
    if (ok) {
        // Ownership is best effort: only root may give a file away.
        (void)::fchown(fd, owner.uid, owner.gid);
        ok = ::fsync(fd) == 0;
    }
    if (!ok) failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && accept && !accept(temp)) {
        ok = false;
        failure = ECANCELED;
    }
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    if (ok) failure = errno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
}

bool append(const std::string& path, std::string_view bytes, std::optional<mode_t> createMode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT && createMode) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    *createMode);
        // The creation mode passes through the umask; set it exactly.
        if (fd >= 0) (void)::fchmod(fd, *createMode);
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool create(const std::string& path, std::string_view bytes, mode_t mode,
            std::optional<Owner> owner) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes);
    if (owner) (void)::fchown(fd, owner->uid, owner->gid);
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace quindle::files
