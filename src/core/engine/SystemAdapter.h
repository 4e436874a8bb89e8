#pragma once
// The one interface through which the engine acts on the Mac and learns about it. The daemon
// picks the real Mac or the simulated one at start-up; tests use a recording fake.
//
// Every operation is synchronous and none throws: a failure shows only in the result (absent,
// false, empty) or not at all, and the implementation logs it itself. The engine calls it only
// from the server's serial queue; the daemon's other queues call the held-secret operations and
// installAdminRight, so implementations keep shared files and state safe across threads.
// Bytes of files ("Data") travel as std::string.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Time.h"
#include "rules/GuardianLink.h"
#include "state/Baseline.h"
#include "state/Event.h"

namespace quindle {

/// One running application process.
struct RunningApp {
    int32_t pid = 0;
    std::string bundleID;
    std::string name;
    bool userFacing = true;  ///< an application of its own, not a helper inside another bundle

    bool operator==(const RunningApp&) const = default;
};

/// Who an account is, beyond its name: a new account of the same name has another generated
/// id (and mostly another user id).
struct AccountIdentity {
    std::optional<int64_t> uid;  ///< absent when the record has none
    std::string generatedUID;    ///< empty when the record has none

    bool operator==(const AccountIdentity&) const = default;
};

/// Which room a write may take when the disk is full. The room kept for enforcing is only for
/// what the daemon enforces on its own authority (a set closing, a window's end and its checks,
/// a lock, the account lists), and only its caller can say a write is that: never a request's
/// own change, which an undo may take back. `windowEnd` is the one write of the admin group that
/// takes an administrator window's rights away: it has a piece of its own, set aside before the
/// window was granted, which nothing else takes, and never the piece kept for a closing.
enum class WriteRoom { common, enforcing, windowEnd };

namespace Leaving {
/// Left once stopping protection removed the Zorivode's account; holds that account's name.
inline constexpr std::string_view guardianMarker = "/Library/Application Support/quindle/left-guardian";
}  // namespace Leaving

class SystemAdapter {
public:
    virtual ~SystemAdapter() = default;

    // Accounts and the admin group.
    virtual std::set<std::string> admins() = 0;
    virtual std::set<std::string> accounts() = 0;
    virtual void setAdmin(const std::string& account, bool on) = 0;
    /// Takes every account of the list out of the admin group in one write of the group's
    /// membership, however long the list: what an administrator made in a window costs the end
    /// nothing more. The first name is the one that matters most. `room`: whose write it is, on a
    /// full disk. `back`, when given, is an account put back into the group in the same write: the
    /// Zorivode, in the room a window's end was given for the group as it was.
    virtual void removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                              const std::optional<std::string>& back = std::nullopt) = 0;
    virtual std::optional<uint32_t> createTempAdmin(const std::string& name, const std::string& password) = 0;
    /// True once no account of that name is left (also when there was none); false while it
    /// is still there, however far its removal got.
    virtual bool deleteTempAdmin(const std::string& name, uint32_t uid) = 0;
    /// Deletes a local account; true once no account of that name is left, as the Mac reads it
    /// back (without listing every account), false while it is still there.
    virtual bool deleteAccount(const std::string& account) = 0;
    virtual bool uidInUse(uint32_t uid) = 0;
    /// The account's identity; absent when there is no such account or it cannot be read.
    virtual std::optional<AccountIdentity> accountIdentity(const std::string& account) = 0;

    // Processes and sessions.
    virtual bool processesRunning(uint32_t uid) = 0;
    virtual void endProcesses(uint32_t uid) = 0;
    virtual std::set<std::string> desktopUsers() = 0;
    virtual void endSessions(const std::string& account) = 0;
    virtual std::string guardianPrint(const std::string& account) = 0;

    // Applications.
    virtual std::vector<RunningApp> runningApps() = 0;
    virtual void quitApp(const RunningApp& app) = 0;
    virtual void freezeApp(int32_t pid) = 0;
    virtual void thawApp(int32_t pid) = 0;
    virtual void endRootShells(const std::vector<std::string>& forgetting) = 0;
    virtual void cutConnections(const std::string& pattern) = 0;

    // Clock.
    virtual std::optional<int64_t> clockOffset() = 0;
    virtual void fixClock() = 0;
    /// Seconds of the Mac's monotonic clock, which nobody can set: it counts on while the Mac
    /// sleeps and starts again near zero when the Mac starts. Absent when it cannot be read.
    virtual std::optional<double> uptime() = 0;

    // Protected files and sudoers.
    virtual std::vector<std::string> protectedPaths() = 0;
    /// What a window's grant keeps of the protected paths (`keepProtectedFiles`).
    struct KeptPaths {
        std::map<std::string, KeptFile> files;
        std::set<std::string> leftOut;
        std::map<std::string, KeptFolder> folders;
    };
    /// At a window's grant, what stands at each protected path, as the checks will compare it: a
    /// regular file (no link is followed) of root's, its mode, size and digest, its bytes held by
    /// the adapter where no path names them until the window is over (and copied to a place of its
    /// own, named by the digest, for a daemon started again), and every folder on the way from the
    /// root as it stands. What stands there that is not root's is the user's own and is left out,
    /// never adopted; root's own is put right first, no doing of the window's user: anything else
    /// than a file (a link, a folder) is set aside, and set-ID bits, flags and other accounts'
    /// access entries are taken off. No read goes beyond `keptFileBytes` a file.
    /// Absent when a file could not be kept (too large, a full disk), `why` then says why.
    virtual std::optional<KeptPaths> keepProtectedFiles(std::string* why = nullptr) = 0;
    /// `keepProtectedFiles`' reason when the copies found no room.
    static constexpr std::string_view noRoomToKeep = "the disk is full";
    /// The most bytes of one protected file a window keeps: far beyond the programs, far below
    /// what would hold a grant for long.
    static constexpr uint64_t keptFileBytes = 512u << 20;
    /// Holds a copy of `bytes` as `keepProtectedFiles` holds the files' (an earlier version's state
    /// carried them itself). Whether it is held.
    virtual bool keepCopy(const std::string& bytes) = 0;
    /// The protected paths that do not stand as kept (`changed`: not a regular file of root's with
    /// that mode, size and digest, no flag and no other account's access entry, reached through
    /// real folders alone; or nothing there), and those kept as absent where anything stands now
    /// (`created`). A file is read only as far as its kept size and a byte; the adapter may take
    /// one it read before and finds unchanged (the same file, never written since) for what it
    /// read, unless `whole`: then every file is read again. A file whose look moved while it was
    /// read is looked at again, a bounded number of times: a touch is no change.
    struct ProtectedLook {
        std::set<std::string> changed;
        std::set<std::string> created;
        bool operator==(const ProtectedLook&) const = default;
    };
    virtual ProtectedLook lookAtProtectedFiles(const std::map<std::string, KeptFile>& kept, bool whole = false) = 0;
    /// Makes the path stand as kept: a fresh file (renamed into place, so that no other name of the
    /// old one keeps it), root's, with the kept mode and bytes, no flag nor access entry; whatever
    /// else stands there is set aside first, in one rename. On a full disk, through the room kept
    /// for the put-backs. Its bytes come from a copy whose digest proves them: the one the adapter
    /// holds, else its copy on disk; without one (both found damaged), from what stands at the
    /// path when its bytes are still the kept ones. `noCopy` when neither is there: the path cannot
    /// be put back at all, and whatever stands there is taken away (never followed), the path left
    /// absent.
    enum class PutBack { tried, noCopy };
    virtual PutBack writeProtectedFile(const std::string& path, const KeptFile& kept) = 0;
    /// The kept folders (see `keepProtectedFiles`) that do not stand as kept now: no real folder
    /// there (a link, anything else, or nothing), another owner or mode, or a flag or another
    /// account's access entry on one that carried none. Looked at without following a link.
    virtual std::set<std::string> lookAtProtectedFolders(const std::map<std::string, KeptFolder>& kept) = 0;
    /// Makes the folder stand as kept: its owner and mode given back, its flags and entries taken
    /// off, through a descriptor opened without following a link; anything else there removed,
    /// never followed, and the folder made anew (what belongs in it is put back by the file checks).
    virtual void putBackFolder(const std::string& path, const KeptFolder& kept) = 0;
    /// Leaves nothing at the path: a file is removed, anything else set aside in one rename (what
    /// was set aside goes a bounded part at a time, `removeSetAside`).
    virtual void removeProtectedFile(const std::string& path) = 0;
    /// Holds the copies of these digests (each with its size) and lets go of every other. A copy
    /// this run never held (a daemon started again inside a window) is taken from its copy on
    /// disk, only at that size and verified by its digest; once none is wanted, what was kept on
    /// disk goes.
    virtual void keepCopiesOf(const std::map<std::string, uint64_t>& /*digests*/) {}
    /// Removes a bounded part of what put-backs set aside, over a restart too; called at every step.
    virtual void removeSetAside() {}
    /// Makes a bounded part of what the daemon keeps of its own (its folder and everything below it
    /// but the protected files, and its logs elsewhere) its own again, whatever a window's
    /// administrator did to it; the next call goes on from there, unless `afresh` begins again.
    /// True once everything has been looked at and stands as the daemon's own; the call after
    /// that begins again. A part is bounded by the work it does, never by the clock: what the
    /// daemon itself keeps there is gone through whole in one call.
    virtual bool putOwnFilesRight(bool afresh) {
        (void)afresh;
        return true;
    }
    virtual std::map<std::string, std::string> readSudoersDir() = 0;
    /// sudoers.d as a window's grant keeps it (`readSudoersDir`); absent, with `why` saying so,
    /// when it holds more than a window keeps (`extraNames` entries, or `keptSudoersBytes` bytes of
    /// files sudo trusts): nothing is changed then, and no window opens.
    virtual std::optional<std::map<std::string, std::string>> keepSudoersDir(std::string* /*why*/ = nullptr) {
        return readSudoersDir();
    }
    /// The most bytes of sudoers.d's files a window keeps, together: sudo rules are lines.
    static constexpr uint64_t keptSudoersBytes = 1u << 20;
    /// Makes the folder hold these files: writes only those whose bytes differ, and leaves none
    /// of the others for sudo to read, however many, at a bounded cost per call (the Mac's
    /// adapter moves a folder of more than `extraNames` others aside whole and removes it a
    /// bounded part at each later call).
    virtual void writeSudoersDir(const std::map<std::string, std::string>& files) = 0;
    virtual bool chromeLocked() = 0;
    /// sudoers.d to compare with the files as they were: of a name `most` names no more than that
    /// many bytes are read (a larger file reads as missing: it differs already), and of the others
    /// no more than `extraNames`, each empty. The Mac's adapter reads a file only as a regular file
    /// of root's with mode 0440, and the folder only as root's own: anything else differs.
    virtual std::map<std::string, std::string> sudoersDirUpTo(const std::map<std::string, uint64_t>& most) {
        std::map<std::string, std::string> found;
        size_t extra = 0;
        for (auto& [name, bytes] : readSudoersDir()) {
            auto bound = most.find(name);
            if (bound == most.end()) {
                if (extra++ < extraNames) found.emplace(name, std::string());
            } else if (bytes.size() <= bound->second) {
                found.emplace(name, std::move(bytes));
            }
        }
        return found;
    }
    /// The most files of sudoers.d beyond those compared that one call reads or removes.
    static constexpr size_t extraNames = 1000;
    /// Sets aside the room to put back files of these sizes on a full disk, one write each, for
    /// an administrator window's checks (`writeProtectedFile`, `writeSudoersDir`): no other write
    /// takes it. Made now when the volume has room; empty sizes let it go. Whether it is held.
    virtual bool roomToPutBack(const std::vector<uint64_t>& /*sizes*/) { return true; }

    // The administrator-window right.
    virtual bool verifyAdminGrant(const std::string& token) = 0;
    virtual void installAdminRight() = 0;
    virtual bool consumeStoppedFlag() = 0;

    // Hosts file, DNS cache and settings.json.
    virtual std::string readHosts() = 0;
    /// The same text, shared. An adapter that can tell the file is the one it read last hands
    /// out the same object again, which spares the engine comparing the text.
    virtual std::shared_ptr<const std::string> hostsText() { return std::make_shared<const std::string>(readHosts()); }
    /// Replaces the hosts file; a symbolic link in its place is replaced by a regular file (root's,
    /// mode 0644), never written through. `room`: whose write it is, on a full disk.
    virtual void writeHosts(const std::string& text, WriteRoom room = WriteRoom::common) = 0;
    /// Whether the room that ends a loosening is held: an access opens, or an administrator
    /// window starts, only while the room to close it again on a full disk is set aside.
    virtual bool roomToEnforce() { return true; }
    /// Says how many bytes the hosts file takes once every set that could close has closed, so
    /// that the room kept for a closing holds it; made larger at once when the disk has room.
    /// Whether that room holds it.
    virtual bool roomToClose(uint64_t /*closing*/) { return true; }
    /// The hosts file is a symbolic link (which readHosts does not follow).
    virtual bool hostsIsLink() = 0;
    virtual void flushDNS() = 0;
    /// False when settings.json could not be written; it then still holds its earlier bytes.
    virtual bool writeSettings(const std::string& bytes) = 0;
    /// Holds `bytes`, just written to settings.json, as what a window's checks keep it as: the
    /// daemon's own write of the rules is no change of the window's user. The path and how it is
    /// kept; absent when no copy could be held (the checks then put back the rules of the grant).
    virtual std::optional<std::pair<std::string, KeptFile>> keepSettings(const std::string& /*bytes*/) {
        return std::nullopt;
    }
    /// The last write of settings.json failed for lack of space.
    virtual bool settingsFull() const { return false; }

    // Secrets held for the Zorivode.
    virtual void holdSecret(const std::string& kind, const std::string& value) = 0;
    virtual std::map<std::string, std::string> heldSecrets() = 0;
    virtual void forgetHeld(const std::string& kind) = 0;

    // Leaving.
    virtual void stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink& link,
                                bool uninstall) = 0;
    virtual bool stopping() = 0;
    virtual void writeAdminShellProfile(const std::string& home, const std::string& prompt, const std::string& owner) = 0;

    // Idle time and the display.
    virtual std::optional<int64_t> idleSeconds() = 0;
    virtual bool displayAwake() = 0;
    virtual void sleepDisplay() = 0;

    // Event log and reports.
    virtual void record(const Event& event) = 0;
    virtual std::vector<Event> events(Date since) = 0;
    virtual void saveReport(const std::string& name, const std::string& text) = 0;

    // Telling people.
    virtual void notify(const std::string& text) = 0;
    virtual std::optional<Date> extensionSeen(const std::string& browser) = 0;
    virtual bool chromeProfileInstalled() = 0;
    virtual bool managementInstalled() = 0;
    virtual void beat(const std::string& path) = 0;
    virtual void post(const std::string& path, const std::string& body) = 0;
    virtual void log(const std::string& line) = 0;

    // Passwords.
    virtual std::string makePassword() = 0;
    virtual bool setPassword(const std::string& account, const std::string& password) = 0;
};

}  // namespace quindle
