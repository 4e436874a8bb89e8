#pragma once
// The daemon's adapter to the real Mac, and the small shared operations the daemon's own code
// uses: the program runner, atomic file replacement and the daemon's log.
//
// Every fixed path the daemon reads or writes itself, and every tool it runs, is taken below the
// process-wide prefix `RealSystem::root`: empty on a Mac, the value of QUINDLE_SIM_ROOT in a
// simulated run (set once at start-up). Tests point it at a temporary folder holding stand-in
// tools under usr/bin and friends, so nothing ever reaches this machine's own files or tools.
//
// The adapter's operations never throw: a failure shows as an empty or absent answer, or is
// logged where that is useful; the engine judges outcomes by reading the Mac again.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <time.h>

#include "base/ProcessRunner.h"
#include "base/Time.h"
#include "engine/SystemAdapter.h"
#include "mac/EventLog.h"
#include "mac/Files.h"
#include "mac/ProtectedHold.h"
#include "mac/WriteWatch.h"
#include "rules/GuardianLink.h"
#include "state/Event.h"

namespace quindle {

class RealSystem : public SystemAdapter {
public:
    /// `clock` gives "now" to the operations that keep time (quitting, caches); it must outlive
    /// the adapter.
    explicit RealSystem(const Clock& clock = systemClock());
    /// Waits for the background work of `stopProtecting`, which uses this object.
    ~RealSystem() override;
    RealSystem(const RealSystem&) = delete;
    RealSystem& operator=(const RealSystem&) = delete;

    // ---- process-wide ------------------------------------------------------------------------

    /// Prefix of every fixed path and tool path; see the top of this file.
    static inline std::string root;

    /// The clock `stamp` reads: the machine's while unset. A simulated run sets its own once at
    /// start-up, with `root`, so that every line of one log reads one clock; it must outlive
    /// every line, which any thread may write until the process ends.
    static inline std::atomic<const Clock*> stampClock{nullptr};

    /// `root` followed by a fixed absolute path.
    static std::string path(std::string_view fixed) { return root + std::string(fixed); }

    /// Launches that the system refused for lack of resources, in a row, end the daemon at this
    /// count, with this exit status, so launchd starts a fresh one.
    static constexpr int launchFailureLimit = 20;
    static constexpr int launchFailureExit = 70;

    /// Runs a program: args[0] is its absolute path (taken below `root`), the rest its
    /// arguments, passed without a shell; `input` goes to its standard input, else it shares
    /// the daemon's. At `timeout` seconds the child gets SIGTERM, one second later SIGKILL.
    /// A program that cannot start gives status -1. When the system refused the start for lack
    /// of resources (no process, memory or descriptor to spare: what a fresh daemon mends), a
    /// line goes to standard error and the 20th such failure in a row ends the daemon with
    /// status 70. Any other failure (the tool is missing or cannot be executed) is that tool's
    /// own: said on standard error once for each program and reason, and not counted.
    static RunResult run(const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt,
                         double timeout = 20);

    /// How many launches in a row have been refused for lack of resources since the last one
    /// that worked.
    static int launchFailuresInARow();
    /// Whether a start that failed with this error number was refused for lack of resources.
    static bool refusedForResources(int error);

    /// Replaces the file at `path` with `data`, mode `mode`, owner root:wheel, through a
    /// temporary file and a rename. False when it could not; the old file then stays, `error`
    /// (when given) receives the reason, and the caller should count the write as not done.
    static bool atomicWrite(const std::string& path, std::string_view data, uint16_t mode,
                            std::string* error = nullptr);

    /// Whether the daemon may write `file`: every folder from /Library/quindle down to it is a
    /// real folder of root's that nobody else may write (`files::ownFolders`); write access of
    /// others is taken away and logged, and a folder that is a link or someone else's refuses
    /// the write, said once in the log, with `error` set. Paths elsewhere pass. `atomicWrite`
    /// and `keepWrite` ask it before every write.
    static bool ownFolders(const std::string& file, std::string* error = nullptr);
    /// The folders `ownFolders` put right since the last call: a window's checks count them
    /// changed, though they stand right again by the time they look.
    static std::set<std::string> takeFoldersPutRight();

    /// Where the daemon's own files are checked before use sets aside what it cannot put right,
    /// and what is put right is said in the log, once for each thing found (`files::onMended`).
    /// Called once, when the root is known.
    static void watchOwnFiles();

    /// A bounded part of the daemon's folder and its logs elsewhere made its own again (see
    /// `SystemAdapter`): a folder given back and closed, a file put right or set aside, anything
    /// else (a link, a FIFO) set aside, never followed; the folders of its socket and logs
    /// elsewhere made root's alone. The protected files and the folders of the kept copies and of
    /// what was set aside are left to their own checks. A file the daemon goes on using is put
    /// right by a fresh copy (a bounded number, and bytes, a call), any other where it stands.
    bool putOwnFilesRight(bool afresh) override;

    /// Which of the space reserves (`DiskReserve`) a write on a full disk may take room from:
    /// every write the common one; what the daemon enforces on its own authority (a lockout, a
    /// window's end, a set's closing in the hosts file, the simulated Mac's account lists) the
    /// enforcing one after it. The caller says which a write is.
    using Room = WriteRoom;
    /// As `atomicWrite`, for the files the daemon must not lose (state.json, settings.json and
    /// its last good copy): when the disk is full the data is put in place through a piece of
    /// the common reserve (`DiskReserve::writeInto`), with a line in the log, and for an
    /// enforcing write then through a piece of the enforcing one. No room is handed to the
    /// volume, where another process could take it first. `full`, when given, says whether a
    /// failure was for lack of space. `accept`, when given, is asked just before the new file takes
    /// the name (as `files::replace`'s): the last look at what stands there before it gives way.
    static bool keepWrite(const std::string& path, std::string_view data, uint16_t mode,
                          std::string* error = nullptr, bool* full = nullptr, Room room = Room::common,
                          const std::function<bool(const std::string&)>& accept = {});
    /// Seconds at least between a try to make a reserve's pieces that failed, and the next try.
    static constexpr double reserveRetryAfter = 60;
    /// For writes the daemon cannot see fail for lack of space (the account tools' own, which
    /// write their own files): gives `need` bytes to the volume, in pieces of the common reserve
    /// and then, for a write of `room` enforcing or a window's end, of the enforcing one (the
    /// pieces that room may take, as `keepWrite` does), when the volume has no room beyond the
    /// reserves; never the piece kept for a closing, which is the hosts file's. True when room
    /// was given, so the change is worth trying again. Another process can take that room first;
    /// the change is then tried again at the next step.
    static bool roomFromReserve(uint64_t need, Room room = Room::enforcing);
    /// What the account tools are given for one change of the admin group, and for one account
    /// removed (its record, the group's and the directory's indexes). A made account's removal
    /// is given only the common reserve's room: what the user made never spends the room kept for
    /// enforcing, and the account, no administrator by then, is removed once there is room.
    static constexpr uint64_t groupChangeRoom = 64u << 10;
    /// The most bytes of names or ids one run of a directory tool is given: well within what a
    /// program may be given on a Mac (1 MiB with its environment), whatever the names weigh.
    static constexpr size_t argumentBytes = 128u << 10;
    static constexpr uint64_t accountRemovalRoom = 256u << 10;
    /// Whether the volume of the daemon's state has less room than a reserve.
    static bool volumeFull();
    /// Makes the reserves' pieces that are missing, spent or out of step with the files they are
    /// there for (`DiskReserve::outOfStep`) while the volume has room, and removes pieces beyond
    /// those kept; after a try that failed, not again within `reserveRetryAfter` seconds of the
    /// monotonic clock. Says in the log when they are back.
    static void keepReserve();
    /// Whether every piece of the enforcing reserve can take its write (a closing's hosts text,
    /// the state); made first when one cannot and the volume has room for it. Also said in the
    /// log, as `keepReserve` does, when it cannot be set aside.
    bool roomToEnforce() override;
    /// The same, without making anything: what is held, against what the writes need now.
    static bool enforcingSetAside();
    /// Takes `closing` as the hosts text a closing writes; the piece kept for it is made anew at
    /// once when the text has outgrown its headroom and the volume has room. Whether a piece of
    /// the enforcing reserve holds it.
    bool roomToClose(uint64_t closing) override;
    /// Keeps a piece of the put-back reserve (`DiskReserve::putBackPath`) for each size, made
    /// while the volume has room; pieces beyond them go. No other write takes these pieces, nor
    /// do the put-backs take another reserve's.
    bool roomToPutBack(const std::vector<uint64_t>& sizes) override;

    /// The non-empty lines of a command's output, each trimmed of spaces and tabs.
    static std::vector<std::string> lines(std::string_view out);

    /// Logs one line about a failed command: its first three arguments, status and the last
    /// line of its output.
    static void failed(const std::vector<std::string>& args, const RunResult& result);

    /// Appends one whole line (the caller puts the stamp in front) to <root>/Library/quindle/
    /// quindle.log, keeping it bounded. Safe from any thread. The adapter's `log` calls it.
    static void appendLog(std::string_view line);

    /// Bounds <root>/Library/quindle/error.log; called once, first thing at daemon start.
    static void trimErrorLog();

    /// Local time now as "yyyy-MM-dd HH:mm", the head of the adapter's own log lines.
    static std::string stamp();

    /// The adapter's copy of this Mac's link to the Zorivode; the daemon's sync steps replace
    /// it from any queue, so it is read and written whole under a lock.
    static GuardianLink guardianLink();
    static void setGuardianLink(GuardianLink link);

    /// Sends one notice of `record` to the web service with the given link. Until the service
    /// client is wired in here it stays empty and nothing is sent. It is called on the
    /// recording thread and must hand its call to the background without waiting; its failures
    /// are its own.
    static inline std::function<void(const GuardianLink&, const ServiceNotice&)> serviceNotices;

    /// The calls to the web service that the adapter makes on its own. Until the service client
    /// is wired in they stay empty and nothing is sent. The daemon sets them once at start-up,
    /// before any queue runs. They are called on background threads with a copy of the link,
    /// never on the server queue; failures are theirs to swallow.
    struct ManagementRelease {
        bool enrolled = false;
        std::string lockClear;  ///< the Recovery Lock state when management was released
    };
    struct ServiceCalls {
        std::function<void(const GuardianLink&)> ping;
        std::function<void(const GuardianLink&, const std::string& kind, const std::string& note)> event;
        std::function<void(const GuardianLink&, const std::string& json)> stats;
        std::function<void(const GuardianLink&, const std::string& text)> report;
        /// Absent when the call failed.
        std::function<std::optional<ManagementRelease>(const GuardianLink&)> releaseManagement;
        /// The Recovery Lock state; absent when the call failed.
        std::function<std::optional<std::string>(const GuardianLink&)> releaseStatus;
        std::function<void(const GuardianLink&)> left;
    };
    static inline ServiceCalls service;

    /// The user's own heartbeat address (https only); the daemon sets it from the rules.
    static std::string heartbeatURL();
    static void setHeartbeatURL(std::string url);

    /// Sends one request to the heartbeat address and does not wait for it: method "GET" or
    /// "POST", the address, the body (POST only) and the time limit in seconds. The default
    /// sends it over HTTPS on a background thread; tests put a recorder in its place.
    using HeartbeatSender =
        std::function<void(const std::string& method, const std::string& url, const std::string& body, double timeout)>;
    static inline HeartbeatSender heartbeatSender;

    /// When Chrome's extension last showed itself (the daemon's `chrome-seen` command).
    static std::optional<Date> chromeSeenAt();
    static void setChromeSeenAt(std::optional<Date> at);

    /// Whether a name can stand for a Mac account in a path or a tool's argument list: a valid
    /// account name that is not "." or "..", and that no tool could read as an option.
    static bool usableName(std::string_view name);

    /// Whether a name read from this Mac's own directory can be the last part of a record's path
    /// ("/Users/<name>"): anything the Mac allows a short name to be (up to 255 bytes), but no
    /// control character, no "/", and not "." or "..". Looser than `usableName`: an account made
    /// during a window may hold any of it and must still go.
    static bool recordName(std::string_view name);

    /// The same, and one argument of a directory tool on its own: no leading "-" either.
    static bool argumentName(std::string_view name);

    /// Whether `pkill -u` would read the name as that one account: it reads a comma-separated
    /// list, each a name or a number ("0", "0x0" being root); no blank either.
    static bool processOwnerName(std::string_view name);

    /// The public network time server both clock operations ask.
    static constexpr std::string_view timeServer = "pool.ntp.org";

    // ---- accounts, the admin group and the temporary administrator -------------------------

    std::set<std::string> admins() override;
    std::set<std::string> accounts() override;
    void setAdmin(const std::string& account, bool on) override;
    /// The names in one call of the directory tool, and the generated ids the directory also
    /// counts as members in a second: two writes of the group, however many accounts.
    void removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                      const std::optional<std::string>& back = std::nullopt) override;
    std::optional<uint32_t> createTempAdmin(const std::string& name, const std::string& password) override;
    bool deleteTempAdmin(const std::string& name, uint32_t uid) override;
    bool deleteAccount(const std::string& account) override;
    bool uidInUse(uint32_t uid) override;
    std::optional<AccountIdentity> accountIdentity(const std::string& account) override;
    /// The user numbers of all local accounts.
    virtual std::set<uint32_t> usedUIDs();
    std::set<std::string> desktopUsers() override;
    std::string guardianPrint(const std::string& account) override;
    std::string makePassword() override;
    bool setPassword(const std::string& account, const std::string& password) override;

    // ---- processes, sessions and applications -----------------------------------------------

    bool processesRunning(uint32_t uid) override;
    /// Only for the temporary administrators' numbers, 401 to 499.
    void endProcesses(uint32_t uid) override;
    void endSessions(const std::string& account) override;
    std::vector<RunningApp> runningApps() override;
    /// Asks politely first; an application still there 2 s later is killed.
    void quitApp(const RunningApp& app) override;
    void freezeApp(int32_t pid) override;
    void thawApp(int32_t pid) override;
    void endRootShells(const std::vector<std::string>& forgetting) override;
    /// Ends the desktop users' processes whose command line matches the pattern.
    void cutConnections(const std::string& pattern) override;

    // ---- clock, DNS cache, admin right, held secrets and leaving ------------------------------

    std::optional<int64_t> clockOffset() override;
    void fixClock() override;
    std::optional<double> uptime() override;
    bool verifyAdminGrant(const std::string& token) override;
    void installAdminRight() override;
    void flushDNS() override;
    /// Only the kinds "password" and "recoveryKey" are held; others are refused.
    void holdSecret(const std::string& kind, const std::string& value) override;
    std::map<std::string, std::string> heldSecrets() override;
    void forgetHeld(const std::string& kind) override;
    /// Makes the protected user an administrator again, then goes on in the background.
    void stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink& link,
                        bool uninstall) override;
    bool stopping() override;

    // ---- idle time, display and notifications ------------------------------------------------

    std::optional<int64_t> idleSeconds() override;
    bool displayAwake() override;
    void sleepDisplay() override;
    void notify(const std::string& text) override;

    // ---- service reach, device management and browser marks ---------------------------------

    void beat(const std::string& path) override;
    void post(const std::string& path, const std::string& body) override;
    std::optional<Date> extensionSeen(const std::string& browser) override;
    bool chromeProfileInstalled() override;
    bool managementInstalled() override;

    // ---- protected files, hosts and sudoers (RealSystemProtected.cpp) -------------------------

    /// The ten files that guard the system, each below `root`.
    std::vector<std::string> protectedPaths() override;
    /// Keeps each protected path and the folders on their way (see `SystemAdapter`); the copies
    /// are held in `ProtectedHold`, and kept on disk in <root>/Library/quindle/state/kept for a
    /// daemon started again.
    std::optional<KeptPaths> keepProtectedFiles(std::string* why = nullptr) override;
    bool keepCopy(const std::string& bytes) override;
    std::optional<std::pair<std::string, KeptFile>> keepSettings(const std::string& bytes) override;
    /// A file's bytes are read again only when a look at it (stat, no link followed) finds it is
    /// not the very file it read before: another file, or one written, given away or changed in
    /// mode, flags or entries since (`FileStamp`).
    ProtectedLook lookAtProtectedFiles(const std::map<std::string, KeptFile>& kept, bool whole = false) override;
    /// Puts a protected file back: a fresh file, root:wheel, the kept mode and bytes; what else
    /// stands there is set aside first; on a full disk through a piece of the room kept for the
    /// put-backs (`roomToPutBack`).
    PutBack writeProtectedFile(const std::string& path, const KeptFile& kept) override;
    void removeProtectedFile(const std::string& path) override;
    std::set<std::string> lookAtProtectedFolders(const std::map<std::string, KeptFolder>& kept) override;
    void putBackFolder(const std::string& path, const KeptFolder& kept) override;
    void keepCopiesOf(const std::map<std::string, uint64_t>& digests) override;
    /// A bounded part of what was set aside (`extraNames` entries looked at), whatever the clock says.
    void removeSetAside() override;
    /// File name to bytes of every file in the sudoers drop-in folder that sudo would trust: a
    /// regular file of root's (no link followed), mode 0440, no flag nor other account's entry, no
    /// larger than a sudoers file is.
    std::map<std::string, std::string> readSudoersDir() override;
    std::optional<std::map<std::string, std::string>> keepSudoersDir(std::string* why = nullptr) override;
    /// Makes the sudoers drop-in folder hold exactly these files (mode 0440, root:wheel); a
    /// file that visudo does not accept never replaces the one there. Writes only the files that
    /// do not stand so with their bytes, each afresh, and removes a few others itself; a folder
    /// with more others, or one that is a link or open to other accounts, is set aside whole and
    /// made anew. A write that finds the disk full takes the room kept for the put-backs
    /// (`roomToPutBack`).
    void writeSudoersDir(const std::map<std::string, std::string>& files) override;
    /// Bounded reads for the checks' comparisons (see `SystemAdapter`): a file that is not what
    /// sudo trusts (a link, another owner or mode, a flag or entry) reads as missing.
    std::map<std::string, std::string> sudoersDirUpTo(const std::map<std::string, uint64_t>& most) override;
    /// How many times settings.json was put back: a request's turn that is undone keeps the file a
    /// put-back made in it.
    uint64_t settingsPutBacks() const;
    /// Whether Chrome's managed policy is in place.
    bool chromeLocked() override;
    /// Whether the watcher left its stopped flag; removes it, so each flag answers once.
    bool consumeStoppedFlag() override;
    /// The hosts file's text; empty only when it cannot be read (an empty file reads as one
    /// line feed, so the engine still writes its block into it).
    std::string readHosts() override;
    std::shared_ptr<const std::string> hostsText() override;
    /// Replaces the hosts file's text, keeping its mode and owner; a missing file stays missing.
    /// `room` as the caller says: only the engine knows whose doing the block is.
    void writeHosts(const std::string& text, WriteRoom room = WriteRoom::common) override;
    bool hostsIsLink() override;
    /// Writes settings.json; false when it could not. The first failure of a run of them, and
    /// the write that works again afterwards, are logged (`WriteWatch`).
    bool writeSettings(const std::string& data) override;
    bool settingsFull() const override { return settingsFull_; }
    /// Writes <home>/.zshrc for an administrator account: a red prompt and a greeting.
    void writeAdminShellProfile(const std::string& home, const std::string& prompt,
                                const std::string& owner) override;

    // ---- event log, reports and the daemon log -----------------------------------------------

    /// Tells the service of the events that concern the Zorivode, then appends to events.jsonl.
    void record(const Event& event) override;
    std::vector<Event> events(Date since) override;
    /// Stores a report as <root>/Library/quindle/reports/<name>.txt.
    void saveReport(const std::string& name, const std::string& text) override;
    void log(const std::string& line) override;
    /// Holds back the lines the calling thread hands to `log`, and the events it hands to
    /// `record`, until `releaseLog`, which returns them unwritten: what a request did is written
    /// (and told to the service) once it is known whether it was kept.
    void holdLog();
    struct Held {
        std::vector<std::string> lines;
        std::vector<Event> events;
    };
    Held releaseLog();

    /// How many writes of the hosts file have failed since start: a request's turn compares it
    /// before and after, to say when what it kept has not reached the file yet.
    uint64_t hostsWriteFailures() const { return hostsFailures_; }

protected:
    /// The clock given at creation.
    const Clock& clock() const { return clock_; }
    /// Blocks the calling thread; the wait for device management to let go uses it.
    virtual void pause(double seconds);
    /// Waits for the background work of `stopProtecting`. The work calls this object's
    /// operations, so a subclass that overrides any of them calls this in its destructor.
    void waitForBackground();

private:
    static const Clock& systemClock();

    /// `files::replace`, and when the volume is full the same data put in place through the common
    /// reserve's blocks and, for an enforcing write or a window's end, then through a piece of the
    /// enforcing reserve that it may take (its own first). No room is ever handed to the volume
    /// here; errno tells why when it failed.
    static bool replaceOrReserve(const std::string& file, std::string_view data, mode_t mode, files::Owner owner,
                                 std::string_view tempSuffix, WriteRoom room = WriteRoom::common,
                                 const std::function<bool(const std::string&)>& accept = {});
    /// Puts `data` in place of `file` through the smallest piece of the put-back reserve that holds
    /// it: the room a window's checks were given for their put-backs, on a volume with none left.
    /// False (errno set) when no piece could.
    static bool putBackInto(const std::string& file, std::string_view data, mode_t mode,
                            const std::function<bool(const std::string&)>& accept = {});

    std::string profileList();
    void releaseManagement(const GuardianLink& link);
    bool removeGuardianAccount(const std::string& name);
    bool displayAwakeByPmset();
    std::vector<uint32_t> desktopUIDs();
    /// The folders on the way to the protected paths as the grant finds them, each put right
    /// first where root's own carries what it should not (`keepFolderOnTheWay`).
    std::map<std::string, KeptFolder> keepFoldersOnTheWay();
    /// One folder on the way, found a folder as `st` shows it: closed to others when it is the
    /// daemon's own, its flags and entries taken off when it is root's; as it stands then.
    KeptFolder keepFolderOnTheWay(const std::string& folder, struct stat st);
    /// Keeps the protected paths into `kept`, their copies in the kept folder open at `folder`:
    /// what is the user's own, or beyond what is no folder, left out; what is no file set aside;
    /// each file kept (`keepFile`). False (`reason` says why) when the window cannot be granted.
    bool keepFiles(int folder, KeptPaths& kept, std::string& reason);
    /// Keeps the regular file at `file` (`keepOne`), and notes it as found as kept; one that had to
    /// be put right but has other names is written afresh at its path.
    std::optional<KeptFile> keepFile(const std::string& file, int folder, std::set<std::string>& copied,
                                     std::string& reason);
    /// Keeps the protected file open at `fd`: its copy on disk in the kept folder open at
    /// `folder`, and held, unless bytes of its digest were kept in this same call (`copied`);
    /// `fresh` when the path is to be written afresh (`putRightAtGrant`); `reason` says why when
    /// it could not.
    std::optional<KeptFile> keepOne(const std::string& file, int fd, int folder, std::set<std::string>& copied,
                                     bool& fresh, std::string& reason);
    /// Takes off root's own file open at `fd` (as `st` shows it) what it should not carry in a
    /// window: a flag or entry, another group, a set-ID bit, another account's right to write.
    /// `fresh` when the group or mode is not to be changed in place (the file has other names) or
    /// could not be. False (`reason` says why) when a flag or entry stays.
    bool putRightAtGrant(const std::string& file, int fd, const struct stat& st, bool& fresh, std::string& reason);
    /// Copies the file open at `fd`, of `one`'s size and digest, to the kept folder open at
    /// `folder` and into the hold, from one read. False (`reason` says why) when it could not.
    bool copyKept(const std::string& file, int fd, int folder, const KeptFile& one, std::string& reason);
    /// Makes the folder the copies are kept in the daemon's own, anew when `fresh`; false (`error`
    /// says why) when it is not.
    bool keptFolder(bool fresh, std::string* error = nullptr);
    /// Keeps `bytes`, of this digest, on disk in the kept folder for a daemon started again.
    bool keepOnDisk(const std::string& digest, std::string_view bytes);
    /// Holds `bytes` and keeps their copy on disk; whether both are.
    bool holdAndKeep(const std::string& bytes);
    /// Holds the copy on disk of this digest, of `size` bytes, verified, unless one was held before.
    void holdFromDisk(const std::string& digest, uint64_t size);
    /// The bytes a put-back of `file` is made of: the copy held, else (a copy never held in this
    /// run) the copy on disk, verified, else what stands at `file` when it still has the kept bytes.
    std::optional<std::string> putBackBytes(const std::string& file, const KeptFile& kept);
    /// Every folder on the way from the root to a protected path, to sudoers.d and to the
    /// daemon's own folders, each below `root`, a folder before what it holds.
    std::vector<std::string> protectedFolders();
    /// Whether the file at `file` (as `seen` by a look, null when nothing is there) stands as kept.
    bool standsAsKept(const std::string& file, const struct stat* seen, const KeptFile& kept, bool whole);
    /// Takes off the file open at `fd` (as `st` shows it, its bytes found as kept) the bits an
    /// earlier version's grant left on it: in place, or by writing it afresh when it has other
    /// names. Whether it stands as kept then.
    bool takeOffLeftOver(const std::string& file, int fd, const struct stat& st, const KeptFile& kept);
    /// Writes `bytes` at `file` as a fresh file of root's with this mode, renamed into place (see
    /// `writeProtectedFile`); whether it was (errno says why not).
    bool writeFresh(const std::string& file, const std::string& bytes, mode_t mode);

    const Clock& clock_;
    WriteWatch settingsWrites{"settings.json"};
    WriteWatch hostsWrites{"the hosts file"};
    bool settingsFull_ = false;
    uint64_t hostsFailures_ = 0;
    std::mutex heldLock;
    std::optional<std::thread::id> holder;  ///< the thread whose log lines are held
    Held held;

    std::map<std::string, std::string> bundleIDs;
    std::map<int32_t, Date> quitAsked;
    struct Awake {
        Date at;
        bool awake = true;
    };
    std::optional<Awake> awakeCache;
    struct Profiles {
        Date at;
        std::string out;
    };
    std::mutex profilesLock;
    std::optional<Profiles> profilesCache;

    std::mutex backgroundLock;
    std::vector<std::thread> background;

    // What the protected paths' part holds of its own: the copies, what its looks found.
    std::unique_ptr<ProtectedHold> hold_;

    // The hosts file as last read, with what a look at it (stat) said just before. The daemon
    // checks the file at every tick and after every command; for as long as a look finds the
    // same file (device and inode), size, modification and change time, the text read then
    // serves: every write stamps the change time from the system clock, and no call sets it. A
    // file changed in the second or two before it was read is read again at every check: a
    // change within the file system's time granularity would not show in a look.
    struct HostsRead {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{}, changed{};
        std::shared_ptr<const std::string> text;
    };
    std::mutex hostsLock;
    std::optional<HostsRead> hostsRead;
    // The look `hostsIsLink` just took, which the engine's `readHosts` right after it uses
    // instead of looking again. Taken once, and only while fresh: any other read looks itself.
    struct HostsLook {
        bool found = false;
        struct stat st {};
        std::chrono::steady_clock::time_point at;
    };
    std::optional<HostsLook> hostsLook;

    // Where the last `putOwnFilesRight` stopped: the folders being gone through, outermost first.
    struct OwnWalk;
    std::shared_ptr<OwnWalk> ownWalk_;
};

}  // namespace quindle
