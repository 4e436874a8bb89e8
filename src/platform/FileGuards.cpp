#include "FileGuards.h"

#include <cerrno>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace quindle::platform {

namespace {

constexpr const char* accessList = "system.posix_acl_access";
constexpr const char* defaultList = "system.posix_acl_default";

/// The flags that keep a put-back from holding.
constexpr int guardFlags = FS_IMMUTABLE_FL | FS_APPEND_FL;

/// The largest value the kernel keeps in one attribute: a longer one cannot be there.
constexpr size_t mostListBytes = 65536;

/// Whether a failure says the file system keeps no such thing at all, which is the same as none.
bool keptByNone(int error) { return error == ENOTTY || error == ENOTSUP || error == EOPNOTSUPP; }

/// A descriptor opened O_PATH reaches no flags nor entries; said as such rather than left to
/// whichever call meets it first.
bool pathOnly(int fd) {
    const int mode = ::fcntl(fd, F_GETFL);
    if (mode < 0) return true;
    if ((mode & O_PATH) == 0) return false;
    errno = EBADF;
    return true;
}

/// The file's flags; 0 where the file system keeps none, absent where they could not be read.
std::optional<int> flagsOf(int fd) {
    int flags = 0;  // the kernel reads and writes an int, whatever the request's declared size
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) return flags;
    if (keptByNone(errno)) return 0;
    return std::nullopt;
}

/// What the access list `name` of the file says of other accounts.
struct ListSays {
    bool write = false;  // it lets one write
    bool names = false;  // it names one at all
};

/// What the access list `name` of the file says of others; absent where it could not be read.
std::optional<ListSays> listOf(int fd, const char* name) {
    for (int tries = 0; tries < 3; ++tries) {
        const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);  // most files have none: nothing to hold
        if (size < 0) {
            if (errno == ENODATA || keptByNone(errno)) return ListSays{};
            return std::nullopt;
        }
        if (static_cast<size_t>(size) > mostListBytes) return ListSays{true, true};  // longer than any value can be
        std::string value(static_cast<size_t>(size), '\0');
        const ssize_t got = ::fgetxattr(fd, name, value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<size_t>(got));
            return ListSays{entriesLetOthersWrite(value), entriesNameOthers(value)};
        }
        if (errno == ENODATA) return ListSays{};  // removed between the two looks
        if (errno != ERANGE) return std::nullopt;
    }
    // Grown at every look: a list changing under the reader is not one it can vouch for.
    return ListSays{true, true};
}

uint32_t littleEndian(std::string_view bytes, size_t at, size_t width) {
    uint32_t value = 0;
    for (size_t i = width; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

}  // namespace

namespace {

enum : uint32_t { userObj = 0x01, user = 0x02, groupObj = 0x04, group = 0x08, mask = 0x10, other = 0x20 };

/// Whether `value` is a stored access list of a form that can be read, and if so whether any named
/// entry of another account's meets `counts` (its permission bits).
template <class Counts>
bool anyOthersEntry(std::string_view value, Counts counts) {
    constexpr size_t headerBytes = 4;
    constexpr size_t entryBytes = 8;
    constexpr uint32_t version = 2;
    if (value.size() < headerBytes || (value.size() - headerBytes) % entryBytes != 0) return true;
    if (littleEndian(value, 0, 4) != version) return true;
    for (size_t at = headerBytes; at < value.size(); at += entryBytes) {
        const uint32_t tag = littleEndian(value, at, 2);
        const uint32_t perm = littleEndian(value, at + 2, 2);
        const uint32_t id = littleEndian(value, at + 4, 4);
        switch (tag) {
            case userObj:
            case groupObj:
            case mask:
            case other:
                break;  // the owner's, the group's and everyone's: what the mode shows
            case user:
            case group:
                if (id != 0 && counts(perm)) return true;
                break;
            default:
                return true;
        }
    }
    return false;
}

}  // namespace

bool entriesLetOthersWrite(std::string_view value) {
    constexpr uint32_t write = 0x02;
    return anyOthersEntry(value, [](uint32_t perm) { return (perm & write) != 0; });
}

bool entriesNameOthers(std::string_view value) {
    return anyOthersEntry(value, [](uint32_t) { return true; });
}

std::optional<FileGuards> guardsOf(int fd) {
    struct stat st {};
    if (pathOnly(fd) || ::fstat(fd, &st) != 0) return std::nullopt;
    const std::optional<int> flags = flagsOf(fd);
    if (!flags) return std::nullopt;
    const std::optional<ListSays> access = listOf(fd, accessList);
    if (!access) return std::nullopt;
    std::optional<ListSays> passedOn = ListSays{};
    if (S_ISDIR(st.st_mode)) passedOn = listOf(fd, defaultList);
    if (!passedOn) return std::nullopt;
    FileGuards guards;
    guards.immutable = (*flags & FS_IMMUTABLE_FL) != 0;
    guards.appendOnly = (*flags & FS_APPEND_FL) != 0;
    guards.othersEntries = access->write || passedOn->write;
    guards.othersRead = !guards.othersEntries && (access->names || passedOn->names);
    return guards;
}

bool clearGuards(int fd) {
    struct stat st {};
    if (pathOnly(fd) || ::fstat(fd, &st) != 0) return false;
    // The flags first: an immutable file's entries cannot be removed either.
    const std::optional<int> flags = flagsOf(fd);
    if (!flags) return false;
    if ((*flags & guardFlags) != 0) {
        int cleared = *flags & ~guardFlags;
        if (::ioctl(fd, FS_IOC_SETFLAGS, &cleared) != 0) return false;
    }
    for (const char* list : {accessList, defaultList}) {
        if (list == defaultList && !S_ISDIR(st.st_mode)) continue;
        if (::fremovexattr(fd, list) != 0 && errno != ENODATA && !keptByNone(errno)) return false;
    }
    const std::optional<FileGuards> left = guardsOf(fd);
    if (!left) return false;
    if (left->anyAtAll()) {
        errno = EPERM;  // put back between the clearing and the look, or kept by the file system
        return false;
    }
    return true;
}

}  // namespace quindle::platform
