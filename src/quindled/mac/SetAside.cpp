#include "mac/SetAside.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quindle::SetAside {

namespace {

/// What was renamed beside itself, where the folder is on another volume: this process's alone to
/// remove, until it ends.
std::mutex besideLock;
std::vector<std::string> beside;

std::string uniqueName() {
    static std::atomic<unsigned> made{0};
    return std::to_string(::getpid()) + "-" +
           std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + std::to_string(made++);
}

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

/// The names in the folder open at `fd`, at most `most` of them.
std::vector<std::string> namesIn(int fd, size_t most) {
    std::vector<std::string> names;
    const int listing = ::dup(fd);
    if (listing < 0) return names;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return names;
    }
    while (names.size() < most) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

bool isFolder(int parent, const std::string& name) {
    struct stat st {};
    return ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

int openFolder(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/// Removes a part of `name` in the folder open at `parent`: what is no folder at once; of a
/// folder, what its folders hold that is no folder, their folders moved up into it, so that no
/// call goes deeper than two. Spends one of `budget` for each entry looked at.
void removePart(int parent, const std::string& name, size_t& budget, std::chrono::steady_clock::time_point until) {
    if (budget == 0) return;
    --budget;
    if (!isFolder(parent, name)) {
        ::unlinkat(parent, name.c_str(), 0);
        return;
    }
    const int top = openFolder(parent, name);
    if (top < 0) return;
    for (const std::string& child : namesIn(top, budget)) {
        if (budget == 0 || std::chrono::steady_clock::now() >= until) break;
        --budget;
        if (!isFolder(top, child)) {
            ::unlinkat(top, child.c_str(), 0);
            continue;
        }
        const int inner = openFolder(top, child);
        if (inner < 0) continue;
        for (const std::string& grandchild : namesIn(inner, budget)) {
            if (budget == 0) break;
            --budget;
            if (isFolder(inner, grandchild))
                ::renameat(inner, grandchild.c_str(), top, uniqueName().c_str());
            else
                ::unlinkat(inner, grandchild.c_str(), 0);
        }
        ::close(inner);
        ::unlinkat(top, child.c_str(), AT_REMOVEDIR);  // stays while not empty yet
    }
    ::close(top);
    ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

bool move(const std::string& path, const std::string& folder) {
    if (missing(path)) return true;
    std::error_code ec;
    if (std::filesystem::create_directories(folder, ec)) (void)::chmod(folder.c_str(), 0700);
    for (int tries = 0; tries < 4; ++tries) {
        if (::rename(path.c_str(), (folder + "/" + uniqueName()).c_str()) == 0) return true;
        if (errno == ENOENT) return missing(path);
        if (errno != EXDEV) continue;
        const std::string near = path + ".quindle-old-" + uniqueName();
        if (::rename(path.c_str(), near.c_str()) != 0) return false;
        std::lock_guard hold(besideLock);
        beside.push_back(near);
        return true;
    }
    return false;
}

bool removeSome(const std::string& folder, size_t budget, std::chrono::steady_clock::time_point until) {
    {
        std::lock_guard hold(besideLock);
        for (auto it = beside.begin(); it != beside.end() && budget > 0;) {
            const int parent = ::open(parentOf(*it).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (parent >= 0) {
                removePart(parent, it->substr(it->rfind('/') + 1), budget, until);
                ::close(parent);
            }
            it = missing(*it) ? beside.erase(it) : std::next(it);
        }
    }
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Something else in its place (a link someone made) is no folder of ours: it goes, unfollowed.
    if (fd < 0 && (errno == ELOOP || errno == ENOTDIR)) ::unlink(folder.c_str());
    if (fd < 0) {
        std::lock_guard hold(besideLock);
        return !beside.empty();
    }
    for (const std::string& name : namesIn(fd, budget)) {
        if (budget == 0 || std::chrono::steady_clock::now() >= until) break;
        removePart(fd, name, budget, until);
    }
    const bool left = !namesIn(fd, 1).empty();
    ::close(fd);
    std::lock_guard hold(besideLock);
    return left || !beside.empty();
}

}  // namespace quindle::SetAside
