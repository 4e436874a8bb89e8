#include "mac/Files.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/WriteAll.h"

namespace quindle::files {

std::optional<std::string> read(const std::string& path, std::string* error) { return readRegular(path, noLimit, error); }

std::optional<std::string> readOwn(const std::string& path, std::string* error) {
    return readRegular(path, noLimit, error, O_NOFOLLOW);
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
                std::vector<std::string>* loosened) {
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
        if (ok && (st.st_mode & (S_IWGRP | S_IWOTH))) {
            ok = ::fchmod(fd, st.st_mode & 07755 & ~(S_IWGRP | S_IWOTH)) == 0;
            if (ok && loosened) loosened->push_back(folder);
        }
        const int failure = errno;
        ::close(fd);
        if (!ok) return refuse(std::strerror(failure));
    }
    return true;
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
    int failure = writeAll(fd, bytes);  // the first step's errno: what the caller reports
    bool ok = failure == 0 && ::fchmod(fd, mode) == 0;
    if (ok) {
        // Ownership is best effort: only root may give a file away.
        (void)::fchown(fd, owner.uid, owner.gid);
        ok = ::fsync(fd) == 0;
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
    if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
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
        // The creation mode passes through the umask; set it exactly.
        if (fd >= 0) (void)::fchmod(fd, *createMode);
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) == 0;
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool appendOwn(const std::string& path, std::string_view bytes, mode_t createMode, std::string* removed) {
    if (removed) removed->clear();
    std::string why;
    const int fd = openRegular(path, O_WRONLY | O_APPEND | O_NOFOLLOW, &why);
    if (fd >= 0) {
        bool ok = writeAll(fd, bytes) == 0;
        if (::close(fd) != 0) ok = false;
        return ok;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return append(path, bytes, createMode);
    if (S_ISREG(st.st_mode)) return false;
    if (S_ISDIR(st.st_mode) ? !clearFolder(path) : ::unlink(path.c_str()) != 0) return false;
    if (removed) *removed = why;
    return append(path, bytes, createMode);
}

bool clearFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
    std::error_code failed;
    std::filesystem::remove_all(path, failed);
    return !failed;
}

bool create(const std::string& path, std::string_view bytes, mode_t mode,
            std::optional<Owner> owner) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) == 0;
    if (owner) (void)::fchown(fd, owner->uid, owner->gid);
    if (::close(fd) != 0) ok = false;
    return ok;
}

}  // namespace quindle::files
