#pragma once
// A scriptable, recording stand-in for the Mac, used by every engine test.
//
// Tests set the public state (accounts, admins, running apps, hosts text, idle time ...) and
// read `calls`: one line per operation that changes something, e.g. "setAdmin alice on",
// "freezeApp 42", "notify Take a break", in the order the engine made them.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/SystemAdapter.h"

namespace quindle::test {

class FakeSystem : public SystemAdapter {
public:
    // Scriptable state.
    std::set<std::string> adminSet;
    std::set<std::string> accountSet;
    std::set<std::string> desktopSet;
    std::set<uint32_t> usedUIDs;
    std::set<uint32_t> uidsWithProcesses;
    std::map<std::string, std::string> prints;  ///< guardianPrint by account
    std::map<std::string, AccountIdentity> identities;  ///< by account; one not here cannot be read
    std::vector<RunningApp> apps;
    std::set<int32_t> frozen;
    std::optional<int64_t> offset;
    /// The monotonic clock's reading; absent (the default) makes a Mac whose time the engine
    /// cannot count, which leaves every wait to the wall clock.
    std::optional<double> uptimeNow;
    std::vector<std::string> protectedList;
    /// The protected paths where a regular file of root's stands, with its bytes.
    std::map<std::string, std::string> protectedFiles;
    /// Their modes, where not 0644.
    std::map<std::string, uint32_t> protectedModes;
    /// Protected paths where something else stands: a link, a folder, a file of another owner.
    std::set<std::string> protectedOthers;
    /// Protected paths where the user's own stands: keepProtectedFiles leaves them out.
    std::set<std::string> protectedLeftOut;
    /// The folders keepProtectedFiles keeps, and those a look finds changed until put back; a
    /// folder below one still changed is not put back.
    std::map<std::string, KeptFolder> folders;
    std::set<std::string> foldersChanged;
    /// The copies keepProtectedFiles and keepCopy kept, by digest.
    std::map<std::string, std::string> keptCopies;
    /// Set: keepProtectedFiles keeps nothing and says this.
    std::optional<std::string> keepRefusal;
    /// How many more calls of putOwnFilesRight find the daemon's folder not gone through yet, and
    /// what each call was asked: whether to begin afresh.
    int ownSweepsLeft = 0;
    std::vector<bool> ownSweeps;
    int setAsideRemovals = 0;  ///< calls of removeSetAside
    int protectedLooks = 0;  ///< how often lookAtProtectedFiles was asked
    int wholeLooks = 0;      ///< of them, how often to read every file whole
    std::map<std::string, std::string> sudoers;
    bool chromeIsLocked = true;
    bool stoppedFlag = false;
    std::string hosts = "127.0.0.1\tlocalhost\n";
    bool hostsLink = false;  ///< the hosts file is a link; writeHosts puts a file in its place
    std::vector<WriteRoom> hostsRooms;  ///< the room each writeHosts was given
    std::vector<WriteRoom> groupRooms;  ///< the room each removeAdmins was given
    bool enforcingRoom = true;          ///< what roomToEnforce answers
    bool hostsWriteFails = false;       ///< writeHosts leaves the file as it was (a full disk)
    std::vector<uint64_t> closingsTold;  ///< what roomToClose was told, in order
    std::optional<uint64_t> closingRoom;  ///< what roomToClose holds; absent: any closing
    std::string settingsBytes;
    bool settingsWriteFails = false;  ///< writeSettings is recorded but fails, as on a full disk
    /// Where settings.json is among the protected paths: written there too, and kept as written.
    std::string settingsPath = "/Library/quindle/settings.json";
    /// Set: keepSudoersDir keeps nothing and says this.
    std::optional<std::string> sudoersKeepRefusal;
    std::map<std::string, std::string> held;
    bool isStopping = false;
    std::optional<int64_t> idle = 0;
    bool awake = true;
    std::vector<Event> eventLog;
    std::map<std::string, std::string> reports;
    std::map<std::string, Date> extensions;
    bool chromeProfile = false;
    bool management = false;
    std::vector<std::string> logLines;
    std::vector<std::string> notifications;
    std::vector<std::string> beats;
    std::vector<std::pair<std::string, std::string>> posts;
    std::optional<uint32_t> tempAdminUID = 401;  ///< what createTempAdmin answers
    std::string nextPassword = "fake-password-1";
    std::map<std::string, std::string> passwords;
    std::set<std::string> grantTokens;  ///< tokens verifyAdminGrant accepts (see issueGrant)
    int passwordsMade = 0;
    int runningAppsCalls = 0;  ///< how often the process list was asked for
    bool tempAdminStays = false;  ///< deleteTempAdmin is recorded but leaves the account
    /// Putting things back is recorded but changes nothing: writeProtectedFile,
    /// removeProtectedFile, writeSudoersDir, setAdmin, removeAdmins, deleteAccount and fixClock.
    bool restoresFail = false;
    /// Only the protected files and sudoers.d are not put back: writeProtectedFile,
    /// removeProtectedFile and writeSudoersDir are recorded but change nothing.
    bool putBacksFail = false;
    std::vector<std::vector<uint64_t>> putBackRooms;  ///< what roomToPutBack was told, in order
    bool putBackRoomHeld = true;                      ///< what roomToPutBack answers
    std::vector<std::set<std::string>> copiesKeptOf;  ///< what keepCopiesOf was told, in order
    /// Accounts deleteAccount leaves where they are, as a directory that refuses.
    std::set<std::string> undeletable;
    /// Every account deleteAccount is given stays, as on a full volume where the group's write,
    /// paid for before the window, still goes through.
    bool deletionsFail = false;
    /// Seconds of the monotonic clock (`uptimeNow`, when set) each deleteAccount takes.
    double deleteSeconds = 0;
    int accountsRead = 0;  ///< how often the account list was asked for

    /// Every changing call, in order.
    std::vector<std::string> calls;

    /// A token that verifyAdminGrant accepts once.
    std::string issueGrant();
    /// Calls whose line begins with `prefix`.
    std::vector<std::string> callsStartingWith(const std::string& prefix) const;

    std::set<std::string> admins() override { return adminSet; }
    std::set<std::string> accounts() override {
        ++accountsRead;
        return accountSet;
    }
    void setAdmin(const std::string& account, bool on) override;
    /// Recorded as "removeAdmins <name> <name> ... [+<back>]", its room in `groupRooms`.
    void removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                      const std::optional<std::string>& back = std::nullopt) override;
    std::optional<uint32_t> createTempAdmin(const std::string& name, const std::string& password) override;
    bool deleteTempAdmin(const std::string& name, uint32_t uid) override;
    bool deleteAccount(const std::string& account) override;
    bool uidInUse(uint32_t uid) override { return usedUIDs.count(uid) > 0; }
    std::optional<AccountIdentity> accountIdentity(const std::string& account) override {
        auto found = identities.find(account);
        if (!accountSet.count(account) || found == identities.end()) return std::nullopt;
        return found->second;
    }
    bool processesRunning(uint32_t uid) override { return uidsWithProcesses.count(uid) > 0; }
    void endProcesses(uint32_t uid) override;
    std::set<std::string> desktopUsers() override { return desktopSet; }
    void endSessions(const std::string& account) override;
    std::string guardianPrint(const std::string& account) override;
    std::vector<RunningApp> runningApps() override {
        ++runningAppsCalls;
        return apps;
    }
    void quitApp(const RunningApp& app) override;
    void freezeApp(int32_t pid) override;
    void thawApp(int32_t pid) override;
    void endRootShells(const std::vector<std::string>& forgetting) override;
    void cutConnections(const std::string& pattern) override;
    std::optional<int64_t> clockOffset() override { return offset; }
    void fixClock() override;
    std::optional<double> uptime() override { return uptimeNow; }
    std::vector<std::string> protectedPaths() override { return protectedList; }
    std::optional<KeptPaths> keepProtectedFiles(std::string* why = nullptr) override;
    bool keepCopy(const std::string& bytes) override;
    ProtectedLook lookAtProtectedFiles(const std::map<std::string, KeptFile>& kept, bool whole = false) override;
    PutBack writeProtectedFile(const std::string& path, const KeptFile& kept) override;
    std::set<std::string> lookAtProtectedFolders(const std::map<std::string, KeptFolder>& kept) override;
    void putBackFolder(const std::string& path, const KeptFolder& kept) override;
    uint32_t modeOf(const std::string& path) const;
    void removeProtectedFile(const std::string& path) override;
    std::map<std::string, std::string> readSudoersDir() override { return sudoers; }
    void writeSudoersDir(const std::map<std::string, std::string>& files) override;
    /// sudoers.d is one sudo would not trust (a folder others can write into): it differs from any
    /// baseline until writeSudoersDir makes it anew.
    bool sudoersOpen = false;
    std::map<std::string, std::string> sudoersDirUpTo(const std::map<std::string, uint64_t>& most) override {
        if (sudoersOpen) return {{std::string(), std::string()}};
        return SystemAdapter::sudoersDirUpTo(most);
    }
    bool chromeLocked() override { return chromeIsLocked; }
    bool verifyAdminGrant(const std::string& token) override;
    void installAdminRight() override;
    bool consumeStoppedFlag() override;
    bool putOwnFilesRight(bool afresh) override;
    void removeSetAside() override { ++setAsideRemovals; }
    std::string readHosts() override { return hosts; }
    void writeHosts(const std::string& text, WriteRoom room = WriteRoom::common) override;
    bool roomToEnforce() override { return enforcingRoom; }
    void keepCopiesOf(const std::map<std::string, uint64_t>& digests) override {
        std::set<std::string> told;
        for (const auto& [digest, size] : digests) told.insert(digest);
        copiesKeptOf.push_back(told);
        for (auto it = keptCopies.begin(); it != keptCopies.end();)
            it = digests.count(it->first) > 0 ? std::next(it) : keptCopies.erase(it);
    }
    bool roomToPutBack(const std::vector<uint64_t>& sizes) override {
        putBackRooms.push_back(sizes);
        return putBackRoomHeld;
    }
    bool roomToClose(uint64_t closing) override {
        closingsTold.push_back(closing);
        return !closingRoom || closing <= *closingRoom;
    }
    bool hostsIsLink() override { return hostsLink; }
    void flushDNS() override;
    bool writeSettings(const std::string& bytes) override;
    std::optional<std::pair<std::string, KeptFile>> keepSettings(const std::string& bytes) override;
    std::optional<std::map<std::string, std::string>> keepSudoersDir(std::string* why = nullptr) override {
        if (!sudoersKeepRefusal) return sudoers;
        if (why) *why = *sudoersKeepRefusal;
        return std::nullopt;
    }
    void holdSecret(const std::string& kind, const std::string& value) override;
    std::map<std::string, std::string> heldSecrets() override;
    void forgetHeld(const std::string& kind) override;
    void stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink& link, bool uninstall) override;
    bool stopping() override { return isStopping; }
    void writeAdminShellProfile(const std::string& home, const std::string& prompt, const std::string& owner) override;
    std::optional<int64_t> idleSeconds() override { return idle; }
    bool displayAwake() override { return awake; }
    void sleepDisplay() override;
    void record(const Event& event) override;
    std::vector<Event> events(Date since) override;
    void saveReport(const std::string& name, const std::string& text) override;
    void notify(const std::string& text) override;
    std::optional<Date> extensionSeen(const std::string& browser) override;
    bool chromeProfileInstalled() override { return chromeProfile; }
    bool managementInstalled() override { return management; }
    void beat(const std::string& path) override;
    void post(const std::string& path, const std::string& body) override;
    void log(const std::string& line) override;
    std::string makePassword() override;
    bool setPassword(const std::string& account, const std::string& password) override;

private:
    std::mutex heldMutex_;
};

}  // namespace quindle::test
