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
#include "mac/AdapterPaths.h"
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
constexpr std::string_view kEvents = "/Library/quindle/events.jsonl";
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

RealSystem::RealSystem(const Clock& clock) : clock_(clock), hold_(std::make_unique<ProtectedHold>()) {}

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
/// The daemon's folders its writes put right since the last look of a window's checks: what the
/// window's user did to them is a finding all the same.
std::set<std::string> foldersPutRight;

}  // namespace

bool RealSystem::ownFolders(const std::string& file, std::string* error) {
    std::string why;
    std::vector<std::string> loosened, cleared;
    const bool ok = files::ownFolders(path(kQuindleFolder), file, &why, &loosened, &cleared);
    std::lock_guard hold(folderLock);
    for (const auto& folder : loosened) {
        appendLog(stamp() + "  " + folder + " could be written by other accounts; now only by root");
        foldersPutRight.insert(folder);
    }
    for (const auto& folder : cleared) {
        appendLog(stamp() + "  " + folder + " carried flags or other accounts' access entries; it carries none now");
        foldersPutRight.insert(folder);
    }
    if (ok) return true;
    // Said once for each problem, however many writes it stops.
    if (folderProblemsSaid.insert(why).second) appendLog(stamp() + "  nothing is written there: " + why);
    if (error) *error = why;
    errno = EPERM;
    return false;
}

std::set<std::string> RealSystem::takeFoldersPutRight() {
    std::lock_guard hold(folderLock);
    return std::exchange(foldersPutRight, {});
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

}  // namespace

bool RealSystem::replaceOrReserve(const std::string& file, std::string_view data, mode_t mode, files::Owner owner,
                                  std::string_view tempSuffix, WriteRoom room,
                                  const std::function<bool(const std::string&)>& accept) {
    if (files::replace(file, data, mode, owner, tempSuffix, accept)) return true;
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
            if (DiskReserve::writeInto(piece, file, data, mode, owner.uid, owner.gid, accept)) {
                if (enforcing)
                    enforcingUsed();
                else
                    commonUsed("is used for them");
                return true;
            }
            // A volume with no room even in the reserves fails every piece alike, and a write its
            // caller refused is refused in any piece.
            if (errno == ECANCELED || (DiskReserve::inPlaceFault && DiskReserve::inPlaceFault() != 0)) break;
        }
    }
    errno = failure;
    return false;
}

bool RealSystem::putBackInto(const std::string& file, std::string_view data, mode_t mode,
                             const std::function<bool(const std::string&)>& accept) {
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

bool RealSystem::keepWrite(const std::string& file, std::string_view data, uint16_t mode, std::string* error,
                           bool* full, Room room, const std::function<bool(const std::string&)>& accept) {
    if (full) *full = false;
    if (!ownFolders(file, error)) return false;
    if (replaceOrReserve(file, data, mode, files::Owner{0, 0}, ".tmp", room, accept)) return true;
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
