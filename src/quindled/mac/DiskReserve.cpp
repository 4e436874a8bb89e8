#include "mac/DiskReserve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/Files.h"

namespace quindle::DiskReserve {

bool lackOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

uint64_t sizeFor(uint64_t total) {
    // Whole steps, so the covered files growing by a few bytes (as state.json does every minute)
    // keeps the reserve held rather than writing all of it anew.
    const uint64_t wanted = std::max<uint64_t>(bytes, 2 * total);
    return (wanted + step - 1) / step * step;
}

uint64_t pieceSizeFor(uint64_t largest) {
    const uint64_t wanted = std::max<uint64_t>(pieceBytes, 2 * largest);
    return (wanted + pieceBytes - 1) / pieceBytes * pieceBytes;
}

int piecesFor(uint64_t total, uint64_t pieceSize) {
    const uint64_t size = std::max<uint64_t>(pieceSize, 1);
    return static_cast<int>(std::clamp<uint64_t>((total + size - 1) / size, leastPieces, mostPieces));
}

int piecesHeld(const std::string& base, uint64_t size) {
    int count = 0;
    for (int i = 0; i < mostPieces; ++i)
        if (held(piece(base, i), size)) ++count;
    return count;
}

std::string piece(const std::string& base, int i) {
    char name[8];
    std::snprintf(name, sizeof name, "-%02d", i);
    return base + name;
}

bool held(const std::string& file, uint64_t size) {
    auto found = files::size(file);
    return found && *found >= size;
}

bool make(const std::string& file, uint64_t size) {
    if (held(file, size)) return true;
    // A temporary file that could not be written whole is removed by `replace`.
    return files::replace(file, std::string(size, '\0'), 0600, files::Owner{0, 0}, ".tmp");
}

bool release(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::unlink(file.c_str()) != 0) return false;
    if (gaveBack) gaveBack(static_cast<uint64_t>(st.st_size));
    return true;
}

bool writeInto(const std::string& reserve, const std::string& target, std::string_view data, mode_t mode, uid_t uid,
               gid_t gid) {
    if (inPlaceFault) {
        if (const int fault = inPlaceFault()) {
            errno = fault;
            return false;
        }
    }
    const int fd = ::open(reserve.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    int failure = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < data.size())
        failure = ENOSPC;
    // Over blocks the file holds already: no write here asks the volume for room.
    for (size_t done = 0; failure == 0 && done < data.size();) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failure = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    if (failure == 0 && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) failure = errno;
    if (failure == 0 && ::fchmod(fd, mode) != 0) failure = errno;
    // Ownership is best effort, as for `files::replace`: only root may give a file away.
    if (failure == 0) (void)::fchown(fd, uid, gid);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    ::close(fd);
    if (failure == 0 && ::rename(reserve.c_str(), target.c_str()) != 0) failure = errno;
    errno = failure;
    return failure == 0;
}

}  // namespace quindle::DiskReserve
