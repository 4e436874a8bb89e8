// The Mac adapter's protected paths, hosts file and sudoers: what an administrator window keeps of
// the files and folders that guard the system, how its checks look at them and put them back, the
// hosts file's block, settings.json and the administrator's shell profile.
//
// A protected path is its whole way from the root: every folder above it (a real folder, its owner
// and mode), and the file itself (a regular file of root's, its mode, no flag nor other account's
// access entry, its bytes). Nothing here follows a link on that way. The window's administrator is
// root while it lasts: a put-back rests only on what the daemon holds (`ProtectedHold`), and the
// grant adopts nothing of the user's.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileGuards.h"
#include "UserDatabase.h"
#include "base/Digest.h"
#include "base/WriteAll.h"
#include "mac/AdapterPaths.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "mac/SetAside.h"

namespace quindle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kSettings = "/Library/quindle/settings.json";
constexpr std::string_view kStopped = "/Library/quindle/state/stopped";
constexpr std::string_view kSudoersDir = "/private/etc/sudoers.d";
constexpr std::string_view kChromePolicy = "/Library/Managed Preferences/com.google.Chrome.plist";
constexpr std::string_view kChromeProfile = "studio.ostrel.quindle.chrome";
constexpr std::string_view kVisudo = "/usr/sbin/visudo";
constexpr gid_t kStaff = 20;

/// The files that guard the system, in the order the engine's checks report them.
constexpr std::string_view kProtected[] = {
    "/Library/quindle/quindled",
    "/Library/quindle/quindle",
    "/Library/quindle/settings.json",
    "/Library/quindle/uninstall.sh",
    "/Library/quindle/studio.ostrel.quindle.plist",
    "/Library/quindle/studio.ostrel.quindle.watch.plist",
    "/Library/LaunchDaemons/studio.ostrel.quindle.plist",
    "/Library/LaunchDaemons/studio.ostrel.quindle.watch.plist",
    "/usr/local/bin/quindle",
    "/private/etc/sudoers",
};

/// The folders below the daemon's own that hold what it enforces with (its state, the category
/// lists, the secrets it holds, the reports), and those that hold its control socket and its logs
/// elsewhere: given away in a window, they would let the user change those after it.
constexpr std::string_view kDaemonFolders[] = {
    "/Library/quindle/state",
    "/Library/quindle/state/categories",
    kHeld,
    kReports,
    "/private/var/run",
    "/private/var/log",
};

/// The permission bits a kept file may have, and the only ones a look compares: a set-ID bit is
/// never kept on a file the daemon owns or writes, nor the sticky bit, which means nothing on a
/// file, nor another account's right to write it.
constexpr mode_t keptBits = 0755;
/// The bits that make a protected file no longer what it guards, whatever was kept: a set-ID bit,
/// or another account's right to write it.
constexpr mode_t openingBits = S_ISUID | S_ISGID | S_IWGRP | S_IWOTH;

/// Whether `st` shows a file of exactly the mode an earlier version kept, with bits (a set-ID bit,
/// another account's right to write) its grant left on it that this version's grant takes off.
bool leftByEarlierGrant(const struct stat& st, const KeptFile& kept) {
    return kept.mode && (*kept.mode & openingBits) != 0 && (st.st_mode & 07777) == *kept.mode;
}

/// The mode a protected file gets when it has to be made anew and no mode was kept: the programs
/// and the uninstall script must stay runnable, sudo insists on a sudoers file nobody can write,
/// and the rules are the daemon's alone.
mode_t freshMode(const std::string& path) {
    for (std::string_view program : {kProtected[0], kProtected[1], kProtected[3], kProtected[8]})
        if (path == RealSystem::path(program)) return 0755;
    if (path == RealSystem::path(kProtected[9])) return 0440;
    if (path == RealSystem::path(kSettings)) return 0600;
    return 0644;
}

/// Who the protected files belong to: root and wheel on a Mac; on a simulated Mac run by another
/// account, that account, which can give no file away.
files::Owner protectedOwner() { return files::Owner{::geteuid(), ::getegid()}; }

bool ownedRight(const struct stat& st) {
    const files::Owner owner = protectedOwner();
    return st.st_uid == owner.uid && st.st_gid == owner.gid;
}

/// Whether `folder` is a folder of this process's own, reached without a link, that no other
/// account can write into: what it holds then stays as the daemon leaves it.
bool ownFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

/// The folders from the root down to the one holding `path`; the root itself is not among them.
std::vector<std::string> wayTo(const std::string& path) {
    std::vector<std::string> way;
    for (size_t slash = path.find('/', RealSystem::root.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        way.push_back(path.substr(0, slash));
    return way;
}

/// Whether every folder on the way to `path` is a real folder: what stands beyond a link there is
/// not the protected path, whatever the link leads to, and nothing is read or removed through it.
bool throughFolders(const std::string& path) {
    for (const std::string& folder : wayTo(path)) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    }
    return true;
}

/// Whether something that is no folder stands on the way to `path` (a link among them): the path
/// beyond it cannot be kept without following it.
bool pastNoFolder(const std::string& path) {
    for (const std::string& folder : wayTo(path)) {
        struct stat st {};
        if (::lstat(folder.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) return true;
    }
    return false;
}

/// Opens what stands at `path` (a regular file or a folder; never a link, a FIFO or a device,
/// which an open alone could stir) to look at or change its flags and entries; -1 otherwise.
int openGuarded(const std::string& path) {
    struct stat seen {};
    if (::lstat(path.c_str(), &seen) != 0 || !(S_ISREG(seen.st_mode) || S_ISDIR(seen.st_mode))) return -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd >= 0 && (::fstat(fd, &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

/// The guards of what is open at `fd`; unreadable ones count as present.
bool guarded(int fd) {
    const std::optional<platform::FileGuards> guards = platform::guardsOf(fd);
    return !guards || guards->any();
}

/// Takes the flags and entries off what stands at `path`, so that it can be replaced, moved or
/// removed; a link or anything else that cannot be opened without following is left as it is.
void clearGuardsAt(const std::string& path) {
    const int fd = openGuarded(path);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && guarded(fd)) (void)platform::clearGuards(fd);
    ::close(fd);
}

/// A fresh file takes no entry from its folder into its place.
bool noGuards(const std::string& temp) {
    const int fd = openGuarded(temp);
    if (fd < 0) return false;
    const bool clear = !guarded(fd) || platform::clearGuards(fd);
    ::close(fd);
    return clear;
}

/// The most of the user's sudoers.d files one call removes where they are; more, and the folder
/// goes aside whole. Each removal frees the file's blocks, a fraction of a millisecond apiece.
constexpr size_t removedInPlace = 64;

/// The most entries of sudoers.d one look goes through, its baseline holding `files` files.
size_t lookedAtMost(size_t files) { return SystemAdapter::extraNames + files; }

/// How long one call may spend removing what was set aside.

/// How many times a file whose look moved while it was read is read again before it counts as
/// changed: a touch moves its look and leaves its bytes.
constexpr int readsAtMost = 3;

/// The mode sudo insists on for its files, and the daemon writes them with.
constexpr mode_t sudoersMode = 0440;
/// The most bytes of one sudoers.d file a look reads: sudo rules are lines, not megabytes.
constexpr size_t sudoersFileBytes = 1u << 20;

/// The size of a sudoers.d file as sudo would trust it: a regular file (no link followed) of
/// root's, of that mode when one is given, with no flag and no other account's entry. Absent
/// otherwise.
std::optional<uint64_t> trustedSudoers(const std::string& file, std::optional<mode_t> mode = sudoersMode) {
    const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool right = ::fstat(fd, &st) == 0 && ownedRight(st) && (!mode || (st.st_mode & 07777) == *mode) && !guarded(fd);
    ::close(fd);
    if (!right) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

/// The contents of a sudoers.d file, no larger than `most`, when sudo would trust it.
std::optional<std::string> ownedSudoers(const std::string& file, size_t most, std::optional<mode_t> mode = sudoersMode) {
    if (!trustedSudoers(file, mode)) return std::nullopt;
    return files::readRegular(file, most, nullptr, O_NOFOLLOW);
}

/// Sets aside whatever stands at `at` that is not a regular file: a put-back never writes through
/// a link nor tries to rename onto a folder.
void setAsideUnlessFile(const std::string& at) {
    struct stat st {};
    if (::lstat(at.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) SetAside::move(at, RealSystem::path(kAside));
}

/// Whether an entry of sudoers.d is one sudo reads: anything but a folder (a link included, which
/// the user can point anywhere later).
bool readBySudo(const fs::directory_entry& entry) {
    std::error_code ignored;
    return entry.symlink_status(ignored).type() != fs::file_type::directory;
}

/// Where what is read goes besides the digest: a descriptor, memory, or both.
struct Sinks {
    int fd = -1;
    std::string* memory = nullptr;
    int alsoFd = -1;
};

/// Reads the file open at `fd` to its end, no further than `most` bytes and one more, into `hash`
/// and the sinks. The bytes read; absent when it could not (errno says why).
std::optional<uint64_t> readInto(int fd, uint64_t most, digest::Sha256& hash, const Sinks& sinks = {}) {
    uint64_t total = 0;
    // Written before it is read: nothing gains by filling it first.
    constexpr size_t bufferBytes = 1u << 20;
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    for (;;) {
        const uint64_t room = most - std::min(most, total);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(bufferBytes, room + 1));
        const ssize_t n = ::read(fd, buffer.get(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return total;
        const std::string_view piece(buffer.get(), static_cast<size_t>(n));
        total += piece.size();
        if (total > most) return total;
        hash.add(piece);
        if (sinks.memory) sinks.memory->append(piece);
        for (const int out : {sinks.fd, sinks.alsoFd}) {
            if (out < 0) continue;
            if (const int failure = writeAll(out, piece)) {
                errno = failure;
                return std::nullopt;
            }
        }
    }
}

/// Copies the first `size` bytes of the file open at `from` to the one open at `to`, within the
/// kernel where it can: a program put back never passes through the daemon's memory. Whether all
/// were copied; errno says why not.
bool copyHeld(int from, int to, uint64_t size) {
    uint64_t done = 0;
#ifdef __linux__
    loff_t at = 0;
    while (done < size) {
        const ssize_t n = ::copy_file_range(from, &at, to, nullptr, static_cast<size_t>(size - done), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && done == 0 && (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    if (done == size) return true;
#endif
    // Where the kernel cannot, through a buffer nothing fills first.
    constexpr size_t bufferBytes = 1u << 20;
    const std::unique_ptr<char[]> buffer(new char[bufferBytes]);
    while (done < size) {
        const ssize_t n = ::pread(from, buffer.get(), static_cast<size_t>(std::min<uint64_t>(bufferBytes, size - done)),
                                  static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        if (const int failure = writeAll(to, std::string_view(buffer.get(), static_cast<size_t>(n)))) {
            errno = failure;
            return false;
        }
        done += static_cast<uint64_t>(n);
    }
    return true;
}

/// What a put-back copied from a held file came to.
struct CopiedBack {
    /// Renamed into place; errno says why not otherwise.
    bool written = false;
    /// The look of the file at the path while it was read back whole with the kept digest.
    std::optional<FileStamp> readBack;
    /// Read back whole, standing still, with other bytes than kept.
    bool otherBytes = false;
};

/// Puts `kept` back at `file` from the held file `held`: a fresh file of that mode, fsynced, with
/// no flag or entry, read back whole through the very file, once, and renamed into place only
/// when it holds the kept bytes. A look at the path that shows what the read-back's look showed
/// is the file that was read.
CopiedBack copyBack(const std::string& file, const KeptFile& kept, mode_t mode, int held) {
    CopiedBack result;
    // A disk the simulated Mac says is full fails it as a real one would.
    if (files::replaceFault)
        if (const int fault = files::replaceFault(file)) {
            errno = fault;
            return result;
        }
    const std::string temp = file + ".quindle-restore";
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return result;
    bool ok = files::clearInherited(fd) && copyHeld(held, fd, kept.size) && ::fchmod(fd, mode) == 0;
    if (ok) {
        // Ownership is best effort: only root may give a file away.
        const files::Owner owner = protectedOwner();
        (void)::fchown(fd, owner.uid, owner.gid);
        ok = ::fsync(fd) == 0;
    }
    ok = ok && noGuards(temp);
    // Read back whole before it takes the path: bytes that are not the kept ones never stand
    // there, not even for a moment.
    struct stat before {};
    struct stat after {};
    digest::Sha256 hash;
    bool whole = false;
    if (ok && ::fstat(fd, &before) == 0 && ::lseek(fd, 0, SEEK_SET) == 0) {
        const std::optional<uint64_t> read = readInto(fd, kept.size, hash);
        const bool still = ::fstat(fd, &after) == 0 && FileStamp::of(after) == FileStamp::of(before);
        whole = read && *read == kept.size && still;
        result.otherBytes = whole && hash.hex() != kept.digest;
    }
    ok = ok && whole && !result.otherBytes && ::rename(temp.c_str(), file.c_str()) == 0;
    if (!ok) {
        const int failure = result.otherBytes ? EIO : errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = failure;
        return result;
    }
    result.written = true;
    // The rename stamps the file's change time and nothing else: the file read back is the one
    // that stands, as the look after the rename shows it.
    struct stat moved {};
    if (::fstat(fd, &moved) == 0) {
        FileStamp now = FileStamp::of(moved);
        FileStamp read = FileStamp::of(before);
        read.changed = now.changed;
        read.changedNanos = now.changedNanos;
        if (now == read) result.readBack = now;
    }
    ::close(fd);
    return result;
}

/// A file in the folder open at `folder`, made and unlinked at once: named by no path, it is
/// written through its descriptor alone. -1 (errno set) when it could not be made.
int unnamedFile(int folder) {
    static std::atomic<unsigned> made{0};
    const std::string name = ".held-" + std::to_string(::getpid()) + "-" + std::to_string(made++);
    (void)::unlinkat(folder, name.c_str(), 0);
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    (void)::unlinkat(folder, name.c_str(), 0);
    return fd;
}

/// A copy on its way to be held: in memory when small, else in a file of the kept folder that no
/// path names (the programs). Only a copy whose bytes were checked is handed to the hold; any
/// other is let go of with this.
class HeldCopy {
public:
    /// For `size` bytes; the file, when one is needed, made in the folder open at `folder`.
    HeldCopy(int folder, uint64_t size)
        : size_(size), small_(size <= ProtectedHold::inMemory), fd_(small_ || folder < 0 ? -1 : unnamedFile(folder)) {}
    ~HeldCopy() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldCopy(const HeldCopy&) = delete;
    HeldCopy& operator=(const HeldCopy&) = delete;

    /// Whether the bytes have somewhere to go (errno says why not).
    bool ready() const { return small_ || fd_ >= 0; }
    /// Where `readInto` puts them: memory or the file.
    std::string* memory() { return small_ ? &memory_ : nullptr; }
    int fd() const { return fd_; }
    /// Puts `bytes` there at once; whether they are.
    bool take(std::string_view bytes) {
        if (small_) {
            memory_.assign(bytes);
            return true;
        }
        return fd_ >= 0 && writeAll(fd_, bytes) == 0;
    }
    /// Hands the copy, its bytes of this digest, to `hold`.
    void handTo(ProtectedHold& hold, const std::string& digest) {
        hold.keep(digest, size_, small_ ? std::optional<std::string>(std::move(memory_)) : std::nullopt, std::exchange(fd_, -1));
    }

private:
    uint64_t size_;
    bool small_;
    std::string memory_;
    int fd_;
};

/// Why a copy could not be made, as the grant says it.
std::string copyFailure(int failure) {
    return DiskReserve::lackOfSpace(failure) ? std::string(SystemAdapter::noRoomToKeep)
                                             : "its copy could not be made: " + std::string(std::strerror(failure));
}

/// Everything in a single-quoted shell word except the quote itself is literal; a quote closes
/// the word, adds an escaped quote and opens a new word.
std::string singleQuoted(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out;
}

}  // namespace

// ---- the protected paths and their folders ----------------------------------------------------

std::vector<std::string> RealSystem::protectedPaths() {
    std::vector<std::string> paths;
    for (auto fixed : kProtected) paths.push_back(path(fixed));
    return paths;
}

std::vector<std::string> RealSystem::protectedFolders() {
    // Sorted, a folder comes before everything below it.
    std::set<std::string> folders;
    std::vector<std::string> ends = protectedPaths();
    for (std::string_view folder : kDaemonFolders) ends.push_back(path(folder) + "/-");
    ends.push_back(path(kSudoersDir) + "/-");
    for (const std::string& end : ends)
        for (std::string& folder : wayTo(end)) folders.insert(std::move(folder));
    return {folders.begin(), folders.end()};
}

std::optional<SystemAdapter::KeptPaths> RealSystem::keepProtectedFiles(std::string* why) {
    auto refuse = [&](const std::string& reason) -> std::optional<KeptPaths> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // The copies of an earlier window go with their folder, a bounded part at later steps.
    hold_->keepOnly({});
    std::string error;
    if (!keptFolder(true, &error)) return refuse(error);
    const int folder = ::open(path(kKept).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return refuse(path(kKept) + ": " + std::strerror(errno));
    struct Closed {
        int fd;
        ~Closed() { ::close(fd); }
    } closed{folder};
    hold_->verified.clear();
    hold_->foldersSeen.clear();
    KeptPaths kept;
    kept.folders = keepFoldersOnTheWay();
    if (!keepFiles(folder, kept, error)) return refuse(error);
    return kept;
}

std::map<std::string, KeptFolder> RealSystem::keepFoldersOnTheWay() {
    // What writes put right before the grant is no finding of this window's.
    (void)takeFoldersPutRight();
    // The folders on the way, as they stand. What is no folder is not kept, nor what is below it:
    // nothing is followed.
    std::map<std::string, KeptFolder> kept;
    std::vector<std::string> notFolders;
    for (const std::string& each : protectedFolders()) {
        const bool beyond = std::any_of(notFolders.begin(), notFolders.end(),
                                        [&](const std::string& above) { return each.rfind(above + "/", 0) == 0; });
        struct stat st {};
        if (beyond || ::lstat(each.c_str(), &st) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            notFolders.push_back(each);
            continue;
        }
        kept.emplace(each, keepFolderOnTheWay(each, st));
    }
    return kept;
}

KeptFolder RealSystem::keepFolderOnTheWay(const std::string& folder, struct stat st) {
    // A folder root's own has what it should not carry taken off now, which no window's user did.
    const int fd = openGuarded(folder);
    // The daemon's own folders are closed to others before any write of its own, which would
    // otherwise differ from the grant's mode in the window: closed now, as that write would.
    const bool own = folder == path(kQuindleFolder) || folder.rfind(path(kQuindleFolder) + "/", 0) == 0;
    if (own && fd >= 0 && st.st_uid == ::geteuid() && (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 &&
        ::fchmod(fd, st.st_mode & 07755) == 0) {
        appendLog(stamp() + "  " + folder + " could be written by other accounts; now only by root");
        st.st_mode &= 07755;
    }
    KeptFolder one{st.st_uid, st.st_gid, static_cast<uint32_t>(st.st_mode & 07777), false};
    if (fd >= 0 && guarded(fd)) {
        if (st.st_uid == ::geteuid() && platform::clearGuards(fd))
            appendLog(stamp() + "  " + folder + " carried a flag or another account's access entry before the admin "
                                                "window; it carries none now");
        else
            one.guarded = true;
    }
    if (fd >= 0 && ::fstat(fd, &st) == 0 && !one.guarded) hold_->foldersSeen[folder] = FileStamp::of(st);
    if (fd >= 0) ::close(fd);
    return one;
}

bool RealSystem::keepFiles(int folder, KeptPaths& kept, std::string& reason) {
    std::set<std::string> copied;
    for (const std::string& file : protectedPaths()) {
        if (pastNoFolder(file)) {
            kept.leftOut.insert(file);
            continue;
        }
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        if (st.st_uid != ::geteuid()) {
            // The user's own, there before the window: root never takes it on, and the window
            // neither keeps it nor takes it away.
            kept.leftOut.insert(file);
            appendLog(stamp() + "  " + file + " is not root's; the admin window leaves it as it is and out of its checks");
            continue;
        }
        if (!S_ISREG(st.st_mode)) {
            // Root's, and no doing of the user, who has no rights yet; no link is followed, to a
            // file of whatever size or to one the user may change later.
            if (!SetAside::move(file, path(kAside))) {
                reason = file + " is no file and could not be set aside";
                return false;
            }
            appendLog(stamp() + "  " + file + " was no file before the admin window; it was set aside");
            continue;
        }
        std::optional<KeptFile> one = keepFile(file, folder, copied, reason);
        if (!one) return false;
        kept.files.emplace(file, std::move(*one));
    }
    return true;
}

std::optional<KeptFile> RealSystem::keepFile(const std::string& file, int folder, std::set<std::string>& copied,
                                             std::string& reason) {
    const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW, &reason);
    if (fd < 0) {
        reason = file + ": " + reason;
        return std::nullopt;
    }
    bool fresh = false;
    std::optional<KeptFile> one = keepOne(file, fd, folder, copied, fresh, reason);
    struct stat st {};
    if (one && !fresh && ::fstat(fd, &st) == 0) hold_->verified[file] = ProtectedHold::Verified{FileStamp::of(st), one->digest};
    ::close(fd);
    if (!one || !fresh) return one;
    // Its other names keep what they have; the path gets a file of root's own, as kept.
    const std::optional<std::string> bytes = hold_->bytesOf(*one);
    if (!bytes || !writeFresh(file, *bytes, static_cast<mode_t>(*one->mode))) {
        reason = file + " has other names and could not be written afresh" +
                 (bytes ? ": " + std::string(std::strerror(errno)) : std::string());
        return std::nullopt;
    }
    appendLog(stamp() + "  " + file + " had other names and was not root's alone as it stood before the admin window; "
                                      "it was written afresh, its other names left as they were");
    return one;
}

std::optional<KeptFile> RealSystem::keepOne(const std::string& file, int fd, int folder, std::set<std::string>& copied,
                                            bool& fresh, std::string& reason) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        reason = file + ": " + std::strerror(errno);
        return std::nullopt;
    }
    const auto size = static_cast<uint64_t>(std::max<off_t>(st.st_size, 0));
    if (size > keptFileBytes) {
        reason = file + " is larger than " + std::to_string(keptFileBytes) + " bytes";
        return std::nullopt;
    }
    if (!putRightAtGrant(file, fd, st, fresh, reason)) return std::nullopt;
    KeptFile one;
    one.mode = st.st_mode & keptBits;
    one.size = size;
    // Its digest first: the same bytes at two paths (the tool at both of its) are kept once, and
    // take no room twice.
    digest::Sha256 first;
    const std::optional<uint64_t> read = readInto(fd, size, first);
    if (!read || *read != size) {
        reason = read ? file + " changed while it was read" : file + ": " + std::strerror(errno);
        return std::nullopt;
    }
    one.digest = first.hex();
    if (copied.count(one.digest) > 0) return one;
    if (!copyKept(file, fd, folder, one, reason)) return std::nullopt;
    copied.insert(one.digest);
    return one;
}

bool RealSystem::putRightAtGrant(const std::string& file, int fd, const struct stat& st, bool& fresh, std::string& reason) {
    // Root's own file, put right before the window, which no window's user did; a flag first, which
    // would keep the rest from being changed.
    if (guarded(fd)) {
        if (!platform::clearGuards(fd)) {
            reason = file + " carries a flag or an access entry that could not be taken off";
            return false;
        }
        appendLog(stamp() + "  " + file + " carried a flag or another account's access entry before the admin window; "
                                          "it carries none now");
    }
    // A file with other names is not changed in place, which would change it under all of them (a
    // set-ID program elsewhere losing its bit): it is written afresh at its path once its copy is
    // held.
    const bool otherGroup = st.st_gid != ::getegid();
    const bool otherBits = (st.st_mode & 07777 & ~keptBits) != 0;
    fresh = st.st_nlink > 1 && (otherGroup || otherBits);
    if (fresh) return true;
    if (otherGroup) {
        if (::fchown(fd, static_cast<uid_t>(-1), ::getegid()) == 0)
            appendLog(stamp() + "  " + file + " was of another group before the admin window; it is root's group's again");
        else
            fresh = true;
    }
    if (otherBits) {
        if (::fchmod(fd, st.st_mode & keptBits) != 0)
            fresh = true;
        else if ((st.st_mode & 07000) != 0)
            appendLog(stamp() + "  " + file + " had a set-ID bit before the admin window; it has none now");
        else
            appendLog(stamp() + "  " + file + " could be written by other accounts before the admin window; now only by root");
    }
    return true;
}

bool RealSystem::copyKept(const std::string& file, int fd, int folder, const KeptFile& one, std::string& reason) {
    // A disk the simulated Mac says is full fails the copy as a real one would.
    if (files::replaceFault)
        if (const int fault = files::replaceFault(path(kKept) + "/" + one.digest)) {
            reason = copyFailure(fault);
            return false;
        }
    // Two copies from one read: the one on disk for a daemon started again, and the one held,
    // where no path reaches it.
    const std::string temp = ".incoming";
    (void)::unlinkat(folder, temp.c_str(), 0);
    const int out = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (out < 0) {
        reason = copyFailure(errno);
        return false;
    }
    HeldCopy held(folder, one.size);
    digest::Sha256 again;
    // The bytes copied; -1 while none could be.
    int64_t made = -1;
    int failure = errno;
    if (held.ready() && ::lseek(fd, 0, SEEK_SET) == 0) {
        if (const auto n = readInto(fd, one.size, again, Sinks{out, held.memory(), held.fd()})) made = static_cast<int64_t>(*n);
        failure = errno;
    }
    if (made >= 0 && ::fsync(out) != 0) {
        failure = errno;
        made = -1;
    }
    if (::close(out) != 0 && made >= 0) {
        failure = errno;
        made = -1;
    }
    const bool same = made == static_cast<int64_t>(one.size) && again.hex() == one.digest;
    if (!same || ::renameat(folder, temp.c_str(), folder, one.digest.c_str()) != 0) {
        if (same) failure = errno;
        (void)::unlinkat(folder, temp.c_str(), 0);
        reason = made < 0 || same ? copyFailure(failure) : file + " changed while it was read";
        return false;
    }
    held.handTo(*hold_, one.digest);
    return true;
}

bool RealSystem::keptFolder(bool fresh, std::string* error) {
    const std::string folder = path(kKept);
    // One a window's user left in its place (a link, say) is no place to keep anything in, and at
    // a grant what an earlier window kept is no longer wanted: either goes aside whole.
    struct stat there {};
    if (::lstat(folder.c_str(), &there) == 0 && (fresh || !ownFolder(folder))) SetAside::move(folder, path(kAside));
    std::error_code made;
    fs::create_directories(path(kKept).substr(0, path(kKept).rfind('/')), made);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        if (error) *error = folder + ": " + std::strerror(errno);
        return false;
    }
    return ownFolders(folder + "/-", error);
}

bool RealSystem::keepOnDisk(const std::string& digest, std::string_view bytes) {
    return keptFolder(false) && files::replace(path(kKept) + "/" + digest, bytes, 0600, protectedOwner());
}

bool RealSystem::holdAndKeep(const std::string& bytes) {
    const std::string digest = digest::sha256Hex(bytes);
    if (!keepOnDisk(digest, bytes)) return false;
    const int folder = ::open(path(kKept).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    HeldCopy held(folder, bytes.size());
    if (folder >= 0) ::close(folder);
    if (!held.take(bytes)) return false;
    held.handTo(*hold_, digest);
    return true;
}

bool RealSystem::keepCopy(const std::string& bytes) { return holdAndKeep(bytes); }

std::optional<std::pair<std::string, KeptFile>> RealSystem::keepSettings(const std::string& bytes) {
    // Held in memory whatever the disk allows: the rules just written are what stands now. Its
    // copy on disk is for a daemon started again, which finds the same bytes at the path anyway.
    const std::string digest = digest::sha256Hex(bytes);
    (void)keepOnDisk(digest, bytes);
    hold_->keep(digest, bytes.size(), bytes);
    KeptFile kept;
    kept.mode = 0600;  // as `writeSettings` writes it
    kept.size = bytes.size();
    kept.digest = digest;
    hold_->verified.erase(path(kSettings));
    return std::make_pair(path(kSettings), std::move(kept));
}

void RealSystem::holdFromDisk(const std::string& digest, uint64_t size) {
    // A copy held is not read again by a path the window's administrator can change; one let go of
    // as damaged is, its digest proving whatever is read.
    if (hold_->holds(digest) || !digest::isSha256Hex(digest)) return;
    const int folder = ::open(path(kKept).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) return;
    const int fd = ::openat(folder, digest.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // Of the kept size alone: whatever the window's user put there, no more is read than was kept.
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) {
        if (fd >= 0) ::close(fd);
        ::close(folder);
        return;
    }
    HeldCopy held(folder, size);
    ::close(folder);
    digest::Sha256 hash;
    const std::optional<uint64_t> read = held.ready() ? readInto(fd, size, hash, Sinks{held.fd(), held.memory()})
                                                      : std::nullopt;
    ::close(fd);
    // Whoever had a hand at the folder since, only bytes of that digest are the ones kept.
    if (!read || *read != size || hash.hex() != digest) return;
    held.handTo(*hold_, digest);
}

void RealSystem::keepCopiesOf(const std::map<std::string, uint64_t>& digests) {
    hold_->keepOnly(digests);
    if (digests.empty()) {
        // The window is over: its copies on disk go whole, and a bounded part at each later step,
        // whatever was put among them.
        struct stat st {};
        if (::lstat(path(kKept).c_str(), &st) == 0) SetAside::move(path(kKept), path(kAside));
        return;
    }
    for (const auto& [digest, size] : digests) holdFromDisk(digest, size);
}

std::optional<std::string> RealSystem::putBackBytes(const std::string& file, const KeptFile& kept) {
    if (kept.bytes) return kept.bytes;
    // The copy held first, then the one on disk: any whose digest proves it.
    if (auto bytes = hold_->bytesOf(kept)) return bytes;
    holdFromDisk(kept.digest, kept.size);
    if (auto bytes = hold_->bytesOf(kept)) return bytes;
    // No copy: what stands at the path still has the kept bytes, and is put right by kind, owner
    // and mode alone, as a fresh file of them.
    if (!throughFolders(file)) return std::nullopt;
    auto bytes = files::readRegular(file, static_cast<size_t>(kept.size), nullptr, O_NOFOLLOW);
    if (!bytes || bytes->size() != kept.size || digest::sha256Hex(*bytes) != kept.digest) return std::nullopt;
    return bytes;
}

SystemAdapter::ProtectedLook RealSystem::lookAtProtectedFiles(const std::map<std::string, KeptFile>& kept, bool whole) {
    ProtectedLook look;
    for (const std::string& file : protectedPaths()) {
        struct stat st {};
        const bool there = throughFolders(file) && ::lstat(file.c_str(), &st) == 0;
        const auto one = kept.find(file);
        if (one == kept.end()) {
            if (there) look.created.insert(file);
            continue;
        }
        if (!standsAsKept(file, there ? &st : nullptr, one->second, whole)) look.changed.insert(file);
    }
    return look;
}

bool RealSystem::standsAsKept(const std::string& file, const struct stat* seen, const KeptFile& kept, bool whole) {
    auto& verified = hold_->verified;
    const auto known = verified.find(file);
    const std::optional<ProtectedHold::Verified> before =
        known == verified.end() ? std::nullopt : std::optional<ProtectedHold::Verified>(known->second);
    verified.erase(file);
    // Kind, owner, mode and size, as a look shows them. A mode is compared on the bits the grant
    // keeps, whatever an earlier version stored (it kept none at first); one another account may
    // write, or with a set-ID bit, never stands as kept.
    auto looksKept = [&](const struct stat& st, bool leftOver) {
        const bool mode = leftOver ? leftByEarlierGrant(st, kept)
                                   : (st.st_mode & openingBits) == 0 &&
                                         (!kept.mode || (st.st_mode & keptBits) == (*kept.mode & keptBits));
        return S_ISREG(st.st_mode) && ownedRight(st) && mode && static_cast<uint64_t>(st.st_size) == kept.size;
    };
    if (!seen) return false;
    // The bits an earlier version's grant kept that this one no longer keeps are taken off by the
    // daemon, once the bytes are found as kept: no doing of the window's user.
    const bool leftOver = leftByEarlierGrant(*seen, kept);
    if (!looksKept(*seen, leftOver)) return false;
    if (!whole && !leftOver && before && before->stamp == FileStamp::of(*seen) && before->digest == kept.digest) {
        verified[file] = *before;
        return true;
    }
    // Its flags, entries and bytes, read no further than the kept size and a byte, from the very
    // file looked at. A look that moves while it is read (a touch) is no change: read again.
    for (int reads = 0; reads < readsAtMost; ++reads) {
        const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW);
        if (fd < 0) return false;
        struct stat opened {};
        struct stat after {};
        digest::Sha256 hash;
        std::optional<uint64_t> read;
        const bool right = ::fstat(fd, &opened) == 0 && looksKept(opened, leftOver) && !guarded(fd);
        if (right) read = readInto(fd, kept.size, hash);
        const bool still = right && ::fstat(fd, &after) == 0 && FileStamp::of(after) == FileStamp::of(opened);
        if (right && leftOver && read && *read == kept.size && hash.hex() == kept.digest) {
            const bool putRight = takeOffLeftOver(file, fd, opened, kept);
            ::close(fd);
            return putRight;
        }
        ::close(fd);
        if (!right) return false;
        if (read && *read == kept.size && hash.hex() == kept.digest) {
            if (still) verified[file] = ProtectedHold::Verified{FileStamp::of(opened), kept.digest};
            return true;
        }
        // Read whole while it stood still, and other bytes: changed.
        if (still) return false;
    }
    return false;
}

bool RealSystem::takeOffLeftOver(const std::string& file, int fd, const struct stat& st, const KeptFile& kept) {
    const mode_t mode = static_cast<mode_t>(*kept.mode) & keptBits;
    // In place, as the grant does now; a file with other names is written afresh instead.
    bool done = st.st_nlink == 1 && ::fchmod(fd, mode) == 0;
    if (!done) {
        const std::optional<std::string> bytes = putBackBytes(file, kept);
        done = bytes && writeFresh(file, *bytes, mode);
    }
    if (done)
        appendLog(stamp() + "  " + file + " had a set-ID bit or could be written by other accounts as an earlier version "
                                          "kept it; it has neither now");
    return done;
}

SystemAdapter::PutBack RealSystem::writeProtectedFile(const std::string& file, const KeptFile& kept) {
    hold_->verified.erase(file);
    // The mode to write: the kept one, or, kept by an earlier version that kept none, the one that
    // stands, unless it opens the file to others (then the one such a path is made with); never
    // a set-ID bit.
    mode_t mode = kept.mode ? static_cast<mode_t>(*kept.mode) : freshMode(file);
    struct stat st {};
    if (!kept.mode && throughFolders(file) && ::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        (st.st_mode & openingBits) == 0)
        mode = st.st_mode;
    mode &= keptBits;
    if (!kept.bytes) {
        holdFromDisk(kept.digest, kept.size);
        if (const int held = hold_->fileOf(kept); held >= 0) {
            hold_->lostSaid.erase(file);
            if (file == path(kSettings)) ++hold_->settingsPutBacks;
            clearGuardsAt(file);
            setAsideUnlessFile(file);
            setAsideUnlessFile(file + ".quindle-restore");
            const CopiedBack copied = copyBack(file, kept, mode, held);
            // The read-back is the look's: what a look finds as it was read is not read again.
            if (copied.readBack) hold_->verified[file] = ProtectedHold::Verified{*copied.readBack, kept.digest};
            // Other bytes than kept, from a copy that no longer holds them: the hold lets go of it,
            // and the copy on disk, or none, is what is left to put back.
            if (copied.otherBytes) {
                (void)hold_->bytesOf(kept);
            } else if (copied.written || !DiskReserve::lackOfSpace(errno)) {
                // On a full volume, through memory and the room set aside for it at the grant.
                return PutBack::tried;
            }
        }
    }
    const std::optional<std::string> bytes = putBackBytes(file, kept);
    if (!bytes) {
        // Nothing to put back, and nothing the user left there stays: taken away, never followed.
        removeProtectedFile(file);
        if (hold_->lostSaid.insert(file).second)
            appendLog(stamp() + "  " + file + " cannot be put back: no copy of it was left, and what stood there, not "
                                              "what was kept, was taken away");
        return PutBack::noCopy;
    }
    hold_->lostSaid.erase(file);
    if (file == path(kSettings)) ++hold_->settingsPutBacks;
    (void)writeFresh(file, *bytes, mode);
    return PutBack::tried;
}

bool RealSystem::writeFresh(const std::string& file, const std::string& bytes, mode_t mode) {
    // A fresh file, renamed into place: whatever stands there that is not a file (a folder, a
    // link, a FIFO), or at the name it is written under first, goes aside whole first; a flag
    // would keep the rename from taking its place.
    clearGuardsAt(file);
    setAsideUnlessFile(file);
    setAsideUnlessFile(file + ".quindle-restore");
    if (files::replace(file, bytes, mode, protectedOwner(), ".quindle-restore", noGuards)) return true;
    // On a full volume, the room set aside for it when the window was granted.
    return DiskReserve::lackOfSpace(errno) && putBackInto(file, bytes, mode, noGuards);
}

uint64_t RealSystem::settingsPutBacks() const { return hold_->settingsPutBacks; }

void RealSystem::removeProtectedFile(const std::string& file) {
    hold_->verified.erase(file);
    // Nothing beyond a link on the way is the protected path: it is not touched.
    if (!throughFolders(file)) return;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return;
    clearGuardsAt(file);
    if (S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0) return;
    SetAside::move(file, path(kAside));
}

std::set<std::string> RealSystem::lookAtProtectedFolders(const std::map<std::string, KeptFolder>& kept) {
    std::set<std::string> changed;
    // Put right by a write of the daemon's before this look: changed in the window all the same,
    // though what they hold is looked at through them as they stand.
    std::set<std::string> putRight;
    for (const std::string& folder : takeFoldersPutRight())
        if (kept.count(folder) > 0) putRight.insert(folder);
    // A folder before what it holds: one below a folder that differs is looked at through what
    // stands there, and counts as changed too until that is put back.
    for (const auto& [folder, one] : kept) {
        const std::string parent = folder.substr(0, folder.rfind('/'));
        struct stat st {};
        const bool stands = changed.count(parent) == 0 && ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
                            st.st_uid == one.uid && st.st_gid == one.gid && (st.st_mode & 07777) == one.mode;
        if (!stands) {
            hold_->foldersSeen.erase(folder);
            changed.insert(folder);
            continue;
        }
        if (one.guarded) continue;
        const FileStamp stamp = FileStamp::of(st);
        const auto seen = hold_->foldersSeen.find(folder);
        if (seen != hold_->foldersSeen.end() && seen->second == stamp) continue;
        // Flags and entries change its look; a look that did not move shows none still.
        const int fd = openGuarded(folder);
        struct stat opened {};
        const bool clean = fd >= 0 && ::fstat(fd, &opened) == 0 && FileStamp::of(opened) == stamp && !guarded(fd);
        if (fd >= 0) ::close(fd);
        if (clean) {
            hold_->foldersSeen[folder] = stamp;
        } else {
            hold_->foldersSeen.erase(folder);
            changed.insert(folder);
        }
    }
    for (const std::string& folder : putRight) {
        hold_->foldersSeen.erase(folder);
        changed.insert(folder);
    }
    return changed;
}

void RealSystem::putBackFolder(const std::string& folder, const KeptFolder& kept) {
    hold_->foldersSeen.erase(folder);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // A link, or anything else that is no folder: removed, never followed (the place things
        // are set aside in may be below it); the folder is made anew in its place, and the file
        // checks put back what belongs in it.
        clearGuardsAt(folder);
        if (::unlink(folder.c_str()) != 0) SetAside::move(folder, path(kAside));
    }
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return;
    // Through a descriptor opened without following: a link put there meanwhile is not changed.
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;
    if (!kept.guarded && guarded(fd)) (void)platform::clearGuards(fd);
    (void)::fchown(fd, kept.uid, kept.gid);
    (void)::fchmod(fd, static_cast<mode_t>(kept.mode));
    ::close(fd);
}

void RealSystem::removeSetAside() { SetAside::removeSome(path(kAside), extraNames); }

// ---- sudoers ------------------------------------------------------------------------------------

std::map<std::string, std::string> RealSystem::readSudoersDir() {
    std::map<std::string, std::string> found;
    const std::string folder = path(kSudoersDir);
    std::error_code ec;
    size_t looked = 0;
    // Only what sudo would trust is kept; what stands there otherwise before the window is put
    // right when it opens.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && looked++ < lookedAtMost(0); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (auto bytes = ownedSudoers(folder + "/" + name, sudoersFileBytes, std::nullopt)) found.emplace(name, std::move(*bytes));
    }
    return found;
}

std::optional<std::map<std::string, std::string>> RealSystem::keepSudoersDir(std::string* why) {
    const std::string folder = path(kSudoersDir);
    auto refuse = [&](const std::string& reason) -> std::optional<std::map<std::string, std::string>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    // Counted and weighed before anything is read or changed: what a window cannot keep it does
    // not take away either, and a file sudo trusts is never lost to a bound of the window's own.
    std::vector<std::string> trusted;
    uint64_t bytes = 0;
    size_t looked = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (++looked > extraNames)
            return refuse("it holds more than " + std::to_string(extraNames) + " entries");
        const std::string name = it->path().filename().string();
        const auto size = trustedSudoers(folder + "/" + name, std::nullopt);
        if (!size) continue;
        bytes += *size;
        if (bytes > keptSudoersBytes)
            return refuse("its files hold more than " + std::to_string(keptSudoersBytes) + " bytes");
        trusted.push_back(name);
    }
    std::map<std::string, std::string> found;
    for (const std::string& name : trusted)
        if (auto contents = ownedSudoers(folder + "/" + name, static_cast<size_t>(keptSudoersBytes), std::nullopt))
            found.emplace(name, std::move(*contents));
    return found;
}

std::map<std::string, std::string> RealSystem::sudoersDirUpTo(const std::map<std::string, uint64_t>& most) {
    const std::string folder = path(kSudoersDir);
    std::map<std::string, std::string> found;
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && !ownFolder(folder)) {
        // A link, or a folder another account can write into, holds whatever that account puts
        // there later: it differs whatever it holds now (no file has an empty name).
        found.emplace(std::string(), std::string());
        return found;
    }
    for (const auto& [name, bound] : most)
        if (auto bytes = ownedSudoers(folder + "/" + name, static_cast<size_t>(bound))) found.emplace(name, std::move(*bytes));
    // Of the files the user made, one is enough to tell the folder changed, however many there are.
    // Entries sudo does not read (folders) are passed over, but only so many: a folder that holds
    // more than that is no longer the one of the grant, and goes aside whole.
    size_t looked = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (++looked > lookedAtMost(most.size())) {
            found.emplace(std::string(), std::string());
            break;
        }
        const std::string name = it->path().filename().string();
        if (most.count(name) || !readBySudo(*it)) continue;
        found.emplace(name, std::string());
        break;
    }
    return found;
}

void RealSystem::writeSudoersDir(const std::map<std::string, std::string>& wanted) {
    const std::string folder = path(kSudoersDir);
    // The files beyond these go; removing takes no room. A few are removed one by one; more would
    // hold the step, or keep sudo reading them for as many steps, so then the folder, like one
    // that is a link or open to other accounts, is moved aside whole and made anew.
    std::vector<std::string> extra;
    struct stat st {};
    const bool aside = ::lstat(folder.c_str(), &st) == 0 && !ownFolder(folder) && SetAside::move(folder, path(kAside));
    std::error_code ec;
    if (!aside) {
        size_t looked = 0;
        bool many = false;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end && !many; it.increment(ec)) {
            if (!wanted.count(it->path().filename().string()) && readBySudo(*it)) extra.push_back(it->path().string());
            many = extra.size() > removedInPlace || ++looked > lookedAtMost(wanted.size());
        }
        if (many && SetAside::move(folder, path(kAside))) extra.clear();
    }
    for (const auto& file : extra) {
        clearGuardsAt(file);
        std::error_code ignored;
        fs::remove(file, ignored);
    }
    if (!wanted.empty() && ::lstat(folder.c_str(), &st) != 0 && errno == ENOENT) {
        // Made anew, root's own as the Mac ships it; on a full volume the next call tries again,
        // and meanwhile sudo reads nothing of it.
        if (::mkdir(folder.c_str(), 0755) == 0) {
            (void)::chmod(folder.c_str(), 0755);
            (void)::lchown(folder.c_str(), 0, 0);
        }
    }
    // A sudoers file sudo cannot parse locks every account out of sudo, so each new file is
    // checked in its temporary place and only a file visudo accepts replaces the old one.
    auto visudoAccepts = [](const std::string& temp) {
        return noGuards(temp) && run({std::string(kVisudo), "-c", "-f", temp}).status == 0;
    };
    for (const auto& [name, bytes] : wanted) {
        const std::string file = folder + "/" + name;
        // A file that stands as sudo trusts it, with these bytes, is not written again and takes
        // no room; any other is written afresh, so no other name of it keeps what it held.
        if (ownedSudoers(file, bytes.size()) == bytes) continue;
        clearGuardsAt(file);
        setAsideUnlessFile(file);
        if (files::replace(file, bytes, sudoersMode, protectedOwner(), ".quindle-new", visudoAccepts)) continue;
        // On a full volume, the room set aside for it when the window was granted.
        if (DiskReserve::lackOfSpace(errno)) putBackInto(file, bytes, sudoersMode, visudoAccepts);
    }
}

// ---- Chrome's policy, the stopped flag, the hosts file, settings.json and the shell profile ----

bool RealSystem::chromeLocked() {
    std::error_code ec;
    if (fs::exists(path(kChromePolicy), ec)) return true;
    return run({"/usr/bin/profiles", "list", "-all"}).out.find(kChromeProfile) != std::string::npos;
}

bool RealSystem::consumeStoppedFlag() {
    const std::string flag = path(kStopped);
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(flag, ec))) return false;
    fs::remove(flag, ec);
    return true;
}

namespace {

bool sameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

}  // namespace

std::string RealSystem::readHosts() { return *hostsText(); }

std::shared_ptr<const std::string> RealSystem::hostsText() {
    const std::string hosts = path(kHosts);
    struct stat st {};
    const auto now = std::chrono::steady_clock::now();
    bool looked = false;
    {
        std::lock_guard hold(hostsLock);
        if (hostsLook && now - hostsLook->at < std::chrono::milliseconds(20)) {
            looked = hostsLook->found;
            st = hostsLook->st;
        } else {
            looked = ::lstat(hosts.c_str(), &st) == 0;
        }
        hostsLook.reset();
        if (looked && hostsRead && hostsRead->device == st.st_dev &&
            hostsRead->inode == st.st_ino && hostsRead->size == st.st_size &&
            sameTime(hostsRead->modified, st.st_mtim) && sameTime(hostsRead->changed, st.st_ctim))
            return hostsRead->text;
    }
    // A link is not followed: the engine puts a regular file in its place instead.
    std::string error;
    auto text = files::readRegular(hosts, files::noLimit, &error, O_NOFOLLOW);
    if (!text) {
        log(stamp() + "  hosts read failed: " + error);
        return std::make_shared<const std::string>();
    }
    // The engine reads an empty answer as "unreadable" and never writes; an empty file is
    // perfectly writable, so it reads as a single empty line.
    auto result = std::make_shared<const std::string>(text->empty() ? std::string("\n") : std::move(*text));
    // Only a file that has settled is trusted on its look: one changed within the granularity of
    // its time stamps could change again, at the same size and time, without a look showing it.
    // Two whole seconds back covers a file system that keeps whole seconds; a date ahead of the
    // clock (set back since) never settles.
    timespec wall{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    const bool settled = looked && st.st_mtim.tv_sec < wall.tv_sec - 1 && st.st_ctim.tv_sec < wall.tv_sec - 1;
    std::lock_guard hold(hostsLock);
    if (settled)
        hostsRead = HostsRead{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim, result};
    else
        hostsRead.reset();
    return result;
}

void RealSystem::writeHosts(const std::string& text, WriteRoom room) {
    {
        std::lock_guard hold(hostsLock);
        hostsRead.reset();
        hostsLook.reset();
    }
    const std::string hosts = path(kHosts);
    struct stat st {};
    if (::lstat(hosts.c_str(), &st) != 0) return;
    bool ok = false;
    // Through the reserves: a block left unwritten on a full disk leaves every set it closes
    // open. The room kept for enforcing goes only where the caller says the write is the
    // daemon's own doing (a set closing); whatever a request could spend of it, a user's
    // requests tried again and again would spend all.
    if (S_ISLNK(st.st_mode)) {
        // The link itself is replaced: whatever it points at is left alone.
        ok = replaceOrReserve(hosts, text, 0644, files::Owner{0, 0}, ".quindle-new", room);
    } else if (S_ISREG(st.st_mode)) {
        ok = replaceOrReserve(hosts, text, st.st_mode & 07777, files::Owner{st.st_uid, st.st_gid}, ".quindle-new",
                              room);
    } else {
        return;
    }
    if (!ok) ++hostsFailures_;
    // The block is checked and written again at every tick; a write that keeps failing is said
    // once, and again when it works.
    if (auto line = hostsWrites.note(ok, ok ? std::string() : std::strerror(errno), clock_.now()))
        appendLog(stamp() + "  " + *line);
}

bool RealSystem::hostsIsLink() {
    HostsLook look;
    look.found = ::lstat(path(kHosts).c_str(), &look.st) == 0;
    look.at = std::chrono::steady_clock::now();
    std::lock_guard hold(hostsLock);
    hostsLook = look;
    return look.found && S_ISLNK(look.st.st_mode);
}

bool RealSystem::writeSettings(const std::string& data) {
    std::string error;
    const bool ok = keepWrite(path(kSettings), data, 0600, &error, &settingsFull_);
    if (auto line = settingsWrites.note(ok, error, clock_.now())) appendLog(stamp() + "  " + *line);
    return ok;
}

void RealSystem::writeAdminShellProfile(const std::string& home, const std::string& prompt,
                                        const std::string& owner) {
    const std::string text =
        "PROMPT='%F{red}" + singleQuoted(prompt) +
        "%f %~ %# '\n"
        "echo \"Admin shell. sudo needs no password here, and every sudo session is recorded.\"\n";
    std::optional<files::Owner> to;
    if (auto user = platform::userNamed(owner)) to = files::Owner{user->uid, kStaff};
    files::create(home + "/.zshrc", text, 0644, to);
}
}  // namespace quindle
