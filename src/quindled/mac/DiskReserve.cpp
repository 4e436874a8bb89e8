#include "mac/DiskReserve.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

#include "mac/Files.h"

namespace quindle::DiskReserve {

bool lackOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

uint64_t sizeFor(uint64_t total) { return std::max<uint64_t>(bytes, 2 * total); }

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
    return ::unlink(file.c_str()) == 0;
}

}  // namespace quindle::DiskReserve
