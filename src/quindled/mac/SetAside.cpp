#include "mac/SetAside.h"

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileGuards.h"

namespace quindle::SetAside {

namespace {

using Clock = std::chrono::steady_clock;

/// What was renamed beside itself, where the folder is on another volume: this process's alone to
/// remove, until it ends.
std::mutex besideLock;
std::vector<std::string> beside;

/// How many times a rename or removal a flag refused is tried again, its guards cleared: once
/// should do; a few more for guards put back at the same moment, and no more, so no one can keep
/// a step here.
constexpr int retries = 3;

std::string uniqueName() {
    static std::atomic<unsigned> made{0};
    return std::to_string(::getpid()) + "-" + std::to_string(Clock::now().time_since_epoch().count()) + "-" +
           std::to_string(made++);
}

bool missing(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

std::string parentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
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
    ::rewinddir(dir);  // the duplicate shares the position of a listing before it
    while (names.size() < most) {
        const dirent* entry = ::readdir(dir);
        if (!entry) break;
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    return names;
}

int openFolder(int parent, const std::string& name) {
    return ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

/// Clears the flags and access entries of `name` in the folder open at `parent` (AT_FDCWD and a
/// path alike) when it is a file or a folder. Nothing else is opened: a link would be followed,
/// a FIFO or a device answer the opening, and neither can carry a flag here.
void releaseEntry(int parent, const std::string& name) {
    struct stat st {};
    if (::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return;
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat opened {};
    if (::fstat(fd, &opened) == 0 && (S_ISREG(opened.st_mode) || S_ISDIR(opened.st_mode))) platform::clearGuards(fd);
    ::close(fd);
}

/// A folder open while entries are taken out of it. Its own flags (append-only keeps every entry,
/// immutable every entry and name) are cleared the first time one of its entries cannot go, and
/// not looked at again in that call.
struct Folder {
    int fd = -1;
    bool released = false;

    explicit Folder(int opened) : fd(opened) {}
    ~Folder() {
        if (fd >= 0) ::close(fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    void release() {
        if (released) return;
        released = true;
        platform::clearGuards(fd);
    }
};

/// Does `act` (0 on success, errno set otherwise) on `name` in `parent`, and again, a bounded
/// number of times, after clearing the guards of the entry and of `folders` when a flag refused it.
template <typename Act>
bool despiteGuards(int parent, const std::string& name, std::initializer_list<Folder*> folders, Act act) {
    for (int tries = 0;; ++tries) {
        if (act() == 0) return true;
        if (errno != EPERM || tries == retries) return false;
        for (Folder* folder : folders) folder->release();
        releaseEntry(parent, name);
    }
}

/// How much one call may still look at: entries.
struct Budget {
    size_t left;

    bool spent() const { return left == 0; }
    bool spend() {
        if (spent()) return false;
        --left;
        return true;
    }
};

/// Empties the folder `inner` of `top` as far as the budget goes: what is no folder is removed,
/// a folder is moved up into `top` in one rename whatever it holds, for a later pass. So no call
/// goes deeper than two folders below `top`, however deep a nest was put there. Whether anything
/// was removed or moved.
bool emptyInto(Folder& inner, Folder& top, Budget& budget) {
    bool changed = false;
    for (const std::string& name : namesIn(inner.fd, budget.left)) {
        if (!budget.spend()) break;
        struct stat st {};
        if (::fstatat(inner.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode))
            changed |= despiteGuards(inner.fd, name, {&inner, &top},
                                     [&] { return ::renameat(inner.fd, name.c_str(), top.fd, uniqueName().c_str()); });
        else
            changed |= despiteGuards(inner.fd, name, {&inner}, [&] { return ::unlinkat(inner.fd, name.c_str(), 0); });
    }
    return changed;
}

/// One pass over the folder `top`: what is no folder removed (a link as a link), each folder
/// emptied into it and removed once empty. Whether anything was removed or moved: a pass that
/// got nowhere (something no one can remove) is not made again in the same call.
bool pass(Folder& top, Budget& budget) {
    bool changed = false;
    for (const std::string& name : namesIn(top.fd, budget.left)) {
        if (!budget.spend()) break;
        struct stat st {};
        if (::fstatat(top.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            changed |= despiteGuards(top.fd, name, {&top}, [&] { return ::unlinkat(top.fd, name.c_str(), 0); });
            continue;
        }
        {
            Folder inner(openFolder(top.fd, name));
            if (inner.fd < 0) continue;  // no longer a folder: the next call removes it as it is
            changed |= emptyInto(inner, top, budget);
        }
        if (::unlinkat(top.fd, name.c_str(), AT_REMOVEDIR) == 0)
            changed = true;
        else if (errno == EPERM)  // otherwise it stays while not empty yet
            changed |= despiteGuards(top.fd, name, {&top}, [&] { return ::unlinkat(top.fd, name.c_str(), AT_REMOVEDIR); });
    }
    return changed;
}

/// Removes what `top` holds, pass after pass while the budget lasts and each gets somewhere: each
/// pass reaches a level deeper into what the one before moved up. Whether anything is left in it.
bool removeWithin(Folder& top, Budget& budget) {
    while (!budget.spent() && pass(top, budget)) {
    }
    return !namesIn(top.fd, 1).empty();
}

/// Makes the folder open at `fd` the daemon's own again: no flag nor entry, its owner, mode 0700.
bool giveBack(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    // The guards first: an immutable folder's owner and mode cannot be changed either.
    const std::optional<platform::FileGuards> guards = platform::guardsOf(fd);
    if ((!guards || guards->anyAtAll()) && !platform::clearGuards(fd)) return false;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, ::geteuid(), ::getegid()) != 0)
        return false;
    return (st.st_mode & 07777) == 0700 || ::fchmod(fd, 0700) == 0;
}

/// The folder things are set aside in, open: a real folder of the daemon's own, made when missing
/// and `make`. Whatever else stands there (a link, a file, a FIFO) is removed, never followed;
/// a folder someone else was given, or given a flag or an entry, is given back. -1 when there is
/// none to be had.
int ownAside(const std::string& folder, bool make) {
    for (int tries = 0; tries <= retries; ++tries) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) {
            if (errno != ENOENT || !make) return -1;
            std::error_code ignored;
            std::filesystem::create_directories(parentOf(folder), ignored);
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            ::unlink(folder.c_str());
            continue;
        }
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ELOOP || errno == ENOTDIR) continue;  // swapped since the look
            return -1;
        }
        if (giveBack(fd)) return fd;
        ::close(fd);
        return -1;
    }
    return -1;
}

/// Renames what stands at `path` beside itself, where the folder is on another volume.
bool moveBeside(const std::string& path) {
    const std::string near = path + ".quindle-old-" + uniqueName();
    if (!despiteGuards(AT_FDCWD, path, {}, [&] { return ::rename(path.c_str(), near.c_str()); })) return false;
    std::lock_guard hold(besideLock);
    beside.push_back(near);
    return true;
}

/// Removes a part of what was renamed beside itself. Whether it is gone.
bool removeBeside(const std::string& path, Budget& budget) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const Folder parent(::open(parentOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.fd < 0) return missing(path);
    struct stat st {};
    if (::fstatat(parent.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    if (!budget.spend()) return false;
    if (!S_ISDIR(st.st_mode))
        return despiteGuards(parent.fd, name, {}, [&] { return ::unlinkat(parent.fd, name.c_str(), 0); });
    {
        Folder self(openFolder(parent.fd, name));
        // Its own folders emptied into it, as the aside folder's are into that one.
        if (self.fd < 0 || removeWithin(self, budget)) return false;
    }
    return despiteGuards(parent.fd, name, {}, [&] { return ::unlinkat(parent.fd, name.c_str(), AT_REMOVEDIR); });
}

}  // namespace

bool move(const std::string& path, const std::string& folder) {
    if (missing(path)) return true;
    const Folder into(ownAside(folder, true));
    // No folder to be had (none, and no room to make one on a full volume): beside itself, where a
    // rename takes no room either.
    if (into.fd < 0) return moveBeside(path);
    for (int tries = 0; tries <= retries; ++tries) {
        // Relative to the folder held open: one swapped in since it was checked is not used.
        if (::renameat(AT_FDCWD, path.c_str(), into.fd, uniqueName().c_str()) == 0) return true;
        if (errno == ENOENT) return missing(path);
        if (errno == EXDEV) return moveBeside(path);
        if (errno == EPERM) releaseEntry(AT_FDCWD, path);  // an immutable or append-only thing
    }
    return false;
}

bool removeSome(const std::string& folder, size_t budget) {
    Budget left{budget};
    {
        std::lock_guard hold(besideLock);
        for (auto it = beside.begin(); it != beside.end() && !left.spent();)
            it = removeBeside(*it, left) ? beside.erase(it) : std::next(it);
    }
    // Something else in its place (a link someone made) is no folder of ours: it goes, unfollowed.
    Folder top(ownAside(folder, false));
    const bool leftHere = top.fd >= 0 && removeWithin(top, left);
    std::lock_guard hold(besideLock);
    return leftHere || !beside.empty();
}

}  // namespace quindle::SetAside
