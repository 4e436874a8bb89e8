#include "mac/RealSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "UserDatabase.h"
#include "base/Digest.h"
#include "base/Text.h"
#include "base/WriteAll.h"
#include "mac/DaemonLog.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/SetAside.h"
#include "rules/Names.h"

namespace quindle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "/Library/quindle/quindle.log";
constexpr std::string_view kErrorLog = "/Library/quindle/error.log";
constexpr std::string_view kSettings = "/Library/quindle/settings.json";
constexpr std::string_view kQuindleFolder = "/Library/quindle";
constexpr std::string_view kEvents = "/Library/quindle/events.jsonl";
constexpr std::string_view kReports = "/Library/quindle/reports";
constexpr std::string_view kStopped = "/Library/quindle/state/stopped";
constexpr std::string_view kHosts = "/private/etc/hosts";
constexpr std::string_view kSudoersDir = "/private/etc/sudoers.d";
/// Where a window keeps the copies of the protected files it puts back, each named by its digest.
constexpr std::string_view kKept = "/Library/quindle/state/kept";
/// Where what a put-back took out of a protected place waits to be removed.
constexpr std::string_view kAside = "/Library/quindle/state/aside";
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

std::atomic<int> spawnFailures{0};

/// The programs (with the reason) that could not be run for a reason of their own, already said.
std::mutex& unrunnableLock() {
    static std::mutex m;
    return m;
}
std::set<std::string>& unrunnableSaid() {
    static std::set<std::string> said;
    return said;
}

std::mutex& linkLock() {
    static std::mutex m;
    return m;
}

GuardianLink& sharedLink() {
    static GuardianLink link;
    return link;
}

void toStandardError(const std::string& text) {
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

/// The mode a protected file gets when it has to be made anew: the programs and the uninstall
/// script must stay runnable and sudo insists on a sudoers file nobody can write.
mode_t freshMode(const std::string& path) {
    for (std::string_view program : {kProtected[0], kProtected[1], kProtected[3], kProtected[8]})
        if (path == RealSystem::path(program)) return 0755;
    if (path == RealSystem::path(kProtected[9])) return 0440;
    return 0644;
}

/// The mode a kept file is held to: the grant's, or, kept by an earlier version that kept no mode,
/// the one the path is made with.
mode_t keptMode(const std::string& path, const KeptFile& kept) {
    return kept.mode ? static_cast<mode_t>(*kept.mode) : freshMode(path);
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

std::mutex& sharedLock() {
    static std::mutex m;
    return m;
}

std::string& sharedHeartbeatURL() {
    static std::string url;
    return url;
}

std::optional<Date>& sharedChromeSeenAt() {
    static std::optional<Date> at;
    return at;
}

}  // namespace

// ---- the object ----------------------------------------------------------------------------

RealSystem::RealSystem(const Clock& clock) : clock_(clock) {}

RealSystem::~RealSystem() { waitForBackground(); }

void RealSystem::waitForBackground() {
    std::vector<std::thread> running;
    {
        std::lock_guard<std::mutex> hold(backgroundLock);
        running.swap(background);
    }
    for (auto& t : running)
        if (t.joinable()) t.join();
}

const Clock& RealSystem::systemClock() {
    static const SystemClock clock;
    return clock;
}

// ---- process-wide --------------------------------------------------------------------------

std::string RealSystem::heartbeatURL() {
    std::lock_guard<std::mutex> hold(sharedLock());
    return sharedHeartbeatURL();
}

void RealSystem::setHeartbeatURL(std::string url) {
    std::lock_guard<std::mutex> hold(sharedLock());
    sharedHeartbeatURL() = std::move(url);
}

std::optional<Date> RealSystem::chromeSeenAt() {
    std::lock_guard<std::mutex> hold(sharedLock());
    return sharedChromeSeenAt();
}

void RealSystem::setChromeSeenAt(std::optional<Date> at) {
    std::lock_guard<std::mutex> hold(sharedLock());
    sharedChromeSeenAt() = at;
}

bool RealSystem::usableName(std::string_view name) {
    // Names come from the rules document and the account lists; before one becomes part of a
    // path that is removed, or an argument of a directory tool running as root, it must be a
    // plain account name: ".." would climb out of /private/var, "-x" would be read as an option.
    if (!names::validUser(name)) return false;
    if (name.front() == '-') return false;
    return name.find_first_not_of('.') != std::string_view::npos;
}

bool RealSystem::argumentName(std::string_view name) { return recordName(name) && name.front() != '-'; }

bool RealSystem::recordName(std::string_view name) {
    constexpr size_t longestShortName = 255;  // the Mac's own bound (MAXLOGNAME)
    if (name.empty() || name.size() > longestShortName || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f || c == '/';
    });
}

bool RealSystem::processOwnerName(std::string_view name) {
    if (!argumentName(name) || name.find_first_of(", \t") != std::string_view::npos) return false;
    const std::string text(name);
    char* end = nullptr;
    (void)std::strtol(text.c_str(), &end, 0);
    return end == nullptr || *end != '\0';
}

RunResult RealSystem::run(const std::vector<std::string>& args,
                          const std::optional<std::string>& input, double timeout) {
    const std::string given = args.empty() ? std::string() : args.front();
    ProcessRunner::Outcome outcome;
    if (given.empty()) {
        outcome.launchError = "no program was named";
    } else {
        const std::string program = given.front() == '/' ? path(given) : given;
        outcome = ProcessRunner::run(program, args, input, timeout);
    }
    if (outcome.started) {
        spawnFailures.store(0);
        return outcome.result;
    }

    const std::string when = stamp();
    const std::string line = when + "  could not run " + given + ": " + outcome.launchError + "\n";
    if (!refusedForResources(outcome.launchErrno)) {
        // A tool that is missing or cannot be executed fails the same way at every run, and a
        // fresh daemon would find it just as missing: that is the tool's own failure, said once.
        std::lock_guard hold(unrunnableLock());
        if (unrunnableSaid().insert(given + "\n" + outcome.launchError).second) toStandardError(line);
        return RunResult{-1, {}};
    }
    toStandardError(line);
    if (spawnFailures.fetch_add(1) + 1 >= launchFailureLimit) {
        const std::string last = when + "  cannot run commands any more (" + outcome.launchError +
                                 "); exiting so launchd restarts quindled\n";
        toStandardError(last);
        files::append(path(kLog), last);
        std::fflush(nullptr);
        // Other threads may be mid-call; leave without running destructors under them.
        ::_exit(launchFailureExit);
    }
    return RunResult{-1, {}};
}

bool RealSystem::refusedForResources(int error) {
    return error == EAGAIN || error == ENOMEM || error == EMFILE || error == ENFILE;
}

int RealSystem::launchFailuresInARow() { return spawnFailures.load(); }

namespace {

std::mutex folderLock;
std::set<std::string> folderProblemsSaid;

}  // namespace

bool RealSystem::ownFolders(const std::string& file, std::string* error) {
    std::string why;
    std::vector<std::string> loosened;
    const bool ok = files::ownFolders(path(kQuindleFolder), file, &why, &loosened);
    std::lock_guard hold(folderLock);
    for (const auto& folder : loosened)
        appendLog(stamp() + "  " + folder + " could be written by other accounts; now only by root");
    if (ok) return true;
    // Said once for each problem, however many writes it stops.
    if (folderProblemsSaid.insert(why).second) appendLog(stamp() + "  nothing is written there: " + why);
    if (error) *error = why;
    errno = EPERM;
    return false;
}

bool RealSystem::atomicWrite(const std::string& path, std::string_view data, uint16_t mode, std::string* error) {
    if (!ownFolders(path, error)) return false;
    if (files::replace(path, data, mode, files::Owner{0, 0}, ".tmp")) return true;
    if (error) *error = std::strerror(errno);
    return false;
}

namespace {

std::mutex reserveLock;
/// When making a reserve's pieces last failed; the next try waits `reserveRetryAfter`.
std::optional<std::chrono::steady_clock::time_point> reserveTried;
bool reserveGiven = false;     ///< the common reserve was used since it was last made: its return is said
bool enforcingTaken = false;   ///< room taken from the enforcing reserve since it was last made
bool enforcingUnsetSaid = false;  ///< the log said the enforcing reserve could not be set aside
/// The reserves last found in place, and when. They are looked for after every saved step; within
/// a second of finding them, and unless this daemon used them meanwhile, they are taken as still
/// there.
std::string reserveFound;
std::chrono::steady_clock::time_point reserveFoundAt;
constexpr std::chrono::seconds reserveLookGap{1};
/// The hosts text a closing would write, as the engine last said (`roomToClose`).
uint64_t closingTold = 0;

std::string commonBase() { return RealSystem::path(DiskReserve::path); }
std::string enforcingBase() { return RealSystem::path(DiskReserve::enforcingPath); }
std::string putBackBase() { return RealSystem::path(DiskReserve::putBackPath); }

/// The pieces each reserve keeps for the files as they are now.
struct ReservePlan {
    std::vector<DiskReserve::Piece> common, enforcing;
};

/// Called with `reserveLock` held.
ReservePlan reservePlan() {
    auto sizeOf = [](const char* file) { return files::size(RealSystem::path(file)).value_or(0); };
    const auto& covered = DiskReserve::covered;
    DiskReserve::Needs needs;
    // What a closing writes, as the engine says; never less than the hosts file as it is: the
    // engine has not said yet, or the block in it is one the rules no longer make.
    needs.closing = std::max(closingTold, sizeOf(covered[3]));
    needs.settings = std::max(sizeOf(covered[1]), sizeOf(covered[2]));
    needs.state = sizeOf(covered[0]);
    for (const char* group : DiskReserve::groupFiles) needs.group = std::max(needs.group, sizeOf(group));
    return ReservePlan{DiskReserve::commonPieces(needs), DiskReserve::enforcingPieces(needs)};
}

/// The pieces of the reserve at `base` that cannot take their write now: missing or too small.
std::vector<std::pair<std::string, uint64_t>> unserved(const std::string& base, const std::vector<DiskReserve::Piece>& plan) {
    std::vector<std::pair<std::string, uint64_t>> found;
    for (size_t i = 0; i < plan.size(); ++i) {
        const std::string piece = DiskReserve::piece(base, static_cast<int>(i));
        if (!DiskReserve::held(piece, plan[i].need)) found.emplace_back(piece, plan[i].size);
    }
    return found;
}

/// The pieces of the reserve at `base` to be made anew, at the size wanted now.
std::vector<std::pair<std::string, uint64_t>> outOfStep(const std::string& base, const std::vector<DiskReserve::Piece>& plan) {
    std::vector<std::pair<std::string, uint64_t>> found;
    for (size_t i = 0; i < plan.size(); ++i) {
        const std::string piece = DiskReserve::piece(base, static_cast<int>(i));
        if (DiskReserve::outOfStep(files::size(piece), plan[i])) found.emplace_back(piece, plan[i].size);
    }
    return found;
}

/// Whether pieces beyond those wanted are there.
bool beyond(const std::string& base, size_t count) {
    for (int i = static_cast<int>(count); i < DiskReserve::mostPieces; ++i)
        if (files::size(DiskReserve::piece(base, i))) return true;
    return false;
}

uint64_t bytesOf(const std::vector<std::pair<std::string, uint64_t>>& pieces) {
    uint64_t total = 0;
    for (const auto& piece : pieces) total += piece.second;
    return total;
}

/// Says in the log, once each way, when the room kept for enforcing cannot be set aside and when
/// it is again. Called with `reserveLock` held.
void noteEnforcingSetAside(bool held) {
    if (held == !enforcingUnsetSaid) return;
    enforcingUnsetSaid = !held;
    RealSystem::appendLog(RealSystem::stamp() +
                          (held ? "  room is set aside again for what Quindle enforces"
                                : "  no room can be set aside for what Quindle enforces: the disk is too full or too "
                                  "small; sets and admin do not open until there is room"));
}

/// Whether the volume of the reserve's folder has `needed` bytes free.
bool roomBeyondReserve(const std::string& file, uint64_t needed) {
    if (DiskReserve::volumeFull)
        if (const auto full = DiskReserve::volumeFull()) return !*full;
    struct statvfs volume {};
    const std::string folder = file.substr(0, file.rfind('/'));
    return ::statvfs(folder.c_str(), &volume) == 0 && static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize >= needed;
}

/// Notes that the common reserve is spent, the first time with a line in the log. Called with
/// `reserveLock` held.
void commonUsed(const char* how) {
    reserveFound.clear();
    if (!reserveGiven)
        RealSystem::appendLog(RealSystem::stamp() + "  the disk is full: the space kept for Quindle's own files " + how);
    reserveGiven = true;
}

/// Notes that room was taken from the enforcing reserve, the first time since it was made with a
/// line in the log. Called with `reserveLock` held.
void enforcingUsed() {
    reserveFound.clear();
    if (!enforcingTaken)
        RealSystem::appendLog(RealSystem::stamp() +
                              "  the disk is full: room kept for what Quindle enforces is used for it");
    enforcingTaken = true;
}

/// Whether a write of `room` may take piece `i` of the enforcing reserve, `hosts` saying whether
/// it is the hosts file's: each piece kept for one write goes to that write alone (the closing's
/// to the hosts file, the window's end's to its write of the admin group). A state grown with
/// what the user made in a window, or the account tools, never take a closing's room.
bool mayTake(WriteRoom room, int i, bool hosts) {
    if (room == WriteRoom::common) return false;
    if (i == DiskReserve::groupPiece) return room == WriteRoom::windowEnd;
    if (i == DiskReserve::closingPiece) return hosts;
    return true;
}

/// `files::replace`, and when the volume is full the same data put in place through the common
/// reserve's blocks and, for an enforcing write or a window's end, then through a piece of the
/// enforcing reserve that it may take (its own first). No room is ever handed to the volume
/// here; errno tells why when it failed.
bool replaceOrReserve(const std::string& file, std::string_view data, mode_t mode, files::Owner owner,
                      std::string_view tempSuffix, WriteRoom room = WriteRoom::common) {
    if (files::replace(file, data, mode, owner, tempSuffix)) return true;
    const int failure = errno;
    if (!DiskReserve::lackOfSpace(failure)) return false;
    std::lock_guard hold(reserveLock);
    // A piece of the common reserve, then for an enforcing write one of the enforcing reserve.
    for (const bool enforcing : {false, true}) {
        if (enforcing && room == WriteRoom::common) break;
        const std::string base = enforcing ? enforcingBase() : commonBase();
        // The piece kept for this very write first (a closing's hosts text, a window's end),
        // then the smallest piece that holds the data: a small write leaves the pieces kept for
        // a large one alone.
        const bool hosts = file == RealSystem::path(kHosts);
        std::vector<std::tuple<bool, uint64_t, int>> fitting;
        for (int i = DiskReserve::mostPieces - 1; i >= 0; --i) {
            if (enforcing && !mayTake(room, i, hosts)) continue;
            const bool own = enforcing && (i == DiskReserve::groupPiece || (i == DiskReserve::closingPiece && hosts));
            const auto size = files::size(DiskReserve::piece(base, i));
            if (size && *size >= data.size()) fitting.emplace_back(!own, *size, -i);
        }
        std::sort(fitting.begin(), fitting.end());
        for (const auto& [notOwn, size, i] : fitting) {
            const std::string piece = DiskReserve::piece(base, -i);
            if (DiskReserve::writeInto(piece, file, data, mode, owner.uid, owner.gid)) {
                if (enforcing)
                    enforcingUsed();
                else
                    commonUsed("is used for them");
                return true;
            }
            // A volume with no room even in the reserves fails every piece alike.
            if (DiskReserve::inPlaceFault && DiskReserve::inPlaceFault() != 0) break;
        }
    }
    errno = failure;
    return false;
}

/// Puts `data` in place of `file` through the smallest piece of the put-back reserve that holds it:
/// the room a window's checks were given for their put-backs, on a volume with none left. False
/// (errno set) when no piece could.
bool putBackInto(const std::string& file, std::string_view data, mode_t mode,
                 const std::function<bool(const std::string&)>& accept = {}) {
    std::lock_guard hold(reserveLock);
    std::vector<std::pair<uint64_t, std::string>> fitting;
    for (const auto& [i, piece] : DiskReserve::piecesThere(putBackBase()))
        if (const auto size = files::size(piece); size && *size >= data.size()) fitting.emplace_back(*size, piece);
    std::sort(fitting.begin(), fitting.end());
    int failure = ENOSPC;
    for (const auto& [size, piece] : fitting) {
        if (DiskReserve::writeInto(piece, file, data, mode, 0, 0, accept)) {
            RealSystem::appendLog(RealSystem::stamp() + "  the disk is full: " + file +
                                  " is put back in the room kept for it");
            return true;
        }
        failure = errno;
        // Refused for what it holds, or a volume with no room even in the reserves: another piece
        // fares no better.
        if (failure == ECANCELED || (DiskReserve::inPlaceFault && DiskReserve::inPlaceFault() != 0)) break;
    }
    errno = failure;
    return false;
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

/// The most of the user's sudoers.d files one call removes where they are; more, and the folder
/// goes aside whole. Each removal frees the file's blocks, a fraction of a millisecond apiece.
constexpr size_t removedInPlace = 64;

/// The most entries of sudoers.d one look goes through, its baseline holding `files` files.
size_t lookedAtMost(size_t files) { return SystemAdapter::extraNames + files; }

/// How long one call may spend removing what was set aside.
constexpr std::chrono::milliseconds removalTime{50};

/// The mode sudo insists on for its files, and the daemon writes them with.
constexpr mode_t sudoersMode = 0440;
/// The most bytes of one sudoers.d file a window keeps: sudo rules are lines, not megabytes.
constexpr size_t keptSudoersBytes = 1u << 20;

/// The contents of a sudoers.d file, no larger than `most`, when it is a regular file (no link
/// followed) of root's and, where `mode` is given, of that mode: as sudo would trust it. Absent
/// otherwise.
std::optional<std::string> ownedSudoers(const std::string& file, size_t most, std::optional<mode_t> mode = sudoersMode) {
    const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    const bool right = ::fstat(fd, &st) == 0 && ownedRight(st) && (!mode || (st.st_mode & 07777) == *mode);
    ::close(fd);
    if (!right) return std::nullopt;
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

/// Reads the file open at `fd` to its end, no further than `most` bytes and one more, into `hash`
/// and, when `out` is not -1, into that descriptor. The bytes read; absent when it could not (errno
/// says why).
std::optional<uint64_t> readInto(int fd, uint64_t most, digest::Sha256& hash, int out = -1) {
    uint64_t total = 0;
    std::string buffer(1u << 20, '\0');
    for (;;) {
        const uint64_t room = most - std::min(most, total);
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), room + 1));
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (n == 0) return total;
        const std::string_view piece(buffer.data(), static_cast<size_t>(n));
        total += piece.size();
        if (total > most) return total;
        hash.add(piece);
        if (out >= 0) {
            if (const int failure = writeAll(out, piece)) {
                errno = failure;
                return std::nullopt;
            }
        }
    }
}

/// What a look at a file found: enough to tell that it is the one read before, unwritten since.
/// Every write and every change of owner or mode stamps the change time from the clock, and no
/// call sets it.
RealSystem::FileStamp stampOf(const struct stat& st) {
    return RealSystem::FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                                 st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_mode, st.st_uid, st.st_gid};
}

}  // namespace

bool RealSystem::keepWrite(const std::string& file, std::string_view data, uint16_t mode, std::string* error,
                           bool* full, Room room) {
    if (full) *full = false;
    if (!ownFolders(file, error)) return false;
    if (replaceOrReserve(file, data, mode, files::Owner{0, 0}, ".tmp", room)) return true;
    const int failure = errno;
    if (error) *error = std::strerror(failure);
    if (full) *full = DiskReserve::lackOfSpace(failure);
    errno = failure;
    return false;
}

void RealSystem::keepReserve() {
    std::lock_guard hold(reserveLock);
    const std::string common = commonBase();
    const auto now = std::chrono::steady_clock::now();
    if (common == reserveFound && now - reserveFoundAt < reserveLookGap) return;
    // Sized for the files as they are now: one that grew (the rules, and the hosts file with
    // them) makes them grow too, and one that shrank makes them shrink.
    const ReservePlan plan = reservePlan();
    const std::pair<std::string, const std::vector<DiskReserve::Piece>*> reserves[] = {{enforcingBase(), &plan.enforcing},
                                                                                        {common, &plan.common}};
    bool inStep = true;
    for (const auto& [base, pieces] : reserves)
        inStep = inStep && outOfStep(base, *pieces).empty() && !beyond(base, pieces->size());
    if (inStep) {
        reserveFound = common;
        reserveFoundAt = now;
        noteEnforcingSetAside(true);
        return;
    }
    reserveFound.clear();
    if (reserveTried && now - *reserveTried < std::chrono::duration<double>(reserveRetryAfter)) return;
    // The reserves of an earlier version were single files.
    DiskReserve::release(common);
    DiskReserve::release(enforcingBase());
    // Only once space has come back for more than the reserves themselves: a piece made in the
    // last free bytes would only be used up again at the next write. The enforcing one first.
    bool made = true;
    for (const auto& [base, pieces] : reserves) {
        const auto wanted = outOfStep(base, *pieces);
        const bool room = wanted.empty() || roomBeyondReserve(common, bytesOf(wanted) + DiskReserve::bytes);
        if (room && !DiskReserve::makeAll(wanted)) reserveTried = now;
        if (base == enforcingBase()) noteEnforcingSetAside(unserved(base, *pieces).empty());
        made = made && room && outOfStep(base, *pieces).empty();
        if (!made) break;
    }
    // Room no longer needed goes, larger pieces too; without room for the smaller ones that
    // replace them, out-of-step pieces still serve and stay.
    for (const auto& [base, pieces] : reserves) DiskReserve::dropBeyond(base, static_cast<int>(pieces->size()));
    if (!made) return;
    reserveTried.reset();
    reserveFound = common;
    reserveFoundAt = now;
    if (reserveGiven || enforcingTaken) appendLog(stamp() + "  space is kept for Quindle's own files again");
    reserveGiven = false;
    enforcingTaken = false;
}

bool RealSystem::volumeFull() {
    if (DiskReserve::volumeFull)
        if (const auto full = DiskReserve::volumeFull()) return *full;
    // A volume that cannot be looked at is not taken for a full one.
    const std::string file = commonBase();
    struct statvfs volume {};
    return ::statvfs(file.substr(0, file.rfind('/')).c_str(), &volume) == 0 &&
           !roomBeyondReserve(file, DiskReserve::bytes);
}

bool RealSystem::enforcingSetAside() {
    std::lock_guard hold(reserveLock);
    return unserved(enforcingBase(), reservePlan().enforcing).empty();
}

bool RealSystem::roomToEnforce() {
    std::lock_guard hold(reserveLock);
    const ReservePlan plan = reservePlan();
    const auto missing = unserved(enforcingBase(), plan.enforcing);
    if (missing.empty()) {
        noteEnforcingSetAside(true);
        return true;
    }
    // Made now when there is room: a loosening waits for nothing but the room to end it.
    if (roomBeyondReserve(commonBase(), bytesOf(missing) + DiskReserve::bytes)) DiskReserve::makeAll(missing);
    const bool held = unserved(enforcingBase(), plan.enforcing).empty();
    if (held) DiskReserve::dropBeyond(enforcingBase(), static_cast<int>(plan.enforcing.size()));
    noteEnforcingSetAside(held);
    return held;
}

bool RealSystem::roomToClose(uint64_t closing) {
    std::lock_guard hold(reserveLock);
    closingTold = closing;
    const DiskReserve::Piece wanted = reservePlan().enforcing.front();
    const std::string piece = DiskReserve::piece(enforcingBase(), 0);
    const auto size = files::size(piece);
    // Grown past half its headroom (or gone): made anew now, while the volume has room, and not
    // at the next look a minute on. One far too large still serves.
    if (DiskReserve::outOfStep(size, wanted) && !(size && *size > wanted.size) &&
        roomBeyondReserve(commonBase(), wanted.size + DiskReserve::bytes))
        DiskReserve::makeAll({{piece, wanted.size}});
    for (int i = 0; i < DiskReserve::mostPieces; ++i)
        if (mayTake(WriteRoom::enforcing, i, true) && DiskReserve::held(DiskReserve::piece(enforcingBase(), i), closing))
            return true;
    return false;
}

bool RealSystem::roomToPutBack(const std::vector<uint64_t>& sizes) {
    std::lock_guard hold(reserveLock);
    const std::string base = putBackBase();
    // Pieces beyond these were made for another window's baseline.
    for (const auto& [i, piece] : DiskReserve::piecesThere(base))
        if (static_cast<size_t>(i) >= sizes.size()) DiskReserve::release(piece);
    std::vector<std::pair<std::string, uint64_t>> missing;
    for (size_t i = 0; i < sizes.size(); ++i) {
        const std::string piece = DiskReserve::piece(base, static_cast<int>(i));
        if (!DiskReserve::held(piece, sizes[i])) missing.emplace_back(piece, sizes[i]);
    }
    if (missing.empty()) return true;
    // Only with room beyond them, as every reserve: made in the last free bytes, they would be the
    // next write's.
    if (roomBeyondReserve(commonBase(), bytesOf(missing) + DiskReserve::bytes)) DiskReserve::makeAll(missing);
    for (const auto& [piece, size] : missing)
        if (!DiskReserve::held(piece, size)) return false;
    return true;
}

bool RealSystem::roomFromReserve(uint64_t need, Room room) {
    std::lock_guard hold(reserveLock);
    if (roomBeyondReserve(commonBase(), DiskReserve::bytes)) return false;
    // As few pieces as cover the change: the common reserve's first, then the enforcing one's
    // that the write may take, a window's end its own piece first.
    uint64_t given = 0;
    for (const bool enforcing : {false, true}) {
        if (enforcing && room == Room::common) break;
        const std::string base = enforcing ? enforcingBase() : commonBase();
        std::vector<int> order;
        if (enforcing && room == Room::windowEnd) order.push_back(DiskReserve::groupPiece);
        for (int i = DiskReserve::mostPieces - 1; i >= 0; --i)
            if (!enforcing || (mayTake(room, i, false) && i != DiskReserve::groupPiece)) order.push_back(i);
        bool used = false;
        for (const int i : order) {
            if (given >= need) break;
            const std::string piece = DiskReserve::piece(base, i);
            const uint64_t size = files::size(piece).value_or(0);
            if (size > 0 && DiskReserve::release(piece)) {
                given += size;
                used = true;
            }
        }
        if (used && enforcing) enforcingUsed();
        if (used && !enforcing) commonUsed("was given back");
    }
    return given > 0;
}

std::vector<std::string> RealSystem::lines(std::string_view out) {
    std::vector<std::string> result;
    for (const auto& piece : text::split(out, '\n')) {
        auto trimmed = text::trimSpacesTabs(piece);
        if (!trimmed.empty()) result.push_back(std::move(trimmed));
    }
    return result;
}

void RealSystem::failed(const std::vector<std::string>& args, const RunResult& result) {
    std::vector<std::string> head(args.begin(), args.begin() + std::min<size_t>(args.size(), 3));
    auto outLines = lines(result.out);
    appendLog(stamp() + "  " + text::join(head, " ") + " failed (" +
              std::to_string(result.status) + "): " + (outLines.empty() ? "" : outLines.back()));
}

void RealSystem::appendLog(std::string_view line) { DaemonLog::append(path(kLog), line); }

void RealSystem::trimErrorLog() {
    DaemonLog::trim(path(kErrorLog), DaemonLog::errorLogLimit, DaemonLog::keptLines,
                    DaemonLog::mode, DaemonLog::errorKeptBytes);
}

GuardianLink RealSystem::guardianLink() {
    std::lock_guard<std::mutex> hold(linkLock());
    return sharedLink();
}

void RealSystem::setGuardianLink(GuardianLink link) {
    std::lock_guard<std::mutex> hold(linkLock());
    sharedLink() = std::move(link);
}

std::string RealSystem::stamp() {
    const Clock* clock = stampClock.load();
    return Calendar().stamp(clock ? clock->now() : SystemClock().now());
}

// ---- protected files, hosts and sudoers -----------------------------------------------------

std::vector<std::string> RealSystem::protectedPaths() {
    std::vector<std::string> paths;
    for (auto fixed : kProtected) paths.push_back(path(fixed));
    return paths;
}

std::optional<std::map<std::string, KeptFile>> RealSystem::keepProtectedFiles(std::string* why) {
    const std::string folder = path(kKept);
    auto refuse = [&](const std::string& reason) -> std::optional<std::map<std::string, KeptFile>> {
        if (why) *why = reason;
        return std::nullopt;
    };
    std::string error;
    if (!keptFolder(&error)) return refuse(error);
    verified_.clear();
    std::map<std::string, KeptFile> kept;
    std::set<std::string> copied;
    for (const std::string& file : protectedPaths()) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0) continue;
        if (!S_ISREG(st.st_mode)) {
            // Not the user's doing, who has no rights yet; and no link is followed, to a file of
            // whatever size or to one the user may change later.
            if (!SetAside::move(file, path(kAside))) return refuse(file + " is no file and could not be set aside");
            appendLog(stamp() + "  " + file + " was no file before the admin window; it was set aside");
            continue;
        }
        const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW, &error);
        if (fd < 0) return refuse(file + ": " + error);
        std::string reason;
        std::optional<KeptFile> one = keepOne(file, fd, folder, copied, reason);
        if (one && ::fstat(fd, &st) == 0) verified_[file] = Verified{stampOf(st), one->digest};
        ::close(fd);
        if (!one) return refuse(reason);
        kept.emplace(file, std::move(*one));
    }
    return kept;
}

std::optional<KeptFile> RealSystem::keepOne(const std::string& file, int fd, const std::string& folder,
                                            std::set<std::string>& copied, std::string& reason) {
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
    if (!ownedRight(st)) {
        const files::Owner owner = protectedOwner();
        if (::fchown(fd, owner.uid, owner.gid) == 0)
            appendLog(stamp() + "  " + file + " was not root's before the admin window; it is again");
    }
    // Its digest first: the same bytes at two paths (the tool at both of its) are kept once, and
    // take no room twice.
    digest::Sha256 first;
    const std::optional<uint64_t> read = readInto(fd, size, first);
    if (!read || *read != size) {
        reason = read ? file + " changed while it was read" : file + ": " + std::strerror(errno);
        return std::nullopt;
    }
    KeptFile one;
    one.mode = st.st_mode & 07777;
    one.size = size;
    one.digest = first.hex();
    if (copied.count(one.digest) > 0) return one;
    // A disk the simulated Mac says is full fails the copy as a real one would.
    if (files::replaceFault)
        if (const int fault = files::replaceFault(folder + "/" + one.digest)) {
            reason = DiskReserve::lackOfSpace(fault) ? std::string(noRoomToKeep) : "its copy could not be made: " + std::string(std::strerror(fault));
            return std::nullopt;
        }
    const std::string temp = folder + "/.incoming";
    ::unlink(temp.c_str());
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    digest::Sha256 again;
    // The bytes copied; -1 while none could be.
    int64_t made = -1;
    if (out >= 0 && ::lseek(fd, 0, SEEK_SET) == 0)
        if (const auto n = readInto(fd, size, again, out)) made = static_cast<int64_t>(*n);
    int failure = errno;
    if (out >= 0 && made >= 0 && ::fsync(out) != 0) {
        failure = errno;
        made = -1;
    }
    if (out >= 0 && ::close(out) != 0 && made >= 0) {
        failure = errno;
        made = -1;
    }
    const bool same = made == static_cast<int64_t>(size) && again.hex() == one.digest;
    if (!same || ::rename(temp.c_str(), (folder + "/" + one.digest).c_str()) != 0) {
        if (same) failure = errno;
        ::unlink(temp.c_str());
        if (made < 0)
            reason = DiskReserve::lackOfSpace(failure) ? std::string(noRoomToKeep)
                                                      : "its copy could not be made: " + std::string(std::strerror(failure));
        else
            reason = same ? "its copy could not be made: " + std::string(std::strerror(failure))
                          : file + " changed while it was read";
        return std::nullopt;
    }
    copied.insert(one.digest);
    return one;
}

bool RealSystem::keepCopy(const std::string& bytes) {
    return keptFolder() && files::replace(path(kKept) + "/" + digest::sha256Hex(bytes), bytes, 0600, protectedOwner());
}

bool RealSystem::keptFolder(std::string* error) {
    const std::string folder = path(kKept);
    // One a window's user left in its place (a link, say) is no place to keep anything in.
    struct stat there {};
    if (::lstat(folder.c_str(), &there) == 0 && !ownFolder(folder)) SetAside::move(folder, path(kAside));
    std::error_code made;
    if (fs::create_directories(folder, made)) (void)::chmod(folder.c_str(), 0700);
    return ownFolders(folder + "/-", error);
}

std::optional<std::string> RealSystem::keptBytes(const KeptFile& kept) {
    if (kept.bytes) return kept.bytes;
    // Its name is its digest: only bytes of that digest are the ones kept, whoever had a hand at
    // the folder since.
    auto bytes = files::readRegular(path(kKept) + "/" + kept.digest, static_cast<size_t>(kept.size), nullptr, O_NOFOLLOW);
    if (!bytes || bytes->size() != kept.size || digest::sha256Hex(*bytes) != kept.digest) return std::nullopt;
    return bytes;
}

void RealSystem::keepCopiesOf(const std::set<std::string>& digests) {
    const std::string folder = path(kKept);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return;
    // A link put in its place during a window leads wherever its maker chose: nothing there is
    // looked at, let alone removed.
    if (!ownFolder(folder)) {
        SetAside::move(folder, path(kAside));
        return;
    }
    std::error_code ec;
    size_t looked = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && looked++ < lookedAtMost(0); it.increment(ec)) {
        if (digests.count(it->path().filename().string()) > 0) continue;
        std::error_code ignored;
        fs::remove(it->path(), ignored);
    }
    if (digests.empty()) {
        std::error_code ignored;
        fs::remove(folder, ignored);
    }
}

SystemAdapter::ProtectedLook RealSystem::lookAtProtectedFiles(const std::map<std::string, KeptFile>& kept, bool whole) {
    ProtectedLook look;
    for (const std::string& file : protectedPaths()) {
        struct stat st {};
        const bool there = ::lstat(file.c_str(), &st) == 0;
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
    const auto known = verified_.find(file);
    const std::optional<Verified> before = known == verified_.end() ? std::nullopt : std::optional<Verified>(known->second);
    verified_.erase(file);
    const mode_t mode = keptMode(file, kept);
    if (!seen || !S_ISREG(seen->st_mode) || !ownedRight(*seen) || (seen->st_mode & 07777) != mode ||
        static_cast<uint64_t>(seen->st_size) != kept.size)
        return false;
    const FileStamp stamp = stampOf(*seen);
    if (!whole && before && before->stamp == stamp && before->digest == kept.digest) {
        verified_[file] = *before;
        return true;
    }
    // Its bytes, read no further than the kept size and a byte, from the very file looked at.
    const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    struct stat opened {};
    digest::Sha256 hash;
    std::optional<uint64_t> read;
    if (::fstat(fd, &opened) == 0 && stampOf(opened) == stamp) read = readInto(fd, kept.size, hash);
    struct stat after {};
    const bool unchanged = read && ::fstat(fd, &after) == 0 && stampOf(after) == stamp;
    ::close(fd);
    if (!unchanged || *read != kept.size || hash.hex() != kept.digest) return false;
    verified_[file] = Verified{stamp, kept.digest};
    return true;
}

void RealSystem::writeProtectedFile(const std::string& file, const KeptFile& kept) {
    verified_.erase(file);
    const std::optional<std::string> bytes = keptBytes(kept);
    if (!bytes) {
        if (copiesLostSaid_.insert(kept.digest).second)
            appendLog(stamp() + "  " + file + " cannot be put back: the copy kept of it is gone or damaged");
        return;
    }
    // A fresh file, renamed into place: whatever stands there that is not a file (a folder, a
    // link, a FIFO), or at the name it is written under first, goes aside whole first.
    setAsideUnlessFile(file);
    setAsideUnlessFile(file + ".quindle-restore");
    const mode_t mode = keptMode(file, kept);
    if (files::replace(file, *bytes, mode, protectedOwner(), ".quindle-restore")) return;
    // On a full volume, the room set aside for it when the window was granted.
    if (DiskReserve::lackOfSpace(errno)) putBackInto(file, *bytes, mode);
}

void RealSystem::removeProtectedFile(const std::string& file) {
    verified_.erase(file);
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return;
    if (S_ISREG(st.st_mode) && ::unlink(file.c_str()) == 0) return;
    SetAside::move(file, path(kAside));
}

void RealSystem::removeSetAside() {
    const auto now = std::chrono::steady_clock::now();
    if (lastRemoval && now - *lastRemoval < removalEvery) return;
    lastRemoval = now;
    SetAside::removeSome(path(kAside), extraNames, now + removalTime);
}

std::map<std::string, std::string> RealSystem::readSudoersDir() {
    std::map<std::string, std::string> found;
    const std::string folder = path(kSudoersDir);
    std::error_code ec;
    size_t looked = 0;
    // Only what sudo would trust is kept; what stands there otherwise before the window is put
    // right when it opens.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end && looked++ < lookedAtMost(0); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (auto bytes = ownedSudoers(folder + "/" + name, keptSudoersBytes, std::nullopt)) found.emplace(name, std::move(*bytes));
    }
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
        return run({std::string(kVisudo), "-c", "-f", temp}).status == 0;
    };
    for (const auto& [name, bytes] : wanted) {
        const std::string file = folder + "/" + name;
        // A file that stands as sudo trusts it, with these bytes, is not written again and takes
        // no room; any other is written afresh, so no other name of it keeps what it held.
        if (ownedSudoers(file, bytes.size()) == bytes) continue;
        setAsideUnlessFile(file);
        if (files::replace(file, bytes, sudoersMode, protectedOwner(), ".quindle-new", visudoAccepts)) continue;
        // On a full volume, the room set aside for it when the window was granted.
        if (DiskReserve::lackOfSpace(errno)) putBackInto(file, bytes, sudoersMode, visudoAccepts);
    }
}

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
    auto text = files::readOwn(hosts, &error);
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

// ---- event log, reports and the daemon log --------------------------------------------------

void RealSystem::record(const Event& event) {
    {
        std::lock_guard hold(heldLock);
        if (holder && *holder == std::this_thread::get_id()) {
            held.events.push_back(event);
            return;
        }
    }
    if (const GuardianLink link = guardianLink(); link.isAccepted() && serviceNotices)
        if (auto notice = EventLog::notice(event)) serviceNotices(link, *notice);
    if (const std::string removed = EventLog::append(path(kEvents), event); !removed.empty())
        appendLog(stamp() + "  events.jsonl could not be written (" + removed +
                  "); it was removed and the event log begun again");
}

std::vector<Event> RealSystem::events(Date since) { return EventLog::since(path(kEvents), since); }

void RealSystem::saveReport(const std::string& name, const std::string& text) {
    const std::string folder = path(kReports);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // The engine has moved on to next week's report by now; a folder that cannot be written
    // only costs this one, so say so in the log and carry on.
    const std::string file = folder + "/" + name + ".txt";
    if (!atomicWrite(file, text, 0644)) appendLog(stamp() + "  report could not be saved to " + file);
}

void RealSystem::log(const std::string& line) {
    {
        std::lock_guard hold(heldLock);
        if (holder && *holder == std::this_thread::get_id()) {
            held.lines.push_back(line);
            return;
        }
    }
    appendLog(line);
}

void RealSystem::holdLog() {
    std::lock_guard hold(heldLock);
    holder = std::this_thread::get_id();
}

RealSystem::Held RealSystem::releaseLog() {
    std::lock_guard hold(heldLock);
    holder.reset();
    return std::exchange(held, {});
}

}  // namespace quindle
