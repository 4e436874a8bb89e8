#pragma once
// What stands at a path, without following a link: its kind, owner, mode and bytes, which is what
// the daemon holds a protected path to. For tests that change such a path and look at it again.
//
//   EXPECT_EQ(standing(path), (Standing{true, 0, 0, 0755, "bytes"}));

#include <filesystem>
#include <ostream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "base/RegularFile.h"

namespace quindle::test {

struct Standing {
    bool regular = false;
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t mode = 0;
    std::string bytes;
    bool operator==(const Standing&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Standing& s) {
    return os << (s.regular ? "a file" : "no file") << " of " << s.uid << ":" << s.gid << ", mode " << std::oct << s.mode
              << std::dec << ", \"" << s.bytes.substr(0, 60) << "\"";
}

inline Standing standing(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    Standing s{S_ISREG(st.st_mode), st.st_uid, st.st_gid, static_cast<mode_t>(st.st_mode & 07777), {}};
    if (s.regular) s.bytes = files::readRegular(path.string(), files::noLimit, nullptr, O_NOFOLLOW).value_or("");
    return s;
}

inline ino_t inodeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace quindle::test
