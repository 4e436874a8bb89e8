#include "mac/SimSystem.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "base/Text.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/ToolOutput.h"

namespace quindle {

namespace fs = std::filesystem;

namespace {

void makeFolder() {
    std::error_code ignored;
    fs::create_directories(SimSystem::folder(), ignored);
}

std::string at(std::string_view file) { return SimSystem::folder() + "/" + std::string(file); }

}  // namespace

std::string SimSystem::folder() { return path("/sim"); }

void SimSystem::simulateFullDisk() {
    // "reserve" and "refilled": the room a reserve gives to the volume is counted in sim/room,
    // one write for every `DiskReserve::slack` bytes (at least one); the user's filling takes
    // what was not written.
    DiskReserve::gaveBack = [](uint64_t bytes) {
        const std::string how = files::read(at("disk-full")).value_or("");
        if (how != "refilled" && how != "reserve") return;
        const int64_t room = number("room").value_or(0);
        const auto writes = static_cast<int64_t>(std::max<uint64_t>(1, bytes / DiskReserve::slack));
        files::replace(at("room"), std::to_string(room + writes), 0644);
    };
    // Without a disk-full file the volume itself says, as on a Mac.
    DiskReserve::volumeFull = []() -> std::optional<bool> {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(at("disk-full"), ec))) return true;
        return std::nullopt;
    };
    // Any other word: no room at all, not even in the blocks the reserves hold.
    DiskReserve::inPlaceFault = [] {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(at("disk-full"), ec))) return 0;
        const std::string how = files::read(at("disk-full")).value_or("");
        return how == "reserve" || how == "refilled" ? 0 : ENOSPC;
    };
    files::replaceFault = [](const std::string& target) {
        const std::string sim = folder() + "/";
        // The simulation's own bookkeeping has room; the account lists stand for the directory's
        // records, which live on the same volume as everything else.
        if (target.compare(0, sim.size(), sim) == 0 && target != at("users") && target != at("admins")) return 0;
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(at("disk-full"), ec))) return 0;
        const std::string how = files::read(at("disk-full")).value_or("");
        // The reserves' own pieces cannot be made on a full volume; other writes have the room
        // the reserves gave to the volume, while it lasts.
        bool reserve = false;
        for (const char* base : {DiskReserve::path, DiskReserve::enforcingPath, DiskReserve::putBackPath})
            reserve = reserve || target.rfind(path(base), 0) == 0;
        if ((how == "refilled" || how == "reserve") && !reserve) {
            const int64_t room = number("room").value_or(0);
            if (room > 0) {
                files::replace(at("room"), std::to_string(room - 1), 0644);
                return 0;
            }
        }
        return ENOSPC;
    };
}

// ---- the simulation's files ----------------------------------------------------------------

std::set<std::string> SimSystem::names(std::string_view file) {
    std::string contents = files::read(at(file)).value_or("");
    if (!text::isValidUtf8(contents)) contents.clear();
    std::set<std::string> out;
    for (auto& line : toolOutput::rawLines(contents))
        if (line.find_first_not_of(' ') != std::string::npos) out.insert(std::move(line));
    return out;
}

bool SimSystem::write(std::string_view file, const std::set<std::string>& list, Room room) {
    // Unchanged, a list is not written: on a full volume it would take room for nothing.
    if (exists(file) && names(file) == list) return true;
    return put(file, list, room);
}

bool SimSystem::put(std::string_view file, const std::set<std::string>& list, Room room) {
    makeFolder();
    std::string contents;
    for (const auto& name : list) {
        if (!contents.empty()) contents += '\n';
        contents += name;
    }
    contents += '\n';
    // As the directory's own writes would, on a full volume they take the daemon's reserves.
    return keepWrite(at(file), contents, 0644, nullptr, nullptr, room);
}

bool SimSystem::dropInPlace(std::string_view file, const std::set<std::string>& gone) {
    const std::string target = at(file);
    const std::string contents = files::read(target).value_or("");
    std::vector<std::pair<size_t, size_t>> places;
    for (size_t start = 0; start < contents.size();) {
        size_t end = contents.find_first_of("\r\n", start);
        if (end == std::string::npos) end = contents.size();
        if (end > start && gone.count(contents.substr(start, end - start)) > 0) places.emplace_back(start, end - start);
        start = end + 1;
    }
    if (places.empty()) return true;
    // A volume with no room at all fails even a write into blocks the file holds.
    if (DiskReserve::inPlaceFault && DiskReserve::inPlaceFault() != 0) return false;
    const int fd = files::openRegular(target, O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = true;
    for (const auto& [at, size] : places) {
        const std::string blank(size, ' ');
        ok = ok && ::pwrite(fd, blank.data(), size, static_cast<off_t>(at)) == static_cast<ssize_t>(size);
    }
    ok = ::fsync(fd) == 0 && ok;
    ::close(fd);
    return ok;
}

void SimSystem::note(std::string_view file, const std::string& text) {
    makeFolder();
    files::append(at(file), text + "\n", 0644);
}

std::optional<int64_t> SimSystem::number(std::string_view file) {
    const std::string contents = files::read(at(file)).value_or("0");
    const std::string trimmed = text::trimWhitespace(contents);
    if (trimmed.empty()) return std::nullopt;
    return toolOutput::signed64(trimmed);
}

bool SimSystem::exists(std::string_view file) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(at(file), ec));
}

// ---- accounts ------------------------------------------------------------------------------

std::set<std::string> SimSystem::admins() { return names("admins"); }

std::set<std::string> SimSystem::accounts() {
    std::set<std::string> out;
    for (const auto& name : names("users"))
        if (name.front() != '_') out.insert(name);
    return out;
}

void SimSystem::setAdmin(const std::string& account, bool on) {
    auto list = names("admins");
    if (on)
        list.insert(account);
    else
        list.erase(account);
    write("admins", list);
}

void SimSystem::removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                             const std::optional<std::string>& back) {
    auto list = names("admins");
    for (const auto& name : accounts) list.erase(name);
    if (back) list.insert(*back);
    write("admins", list, room);
}

bool SimSystem::verifyAdminGrant(const std::string& token) { return token == simulatedGrant; }

void SimSystem::installAdminRight() { note("log", "admin right installed (simulated)"); }

std::optional<uint32_t> SimSystem::createTempAdmin(const std::string& name, const std::string& password) {
    // The name becomes a folder below the root, so it must be a plain account name.
    if (exists("create_fails") || !usableName(name)) return std::nullopt;
    // A window the user asked for: no room kept for what the daemon enforces goes to it.
    auto users = names("users");
    users.insert(name);
    write("users", users, Room::common);
    auto admins = names("admins");
    admins.insert(name);
    write("admins", admins, Room::common);
    std::error_code ignored;
    fs::create_directories(path("/private/var/" + name), ignored);
    note("events", "created " + name + " with password " + password);
    return tempAdminUID;
}

bool SimSystem::deleteTempAdmin(const std::string& name, uint32_t uid) {
    // Its rights first: the admin group is written before the account goes. Each of its records
    // where it stands, whatever else the lists hold.
    for (std::string_view file : {"admins", "users", "gui"}) dropInPlace(file, {name});
    dropInPlace("procs", {std::to_string(uid), std::to_string(tempAdminUID)});
    // An empty or ".." name would make this the whole private/var folder, or its parent.
    if (usableName(name)) {
        std::error_code ignored;
        fs::remove_all(path("/private/var/" + name), ignored);
    }
    const bool gone = names("users").count(name) == 0 && names("admins").count(name) == 0;
    note("events", gone ? "deleted " + name : name + " could not be deleted");
    return gone;
}

bool SimSystem::deleteAccount(const std::string& account) {
    // An account the directory refuses to delete still leaves the admin group. As on a Mac, only
    // the common reserve's room goes to removing what the user made.
    const bool refused = names("undeletable").count(account) > 0;
    bool gone = !refused;
    for (std::string_view file : {"admins", "users", "gui"}) {
        if (refused && file != std::string_view("admins")) continue;
        auto list = names(file);
        // A list without it is left as it is, and one with it is written without reading it again.
        if (list.erase(account) == 0) continue;
        const bool written = put(file, list, Room::common);
        if (file == std::string_view("users")) gone = written;
    }
    note("events", "deleted account " + account);
    return gone;
}

bool SimSystem::uidInUse(uint32_t uid) { return uid == tempAdminUID && names("users").count("quindle-admin") > 0; }

// ---- processes and sessions ----------------------------------------------------------------

bool SimSystem::processesRunning(uint32_t uid) { return names("procs").count(std::to_string(uid)) > 0; }

void SimSystem::endProcesses(uint32_t uid) {
    auto procs = names("procs");
    procs.erase(std::to_string(uid));
    write("procs", procs);
    note("events", "ended processes of " + std::to_string(uid));
}

std::set<std::string> SimSystem::desktopUsers() { return names("gui"); }

void SimSystem::endSessions(const std::string& account) {
    auto gui = names("gui");
    gui.erase(account);
    write("gui", gui);
    note("events", "ended session of " + account);
}

std::string SimSystem::guardianPrint(const std::string&) { return files::read(at("guardian")).value_or(""); }

std::optional<AccountIdentity> SimSystem::accountIdentity(const std::string& account) {
    if (!names("users").count(account)) return std::nullopt;
    // "<name> <uid> <generated id>" lines; an account without one cannot be read.
    for (const auto& line : names("identities")) {
        const auto words = toolOutput::pieces(line, " \t");
        if (words.size() != 3 || words[0] != account) continue;
        const auto uid = toolOutput::signed64(words[1]);
        if (uid) return AccountIdentity{uid, words[2]};
    }
    return std::nullopt;
}

void SimSystem::endRootShells(const std::vector<std::string>&) { note("events", "ended root shells"); }

void SimSystem::cutConnections(const std::string&) { note("events", "cut browser connections"); }

// ---- clock, DNS, idle time and the display -------------------------------------------------

std::optional<int64_t> SimSystem::clockOffset() { return number("clock"); }

void SimSystem::fixClock() {
    makeFolder();
    atomicWrite(at("clock"), "0\n", 0644);
    note("events", "clock reset");
}

std::optional<double> SimSystem::uptime() {
    const std::optional<double> real = RealSystem::uptime();
    if (!real) return std::nullopt;
    const int64_t shift = uptimeShiftKept_.load() ? uptimeShift_.load() : number("uptime-shift").value_or(0);
    return *real + static_cast<double>(shift);
}

void SimSystem::refreshUptimeShift() {
    uptimeShift_.store(number("uptime-shift").value_or(0));
    uptimeShiftKept_.store(true);
}

void SimSystem::flushDNS() { note("events", "flushed dns"); }

std::optional<int64_t> SimSystem::idleSeconds() { return number("idle"); }

bool SimSystem::displayAwake() { return !exists("display_asleep"); }

void SimSystem::sleepDisplay() {
    makeFolder();
    files::create(at("display_asleep"), "", 0644);
    note("events", "display put to sleep");
}

// ---- telling people ------------------------------------------------------------------------

void SimSystem::post(const std::string& path, const std::string& body) {
    const auto bodyLines = toolOutput::rawLines(body);
    note("posts", path + ": " + (bodyLines.empty() ? std::string() : bodyLines.front()));
}

void SimSystem::notify(const std::string& text) { note("notifications", text); }

void SimSystem::beat(const std::string& path) { note("beats", path.empty() ? std::string("ping") : path); }

// ---- held secrets and leaving --------------------------------------------------------------

void SimSystem::holdSecret(const std::string& kind, const std::string& value) {
    note("held", kind);
    std::lock_guard<std::mutex> hold(heldLock);
    simHeld[kind] = value;
}

std::map<std::string, std::string> SimSystem::heldSecrets() {
    std::lock_guard<std::mutex> hold(heldLock);
    return simHeld;
}

void SimSystem::forgetHeld(const std::string& kind) {
    std::lock_guard<std::mutex> hold(heldLock);
    simHeld.erase(kind);
}

void SimSystem::stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink&,
                               bool uninstall) {
    // As the real Mac's: the rights come back first, and the engine reads them back.
    setAdmin(me, true);
    note("left", me + " admin again, " + guardian + " removed, management released" +
                     (uninstall ? ", uninstall would run" : ", the app stays"));
}

}  // namespace quindle
