#include "mac/Files.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileGuards.h"
#include "base/WriteAll.h"
#include "mac/SetAside.h"

namespace quindle::files {

std::optional<std::string> read(const std::string& path, std::string* error) { return readRegular(path, noLimit, error); }

namespace {

/// The most bytes of a file that is not the daemon's own copied into a fresh one of its own; a
/// larger one (a reserve's piece) is put right in place.
constexpr off_t renewedMost = off_t{64} << 20;

/// Opens what stands at `path` without following a link, waiting on a FIFO or taking a terminal.
int openUnfollowed(const std::string& path, int flags) {
    return ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

/// The permission bits the daemon's own file keeps of `mode`: no set-ID or sticky bit, nothing
/// another account may write, nothing to run (its programs are protected files, kept apart).
mode_t ownFileMode(mode_t mode) { return mode & 0644; }
mode_t ownFolderMode(mode_t mode) { return (mode & 0755) | S_IRWXU; }

/// Whether what is open at `fd` carries a flag or an entry of another account's, whatever it grants.
bool guardedAtAll(int fd) {
    const std::optional<platform::FileGuards> guards = platform::guardsOf(fd);
    return !guards || guards->anyAtAll();
}

void tell(const std::string& path, const Mend& found, Mend* mend) {
    if (mend)
        *mend = found;
    else if (onMended && !found.why.empty())
        onMended(path, found);
}

/// Moves what stands at `path` out of the daemon's way, never following it: in one rename, however
/// much a folder there holds, where the daemon has somewhere to set things aside.
bool putAside(const std::string& path) {
    if (!asideFolder.empty()) return SetAside::move(path, asideFolder);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0;
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
    return !failed;
}

/// Whether a rename failed because a folder stands at its target.
bool folderInTheWay(int error) { return error == EISDIR || error == ENOTEMPTY || error == EEXIST; }

/// A fresh file of the daemon's own with the bytes of the file open at `fd`, put in place of
/// `path` in one rename: whoever held the old one, by a descriptor or another name, holds nothing
/// of the daemon's any more. False, with nothing changed, when it could not be made whole.
bool renew(const std::string& path, int fd, const struct stat& st) {
    if (st.st_size > renewedMost) return false;
    const std::string temp = path + ".own";
    ::unlink(temp.c_str());
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = clearInherited(out) && ::lseek(fd, 0, SEEK_SET) == 0;
    const auto buffer = std::make_unique_for_overwrite<char[]>(1u << 16);
    for (off_t left = st.st_size; ok && left > 0;) {
        const ssize_t n = ::read(fd, buffer.get(), static_cast<size_t>(std::min<off_t>(left, off_t{1} << 16)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // cut meanwhile: what is left is what the daemon keeps
        ok = writeAll(out, std::string_view(buffer.get(), static_cast<size_t>(n))) == 0;
        left -= n;
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::fchmod(out, ownFileMode(st.st_mode)) == 0;
    if (ok) (void)::fchown(out, ::geteuid(), ::getegid());  // a simulated run gives nothing away
    ok = ok && ::futimens(out, times) == 0 && ::fsync(out) == 0 && !guardedAtAll(out);
    if (::close(out) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

/// The file open at `fd` made the daemon's own where it stands: its flags and entries cleared, its
/// set-ID bits taken before it is given to the daemon (a program of someone else's never becomes
/// root's with them), closed to other accounts.
bool ownInPlace(int fd, const struct stat& st) {
    if (guardedAtAll(fd) && !platform::clearGuards(fd)) return false;
    const mode_t mode = S_ISDIR(st.st_mode) ? ownFolderMode(st.st_mode) : ownFileMode(st.st_mode);
    if (::fchmod(fd, mode) != 0) return false;
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, ::geteuid(), ::getegid()) != 0 &&
        st.st_uid != ::geteuid())
        return false;
    // A change of owner may take bits away on some systems: what stands is what was meant.
    return ::fchmod(fd, mode) == 0 && !guardedAtAll(fd);
}

/// Whether what stands at `path` now is a regular file of the daemon's own.
bool ownAt(const std::string& path) {
    const int fd = openUnfollowed(path, O_RDONLY);
    if (fd < 0) return false;
    struct stat st {};
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && notOwnAt(path, fd, st).empty();
    ::close(fd);
    return own;
}

std::optional<std::string> readWhole(int fd, std::string* error) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        if (error) *error = std::strerror(errno);
        return std::nullopt;
    }
    std::string out;
    out.reserve(static_cast<size_t>(std::max<off_t>(st.st_size, 0)));
    const auto buffer = std::make_unique_for_overwrite<char[]>(1u << 16);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), 1u << 16);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            if (error) *error = std::strerror(errno);
            return std::nullopt;
        }
        if (n == 0) return out;
        out.append(buffer.get(), static_cast<size_t>(n));
    }
}

}  // namespace

std::string notOwn(int fd, const struct stat& st) {
    if (st.st_uid != ::geteuid()) return "it belongs to another account";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return "other accounts can write it";
    if (S_ISREG(st.st_mode) && (st.st_mode & (S_ISUID | S_ISGID | S_ISVTX))) return "it carries a set-ID bit";
    if (guardedAtAll(fd)) return "it carries flags or access entries";
    return {};
}

bool clearInherited(int fd) { return !guardedAtAll(fd) || (platform::clearGuards(fd) && !guardedAtAll(fd)); }

std::string notOwnAt(const std::string& path, int fd, const struct stat& st) {
    if (std::string why = notOwn(fd, st); !why.empty()) return why;
    if (!S_ISREG(st.st_mode) || st.st_nlink == 1) return {};
    // The names a request gives the daemon's files to undo it by are its own; any other name may
    // be a file of the system's that root linked here, which an append would then write into.
    nlink_t own = 1;
    const std::string base = path.ends_with(secondNames[0]) ? path.substr(0, path.size() - secondNames[0].size())
                             : path.ends_with(secondNames[1]) ? path.substr(0, path.size() - secondNames[1].size())
                                                              : path;
    for (const std::string& name : {base, base + std::string(secondNames[0]), base + std::string(secondNames[1])}) {
        struct stat other {};
        if (name != path && ::lstat(name.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino)
            ++own;
    }
    return st.st_nlink == own ? std::string() : "it has other names";
}

bool mendOwn(const std::string& path, IfNotOwn ifNot, Mend* mend, PutRight how) {
    Mend found;
    struct stat there {};
    if (::lstat(path.c_str(), &there) != 0) {
        tell(path, found, mend);
        return errno == ENOENT;
    }
    const int fd = S_ISREG(there.st_mode) ? openUnfollowed(path, O_RDONLY) : -1;
    struct stat st {};
    if (fd >= 0 && (::fstat(fd, &st) != 0 || st.st_dev != there.st_dev || st.st_ino != there.st_ino)) {
        // Changed between the look and the open: whoever changes it now is root, and the next look
        // sees what they left.
        ::close(fd);
        found.why = "it changed while it was looked at";
        tell(path, found, mend);
        return false;
    }
    if (fd < 0) {
        found.why = S_ISLNK(there.st_mode) ? "it is a symbolic link" : S_ISDIR(there.st_mode) ? "it is a folder" : "it is no regular file";
        const bool gone = putAside(path);
        found.done = gone ? "set aside" : "could not be set aside";
        tell(path, found, mend);
        return gone;
    }
    found.why = notOwnAt(path, fd, st);
    bool own = found.why.empty();
    if (!own && ifNot == IfNotOwn::putRight) {
        // A flag would keep the fresh copy from taking its place. One with other names keeps its
        // flags: they may guard a file of the system's that root linked here.
        if (st.st_nlink == 1 && guardedAtAll(fd)) (void)platform::clearGuards(fd);
        // What was made anew is looked at again before it is said to be the daemon's own: only
        // what stands at the path counts.
        if (how == PutRight::freshCopy && renew(path, fd, st) && ownAt(path)) {
            own = true;
            found.done = "made the daemon's own again";
        } else if (st.st_nlink == 1 && ownInPlace(fd, st) && ownAt(path)) {
            own = true;
            found.done = how == PutRight::freshCopy ? "made the daemon's own again where it stands"
                                                    : "made the daemon's own again";
        }
    }
    ::close(fd);
    if (!own) {
        own = putAside(path);
        found.done = own ? "set aside" : "could not be put right nor set aside";
    }
    tell(path, found, mend);
    return own;
}

bool mendOwnFolder(const std::string& path, Mend* mend) {
    Mend found;
    const int fd = openUnfollowed(path, O_RDONLY | O_DIRECTORY);
    struct stat st {};
    bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
    if (ok) {
        found.why = notOwn(fd, st);
        if (!found.why.empty()) {
            ok = ownInPlace(fd, st);
            found.done = ok ? "made the daemon's own again" : std::string("could not be put right: ") + std::strerror(errno);
        }
    } else {
        found.why = errno == ELOOP ? "it is a symbolic link" : errno == ENOTDIR ? "it is not a folder" : std::strerror(errno);
    }
    if (fd >= 0) ::close(fd);
    tell(path, found, mend);
    return ok;
}

std::optional<std::string> readOwn(const std::string& path, std::string* error, IfNotOwn ifNot, Mend* mend,
                                   OwnRead* found) {
    const bool keepAsFound = found && found->keepAsFound;
    if (found) *found = {};
    if (mend) *mend = {};
    std::optional<std::string> asFound;
    std::string notOwnWhy;
    for (int tries = 0;; ++tries) {
        const int fd = openRegular(path, O_RDONLY | O_NOFOLLOW, error);
        if (fd < 0) {
            // Gone since it was found not to be the daemon's own (set aside): that is why.
            if (error && !notOwnWhy.empty()) *error = notOwnWhy;
            if (found) found->asFound = std::move(asFound);
            return std::nullopt;
        }
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            if (error) *error = std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        const std::string why = notOwnAt(path, fd, st);
        if (tries == 0) notOwnWhy = why;
        if (why.empty()) {
            auto bytes = readWhole(fd, error);
            ::close(fd);
            return bytes;
        }
        // What the caller judges itself is read before the file is put right or set aside: a mend
        // that cannot hold (no room for a fresh copy of a file with other names) loses nothing.
        if (keepAsFound && tries == 0 && st.st_size <= renewedMost && ::lseek(fd, 0, SEEK_SET) == 0)
            asFound = readWhole(fd, nullptr);
        ::close(fd);
        if (found) found->mended = true;
        // Put right once; a file that is still not the daemon's after that is someone's at work on
        // it, and nothing of theirs is read. What is trusted is not read at all once it was not.
        if (tries > 0 || !mendOwn(path, ifNot, mend) || ifNot == IfNotOwn::setAside) {
            if (error) *error = why;
            if (found) found->asFound = std::move(asFound);
            return std::nullopt;
        }
    }
}

std::optional<uint64_t> size(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool setMode(const std::string& path, mode_t mode, std::string* error) {
    // Opened without following a link and without blocking on a FIFO, then changed through the
    // descriptor: the file changed is the one found at the path, never a link's target.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (error) *error = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
        return false;
    }
    bool ok = ::fchmod(fd, mode) == 0;
    if (!ok && error) *error = std::strerror(errno);
    ::close(fd);
    return ok;
}

bool ownFolders(const std::string& base, const std::string& path, std::string* error,
                std::vector<std::string>* loosened, std::vector<std::string>* cleared) {
    if (base.empty() || path.size() <= base.size() || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/')
        return true;
    // Every folder from the base down, the file's own name left out.
    std::vector<std::string> folders{base};
    for (size_t at = path.find('/', base.size() + 1); at != std::string::npos; at = path.find('/', at + 1))
        folders.push_back(path.substr(0, at));
    const uid_t self = ::geteuid();
    for (const auto& folder : folders) {
        auto refuse = [&](const std::string& why) {
            if (error) *error = folder + " " + why;
            return false;
        };
        // Opened without following a link, then judged and mended through the descriptor: the
        // folder looked at is the one changed.
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            const int failure = errno;
            struct stat st {};
            if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return refuse("is a symbolic link");
            if (failure == ENOENT) return true;  // made later, by its writer, inside a checked folder
            return refuse(failure == ENOTDIR ? "is not a folder" : std::strerror(failure));
        }
        struct stat st {};
        bool ok = ::fstat(fd, &st) == 0;
        if (ok && st.st_uid != self) {
            ::close(fd);
            return refuse("belongs to another account");
        }
        // Flags and entries first: a flag keeps the mode from changing, and a default entry would
        // be passed on to every file the daemon makes there.
        if (ok && guardedAtAll(fd)) {
            ok = platform::clearGuards(fd) && !guardedAtAll(fd);
            if (ok && cleared) cleared->push_back(folder);
        }
        if (ok && (st.st_mode & (S_IWGRP | S_IWOTH))) {
            ok = ::fchmod(fd, st.st_mode & 07755 & ~(S_IWGRP | S_IWOTH)) == 0;
            if (ok && loosened) loosened->push_back(folder);
        }
        const int failure = errno;
        ::close(fd);
        if (!ok) return refuse(failure == EPERM ? "carries flags or access entries that could not be cleared"
                                                : std::strerror(failure));
    }
    return true;
}

bool replace(const std::string& path, std::string_view bytes, mode_t mode, Owner owner,
             std::string_view tempSuffix,
             const std::function<bool(const std::string& tempPath)>& accept, Mend* mend) {
    if (mend) *mend = {};
    if (replaceFault) {
        if (int fault = replaceFault(path)) {
            errno = fault;
            return false;
        }
    }
    const std::string temp = path + std::string(tempSuffix);
    // Whatever stands at the temporary name goes, unfollowed: a folder there would fail every
    // write of this file.
    if (struct stat st {}; ::lstat(temp.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        const bool gone = putAside(temp);
        tell(path, Mend{"a folder stood where its new copy is written", gone ? "set aside" : "could not be set aside"},
             mend);
    }
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int failure = writeAll(fd, bytes);  // the first step's errno: what the caller reports
    // Whatever the folder would pass on to a new file (a default entry) goes before the file is
    // given its mode, and it is looked at again before it takes the name.
    bool ok = failure == 0 && clearInherited(fd) && ::fchmod(fd, mode) == 0;
    if (ok) {
        // Ownership is best effort: only root may give a file away.
        (void)::fchown(fd, owner.uid, owner.gid);
        ok = ::fsync(fd) == 0;
    }
    if (ok && guardedAtAll(fd)) {
        ok = false;
        errno = EPERM;
    }
    if (!ok && failure == 0) failure = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && accept && !accept(temp)) {
        ok = false;
        failure = ECANCELED;
    }
    if (ok && renameOver(temp, path, mend)) return true;
    if (ok) failure = errno;
    ::unlink(temp.c_str());
    errno = failure;
    return false;
}

bool append(const std::string& path, std::string_view bytes, std::optional<mode_t> createMode) {
    int fd = openRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && createMode) {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    *createMode);
        // The creation mode passes through the umask, and the folder may pass on entries: set it
        // exactly, carrying nothing else.
        if (fd >= 0) (void)clearInherited(fd);
        if (fd >= 0) (void)::fchmod(fd, *createMode);
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool appendOwn(const std::string& path, std::string_view bytes, mode_t createMode, std::string* removed, Mend* mend) {
    if (removed) removed->clear();
    if (mend) *mend = {};
    for (int tries = 0;; ++tries) {
        std::string why;
        const int fd = openRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW, &why);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && notOwnAt(path, fd, st).empty()) {
            bool ok = writeAll(fd, bytes) == 0;
            if (::close(fd) != 0) ok = false;
            return ok;
        }
        if (fd >= 0) ::close(fd);
        if (fd < 0 && ::lstat(path.c_str(), &st) != 0) return append(path, bytes, createMode);
        if (fd >= 0 || S_ISREG(st.st_mode)) {
            // Never added to while someone else may write it or hold it by another name, and a
            // file it cannot open (an immutable one) is no less its own to put right. Once: what
            // still fails after that is someone's at work on it.
            if (tries > 0 || !mendOwn(path, IfNotOwn::putRight, mend)) return false;
            continue;
        }
        if (S_ISDIR(st.st_mode) ? !clearFolder(path, mend) : ::unlink(path.c_str()) != 0) return false;
        if (removed) *removed = why;
        return append(path, bytes, createMode);
    }
}

bool clearFolder(const std::string& path, Mend* mend) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    const bool gone = putAside(path);
    tell(path, Mend{"it is a folder", gone ? "set aside" : "could not be set aside"}, mend);
    return gone;
}

bool renameOver(const std::string& from, const std::string& to, Mend* mend) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    // A rename takes the place of a file, a link, a FIFO or a socket, never of a folder: one put
    // there gives way to the write, which then holds.
    if (!folderInTheWay(errno)) return false;
    const int failure = errno;
    struct stat st {};
    if (::lstat(to.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = failure;
        return false;
    }
    if (!clearFolder(to, mend)) {
        errno = failure;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool create(const std::string& path, std::string_view bytes, mode_t mode,
            std::optional<Owner> owner) {
    (void)clearFolder(path);
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = clearInherited(fd) && writeAll(fd, bytes) == 0;
    if (owner) (void)::fchown(fd, owner->uid, owner->gid);
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace quindle::files
