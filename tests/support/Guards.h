#pragma once
// Puts the guards a hostile administrator can put on a file or folder: the immutable and
// append-only flags, and an access entry letting another account write. Done with the system's
// own calls, not the code under test, so a test sees what that code makes of them; and undone
// below a whole folder, so a test's sandbox can always be removed.
//
//   ASSERT_TRUE(test::setFlag(file, FS_IMMUTABLE_FL));
//   ASSERT_TRUE(test::grantWrite(folder, 1234, test::List::passedOn));
//   test::releaseFlags(box.path());  // in TearDown

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <tuple>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace quindle::test {

/// The access list of a file, or the default list a folder hands its new entries.
enum class List { access, passedOn };

/// The stored form of an access list: USER_OBJ rw-, USER `uid` `perm` (rw- unless said), GROUP_OBJ
/// r--, MASK rw-, OTHER r--, in the order the kernel wants them.
inline std::string writeGrant(uint32_t uid, uint32_t perm = 6) {
    std::string blob;
    auto put = [&blob](uint32_t value, int width) {
        for (int i = 0; i < width; ++i) blob += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    put(2, 4);  // version
    const uint32_t none = 0xffffffff;
    const std::tuple<uint32_t, uint32_t, uint32_t> entries[] = {
        {0x01, 6, none}, {0x02, perm, uid}, {0x04, 4, none}, {0x10, 6, none}, {0x20, 4, none}};
    for (auto [tag, perm, id] : entries) {
        put(tag, 2);
        put(perm, 2);
        put(id, 4);
    }
    return blob;
}

/// Gives `uid` write on `path` through an entry of `list`.
inline bool grantWrite(const std::filesystem::path& path, uint32_t uid, List list = List::access) {
    const std::string blob = writeGrant(uid);
    const char* name = list == List::access ? "system.posix_acl_access" : "system.posix_acl_default";
    return ::lsetxattr(path.c_str(), name, blob.data(), blob.size(), 0) == 0;
}

/// Lets `uid` read (and enter, a folder) `path` through an entry of `list`, and nothing more.
inline bool grantRead(const std::filesystem::path& path, uint32_t uid, List list = List::access) {
    const std::string blob = writeGrant(uid, 5);
    const char* name = list == List::access ? "system.posix_acl_access" : "system.posix_acl_default";
    return ::lsetxattr(path.c_str(), name, blob.data(), blob.size(), 0) == 0;
}

/// Sets (or, `on` false, clears) file flags of a regular file or folder, never through a link.
inline bool setFlag(const std::filesystem::path& path, int flag, bool on = true) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? flags | flag : flags & ~flag;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

/// Clears the immutable and append-only flags of everything below `folder` and of itself, links
/// not followed, so that it can be removed.
inline void releaseFlags(const std::filesystem::path& folder) {
    std::error_code ec;
    setFlag(folder, FS_IMMUTABLE_FL | FS_APPEND_FL, false);
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto type = it->symlink_status(ec).type();
        if (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::directory)
            setFlag(it->path(), FS_IMMUTABLE_FL | FS_APPEND_FL, false);
    }
}

/// Why this process cannot put guards on files in `scratchFolder`, for a test to skip with; empty
/// when it can: root, with the capability to set the immutable flag.
inline std::string whyNoGuards(const std::filesystem::path& scratchFolder) {
    if (::geteuid() != 0) return "file flags and others' access entries are set by root only";
    const auto probe = scratchFolder / "flag-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "no file can be made to try the immutable flag on";
    ::close(fd);
    const bool can = setFlag(probe, FS_IMMUTABLE_FL) && setFlag(probe, FS_IMMUTABLE_FL, false);
    ::unlink(probe.c_str());
    return can ? "" : "this process may not set the immutable flag";
}

}  // namespace quindle::test
