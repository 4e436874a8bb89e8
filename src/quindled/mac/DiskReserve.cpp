#include "mac/DiskReserve.h"

#include <algorithm>
#include <cerrno>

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

bool shrink(const std::string& file, uint64_t size) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    uint64_t given = 0;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        const auto was = static_cast<uint64_t>(st.st_size);
        const uint64_t left = was > size ? was - size : 0;
        if (::ftruncate(fd, static_cast<off_t>(left)) == 0) given = was - left;
    }
    ::close(fd);
    if (given > 0 && gaveBack) gaveBack(given);
    return given > 0;
}

}  // namespace quindle::DiskReserve
