#include "Server.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include <asio/post.hpp>
#include "CodeSigning.h"
#include "Daemon.h"
#include "EnforcedNote.h"
#include "ListDownload.h"
#include "ProcessInfo.h"
#include "SettingsLoading.h"
#include "StateLoading.h"
#include "base/Base64.h"
#include "base/Digest.h"
#include "base/Text.h"
#include "link/CodesCommand.h"
#include "link/GuardianClient.h"
#include "mac/Files.h"
#include "mac/UndoFiles.h"
#include "services/CallerCheck.h"
#include "services/ReleaseCheck.h"
#include "state/AppInventory.h"

namespace quindle {

namespace {

std::string appsPath() { return RealSystem::path("/Library/quindle/state/apps.json"); }
std::string guardianMadeMarkPath() { return RealSystem::path("/Library/quindle/state/guardian-made"); }
std::string notePath() { return RealSystem::path(EnforcedNote::path); }

/// A decimal integer as Swift's Int(_:) reads it: an optional sign, then digits only.
std::optional<int64_t> decimal(const std::string& word) {
    std::string_view digits = word;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits) if (c < '0' || c > '9') return std::nullopt;
    std::string text = (negative ? "-" : "") + std::string(digits);
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string resolved(const std::string& path) {
    if (path.empty()) return {};
    std::error_code ec;
    auto full = std::filesystem::canonical(path, ec);
    return ec ? std::string() : full.string();
}

/// Holds this thread's log lines and events back while it lives; whatever was not released is
/// written as it came when it goes (a step that threw).
class HeldLog {
public:
    explicit HeldLog(RealSystem& system) : system_(system) { system_.holdLog(); }
    ~HeldLog() {
        if (!holding_) return;
        RealSystem::Held rest = release();
        for (const auto& line : rest.lines) system_.log(line);
        for (const auto& event : rest.events) system_.record(event);
    }
    HeldLog(const HeldLog&) = delete;
    HeldLog& operator=(const HeldLog&) = delete;
    RealSystem::Held release() {
        holding_ = false;
        return system_.releaseLog();
    }

private:
    RealSystem& system_;
    bool holding_ = true;
};

/// A log line of a request that was undone, marked so after its stamp.
std::string undoneLine(const std::string& line) {
    const size_t text = line.find("  ");
    if (text == std::string::npos) return "undone: " + line;
    return line.substr(0, text + 2) + "undone: " + line.substr(text + 2);
}

}  // namespace

// ---- the object

Server::Server(DaemonEngine& engine_, RealSystem& system_, Options options)
    : engine(engine_), system(system_), options_(std::move(options)) {
    if (options_.clock) {
        clock_ = options_.clock;
    } else {
        ownClock_ = std::make_unique<SystemClock>();
        clock_ = ownClock_.get();
    }
    const auto& settings = engine.settings();
    if (options_.uidOf) meUID = options_.uidOf(settings.me).value_or(0);
    settingsModified = mtime(settingsPath());
    // Left by a run that ended in the middle of a request, which was never answered.
    UndoFiles::clearLeftovers({statePath(), settingsPath(), lastGoodPath()});
    appsInventory = files::readOwn(appsPath()).value_or("");
    // A note left by an earlier run holds what state.json may still lack (start-up took it in).
    noteHeld = EnforcedNote::read(notePath()).has_value();
    publishLinks();
    // Called on the server queue, inside an engine step.
    engine.setStateKeeper([this]() -> std::optional<std::string> {
        std::string bytes;
        try {
            bytes = engine.stateJSON();
        } catch (const std::exception&) {
            return std::string("the state could not be written down");
        }
        std::string error;
        bool full = false;
        const bool ok = writeState(bytes, &error, &full, RealSystem::Room::common);
        if (ok) stateWritten(bytes);
        if (auto line = stateWrites.note(ok, error, now())) system.log(Daemon::stamp() + "  " + *line);
        if (ok) return std::nullopt;
        diskFull = full;
        return full ? std::string("the disk is full") : error;
    });
    // A stop's files, held beside a request's own (which they may be inside of): a stop that is
    // not kept is taken back at once, in the tick's turn too, where no request undoes it.
    engine.setFilesHolder([this]() -> std::function<bool()> {
        auto held = std::make_shared<UndoFiles>(std::vector<std::string>{statePath(), settingsPath(), lastGoodPath()},
                                                UndoFiles::innerSuffix);
        return [this, held, then = written()] {
            if (!held->putBack()) return false;
            rewind(then);
            return true;
        };
    });
}

Server::~Server() {
    alive_.reset();
    background_.join();
    // The proxy's threads call into this object until it is gone.
    queue.sync([&] { dns.reset(); });
}

void Server::publishLinks() {
    const auto& settings = engine.settings();
    RealSystem::setHeartbeatURL(settings.heartbeatURL);
    RealSystem::setGuardianLink(settings.guardianService);
}

void Server::settle() {
    // The lock is let go before the queue is entered: work on the queue may start more work in
    // the background, which takes the lock to count itself, and is waited for in turn.
    for (;;) {
        {
            std::unique_lock hold(settleLock_);
            settled_.wait(hold, [&] { return backgroundRunning_ == 0; });
        }
        queue.sync([] {});
        std::lock_guard hold(settleLock_);
        if (backgroundRunning_ == 0) return;
    }
}

// ---- the main loop

void Server::stateWritten(const std::string& bytes) {
    lastStateWritten = bytes;
    struct stat st {};
    if (::lstat(statePath().c_str(), &st) == 0)
        stateFile = FileId::of(st);
    else
        stateFile.reset();
}

bool Server::lookAtStateFile() {
    if (!stateFile) return false;
    struct stat st {};
    if (::lstat(statePath().c_str(), &st) == 0 && FileId::of(st) == *stateFile) return false;
    // Another file of the same bytes (the daemon's own fresh copy of it, made after it was given
    // away) is the state as it was written; anything else, or nothing, is not.
    if (S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) == lastStateWritten.size()) {
        const auto bytes = files::readRegular(statePath(), lastStateWritten.size(), nullptr, O_NOFOLLOW);
        if (bytes && *bytes == lastStateWritten) {
            stateFile = FileId::of(st);
            return false;
        }
    }
    stateFile.reset();
    // Whatever stands there now holds no state of the daemon's: the next write is not skipped for
    // bytes the daemon thinks are on disk.
    lastStateWritten.clear();
    engine.noteStateLost();
    return true;
}

bool Server::writeState(const std::string& bytes, std::string* error, bool* full, RealSystem::Room room) {
    // Whatever stands at state.json gives way to the write (a folder is set aside): what a window
    // did there is looked at last, just before the new file takes the name, so that a state
    // removed in it is found whichever turn writes next.
    return RealSystem::keepWrite(statePath(), bytes, 0600, error, full, room, [this](const std::string&) {
        if (lookAtStateFile()) stateLostInWrite = true;
        return true;
    });
}

void Server::tick() {
    queue.sync([&] {
        lookAtStateFile();
        takeGuardianMadeMark();
        reloadSettingsIfEdited();
        int64_t blocked = 0;
        {
            std::lock_guard hold(blockedLock);
            blocked = blockedPending;
            blockedPending = 0;
        }
        if (blocked >= 1) engine.addDNSBlocked(blocked);
        engine.tick(now());
        syncDNS();
        syncBlocklist();
        syncCategories();
        syncGuardian();
        syncGuardianPage();
        persist();
    });
    for (int part = 1; part < ownPartsPerStep; ++part)
        if (!queue.sync([&] { return engine.sweepOwnPart(); })) break;
}

void Server::noteBlocked(int64_t count) {
    std::lock_guard hold(blockedLock);
    blockedPending += count;
}

bool Server::persist(bool enforcing) {
    publishDNSFilter();
    std::string bytes;
    try {
        bytes = engine.stateJSON();
    } catch (const std::exception&) {
        diskFull = false;
        unkeptWhy = "the state could not be written down";
        return false;
    }
    bool kept = true;
    bool full = false;
    std::string why;
    enforcedKept = true;
    // Kept only once written, so a failed write is tried again at the next persist.
    if (bytes != lastStateWritten) {
        std::string error;
        bool ok = writeState(bytes, &error, &full, RealSystem::Room::common);
        // A lockout, a window's end or a set closed that the state on disk lacks takes the room
        // kept for enforcing; so does nothing else. When even that has none, the note written
        // in place keeps it over a restart.
        bool noted = false;
        if (!ok && full && enforcing &&
            engine.enforcesBeyond(lastStateWritten.empty() ? files::readOwn(statePath()).value_or("")
                                                           : lastStateWritten)) {
            ok = writeState(bytes, &error, &full, RealSystem::Room::enforcing);
            if (!ok && EnforcedNote::write(notePath(), EnforcedNote::of(engine.runtimeState(), now())))
                noteHeld = noted = true;
        }
        enforcedKept = ok || noted;
        if (ok && noteHeld && EnforcedNote::write(notePath(), "")) noteHeld = false;
        if (ok) stateWritten(bytes);
        if (auto line = stateWrites.note(ok, error, now())) system.log(Daemon::stamp() + "  " + *line);
        kept = ok;
        if (!ok) why = error;
    }
    persistSettings();
    if (engine.settingsUnwritten()) {
        kept = false;
        // The engine's write went through the same reserve; what is left unwritten now found
        // no room either, or failed for a reason its log line gives.
        full = full || system.settingsFull();
        if (why.empty()) why = "settings.json could not be written";
    }
    diskFull = !kept && full;
    unkeptWhy = kept ? std::string() : diskFull ? std::string("the disk is full") : why;
    // Space taken back for the daemon's files once there is room again, and the note made.
    if (kept) {
        RealSystem::keepReserve();
        // Looked at every time: a note removed or cut while the daemon runs is made again before
        // it is needed.
        EnforcedNote::make(notePath());
    }
    // The state taken away while it was being written, in a window: the bytes just written knew
    // nothing of it. The window's checks act on it now and what they decide is written before
    // the step ends, so that a kill right after finds it, as when the start of the step found it.
    if (std::exchange(stateLostInWrite, false) && engine.adminOpen()) {
        engine.requestTick(now());
        return persist(enforcing);
    }
    return kept;
}

void Server::persistSettings() {
    // The engine's write of settings.json that failed (a full disk) is tried at every persist, so
    // the file catches up with the rules in force at a later tick without another command.
    // The engine's own writes of settings.json are no outside edit: the file's new date is
    // taken here, before the next tick looks at it.
    if (engine.settingsUnwritten() && engine.writeUnwrittenSettings()) settingsModified = mtime(settingsPath());
    if (!engine.settingsChanged()) return;
    std::optional<std::string> bytes;
    try {
        bytes = engine.settingsJSON();
    } catch (const std::exception&) {
    }
    // The rules are handed out once when they change, written or not: the rules in force are the
    // engine's from the start. The engine's flag stays up until both files hold them.
    const bool fresh = !rulesSaving || *rulesSaving != bytes.value_or("");
    if (fresh) {
        rulesSaving = bytes.value_or("");
        lastGoodSaved = !bytes;  // rules that cannot be encoded leave the last good copy as it was
        handOutRules();
    }
    if (!lastGoodSaved) {
        std::string error;
        lastGoodSaved = RealSystem::keepWrite(lastGoodPath(), *bytes, 0600, &error);
        if (auto line = lastGoodWrites.note(lastGoodSaved, error, now())) system.log(Daemon::stamp() + "  " + *line);
    }
    if (fresh) settingsModified = mtime(settingsPath());
    if (lastGoodSaved && !engine.settingsUnwritten()) {
        engine.clearSettingsChanged();
        rulesSaving.reset();
    }
}

void Server::handOutRules() {
    rulesUploaded = false;
    publishLinks();
    if (options_.uidOf) {
        if (auto uid = options_.uidOf(engine.settings().me)) meUID = *uid;
    }
}

void Server::stop() {
    queue.sync([&] {
        if (dns) dns->stop();
        // Also without a proxy: services left pointed at it by an earlier run get theirs back.
        restoreDNS();
        persist();
    });
}

// ---- settings.json while running

std::optional<Date> Server::mtime(const std::string& path) {
    struct stat info {};
    // A link's own date: its target is not the daemon's file, and is never read through it.
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return Date::since1970(static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9);
}

void Server::takeOutsideEdit(const Settings& edited) {
    auto result = engine.takeOutsideEdit(edited, now());
    if (!result.same) persist();
}

void Server::reloadSettingsIfEdited() {
    auto modified = mtime(settingsPath());
    if (modified == settingsModified) return;
    settingsModified = modified;
    if (engine.adminOpen()) {
        system.log(Daemon::stamp() + "  settings.json changed during an admin window; not reloaded");
        return;
    }
    // A protected file: read as it stands, for its own checks to find what a window did to it.
    auto bytes = files::readRegular(settingsPath(), files::noLimit, nullptr, O_NOFOLLOW);
    Settings edited;
    try {
        if (!bytes) throw std::runtime_error("unreadable");
        edited = Settings::parse(*bytes);
    } catch (const std::exception&) {
        system.log(Daemon::stamp() + "  settings.json changed but could not be read; keeping the old rules");
        return;
    }
    auto problems = edited.problems();
    if (!problems.empty()) {
        system.log(Daemon::stamp() + "  settings.json rejected: " + text::join(problems, "; "));
        return;
    }
    takeOutsideEdit(edited);
}

void Server::takeGuardianMadeMark() {
    auto mark = guardianMadeMarkPath();
    std::error_code ec;
    if (!std::filesystem::exists(std::filesystem::symlink_status(mark, ec))) return;
    if (engine.takeGuardianMadeMark(now()))
        system.log(Daemon::stamp() + "  Setup's mark says the Zorivode account is made");
    std::filesystem::remove(mark, ec);
}

// ---- socket commands

void Server::answer(std::vector<std::string> words, uint32_t uid, int32_t pid, std::optional<ProcessToken> token,
                    std::function<void(const Reply&)> reply) {
    if (!words.empty() && answeredLater.count(words.front())) {
        {
            std::lock_guard hold(laterLock);
            if (laterRunning >= laterLimit) {
                reply(Reply{false, "Quindle is busy. Try again in a moment."});
                return;
            }
            ++laterRunning;
        }
        {
            std::lock_guard hold(settleLock_);
            ++backgroundRunning_;
        }
        asio::post(background_, [this, words = std::move(words), uid, pid, token, reply = std::move(reply)] {
            Reply result;
            try {
                result = handle(words, uid, pid, token);
            } catch (const std::exception&) {
                result = Reply{false, "Quindle is busy. Try again in a moment."};
            }
            {
                std::lock_guard hold(laterLock);
                --laterRunning;
            }
            reply(result);
            std::lock_guard hold(settleLock_);
            --backgroundRunning_;
            settled_.notify_all();
        });
        return;
    }
    reply(handle(words, uid, pid, token));
}

Reply Server::handle(const std::vector<std::string>& words, uint32_t uid, int32_t pid,
                     const std::optional<ProcessToken>& token) {
    // An edit of settings.json (the set-up worker's, linking the Mac, above all) is in force before
    // the next answer, not only from the next tick: what the daemon says agrees with what the
    // worker has just written, and the worker asks the daemon right after writing. It is taken in
    // the request's first turn of the queue, so `codes` and `throughAccount` take it in theirs.
    if (!words.empty() && words.front() == "codes") return codes(words, uid);
    if (uid != 0) {
        if (auto reply = throughAccount(words, uid)) return *reply;
    }
    return queue.sync([&] {
        reloadSettingsIfEdited();
        return onQueue(words, uid, pid, token);
    });
}

Reply Server::codes(const std::vector<std::string>& words, uint32_t uid) {
    GuardianLink link;
    std::string me;
    bool isMe = false;
    queue.sync([&] {
        reloadSettingsIfEdited();
        link = engine.settings().guardianService;
        me = engine.settings().me;
        isMe = uid != 0 && uid == meUID;
    });
    if (!isMe) return Reply{false, "Only " + me + " can see their codes."};
    return runCodesCommand(link, std::vector<std::string>(words.begin() + 1, words.end()));
}

Reply Server::onQueue(const std::vector<std::string>& words, uint32_t uid, int32_t pid,
                      const std::optional<ProcessToken>& token) {
    Requester who = uid == 0 ? Requester::root : uid == meUID ? Requester::me : Requester::other;
    if (words.empty()) return engineReply(words, who);
    const auto& first = words.front();
    auto fromApp = [&] { return who == Requester::me && pid >= 1 && isMenuBarApp(pid, token); };

    if (first == "apps") return apps(words, who, pid, token);
    if (first == "chrome-seen") return chromeSeen(pid, token);
    // For the doctor: whether a set or a window could still be ended on a full disk.
    if (first == "enforcing-room" && words.size() == 1)
        return Reply{true, RealSystem::enforcingSetAside() ? "set aside" : "not set aside"};
    if (first == "seen" && words.size() == 2) {
        auto at = extensionSeen(words[1]);
        if (!at) return Reply{true, ""};
        return Reply{true, std::to_string(static_cast<int64_t>(at->secondsSince1970))};
    }
    if (first == "mdm-profile") {
        if (!fromApp()) return Reply{false, "Only the Quindle menu bar app may ask."};
        return mdmProfileAsk();
    }
    if (first == "setup-status") {
        if (!fromApp()) return Reply{false, "Only the Quindle menu bar app may ask."};
        return setupStatusAsk();
    }
    if (first == "presence") {
        if (!fromApp()) return Reply{false, "Only the Quindle menu bar app may report presence."};
        return presence(words);
    }
    return engineReply(words, who);
}

Reply Server::engineReply(const std::vector<std::string>& words, Requester who) {
    // Nothing is confirmed that cannot be kept: a request whose change could not be saved (a full
    // disk, a read-only volume, a state folder that is not the daemon's own) is undone and
    // answered so, and a restart finds what the answer said. Its log lines and events wait for the
    // outcome, so that those of an undone request do not read as done.
    //
    // The room kept for what the engine enforces is not the request's: the request's state is
    // written without it, and when that fails, only the request is undone (`restore` keeps what
    // the turn enforced), and what is left is written with it.
    //
    // Nor does the request's change reach the hosts file before it is kept: an undone one leaves
    // the file as it was, and spends no room on it.
    lookAtStateFile();
    const std::any before = engine.checkpoint(words);
    // Nor does an undone request leave a file changed: the daemon's own files as they are now,
    // put back as they were without writing them again, which a full volume may not allow.
    std::optional<UndoFiles> filesBefore;
    std::optional<Written> writtenBefore;
    if (before.has_value()) {
        filesBefore.emplace(std::vector<std::string>{statePath(), settingsPath(), lastGoodPath()});
        writtenBefore = written();
    }
    // settings.json put back by a window's checks in the request's turn is what the daemon
    // enforced, not the request's change: no undo takes it back.
    const uint64_t settingsPutBacks = system.settingsPutBacks();
    auto keepPutBacks = [&] {
        if (filesBefore && system.settingsPutBacks() != settingsPutBacks) filesBefore->keep(settingsPath());
    };
    auto putBack = [&] {
        keepPutBacks();
        if (!filesBefore || !filesBefore->putBack()) return false;
        rewind(*writtenBefore);
        return true;
    };
    HeldLog held(system);
    // Let go on every way out, a throw included: a hold left on would keep the hosts file from
    // ever being written again.
    struct HostsHold {
        DaemonEngine& engine;
        bool on;
        void release() {
            if (!on) return;
            on = false;
            engine.holdHosts(false);
        }
        ~HostsHold() {
            try {
                release();
            } catch (...) {
            }
        }
    } hostsHold{engine, before.has_value()};
    if (hostsHold.on) engine.holdHosts(true);
    const uint64_t closingBefore = hostsHold.on ? engine.closingHostsBytes() : 0;
    const auto namesBefore = hostsHold.on ? engine.closedNames() : nullptr;
    const bool stoppedBefore = engine.settings().stopped;
    auto reply = engine.handle(words, who, now());
    const bool changed = engine.changedSince(before);
    // Whether the request's own change is one the hosts file takes: the names it closes moved.
    // Asked before the turn's tick, which may close or open something of its own.
    const auto namesAfter = namesBefore ? engine.closedNames() : nullptr;
    const bool hostsChange = namesAfter != namesBefore && *namesAfter != *namesBefore;
    // A request that changed nothing in the end (a stop that could not be kept, and so was not
    // begun) leaves no file changed either.
    if (!changed && filesBefore && filesBefore->moved() && putBack()) engine.restore(before, true);
    // A stop is kept on disk before any of it is done, and what it did cannot be taken back: no
    // write the rest of its turn finds no room for undoes it.
    const bool stopped = !stoppedBefore && engine.settings().stopped;
    // A request whose whole change is one the engine enforces (`admin done`: a window's end) is
    // kept by the undo below, whatever else its turn could not write.
    const bool enforcedOnly = changed && engine.onlyEnforcedSince(before);
    engine.requestTick(now());
    const RealSystem::Held heldBack = held.release();
    const std::vector<std::string>& lines = heldBack.lines;
    auto recordEvents = [&] {
        for (const auto& event : heldBack.events) system.record(event);
    };
    // Kept, but not yet where it blocks: said, rather than a plain "Saved" or "closed". Only of
    // a change the hosts file takes: a write that failed for an earlier change's names (tried
    // again in this turn) is not this request's, and a change that waits, or closes no name,
    // has nothing there to wait for.
    auto sayHostsBehind = [&](uint64_t failures) {
        if (!changed || !hostsChange || !reply.ok || system.hostsWriteFailures() == failures) return;
        reply.pieces.reset();
        // "Saved: <change>" has no full stop of its own.
        if (!reply.text.empty() && reply.text.find_last_of(".!?") != reply.text.size() - 1) reply.text += '.';
        reply.text += std::string(reply.text.empty() ? "" : " ") + std::string(hostsBehindText);
    };
    const uint64_t failures = system.hostsWriteFailures();
    // Nor is a change kept that the room kept for closing the open set could no longer pay for
    // (a stop closes nothing again: it is kept whatever it costs).
    const bool paid = !changed || stopped || engine.closingPaidFor(closingBefore);
    if (!paid) unkeptWhy = "the disk is full";
    if ((paid && persist(!changed)) || !changed || stopped) {
        hostsHold.release();
        for (const auto& line : lines) system.log(line);
        recordEvents();
        sayHostsBehind(failures);
        return reply;
    }
    const std::string why = unkeptWhy;
    // What the turn enforced stays, and its lines with it.
    const bool enforced = engine.enforcedSince(before);
    keepPutBacks();
    for (const auto& line : lines) system.log(enforced ? line : undoneLine(line));
    // An undone request's events are neither in the event log nor told to the Zorivode: what
    // they say did not happen.
    if (enforced) recordEvents();
    const bool asThen = putBack();
    engine.restore(before, asThen);
    // The rules in force are the checkpoint's again; with the files put back nothing writes
    // them, so they are handed out here.
    if (asThen) handOutRules();
    hostsHold.release();
    // The undone state is written at once: a kill right after the reply finds what it said.
    engine.requestTick(now());
    const bool kept = persist();
    // What the engine enforced is on disk, or in the note a restart takes: a later write that
    // failed (settings.json's, say) does not make the reply deny it.
    if (enforcedOnly && (kept || enforcedKept)) {
        sayHostsBehind(failures);
        return reply;
    }
    system.log(Daemon::stamp() + "  a request was undone" +
               (enforced ? " but for what Quindle enforced in it" : "") + ": " + why + ", so it could not be saved");
    if (!reply.ok) return reply;
    if (why == "the disk is full") return Reply{false, std::string(diskFullText)};
    return Reply{false, "Quindle couldn't save this (" + why + ")."};
}

Reply Server::apps(const std::vector<std::string>& words, Requester who, int32_t pid,
                   const std::optional<ProcessToken>& token) {
    if (words.size() == 1) return Reply{true, text::sanitized(appsInventory)};
    if (who != Requester::me || pid < 1 || !isMenuBarApp(pid, token))
        return Reply{false, "Only the Quindle menu bar app may list the apps."};
    const Reply usage{false, "apps <json list>"};
    auto list = words[1].size() > inventoryLimit ? std::nullopt : AppInventory::read(words[1]);
    if (!list) {
        appsGathering.reset();
        return usage;
    }
    std::string bytes = words[1];
    // A third word "<part>/<parts>" makes this one part of a list too long for one request
    // line; any other third word is ignored.
    const size_t slash = words.size() >= 3 ? words[2].find('/') : std::string::npos;
    const auto part = slash == std::string::npos ? std::nullopt : decimal(words[2].substr(0, slash));
    const auto parts = slash == std::string::npos ? std::nullopt : decimal(words[2].substr(slash + 1));
    if (part && parts) {
        const bool first = *part == 1;
        const bool next = appsGathering && appsGathering->parts == *parts && appsGathering->next == *part;
        if (*parts < 1 || *parts > static_cast<int64_t>(AppInventory::limit) || *part > *parts || (!first && !next)) {
            appsGathering.reset();
            return usage;
        }
        if (first) appsGathering = AppsGathering{*parts, 1, {}, 0};
        appsGathering->bytes += words[1].size();
        if (appsGathering->bytes > inventoryLimit) {
            appsGathering.reset();
            return usage;
        }
        appsGathering->apps.insert(appsGathering->apps.end(), list->begin(), list->end());
        if (*part < *parts) {
            ++appsGathering->next;
            return Reply{true, "noted part " + std::to_string(*part) + " of " + std::to_string(*parts)};
        }
        list = std::move(appsGathering->apps);
        appsGathering.reset();
        bytes = AppInventory::encode(*list);
        if (bytes.size() > inventoryLimit) return usage;
    }
    const size_t count = list->size();
    if (bytes != appsInventory) {
        appsInventory = bytes;
        RealSystem::atomicWrite(appsPath(), bytes, 0600);
        appsUploaded = false;
    }
    return Reply{true, "noted " + std::to_string(count) + " apps"};
}

Reply Server::chromeSeen(int32_t pid, const std::optional<ProcessToken>& token) {
    if (pid >= 1 && (options_.simulated || isChromeHost(pid, token))) {
        noteChromeSeen(now());
        return Reply{true, "noted"};
    }
    if (!chromeRefusalLogged) {
        chromeRefusalLogged = true;
        auto parent = platform::parentProcess(pid, options_.procRoot);
        std::string parentPath = parent ? executablePath(*parent) : "?";
        system.log(Daemon::stamp() + "  chrome-seen refused: " + executablePath(pid) + ", started by " + parentPath);
    }
    return Reply{false, "Only Quindle's Chrome host, started by Chrome, may say so."};
}

Reply Server::mdmProfileAsk() {
    if (mdmProfile && now() - mdmProfile->at < mdmProfileServedFor) {
        auto result = std::move(*mdmProfile);
        mdmProfile.reset();
        if (result.data) return Reply{true, base64::encode(*result.data)};
        return Reply{false, result.error};
    }
    if (!mdmProfileFetching) {
        mdmProfileFetching = true;
        auto link = engine.settings().guardianService;
        {
            std::lock_guard hold(settleLock_);
            ++backgroundRunning_;
        }
        asio::post(background_, [this, link] {
            auto [data, error] = fetchMDMProfile(link);
            queue.async([this, data = std::move(data), error = std::move(error)] {
                mdmProfileFetching = false;
                mdmProfile = MDMProfile{now(), data, error};
            });
            std::lock_guard hold(settleLock_);
            --backgroundRunning_;
            settled_.notify_all();
        });
    }
    return Reply{false, "fetching"};
}

std::pair<std::optional<std::string>, std::string> Server::fetchMDMProfile(const GuardianLink& link) {
    try {
        return {GuardianClient::mdmProfile(link), std::string()};
    } catch (const std::exception& e) {
        return {std::nullopt, e.what()};
    }
}

Reply Server::setupStatusAsk() {
    if (options_.simulated) return Reply{true, R"({"ok":true,"status":{},"accounts":[],"me":{}})"};
    if (!setupStatusFetching && now() - setupStatusAt > setupStatusFreshFor) {
        setupStatusFetching = true;
        {
            std::lock_guard hold(settleLock_);
            ++backgroundRunning_;
        }
        asio::post(background_, [this] {
            auto result = RealSystem::run({std::string(setupTool), "setup-status"}, std::string(), setupStatusTimeLimit);
            queue.async([this, result] {
                setupStatusFetching = false;
                if (result.status != 0) return;
                std::optional<std::string> last;
                for (const auto& line : RealSystem::lines(result.out))
                    if (line.rfind("{", 0) == 0) last = line;
                if (!last) return;
                setupStatus = *last;
                setupStatusAt = now();
            });
            std::lock_guard hold(settleLock_);
            --backgroundRunning_;
            settled_.notify_all();
        });
    }
    if (setupStatus) return Reply{true, text::sanitized(*setupStatus)};
    return Reply{true, R"({"ok":true,"pending":true})"};
}

Reply Server::presence(const std::vector<std::string>& words) {
    std::optional<int64_t> idle = words.size() >= 2 ? decimal(words[1]) : std::nullopt;
    if (!idle) return Reply{false, "presence <seconds> [locked|unlocked]"};
    bool locked = words.size() >= 3 && words[2] == "locked";
    std::optional<std::string> frontmost;
    if (words.size() >= 4) frontmost = words[3];
    engine.reportPresence(*idle, locked, frontmost, now());
    persist();
    return Reply{true, "noted"};
}

// ---- the public name lists

namespace {

std::string blocklistPath() { return RealSystem::path("/Library/quindle/blocklist.txt"); }
std::string categoriesFolder() { return RealSystem::path("/Library/quindle/state/categories"); }
/// The file of a category's list; none for an id that is not a plain file name, since settings
/// may hold any text there and root must not read or write elsewhere through it.
std::optional<std::string> categoryPath(const std::string& id) {
    if (id.empty() || id == "." || id == ".." || id.find('/') != std::string::npos || id.find('\0') != std::string::npos)
        return std::nullopt;
    return categoriesFolder() + "/" + id + ".txt";
}

/// A stored list as text with the time the daemon fetched it, from its own record of the fetch:
/// root can date a file at will and leave it the daemon's own. Absent, and so fetched again, when
/// the file cannot be read, was not the daemon's own (it is set aside), is not UTF-8, or holds
/// bytes other than those the record says were stored. A file with no record (stored by a version
/// that kept none) still serves, so that a Mac offline keeps its blocking, but counts as stale and
/// is fetched again at once; so does one whose record is dated ahead of now.
std::optional<std::pair<std::string, Date>> storedList(const std::string& path,
                                                      const std::optional<State::ListFetch>& record, Date now) {
    files::OwnRead found;
    auto bytes = files::readOwn(path, nullptr, files::IfNotOwn::setAside, nullptr, &found);
    if (!bytes || found.mended || !text::isValidUtf8(*bytes)) return std::nullopt;
    const Date stale = Date::since1970(0);
    if (!record) return std::make_pair(std::move(*bytes), stale);
    if (digest::sha256Hex(*bytes) != record->sha256) return std::nullopt;
    return std::make_pair(std::move(*bytes), record->at > now ? stale : record->at);
}

std::optional<State::ListFetch> fetchOf(DaemonEngine& engine, const std::string& key) {
    const auto& fetched = engine.listsFetched();
    if (!fetched) return std::nullopt;
    auto found = fetched->find(key);
    if (found == fetched->end()) return std::nullopt;
    return found->second;
}

/// Stores a fetched list and records the fetch. A list that could not be written leaves the file
/// there as it was, and the record that still describes it.
void storeList(DaemonEngine& engine, const std::string& path, const std::string& key, const std::string& text,
               Date at) {
    if (!RealSystem::atomicWrite(path, text, 0600)) return;
    auto& fetched = engine.listsFetched();
    if (!fetched) fetched.emplace();
    (*fetched)[key] = State::ListFetch{at, digest::sha256Hex(text)};
}

}  // namespace

void Server::inBackground(std::function<void()> work) {
    {
        std::lock_guard hold(settleLock_);
        ++backgroundRunning_;
    }
    asio::post(background_, [this, work = std::move(work)] {
        work();
        std::lock_guard hold(settleLock_);
        --backgroundRunning_;
        settled_.notify_all();
    });
}

void Server::syncBlocklist() {
    const auto& settings = engine.settings();
    if (!settings.dnsProxy || !settings.blocklist) return;
    if (blocklist->count() == 0) {
        if (auto stored = storedList(blocklistPath(), fetchOf(engine, std::string(State::blocklistFetchKey)), now())) {
            blocklist->load(stored->first, stored->second);
            engine.setBlocklistInfo(std::to_string(blocklist->count()) + " names");
        }
    }
    const Date at = now();
    if (auto fetched = blocklist->fetchedAt(); fetched && at - *fetched <= listFreshFor) return;
    if (blocklistFetching || at < blocklistNextFetch) return;
    blocklistFetching = true;
    blocklistNextFetch = at + listRetryAfter;
    inBackground([this, url = settings.blocklistURL, local = options_.simulated, limit = options_.listTimeLimit] {
        std::string why;
        auto text = listdownload::fetch(url, local, limit, &why);
        queue.async([this, url, text = std::move(text), why = std::move(why)] {
            blocklistFetching = false;
            const bool local = text::startsWith(url, "file://");
            if (text && (local || text->size() > blocklistLeastBytes)) {
                const Date at = now();
                blocklist->load(*text, at);
                storeList(engine, blocklistPath(), std::string(State::blocklistFetchKey), *text, at);
                engine.setBlocklistInfo(std::to_string(blocklist->count()) + " names");
                system.log(Daemon::stamp() + "  block list loaded: " + std::to_string(blocklist->count()) +
                           " names from " + url);
                persist();
            } else {
                system.log(Daemon::stamp() + "  block list could not be fetched from " + url +
                           (why.empty() ? "" : ": " + why) + "; trying again later");
            }
        });
    });
}

void Server::syncCategories() {
    const auto& settings = engine.settings();
    std::set<std::string> wanted;
    for (const auto& set : settings.sets) wanted.insert(set.categories.begin(), set.categories.end());
    for (const auto& id : wanted) {
        if (categoryLists.count(id)) continue;
        auto list = std::make_shared<Blocklist>();
        auto path = categoryPath(id);
        auto stored = path ? storedList(*path, fetchOf(engine, State::categoryFetchKey(id)), now()) : std::nullopt;
        if (stored) list->load(stored->first, stored->second);
        categoryLists.emplace(id, std::move(list));
    }
    std::erase_if(categoryLists, [&](const auto& entry) { return !wanted.count(entry.first); });
    const auto catalogue = [this](const std::string& id) {
        return options_.category ? options_.category(id) : SiteCategories::named(id);
    };
    // A list no set names stays on disk, and so does the record of its fetch, which tells its
    // bytes from others when a set names it again; a category the catalogue no longer has is
    // never fetched again, and its record goes.
    if (auto& fetched = engine.listsFetched()) {
        const std::string_view prefix = State::categoryFetchPrefix;
        std::erase_if(*fetched, [&](const auto& entry) {
            return text::startsWith(entry.first, prefix) && !catalogue(entry.first.substr(prefix.size()));
        });
        if (fetched->empty()) fetched.reset();
    }

    std::map<std::string, int64_t> counts;
    for (const auto& [id, list] : categoryLists)
        if (auto n = list->count()) counts[id] = static_cast<int64_t>(n);
    engine.setCategoryCounts(std::move(counts));
    // The hooks hold their own copy of the lists in force now; a list loaded later in place is
    // seen through them, a list dropped later is not held up by the map.
    auto lists = std::make_shared<const std::map<std::string, std::shared_ptr<Blocklist>>>(categoryLists);
    engine.setCategoryLookup([lists](const std::string& host) -> std::optional<std::string> {
        for (const auto& [id, list] : *lists)
            if (list->contains(host)) return id;
        return std::nullopt;
    });
    engine.setCategoryNames([lists](const std::string& id, const std::string& query) {
        std::vector<std::string> out;
        auto found = lists->find(id);
        if (found == lists->end()) return out;
        // `names` is sorted, so the first matches are the smallest.
        for (auto& name : found->second->names()) {
            if (out.size() == categoryNamesLimit) break;
            if (query.empty() || name.find(query) != std::string::npos) out.push_back(std::move(name));
        }
        return out;
    });

    if (!settings.dnsProxy) return;
    const Date at = now();
    for (const auto& [id, list] : categoryLists) {
        if (auto fetched = list->fetchedAt(); fetched && at - *fetched <= listFreshFor) continue;
        if (categoryFetching.count(id)) continue;
        if (auto next = categoryNextFetch.find(id); next != categoryNextFetch.end() && next->second > at) continue;
        auto category = catalogue(id);
        if (!category) continue;
        categoryFetching.insert(id);
        categoryNextFetch[id] = at + listRetryAfter;
        inBackground([this, id, sources = category->sources, name = category->name, local = options_.simulated,
                      limit = options_.listTimeLimit] {
            std::string combined;
            std::vector<std::string> refused;
            for (const auto& source : sources) {
                std::string why;
                if (auto text = listdownload::fetch(source, local, limit, &why))
                    combined += *text + "\n";
                else if (!why.empty())
                    refused.push_back(name + " list could not be fetched from " + source + ": " + why);
            }
            queue.async([this, id, name, combined = std::move(combined), refused = std::move(refused)] {
                categoryFetching.erase(id);
                for (const auto& line : refused) system.log(Daemon::stamp() + "  " + line);
                auto list = categoryLists.find(id);
                // Dropped when no set names the category any more.
                if (combined.empty() || list == categoryLists.end()) return;
                const Date at = now();
                list->second->load(combined, at);
                if (auto path = categoryPath(id)) {
                    std::error_code ec;
                    std::filesystem::create_directories(categoriesFolder(), ec);
                    storeList(engine, *path, State::categoryFetchKey(id), combined, at);
                }
                engine.setCategoryCount(id, static_cast<int64_t>(list->second->count()));
                system.log(Daemon::stamp() + "  " + name + " list loaded: " + std::to_string(list->second->count()) +
                           " names");
                persist();
            });
        });
    }
}

// ---- peers

std::string Server::executablePath(int32_t pid) const { return platform::processPath(pid, options_.procRoot); }

bool Server::isMenuBarApp(int32_t pid, const std::optional<ProcessToken>& token) const {
    if (options_.simulated) return true;
    if (signedBuild()) return CallerCheck::meets(token, ReleaseCheck::requirement(*options_.appDigest));
    // By path: the path is read first, then the token must still name what connected (not a
    // later process given its id, nor another program it executed since), so the path read was
    // that of the program that connected.
    if (!token || token->pid != pid) return false;
    bool atPath = executablePath(pid) == options_.appExecutable;
    return atPath && token->isCurrent(options_.procRoot);
}

bool Server::isChromeHost(int32_t pid, const std::optional<ProcessToken>& token) const {
    auto tool = resolved(std::string(chromeHost));
    if (tool.empty() || resolved(executablePath(pid)) != tool) return false;
    if (signedBuild()) {
        if (!options_.toolDigest) return false;
        auto requirement = platform::requirementText({std::string(chromeHost), *options_.toolDigest});
        if (!CallerCheck::meets(token, requirement)) return false;
    } else if (!token || token->pid != pid || !token->isCurrent(options_.procRoot)) {
        return false;
    }
    auto parent = platform::parentProcess(pid, options_.procRoot);
    if (!parent) return false;
    auto path = executablePath(*parent);
    return path.rfind("/Applications/Google Chrome", 0) == 0 && path.find(".app/Contents/") != std::string::npos;
}

Reply Server::runCodesCommand(const GuardianLink& link, const std::vector<std::string>& words) {
    return CodesCommand::run(link, words);
}

std::optional<Date> Server::extensionSeen(const std::string& browser) { return system.extensionSeen(browser); }
void Server::noteChromeSeen(Date at) { RealSystem::setChromeSeenAt(at); }

}  // namespace quindle
