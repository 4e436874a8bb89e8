// What the daemon keeps of its own, made its own again after a window.
//
// The window's administrator is root: they can give any of the daemon's files or folders away,
// open them to others, flag them, give them entries, link them to files of theirs or make new
// ones. The daemon checks each file before it uses it (mac/Files.h); what it does not use often,
// or not at all (reports, the leave log, anything made there), is gone through here at the end,
// a bounded part at a time, so that nothing below its folder is left where another account could
// write it. A part is bounded by what it does (entries looked at and put right, copies made, bytes
// copied), never by the clock: the folder as the daemon makes it is gone through in one call,
// however slow the machine, and what a window made beyond that waits for the next. A folder that
// stands where the daemon writes a file is set aside whole, never made its own: it would fail
// every write of that file.

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileGuards.h"
#include "mac/AdapterPaths.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "mac/SetAside.h"

namespace quindle {

namespace {

/// The daemon's own files outside its folder.
constexpr std::string_view kOwnElsewhere[] = {kLeaveLog};
/// The folders outside its own that hold what the daemon keeps there (its control socket, its
/// logs): no window's facts say how they stood, so a start puts right only what no Mac has
/// there, another account's ownership, write or entries, and flags.
constexpr std::string_view kFoldersElsewhere[] = {"/private/var/run", "/private/var/log"};
/// What the daemon trusts rather than records: one of these that was not its own is set aside,
/// never trusted again (a list is then fetched again, a secret asked for again).
constexpr std::string_view kTrusted[] = {"/Library/quindle/blocklist.txt", "/Library/quindle/state/categories/",
                                         "/Library/quindle/held/"};
/// The files the daemon goes on writing into or reading from: one that was not its own is put
/// right by a fresh copy, so that nothing handed out in the window reaches what it writes after.
/// Everything else it does not use is put right where it stands, with no copy to make or flush.
constexpr std::string_view kInUse[] = {
    "/Library/quindle/events.jsonl",      "/Library/quindle/quindle.log",
    "/Library/quindle/error.log",         "/Library/quindle/state/state.json",
    "/Library/quindle/state/settings.last-good.json", "/Library/quindle/state/enforced-note",
    "/Library/quindle/state/apps.json",
};
/// The reserves' pieces, which become the files above when the disk is full.
constexpr const char* kPieces[] = {DiskReserve::path, DiskReserve::enforcingPath, DiskReserve::putBackPath};
/// The folders the daemon makes to hold files of its own, and the only folders it keeps in them:
/// any other folder found there stands where a file of the daemon's goes (its state, a report, a
/// held secret, a list), and is set aside whole, never taken for the daemon's own.
constexpr std::string_view kFilesOnly[] = {"/Library/quindle/state", "/Library/quindle/state/categories",
                                           kReports, kHeld};
constexpr std::string_view kOwnFolders[] = {"/Library/quindle/state/categories", kKept, kAside};

/// What one call (a part) may do: look at this many entries, put right or set aside this many,
/// and make this many fresh copies of files in use, of at most this many bytes in all (the first
/// copy whatever its size). The folder as the daemon makes it, which needs nothing put right,
/// takes a small part of each; the rest waits for the next call. A part is small, as a request
/// that comes while it runs waits for it.
constexpr size_t lookedAtMost = 1024;
constexpr size_t mendedAtMost = 128;
constexpr size_t copiedAtMost = 4;
constexpr uint64_t copiedBytesMost = uint64_t{8} << 20;
/// The daemon makes no folder deeper than this below its own; a deeper one is set aside whole.
constexpr size_t deepest = 4;
/// The most mends one walk says one by one; the rest are counted in one line at its end.
constexpr size_t saidAtMost = 32;
/// The most different mends the checks before use say once each over a run.
constexpr size_t rememberedAtMost = 256;

bool trusted(const std::string& path) {
    for (std::string_view fixed : kTrusted) {
        const std::string at = RealSystem::path(fixed);
        if (fixed.back() == '/' ? path.compare(0, at.size(), at) == 0 : path == at) return true;
    }
    return false;
}

bool inUse(const std::string& path) {
    for (std::string_view fixed : kInUse)
        if (path == RealSystem::path(fixed)) return true;
    for (std::string_view fixed : kOwnElsewhere)
        if (path == RealSystem::path(fixed)) return true;
    for (const char* base : kPieces) {
        const std::string at = RealSystem::path(base);
        // "-NN": a piece's own ending.
        if (path.size() == at.size() + 3 && path.compare(0, at.size(), at) == 0 && path[at.size()] == '-') return true;
    }
    return false;
}

bool oneOf(const std::string& path, std::span<const std::string_view> fixed) {
    for (std::string_view one : fixed)
        if (path == RealSystem::path(one)) return true;
    return false;
}

/// Whether a folder at `path`, found in `parent`, stands where the daemon writes a file.
bool whereAFileGoes(const std::string& parent, const std::string& path) {
    if (oneOf(parent, kFilesOnly)) return !oneOf(path, kOwnFolders);
    return inUse(path) || path == RealSystem::path(kTrusted[0]);
}

std::string line(const std::string& path, const files::Mend& mend) {
    return RealSystem::stamp() + "  " + path + " was not Quindle's own (" + mend.why + "); " + mend.done;
}

std::mutex saidLock;
std::set<std::string> said;

DIR* openListing(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) ::close(fd);
    return dir;
}

/// A folder outside the daemon's own put right without knowing how it stood: root's, written by
/// no other account, no flag nor entry. A group of the system's (below the first group a person
/// is given) keeps what the Mac gave it.
files::Mend putRightElsewhere(const std::string& folder) {
    files::Mend mend;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return mend;  // none there, or no folder: nothing the daemon keeps there is reached
    struct stat st {};
    constexpr gid_t firstPersonsGroup = 20;
    if (::fstat(fd, &st) == 0) {
        const bool othersGroup = st.st_gid >= firstPersonsGroup && st.st_gid != ::getegid();
        const std::optional<platform::FileGuards> guards = platform::guardsOf(fd);
        const bool guarded = !guards || guards->anyAtAll();
        mode_t mode = st.st_mode & 07777 & ~mode_t{S_IWOTH};
        if (othersGroup) mode &= ~mode_t{S_IWGRP};
        if (st.st_uid != ::geteuid())
            mend.why = "it belongs to another account";
        else if (othersGroup && (st.st_mode & S_IWGRP))
            mend.why = "another group can write it";
        else if (st.st_mode & S_IWOTH)
            mend.why = "other accounts can write it";
        else if (guarded)
            mend.why = "it carries flags or access entries";
        if (!mend.why.empty()) {
            bool ok = !guarded || platform::clearGuards(fd);
            if (ok && (st.st_uid != ::geteuid() || othersGroup))
                ok = ::fchown(fd, ::geteuid(), othersGroup ? ::getegid() : st.st_gid) == 0 || st.st_uid == ::geteuid();
            ok = ok && ::fchmod(fd, mode) == 0;
            mend.done = ok ? "made root's alone again" : std::string("could not be put right: ") + std::strerror(errno);
        }
    }
    ::close(fd);
    return mend;
}

}  // namespace

struct RealSystem::OwnWalk {
    struct Level {
        std::string path;
        DIR* dir = nullptr;
        size_t depth = 0;
    };
    std::vector<Level> levels;
    std::set<std::string> leftToTheirChecks;
    /// An entry the last call reached but had no room left to put right: the first of the next.
    std::optional<std::string> waiting;
    size_t mended = 0;

    ~OwnWalk() { close(); }
    void close() {
        for (Level& level : levels) ::closedir(level.dir);
        levels.clear();
        waiting.reset();
    }
};

void RealSystem::watchOwnFiles() {
    files::asideFolder = path(kAside);
    files::onMended = [](const std::string& file, const files::Mend& mend) {
        {
            std::lock_guard hold(saidLock);
            if (said.size() >= rememberedAtMost) said.clear();
            if (!said.insert(file + "\n" + mend.why + "\n" + mend.done).second) return;
        }
        appendLog(line(file, mend));
    };
}

bool RealSystem::putOwnFilesRight(bool afresh) {
    if (!ownWalk_) ownWalk_ = std::make_shared<OwnWalk>();
    OwnWalk& walk = *ownWalk_;
    if (afresh) walk.close();
    auto tell = [&](const std::string& file, const files::Mend& mend) {
        if (mend.why.empty()) return;
        if (walk.mended++ < saidAtMost) appendLog(line(file, mend));
    };
    if (walk.levels.empty()) {
        walk.mended = 0;
        for (std::string_view fixed : kOwnElsewhere) {
            files::Mend mend;
            files::mendOwn(path(fixed), files::IfNotOwn::putRight, &mend);
            tell(path(fixed), mend);
        }
        for (std::string_view fixed : kFoldersElsewhere) tell(path(fixed), putRightElsewhere(path(fixed)));
        const std::string base = path(kQuindleFolder);
        struct stat st {};
        // No folder there is the protected folders' checks' to put back, not this walk's.
        if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
        files::Mend mend;
        files::mendOwnFolder(base, &mend);
        tell(base, mend);
        DIR* dir = openListing(base);
        if (!dir) return true;
        walk.leftToTheirChecks = {path(kKept), path(kAside)};
        for (const std::string& file : protectedPaths()) walk.leftToTheirChecks.insert(file);
        walk.levels.push_back({base, dir, 0});
    }
    size_t looked = 0, copied = 0;
    const size_t mendedBefore = walk.mended;
    uint64_t copiedBytes = 0;
    while (!walk.levels.empty()) {
        if (looked >= lookedAtMost || walk.mended - mendedBefore >= mendedAtMost) return false;
        OwnWalk::Level& level = walk.levels.back();
        std::string name;
        if (walk.waiting) {
            name = *std::exchange(walk.waiting, std::nullopt);
        } else {
            const dirent* entry = ::readdir(level.dir);
            if (!entry) {
                ::closedir(level.dir);
                walk.levels.pop_back();
                continue;
            }
            name = entry->d_name;
        }
        if (name == "." || name == "..") continue;
        ++looked;
        const std::string file = level.path + "/" + name;
        if (walk.leftToTheirChecks.count(file) > 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(level.dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        files::Mend mend;
        if (!S_ISDIR(st.st_mode)) {
            const bool used = S_ISREG(st.st_mode) && inUse(file);
            if (used && (copied >= copiedAtMost || copiedBytes >= copiedBytesMost)) {
                // A fresh copy may be needed, and this call has made all it may: the next goes on
                // from this file.
                walk.waiting = name;
                return false;
            }
            files::mendOwn(file, trusted(file) ? files::IfNotOwn::setAside : files::IfNotOwn::putRight, &mend,
                           used ? files::PutRight::freshCopy : files::PutRight::inPlace);
            if (used && !mend.why.empty()) {
                ++copied;
                copiedBytes += static_cast<uint64_t>(st.st_size);
            }
            tell(file, mend);
            continue;
        }
        if (whereAFileGoes(level.path, file)) {
            // Made its own, it would fail every write of the file there, and a start would find
            // no state where its state belongs.
            mend.why = "it is a folder where Quindle keeps a file";
            mend.done = SetAside::move(file, path(kAside)) ? "set aside" : "could not be set aside";
            tell(file, mend);
            continue;
        }
        const size_t depth = level.depth + 1;
        if (depth > deepest) {
            mend.why = "a folder deeper than Quindle makes";
            mend.done = SetAside::move(file, path(kAside)) ? "set aside" : "could not be set aside";
            tell(file, mend);
            continue;
        }
        if (!files::mendOwnFolder(file, &mend) && !mend.why.empty()) {
            mend.done += SetAside::move(file, path(kAside)) ? "; set aside" : "; nor set aside";
            tell(file, mend);
            continue;
        }
        tell(file, mend);
        if (DIR* dir = openListing(file)) walk.levels.push_back({file, dir, depth});
    }
    if (walk.mended > saidAtMost)
        appendLog(stamp() + "  and " + std::to_string(walk.mended - saidAtMost) +
                  " more of Quindle's files were not its own; each was put right or set aside");
    return true;
}

}  // namespace quindle
