#pragma once
// The simulated Mac: the whole daemon runs end to end without root and without touching the
// Mac's accounts, groups, sessions, clock or display. What it would have done is written to
// plain text files below <root>/sim, and what it reads about the Mac comes from files there
// that a person (or a test) edits:
//
//   users, admins, gui, procs   one name (or user number) a line; a line of spaces alone is the
//                               place of one removed where it stood (see below), and no name
//   guardian                    the Zorivode account's fingerprint, as stored
//   identities                  "<name> <uid> <generated id>" of accounts, one a line; an
//                               account without a line has an identity that cannot be read
//   clock, idle                 a whole number of seconds
//   display_asleep              present while the display sleeps
//   create_fails                present: every temporary administrator creation fails
//   undeletable                 accounts the directory refuses to delete, one name a line
//   events, log, posts, notifications, beats, held, left   notes, one line per action
//   time-shift                  seconds the daemon's clock runs ahead (read by SimClock)
//   uptime-shift                seconds the Mac's monotonic clock runs ahead: time that really
//                               passed. Moving both shifts by the same amount lets waits run
//                               out; moving time-shift alone is a clock set forward, which
//                               makes no wait shorter
//   disk-full                   present: every file the daemon replaces below the root (but
//                               outside sim/, except the account lists users and admins)
//                               fails as on a full disk; its logs still grow. Empty (or any
//                               other word): no room at all, not even in the blocks the
//                               daemon's reserves hold. Holding "reserve" (filled up to the
//                               reserves) or "refilled" (filled again at once whenever room is
//                               freed), the volume behaves alike: a write into a reserve's own
//                               blocks has room, room the reserves give to the volume is
//                               counted in sim/room (one write for every 64 KiB) and taken by
//                               the next writes, and the reserves themselves cannot be made
//   room                        writes a "refilled" volume has room for (one call of an
//                               account tool is one write)
//
// The temporary administrator leaves as a Mac's directory deletes one record: its name's bytes
// in each list are overwritten with spaces where they stand, a write of that name's size however
// long the lists are, which a full volume's own blocks take. Any other change of a list writes it
// whole, without those places.
//
// Everything else is the real adapter's: files below the root prefix, and the processes,
// profiles and passwords of the machine it runs on.

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "mac/RealSystem.h"

namespace quindle {

class SimSystem : public RealSystem {
public:
    /// The one grant token the simulated administrator-window right accepts. Nothing real is
    /// behind it: the simulated Mac's administrator account is a line in a text file.
    static constexpr std::string_view simulatedGrant = "dry-go";
    /// The user number every simulated temporary administrator gets.
    static constexpr uint32_t tempAdminUID = 401;

    using RealSystem::RealSystem;

    std::set<std::string> admins() override;
    std::set<std::string> accounts() override;
    void setAdmin(const std::string& account, bool on) override;
    /// One write of the admin list, however many names.
    void removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                      const std::optional<std::string>& back = std::nullopt) override;
    bool verifyAdminGrant(const std::string& token) override;
    void installAdminRight() override;
    std::optional<uint32_t> createTempAdmin(const std::string& name, const std::string& password) override;
    bool deleteTempAdmin(const std::string& name, uint32_t uid) override;
    bool deleteAccount(const std::string& account) override;
    bool uidInUse(uint32_t uid) override;
    bool processesRunning(uint32_t uid) override;
    void endProcesses(uint32_t uid) override;
    std::set<std::string> desktopUsers() override;
    void endSessions(const std::string& account) override;
    std::string guardianPrint(const std::string& account) override;
    std::optional<AccountIdentity> accountIdentity(const std::string& account) override;
    void endRootShells(const std::vector<std::string>& forgetting) override;
    void cutConnections(const std::string& pattern) override;
    std::optional<int64_t> clockOffset() override;
    void fixClock() override;
    std::optional<double> uptime() override;
    void flushDNS() override;
    std::optional<int64_t> idleSeconds() override;
    bool displayAwake() override;
    void sleepDisplay() override;
    void post(const std::string& path, const std::string& body) override;
    void notify(const std::string& text) override;
    void holdSecret(const std::string& kind, const std::string& value) override;
    std::map<std::string, std::string> heldSecrets() override;
    void forgetHeld(const std::string& kind) override;
    void stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink& link,
                        bool uninstall) override;
    void beat(const std::string& path) override;

    /// Reads uptime-shift again. From the first call on, `uptime` adds what was read last instead
    /// of reading the file at every call: the daemon calls this once per tick and per request,
    /// when its clock reads time-shift again.
    void refreshUptimeShift();

    /// <root>/sim, the simulation folder.
    static std::string folder();
    /// From now on, for the whole process, a disk-full file in the simulation folder makes the
    /// daemon's file replacements fail with ENOSPC for as long as it is there.
    static void simulateFullDisk();

private:
    std::set<std::string> names(std::string_view file);
    /// Writes a name list; the account lists as the directory would, through the reserves
    /// (`room`: the account tools remove and put back on the daemon's authority). True when the
    /// file holds the list (it did already, or the write worked).
    bool write(std::string_view file, const std::set<std::string>& names, Room room = Room::enforcing);
    /// The same for a list known to differ from the file's.
    bool put(std::string_view file, const std::set<std::string>& names, Room room);
    /// Removes `names` from a list where they stand (the header): true when none is left in it.
    bool dropInPlace(std::string_view file, const std::set<std::string>& names);
    void note(std::string_view file, const std::string& text);
    static std::optional<int64_t> number(std::string_view file);
    bool exists(std::string_view file);

    /// Held secrets of the simulated Mac: in memory only, gone when the daemon stops. Other
    /// queues than the server's reach them, hence the lock.
    std::mutex heldLock;
    std::map<std::string, std::string> simHeld;

    std::atomic<bool> uptimeShiftKept_{false};
    std::atomic<int64_t> uptimeShift_{0};
};

}  // namespace quindle
