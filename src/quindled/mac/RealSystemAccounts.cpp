// The real Mac's accounts, its admin group and the temporary administrator.

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <openssl/rand.h>
#include <unicode/uchar.h>

#include "UserDatabase.h"
#include "base/Text.h"
#include "link/LocalPasswords.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "mac/ToolOutput.h"
#include "services/AdminGroup.h"

namespace quindle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDscl = "/usr/bin/dscl";
constexpr std::string_view kId = "/usr/bin/id";
constexpr std::string_view kSysadminctl = "/usr/sbin/sysadminctl";
constexpr std::string_view kPkill = "/usr/bin/pkill";
constexpr std::string_view kPs = "/bin/ps";
constexpr std::string_view kShasum = "/usr/bin/shasum";
constexpr std::string_view kWords = "/usr/share/dict/words";
constexpr std::string_view kSudoStamps = "/private/var/db/sudo/ts/";
constexpr std::string_view kTempHomes = "/private/var/";

constexpr uint32_t kFirstTempUID = 401;
constexpr uint32_t kLastTempUID = 499;
constexpr uint32_t kStaff = 20;

/// Set the first time a leftover temporary administrator is reported: one report per run of
/// failures, however often its removal is tried again; cleared once it goes.
bool leftoverSaid = false;

std::vector<std::string> args(std::initializer_list<std::string_view> words) {
    return std::vector<std::string>(words.begin(), words.end());
}

void flushDirectoryCache() { RealSystem::run(AdminGroup::flushCache()); }

/// The account's number from `id -u`, when the account exists and the answer is a number.
std::optional<uint32_t> idNumber(const std::string& name, bool needSuccess) {
    RunResult r = RealSystem::run(args({kId, "-u", name}));
    if (needSuccess && r.status != 0) return std::nullopt;
    return toolOutput::unsigned32(text::trimWhitespace(r.out));
}

/// Whether the account is gone, as `id` reads it back: it answers 1 for a name no account has.
/// Any other failure (a tool that cannot run or is stopped) proves nothing.
bool idSaysGone(const std::string& name) { return RealSystem::run(args({kId, name})).status == 1; }

/// The group tool's step of `AdminGroup::setAdmin` alone, for callers that flush the cache later.
void editAdminGroup(const std::string& name, bool add) { RealSystem::run(AdminGroup::groupEdit(name, add)); }

/// Every command of `AdminGroup::setAdmin`, the worker's own list, in its order.
void changeAdminGroup(const std::string& name, bool add) {
    for (const auto& command : AdminGroup::setAdmin(name, add)) RealSystem::run(command);
}

void removeQuietly(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

/// A uniform number below `n` from the secure random source.
uint32_t uniform(uint32_t n) {
    if (n < 2) return 0;
    const uint32_t limit = UINT32_MAX - UINT32_MAX % n;
    for (;;) {
        uint32_t r = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) continue;
        if (r < limit) return r % n;
    }
}

std::string uuidHead() {
    unsigned char b[16];
    while (RAND_bytes(b, sizeof b) != 1) {
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += digits[b[i] >> 4];
        out += digits[b[i] & 15];
    }
    return out.substr(0, 18);
}

bool lowerCaseWord(const std::string& word) {
    const size_t n = text::characterCount(word);
    if (n < 4 || n > 7) return false;
    for (char32_t c : text::codePoints(word))
        if (!u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_LOWERCASE) || !text::isLetter(c)) return false;
    return true;
}

}  // namespace

std::set<std::string> RealSystem::accounts() {
    std::set<std::string> names;
    for (auto& line : lines(run(args({kDscl, ".", "-list", "/Users"})).out))
        if (line.front() != '_') names.insert(std::move(line));
    return names;
}

namespace {

/// The group's member names as the directory tool gives them, in its order: what `admins`
/// reads, and what a whole write of the membership keeps.
std::vector<std::string> groupMembership() {
    std::string out = RealSystem::run(args({kDscl, ".", "-read", "/Groups/admin", "GroupMembership"})).out;
    constexpr std::string_view label = "GroupMembership:";
    for (size_t at; (at = out.find(label)) != std::string::npos;) out.erase(at, label.size());
    return toolOutput::pieces(out, " \n");
}

/// A generated id as the directory writes one: hex digits and dashes, read back from a listing
/// of records that every account's maker can write.
bool generatedID(std::string_view id) {
    return !id.empty() && id.front() != '-' &&
           id.find_first_not_of("0123456789ABCDEFabcdef-") == std::string_view::npos;
}

}  // namespace

std::set<std::string> RealSystem::admins() {
    std::vector<std::string> listed = groupMembership();
    // Every record counts here, those of the system's own services ("_" first) included: the
    // account list leaves them out, but one an administrator put in the group holds the right
    // like any other, and must be seen to be taken out.
    std::set<std::string> known;
    for (auto& line : lines(run(args({kDscl, ".", "-list", "/Users"})).out)) known.insert(std::move(line));
    std::set<std::string> members;
    for (auto& name : listed)
        if (name == "root" || known.count(name)) members.insert(std::move(name));
    return members;
}

void RealSystem::setAdmin(const std::string& account, bool on) {
    // Only a plain account name is ever made an administrator; any name the Mac holds is taken
    // out, one the group tool cannot be given by the membership written whole without it.
    if (on ? !usableName(account) : !argumentName(account)) {
        if (!on && recordName(account)) removeAdmins({account}, WriteRoom::enforcing);
        return;
    }
    changeAdminGroup(account, on);
    // On a full volume the directory cannot write the group: room for this one change.
    if (volumeFull() && admins().count(account) != (on ? 0u : 1u)) return;
    if (volumeFull() && roomFromReserve(groupChangeRoom)) changeAdminGroup(account, on);
}

void RealSystem::removeAdmins(const std::vector<std::string>& accounts, WriteRoom room,
                              const std::optional<std::string>& back) {
    // Only members: a name the group does not hold would only make the tool fail. Whatever an
    // administrator named them, every one goes: a name no tool may be given is left out of the
    // membership written whole instead.
    const std::set<std::string> members = admins();
    std::vector<std::string> names;
    std::set<std::string> leaving;
    size_t bytes = 0;
    for (const std::string& name : accounts)
        if (name != "root" && members.count(name) > 0 && leaving.insert(name).second) {
            names.push_back(name);
            bytes += name.size() + 1;
        }
    // Put back only by a plain account name, and only when it is out.
    const bool putBack = back && usableName(*back) && members.count(*back) == 0 && leaving.count(*back) == 0;
    if (names.empty() && !putBack) return;
    // Read before the change: reads take no room. The group tool adds a member by both; one
    // listing gives every account's generated id without naming any account to a tool.
    std::vector<std::string> ids;
    for (const auto& line : lines(run(args({kDscl, ".", "-list", "/Users", "GeneratedUID"})).out)) {
        const size_t gap = line.find_last_of(' ');
        if (gap == std::string::npos) continue;
        const std::string id = line.substr(gap + 1);
        const size_t end = line.find_last_not_of(' ', gap);
        if (end == std::string::npos || !generatedID(id)) continue;
        if (leaving.count(line.substr(0, end + 1)) > 0) ids.push_back(id);
    }
    std::vector<std::string> byName;
    if (!names.empty()) byName = AdminGroup::removeMembers(names);
    // The names leave as one list while it stays well within what one program run may be given;
    // thousands of long ones would make the run fail, and keep every one of them in the group. The
    // membership is then written whole, of the members that stay, which the window found there.
    if (!names.empty() && (bytes > argumentBytes || !std::all_of(names.begin(), names.end(), [](const std::string& name) {
                               return argumentName(name);
                           }))) {
        std::vector<std::string> kept;
        for (auto& name : groupMembership())
            if (argumentName(name) && leaving.count(name) == 0 && std::find(kept.begin(), kept.end(), name) == kept.end())
                kept.push_back(std::move(name));
        byName = AdminGroup::setMembers(kept);
    }
    // The ids, a few thousand to a run for the same reason.
    std::vector<std::vector<std::string>> byID;
    size_t idBytes = argumentBytes;
    for (const std::string& id : ids) {
        if (idBytes + id.size() + 1 > argumentBytes) {
            byID.emplace_back();
            idBytes = 0;
        }
        byID.back().push_back(id);
        idBytes += id.size() + 1;
    }
    auto change = [&] {
        bool done = byName.empty() || run(byName).status == 0;
        for (const auto& some : byID) done = run(AdminGroup::removeMemberIDs(some)).status == 0 && done;
        if (putBack) done = run(AdminGroup::groupEdit(*back, true)).status == 0 && done;
        return done;
    };
    // On a full volume the directory cannot write the group: room for this one change, from what
    // its caller may take.
    if (!change() && volumeFull() && roomFromReserve(groupChangeRoom, room)) change();
    flushDirectoryCache();
}

std::set<uint32_t> RealSystem::usedUIDs() {
    std::set<uint32_t> used;
    for (const auto& line : lines(run(args({kDscl, ".", "-list", "/Users", "UniqueID"})).out)) {
        auto parts = toolOutput::pieces(line, " ");
        if (parts.empty()) continue;
        if (auto uid = toolOutput::unsigned32(parts.back())) used.insert(*uid);
    }
    return used;
}

bool RealSystem::uidInUse(uint32_t uid) { return usedUIDs().count(uid) > 0; }

std::optional<AccountIdentity> RealSystem::accountIdentity(const std::string& account) {
    if (!recordName(account)) return std::nullopt;
    const RunResult r = run(args({kDscl, ".", "-read", "/Users/" + account, "UniqueID", "GeneratedUID"}));
    // "Key: value", or "Key:" with the value on the next line, indented.
    std::optional<int64_t> uid;
    std::optional<std::string> generated;
    const std::vector<std::string> said = toolOutput::rawLines(r.out);
    for (size_t i = 0; i < said.size(); ++i) {
        const std::string& line = said[i];
        const size_t colon = line.find(':');
        if (colon == std::string::npos || line.front() == ' ') continue;
        const std::string key = line.substr(0, colon);
        std::string value = text::trimWhitespace(line.substr(colon + 1));
        if (value.empty() && i + 1 < said.size() && said[i + 1].front() == ' ') value = text::trimWhitespace(said[++i]);
        if (key == "UniqueID") uid = toolOutput::signed64(value);
        if (key == "GeneratedUID" && !value.empty()) generated = value;
    }
    if (!uid && !generated) return std::nullopt;
    return AccountIdentity{uid, generated.value_or("")};
}

std::optional<uint32_t> RealSystem::createTempAdmin(const std::string& name, const std::string& password) {
    if (!usableName(name)) return std::nullopt;
    const std::string record = "/Users/" + name;
    const std::string home = std::string(kTempHomes) + name;

    // Every step stops at its first failure and leaves what was done: the next window finds
    // the half-made account by name and carries on with it.
    auto step = [](const std::vector<std::string>& command) {
        RunResult r = run(command);
        if (r.status != 0) failed(command, r);
        return r.status == 0;
    };

    std::optional<uint32_t> uid = idNumber(name, true);
    if (uid) {
        endProcesses(*uid);
        log(stamp() + "  " + name + " is still on this Mac from an earlier window; reused");
    } else {
        const std::set<uint32_t> used = usedUIDs();
        for (uint32_t candidate = kFirstTempUID; candidate <= kLastTempUID && !uid; ++candidate)
            if (!used.count(candidate)) uid = candidate;
        if (!uid) return std::nullopt;
        const std::string number = std::to_string(*uid);
        if (!step(args({kDscl, ".", "-create", record}))) return std::nullopt;
        if (!step(args({kDscl, ".", "-create", record, "UniqueID", number}))) return std::nullopt;
        if (!step(args({kDscl, ".", "-create", record, "PrimaryGroupID", "20"}))) return std::nullopt;
    }

    for (const auto& [attribute, value] : std::initializer_list<std::pair<std::string_view, std::string>>{
             {"RealName", "quindle admin"},
             {"UserShell", "/bin/zsh"},
             {"NFSHomeDirectory", home},
             {"IsHidden", "1"}})
        if (!step(args({kDscl, ".", "-create", record, attribute, value}))) return std::nullopt;

    if (auto error = LocalPasswords::set(name, password)) {
        failed(args({kDscl, ".", "-passwd", record}), RunResult{1, *error});
        return std::nullopt;
    }
    if (!step(AdminGroup::groupEdit(name, true))) return std::nullopt;

    const std::string folder = path(home);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        if (::lchown(folder.c_str(), *uid, kStaff) != 0) {
            // Not root in a simulated run; the folder stays the daemon's.
        }
        ::chmod(folder.c_str(), 0700);
    }
    flushDirectoryCache();
    return uid;
}

bool RealSystem::deleteTempAdmin(const std::string& name, uint32_t uid) {
    if (uid != 0) endProcesses(uid);
    // No account of such a name was ever made here (createTempAdmin refuses it).
    if (!usableName(name)) return true;

    bool gone = idSaysGone(name);
    if (!gone) {
        if (auto current = idNumber(name, false); current && *current != uid) endProcesses(*current);
        // Every tool's result is kept for the report; only the account read back says it went.
        std::vector<std::pair<std::vector<std::string>, RunResult>> failures;
        auto attempt = [&](const std::vector<std::string>& command) {
            RunResult r = run(command);
            if (r.status != 0) failures.emplace_back(command, std::move(r));
        };
        const std::vector<std::string> unrank = AdminGroup::groupEdit(name, false);
        auto forget = [&](auto&& which) {
            failures.erase(std::remove_if(failures.begin(), failures.end(), which), failures.end());
        };
        auto remove = [&] {
            forget([&](const auto& failure) { return failure.first != unrank; });
            attempt(args({kDscl, ".", "-delete", "/Users/" + name}));
            if ((gone = idSaysGone(name))) return;
            attempt(args({kSysadminctl, "-deleteUser", name}));
            gone = idSaysGone(name);
        };
        // Its rights first: on a full volume the group's change, which needs the least room, is
        // given room of its own before the removal asks for more.
        attempt(unrank);
        if (volumeFull() && admins().count(name) > 0 && roomFromReserve(groupChangeRoom)) {
            forget([&](const auto& failure) { return failure.first == unrank; });
            attempt(unrank);
        }
        remove();
        // On a full volume the directory cannot write the change: the daemon's reserve makes room.
        if (!gone && roomFromReserve(accountRemovalRoom)) remove();
        if (!gone) {
            // The account cannot go yet: nobody may use it meanwhile. Its removal is asked again.
            const bool disabled =
                !LocalPasswords::set(name, makePassword()) &&
                run(args({kDscl, ".", "-create", "/Users/" + name, "UserShell", "/usr/bin/false"})).status == 0;
            if (!leftoverSaid) {
                leftoverSaid = true;
                for (const auto& [command, result] : failures) failed(command, result);
                // Standard only once it has left the admin group.
                const bool leftGroup = std::none_of(failures.begin(), failures.end(), [&](const auto& failure) {
                    return failure.first == unrank;
                });
                const bool standard = disabled && leftGroup;
                log(stamp() + "  " + name +
                    (standard   ? " stays on this Mac as a standard account nobody can use; it is reused at the next window"
                     : disabled ? " is still an administrator, though nobody can sign in to it; removing it is tried again"
                                : " could not be removed, nor its password changed; removing it is tried again"));
            }
        }
        flushDirectoryCache();
    }
    if (gone) leftoverSaid = false;

    removeQuietly(path(std::string(kSudoStamps) + name));
    removeQuietly(path(std::string(kTempHomes) + name));
    if (uid != 0) endProcesses(uid);
    return gone;
}

bool RealSystem::deleteAccount(const std::string& account) {
    // A name no record can have is given to no tool, and stays.
    if (!recordName(account)) return false;
    if (processOwnerName(account)) run(args({kPkill, "-9", "-u", account}));
    // Its rights first, with room of their own on a full volume; then the account. Whoever made
    // the account chose how many there are: only the common reserve's room goes to them.
    if (argumentName(account)) {
        editAdminGroup(account, false);
        if (volumeFull() && admins().count(account) > 0 && roomFromReserve(groupChangeRoom, Room::common))
            editAdminGroup(account, false);
    } else {
        removeAdmins({account}, WriteRoom::common);
    }
    auto remove = [&] {
        run(args({kDscl, ".", "-delete", "/Users/" + account}));
        // Read back without listing every account; a leading dash is a name here, not an option.
        return argumentName(account) ? idSaysGone(account) : run(args({kId, "--", account})).status == 1;
    };
    bool gone = remove();
    // On a full volume the directory cannot write the change: the common reserve makes room.
    if (!gone && volumeFull() && roomFromReserve(accountRemovalRoom, Room::common)) gone = remove();
    flushDirectoryCache();
    return gone;
}

std::vector<uint32_t> RealSystem::desktopUIDs() {
    std::vector<uint32_t> uids;
    for (const auto& line : lines(run(args({kPs, "-axo", "uid=,ucomm="})).out)) {
        auto parts = toolOutput::pieces(line, " \t");
        if (parts.size() < 2 || parts[1] != "loginwindow") continue;
        auto uid = toolOutput::unsigned32(parts[0]);
        if (uid && *uid != 0) uids.push_back(*uid);
    }
    return uids;
}

std::set<std::string> RealSystem::desktopUsers() {
    std::set<std::string> names;
    for (uint32_t uid : desktopUIDs())
        if (auto user = platform::userWithID(uid)) names.insert(user->name);
    return names;
}

std::string RealSystem::guardianPrint(const std::string& account) {
    if (!usableName(account)) return {};
    const std::string recordText =
        run(args({kDscl, ".", "-read", "/Users/" + account, "ShadowHashData", "GeneratedUID"})).out;
    const std::string digest = run(args({kShasum, "-a", "256"}), recordText).out;
    return digest.substr(0, 64);
}

std::string RealSystem::makePassword() {
    std::string list = files::read(path(kWords)).value_or("");
    if (!text::isValidUtf8(list)) list.clear();
    std::vector<std::string> words;
    for (auto& word : text::split(list, '\n'))
        if (!word.empty() && lowerCaseWord(word)) words.push_back(std::move(word));
    if (words.size() <= 100) return uuidHead();
    const auto n = static_cast<uint32_t>(words.size());
    return words[uniform(n)] + "-" + words[uniform(n)] + "-" + words[uniform(n)] +
           text::format("-%02u", uniform(100));
}

bool RealSystem::setPassword(const std::string& account, const std::string& password) {
    if (LocalPasswords::set(account, password)) return false;
    return LocalPasswords::works(account, password);
}

}  // namespace quindle
