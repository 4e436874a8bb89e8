/*
 * Plays the Mac in memory: operations that change something append a line to `calls` and then
 * alter the sets, maps and flags that the reading methods answer from. The line is generally
 * written before a failure switch such as restoresFail is looked at, so a test sees the attempt
 * even when nothing changed. Protected files run through several methods: keeping stores bytes in
 * keptCopies under their digest, a look compares the present files with the kept records, and
 * writing back fetches the bytes by digest. Only the held secrets are guarded by a mutex.
 */
#include "FakeSystem.h"

#include <algorithm>

#include "base/Digest.h"

namespace quindle::test {

std::string FakeSystem::issueGrant() {
    std::string token = "grant-" + std::to_string(grantTokens.size() + 1) + "-0123456789abcdef0123456789";
    grantTokens.insert(token);
    return token;
}

// Matches at position 0 only, and keeps the order of `calls`; an empty prefix returns every call.
std::vector<std::string> FakeSystem::callsStartingWith(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& c : calls)
        if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
}

void FakeSystem::setAdmin(const std::string& account, bool on) {
    calls.push_back("setAdmin " + account + (on ? " on" : " off"));
    if (restoresFail) return;
    if (on) adminSet.insert(account); else adminSet.erase(account);
}

// One call makes one line, such as "removeAdmins bob eve +ann", however many accounts go. `back`
// is inserted after the erasures, so a name given in both places ends up an admin.
void FakeSystem::removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                              const std::optional<std::string>& back) {
    std::string line = "removeAdmins";
    for (const auto& account : accounts) line += " " + account;
    if (back) line += " +" + *back;
    calls.push_back(line);
    groupRooms.push_back(room);
    if (restoresFail) return;
    for (const auto& account : accounts) adminSet.erase(account);
    if (back) adminSet.insert(*back);
}

// With no tempAdminUID set, the attempt is recorded and nothing is created. Otherwise the account,
// its admin membership, its uid and its password appear together, and deleteTempAdmin takes all
// four away again.
std::optional<uint32_t> FakeSystem::createTempAdmin(const std::string& name, const std::string& password) {
    calls.push_back("createTempAdmin " + name);
    if (!tempAdminUID) return std::nullopt;
    accountSet.insert(name);
    adminSet.insert(name);
    usedUIDs.insert(*tempAdminUID);
    passwords[name] = password;
    return tempAdminUID;
}

// The answer is whether the account is gone, not whether this call removed it: under
// tempAdminStays an account that never existed still gives true.
bool FakeSystem::deleteTempAdmin(const std::string& name, uint32_t uid) {
    calls.push_back("deleteTempAdmin " + name + " " + std::to_string(uid));
    if (tempAdminStays) return accountSet.count(name) == 0;
    accountSet.erase(name);
    adminSet.erase(name);
    usedUIDs.erase(uid);
    passwords.erase(name);
    return true;
}

bool FakeSystem::deleteAccount(const std::string& account) {
    calls.push_back("deleteAccount " + account);
    // Time passes even when the deletion then fails: at 100 with deleteSeconds 2.5 the clock reads
    // 102.5 either way.
    if (uptimeNow) *uptimeNow += deleteSeconds;
    if (restoresFail || deletionsFail || undeletable.count(account) > 0) return accountSet.count(account) == 0;
    accountSet.erase(account);
    adminSet.erase(account);
    return true;
}

void FakeSystem::endProcesses(uint32_t uid) {
    calls.push_back("endProcesses " + std::to_string(uid));
    uidsWithProcesses.erase(uid);
}

void FakeSystem::endSessions(const std::string& account) {
    calls.push_back("endSessions " + account);
    desktopSet.erase(account);
}

// An account without a scripted print still gets a stable one of its own, "print-ann" for ann.
std::string FakeSystem::guardianPrint(const std::string& account) {
    auto it = prints.find(account);
    return it == prints.end() ? "print-" + account : it->second;
}

void FakeSystem::quitApp(const RunningApp& app) {
    calls.push_back("quitApp " + std::to_string(app.pid) + " " + app.bundleID);
}

void FakeSystem::freezeApp(int32_t pid) {
    calls.push_back("freezeApp " + std::to_string(pid));
    frozen.insert(pid);
}

void FakeSystem::thawApp(int32_t pid) {
    calls.push_back("thawApp " + std::to_string(pid));
    frozen.erase(pid);
}

void FakeSystem::endRootShells(const std::vector<std::string>& forgetting) {
    std::string line = "endRootShells";
    for (const auto& name : forgetting) line += " " + name;
    calls.push_back(line);
}

// An empty pattern returns before recording, so it leaves no trace in `calls`.
void FakeSystem::cutConnections(const std::string& pattern) {
    if (pattern.empty()) return;
    calls.push_back("cutConnections " + pattern);
}

void FakeSystem::fixClock() {
    calls.push_back("fixClock");
    if (restoresFail) return;
    offset = 0;
}

// Leaves no line in `calls`. A listed path with no regular file gets no record, so if something
// appears there later, lookAtProtectedFiles reports it as created.
std::optional<SystemAdapter::KeptPaths> FakeSystem::keepProtectedFiles(std::string* why) {
    if (keepRefusal) {
        if (why) *why = *keepRefusal;
        return std::nullopt;
    }
    KeptPaths paths;
    paths.folders = folders;
    auto& kept = paths.files;
    for (const std::string& path : protectedList) {
        if (protectedLeftOut.count(path) > 0) {
            paths.leftOut.insert(path);
            continue;
        }
        const auto file = protectedFiles.find(path);
        if (file == protectedFiles.end()) continue;
        KeptFile one = KeptFile::fromBytes(file->second);
        // The record carries only digest and mode; the bytes go to keptCopies, where
        // writeProtectedFile looks them up. Dropping that copy makes a later put-back answer
        // noCopy.
        one.bytes.reset();
        one.mode = modeOf(path);
        keptCopies[one.digest] = file->second;
        kept.emplace(path, std::move(one));
    }
    return paths;
}

bool FakeSystem::keepCopy(const std::string& bytes) {
    calls.push_back("keepCopy");
    if (putBacksFail) return false;
    keptCopies[digest::sha256Hex(bytes)] = bytes;
    return true;
}

// A path without a kept record can only be created, and one with a record can only be changed,
// which includes having vanished. `whole` is merely counted: the digest is compared in full either
// way.
SystemAdapter::ProtectedLook FakeSystem::lookAtProtectedFiles(const std::map<std::string, KeptFile>& kept, bool whole) {
    ++protectedLooks;
    if (whole) ++wholeLooks;
    ProtectedLook look;
    for (const std::string& path : protectedList) {
        const auto file = protectedFiles.find(path);
        const bool there = file != protectedFiles.end() || protectedOthers.count(path) > 0;
        const auto one = kept.find(path);
        if (one == kept.end()) {
            if (there) look.created.insert(path);
            continue;
        }
        // All four must hold. A record without a mode counts as 0644, so a file kept that way and
        // now at 0600 is changed even with the same bytes.
        const bool stands = file != protectedFiles.end() && protectedOthers.count(path) == 0 &&
                            digest::sha256Hex(file->second) == one->second.digest &&
                            modeOf(path) == one->second.mode.value_or(0644);
        if (!stands) look.changed.insert(path);
    }
    return look;
}

// The missing copy is reported before the failure switches are consulted. `tried` does not mean
// written: it is also the answer when a switch stopped the write, so only another look tells.
SystemAdapter::PutBack FakeSystem::writeProtectedFile(const std::string& path, const KeptFile& kept) {
    calls.push_back("writeProtectedFile " + path);
    const auto copy = keptCopies.find(kept.digest);
    if (!kept.bytes && copy == keptCopies.end()) return PutBack::noCopy;
    if (restoresFail || putBacksFail) return PutBack::tried;
    protectedFiles[path] = kept.bytes ? *kept.bytes : copy->second;
    // protectedModes holds just the modes other than 0644, which modeOf assumes for a path not in
    // it.
    if (kept.mode.value_or(0644) == 0644)
        protectedModes.erase(path);
    else
        protectedModes[path] = *kept.mode;
    protectedOthers.erase(path);
    return PutBack::tried;
}

std::set<std::string> FakeSystem::lookAtProtectedFolders(const std::map<std::string, KeptFolder>& kept) {
    std::set<std::string> changed;
    for (const auto& [path, folder] : kept)
        if (foldersChanged.count(path) > 0) changed.insert(path);
    return changed;
}

void FakeSystem::putBackFolder(const std::string& path, const KeptFolder&) {
    calls.push_back("putBackFolder " + path);
    if (restoresFail || putBacksFail) return;
    // Below a folder still the user's, whatever is put back can be moved away again with it.
    for (const std::string& changed : foldersChanged) {
        // The closing slash keeps siblings apart: with "/a" changed, "/a/b" is refused but "/ab"
        // is not. A parent therefore has to be put back before the folders below it.
        const std::string below = changed.ends_with('/') ? changed : changed + "/";
        if (path != changed && path.starts_with(below)) return;
    }
    foldersChanged.erase(path);
}

void FakeSystem::removeProtectedFile(const std::string& path) {
    calls.push_back("removeProtectedFile " + path);
    if (restoresFail || putBacksFail) return;
    protectedFiles.erase(path);
    protectedOthers.erase(path);
}

uint32_t FakeSystem::modeOf(const std::string& path) const {
    const auto mode = protectedModes.find(path);
    return mode == protectedModes.end() ? 0644 : mode->second;
}

// The whole directory is replaced, so a file not in `files` disappears. Success also clears
// sudoersOpen, after which sudoersDirUpTo stops reporting a difference by itself.
void FakeSystem::writeSudoersDir(const std::map<std::string, std::string>& files) {
    calls.push_back("writeSudoersDir");
    if (restoresFail || putBacksFail) return;
    sudoers = files;
    sudoersOpen = false;
}

bool FakeSystem::verifyAdminGrant(const std::string& token) {
    // A grant is good for one use, like the real right's token.
    return grantTokens.erase(token) > 0;
}

void FakeSystem::installAdminRight() { calls.push_back("installAdminRight"); }

// With ownSweepsLeft at 2 the answers are false, false, then true. `afresh` is only recorded and
// does not restart the count.
bool FakeSystem::putOwnFilesRight(bool afresh) {
    ownSweeps.push_back(afresh);
    if (ownSweepsLeft <= 0) return true;
    --ownSweepsLeft;
    return false;
}

// Reading clears the flag, so a second call gives false until a test sets it again.
bool FakeSystem::consumeStoppedFlag() {
    bool was = stoppedFlag;
    stoppedFlag = false;
    return was;
}

// The room is noted even for a write that fails. A failed write leaves both the text and the link
// as they were.
void FakeSystem::writeHosts(const std::string& text, WriteRoom room) {
    calls.push_back("writeHosts");
    hostsRooms.push_back(room);
    if (hostsWriteFails) return;
    hosts = text;
    hostsLink = false;
}

void FakeSystem::flushDNS() { calls.push_back("flushDNS"); }

bool FakeSystem::writeSettings(const std::string& bytes) {
    calls.push_back("writeSettings");
    if (settingsWriteFails) return false;
    settingsBytes = bytes;
    // When the settings file is itself protected, its protected copy must follow the write, with
    // mode 0600, or the two would differ.
    if (std::find(protectedList.begin(), protectedList.end(), settingsPath) != protectedList.end()) {
        protectedFiles[settingsPath] = bytes;
        protectedModes[settingsPath] = 0600;
    }
    return true;
}

// Keeps a copy without writing the settings. The record's 0600 matches what writeSettings sets, so
// a look after writing the same bytes finds the file standing.
std::optional<std::pair<std::string, KeptFile>> FakeSystem::keepSettings(const std::string& bytes) {
    calls.push_back("keepSettings");
    KeptFile kept = KeptFile::fromBytes(bytes);
    kept.bytes.reset();
    kept.mode = 0600;
    keptCopies[kept.digest] = bytes;
    return std::make_pair(settingsPath, kept);
}

// Only the kind goes into `calls`; the value is found in `held` alone.
void FakeSystem::holdSecret(const std::string& kind, const std::string& value) {
    std::lock_guard lock(heldMutex_);
    calls.push_back("holdSecret " + kind);
    held[kind] = value;
}

// The copy is made under the lock, so the caller can go through it while other threads change
// `held`.
std::map<std::string, std::string> FakeSystem::heldSecrets() {
    std::lock_guard lock(heldMutex_);
    return held;
}

void FakeSystem::forgetHeld(const std::string& kind) {
    std::lock_guard lock(heldMutex_);
    calls.push_back("forgetHeld " + kind);
    held.erase(kind);
}

// Of all this only the return of `me` to the admins is played out, and restoresFail prevents it;
// the guardian and the uninstall choice are just recorded.
void FakeSystem::stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink&, bool uninstall) {
    calls.push_back("stopProtecting " + me + " " + guardian + (uninstall ? " uninstall" : ""));
    if (!restoresFail) adminSet.insert(me);
}

void FakeSystem::writeAdminShellProfile(const std::string& home, const std::string& prompt, const std::string& owner) {
    calls.push_back("writeAdminShellProfile " + home + " " + owner + " " + prompt);
}

void FakeSystem::sleepDisplay() {
    calls.push_back("sleepDisplay");
    awake = false;
}

void FakeSystem::record(const Event& event) { eventLog.push_back(event); }

// An event at exactly `since` is included, and the order is that of recording, not of time.
std::vector<Event> FakeSystem::events(Date since) {
    std::vector<Event> out;
    for (const auto& e : eventLog)
        if (e.time >= since) out.push_back(e);
    return out;
}

void FakeSystem::saveReport(const std::string& name, const std::string& text) {
    calls.push_back("saveReport " + name);
    reports[name] = text;
}

void FakeSystem::notify(const std::string& text) {
    calls.push_back("notify " + text);
    notifications.push_back(text);
}

std::optional<Date> FakeSystem::extensionSeen(const std::string& browser) {
    auto it = extensions.find(browser);
    if (it == extensions.end()) return std::nullopt;
    return it->second;
}

void FakeSystem::beat(const std::string& path) {
    calls.push_back("beat " + path);
    beats.push_back(path);
}

// The line in `calls` names the path only; the body is in `posts`.
void FakeSystem::post(const std::string& path, const std::string& body) {
    calls.push_back("post " + path);
    posts.emplace_back(path, body);
}

void FakeSystem::log(const std::string& line) { logLines.push_back(line); }

// Each call returns the same text until a test changes nextPassword; passwordsMade tells how many
// were asked for.
std::string FakeSystem::makePassword() {
    ++passwordsMade;
    return nextPassword;
}

// An unknown account gives false and stores no password, though the attempt is recorded.
bool FakeSystem::setPassword(const std::string& account, const std::string& password) {
    calls.push_back("setPassword " + account);
    if (!accountSet.count(account)) return false;
    passwords[account] = password;
    return true;
}

}  // namespace quindle::test
