// The simulated Mac's account tools: one program that acts as the tool its file name names. It
// is copied (or linked) below a test's root at each tool's Mac path, e.g. <root>/usr/bin/dscl,
// and keeps one Mac that the daemon (SimSystem), the directory stand-in (LocalPasswords) and
// the set-up all see. Its files, below the root (QUINDLE_SIM_ROOT, else the folder above the
// tool's Mac path):
//
//   private/etc/passwd      the accounts, as the user-database stand-in reads them:
//                           name:*:uid:gid:RealName:home:shell (uid empty until one is given)
//   private/var/db/dslocal/nodes/Default/users/<name>
//                           the account's directory record and password, written only through
//                           the directory stand-in's code
//   sim/users, sim/admins   account names and the group admin, one a line (what SimSystem reads)
//   sim/generated-uids      accounts' generated ids, "<name>\t<id>" a line (what dscl reads as
//                           GeneratedUID); an account not listed has none
//   sim/hidden              accounts hidden from the login window (IsHidden 1)
//   sim/tokens              accounts holding a secure token
//   sim/disabled            accounts whose sign-in policy is disabled
//   sim/guest               the login window's GuestEnabled value ("1" when the guest may sign in)
//   sim/no-password         accounts that sysadminctl -addUser makes without setting the password
//                           it is given (a password that does not take)
//   sim/defaults/<domain>/<key>   every other value of `defaults`, the domain with "/" as "_"
//   sim/procs               user ids with processes, one a line (what pkill ends)
//   sim/filevault           "on" when FileVault is on (what fdesetup status says)
//   sim/recovery-key        FileVault's personal recovery key (fdesetup enable and changerecovery
//                           make one; validaterecovery checks against it). Without -inputplist
//                           these three ask at the terminal and print the key there
//   sim/profiles            identifiers of the installed configuration profiles, one a line
//                           (what profiles list -all lists)
//   sim/computer-name       the computer's name (what scutil --get ComputerName says); missing: not set
//   sim/launchd/<label>     a job launchd holds ("running" when it runs), for launchctl; a job
//                           given to `launchctl submit` runs at once on the simulated Mac (see
//                           `submit`), with its output in its log files below the root
//   sim/launchd/gui/<uid>/<label>
//                           a user's agent: the first line its state, every further line
//                           ("pid = 123") printed as it is under the state
//   Volumes/<name>          the volumes of attached disk images (hdiutil; see "disk images" below)
//   sim/owners              owners the file tools would set: "<path below the root>\t<owner:group>"
//   sim/calls               every call, one a line: the tool's name and each argument, tab-separated,
//                           each line written whole
//   sim/fail                calls to refuse, one rule a line: the first words of a call, space-
//                           separated ("dscl . -create /Users/zori UniqueID"), optionally after
//                           "exit N: " (default 1); each word is a shell pattern ("*" matches
//                           any run of characters, "/" too). A refused call changes nothing and says so on
//                           standard error; "exit 0: ..." makes a call that does nothing and succeeds.
//
// Passwords come only on standard input, one a line, as the tools are fed them. Adding a tool is
// one function and one entry in `tools` at the end of this file.
//
// Started under its own name, `quindle-mac-tools install <root>` places a link to itself at every
// tool's Mac path below <root> and makes the folders every Mac has that an installation writes
// to (what tests and scripts/try do); `quindle-mac-tools sign <key file> <bundle> [<public key>]`
// seals a bundle as the maker's signing would (what the build does last).

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "CodeSigning.h"
#include "OpenDirectory.h"

namespace fs = std::filesystem;
namespace od = quindle::platform::od;

namespace {

using Args = std::vector<std::string>;

std::string root;

std::string at(std::string_view macPath) { return root + std::string(macPath); }
std::string sim(std::string_view file) { return root + "/sim/" + std::string(file); }

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    if (in) bytes << in.rdbuf();
    return bytes.str();
}

std::vector<std::string> split(std::string_view text, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size(); ++i)
        if (i == text.size() || text[i] == sep) {
            out.emplace_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

/// Whether the simulated volume has no room for a write of the directory's records (what
/// sim/disk-full says, as the simulated Mac reads it: "reserve" and "refilled" but for the
/// writes counted in sim/room, which the daemon's reserves give room for, anything else always).
/// The room for one write lasts the tool's whole call.
bool volumeFull(const std::string& path) {
    const std::string simFolder = sim("");
    if (path.compare(0, simFolder.size(), simFolder) == 0 && path != sim("users") && path != sim("admins")) return false;
    if (!fs::exists(sim("disk-full"))) return false;
    const std::string how = readFile(sim("disk-full"));
    if (how != "refilled" && how != "reserve") return true;
    // One call of a tool is one change of the directory: the room it found lasts the whole call.
    static bool found = false;
    if (found) return false;
    long room = 0;
    const std::string counted = readFile(sim("room"));
    std::from_chars(counted.data(), counted.data() + counted.size(), room);
    if (room <= 0) return true;
    std::ofstream(sim("room"), std::ios::trunc) << (room - 1);
    found = true;
    return false;
}

/// Replaces a file whole, so a reader in another process sees the old or the new contents. A
/// write that fails (a full volume) ends the tool with status 1 and leaves the old file, as the
/// directory tools do; an empty or cut-off file never takes its place.
void writeFile(const std::string& path, const std::string& bytes) {
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    const std::string temp = path + ".standin-tmp";
    bool written = !volumeFull(path);
    if (written) {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        written = static_cast<bool>(out);
    }
    if (!written) {
        fs::remove(temp, ec);
        std::cerr << path << ": " << std::strerror(ENOSPC) << "\n";
        std::exit(1);
    }
    fs::rename(temp, path, ec);
    if (ec) {
        fs::remove(temp, ec);
        std::cerr << path << ": could not be replaced\n";
        std::exit(1);
    }
}

std::string line(std::istream& in) {
    std::string text;
    std::getline(in, text);
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text;
}

std::optional<long> number(std::string_view text) {
    long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// ---- name lists (sim/users, sim/admins, ...) -----------------------------------------------

std::set<std::string> names(std::string_view file) {
    std::set<std::string> out;
    // A line of spaces alone is where the daemon removed a record in place (SimSystem): no name.
    for (auto& name : split(readFile(sim(file)), '\n'))
        if (name.find_first_not_of(' ') != std::string::npos) out.insert(name);
    return out;
}

void setMember(std::string_view file, const std::string& name, bool member) {
    auto list = names(file);
    if (member == (list.count(name) > 0)) return;
    if (member)
        list.insert(name);
    else
        list.erase(name);
    std::string text;
    for (const auto& n : list) text += n + "\n";
    writeFile(sim(file), text);
}

bool isMember(std::string_view file, const std::string& name) { return names(file).count(name) > 0; }

// ---- accounts (private/etc/passwd and the directory records) --------------------------------

struct Account {
    std::string name, uid, gid = "20", realName, home, shell = "/bin/zsh";
};

std::vector<Account> accounts() {
    std::vector<Account> out;
    for (const auto& text : split(readFile(at("/private/etc/passwd")), '\n')) {
        if (text.empty() || text.front() == '#') continue;
        auto f = split(text, ':');
        if (f.size() < 7 || f[0].empty()) continue;
        out.push_back(Account{f[0], f[2], f[3], f[4], f[5], f[6]});
    }
    return out;
}

void save(const std::vector<Account>& all) {
    std::string text;
    for (const auto& a : all)
        text += a.name + ":*:" + a.uid + ":" + a.gid + ":" + a.realName + ":" + a.home + ":" + a.shell + "\n";
    writeFile(at("/private/etc/passwd"), text);
}

std::optional<Account> account(const std::string& name) {
    for (auto& a : accounts())
        if (a.name == name) return a;
    return std::nullopt;
}

std::string recordFile(const std::string& name) {
    return at("/private/var/db/dslocal/nodes/Default/users/") + name;
}

/// A short name that can be a file name of the stand-in's stores.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/:\n") == std::string::npos;
}

/// Makes the record (without a password) when it is missing.
bool create(const std::string& name) {
    if (!plainName(name)) return false;
    if (account(name)) return true;
    auto all = accounts();
    all.push_back(Account{name, "", "20", "", "/Users/" + name, "/bin/zsh"});
    save(all);
    fs::create_directories(fs::path(recordFile(name)).parent_path());
    if (!fs::exists(recordFile(name))) std::ofstream(recordFile(name)).flush();
    setMember("users", name, true);
    return true;
}

void remove(const std::string& name) {
    auto all = accounts();
    all.erase(std::remove_if(all.begin(), all.end(), [&](const Account& a) { return a.name == name; }), all.end());
    save(all);
    std::error_code ec;
    if (plainName(name)) fs::remove(recordFile(name), ec);
    for (std::string_view file : {"users", "admins", "gui", "hidden", "tokens", "disabled"}) setMember(file, name, false);
}

void change(const std::string& name, const std::function<void(Account&)>& edit) {
    auto all = accounts();
    for (auto& a : all)
        if (a.name == name) edit(a);
    save(all);
}

bool hasPassword(const std::string& name) {
    std::error_code ec;
    return plainName(name) && fs::file_size(recordFile(name), ec) > 0 && !ec;
}

bool passwordWorks(const std::string& name, const std::string& password) {
    if (isMember("disabled", name)) return false;
    auto node = od::Node::open(od::localNode);
    auto record = node ? node->record(od::recordTypeUsers, name) : std::nullopt;
    return record && record->verifyPassword(password);
}

bool setPassword(const std::string& name, const std::string& password) {
    auto node = od::Node::open(od::localNode);
    auto record = node ? node->record(od::recordTypeUsers, name) : std::nullopt;
    return record && record->changePassword(std::nullopt, password);
}

std::string freeUID() {
    std::set<long> used;
    for (const auto& a : accounts())
        if (auto n = number(a.uid)) used.insert(*n);
    long uid = 501;
    while (used.count(uid)) ++uid;
    return std::to_string(uid);
}

int notFound(const std::string& name) {
    std::cerr << "<main> attribute status: eDSRecordNotFound (" << name << ")\nDS Error: -14136 (eDSRecordNotFound)\n";
    return 56;
}

/// "/Users/anna" gives "anna"; anything else gives nothing.
std::optional<std::string> userOf(const std::string& path) {
    constexpr std::string_view users = "/Users/";
    if (path.compare(0, users.size(), users) != 0 || path.size() == users.size()) return std::nullopt;
    return path.substr(users.size());
}

// ---- dscl ----------------------------------------------------------------------------------

std::string authority(const std::string& name) {
    std::string text;
    if (hasPassword(name)) text += " ;ShadowHash;HASHLIST:<SALTED-SHA512-PBKDF2,SRP-RFC5054-4096-SHA512-PBKDF2>";
    if (isMember("tokens", name)) text += " ;SecureToken;";
    if (isMember("disabled", name)) text += " ;DisabledUser;";
    return text;
}

/// The account's generated id from sim/generated-uids; empty when it has none.
std::string generatedUID(const std::string& name) {
    for (const auto& text : split(readFile(sim("generated-uids")), '\n')) {
        const size_t tab = text.find('\t');
        if (tab == name.size() && text.compare(0, tab, name) == 0) return text.substr(tab + 1);
    }
    return "";
}

int dsclRead(const std::string& name, const std::string& key) {
    auto a = account(name);
    if (!a) return notFound(name);
    std::string value;
    if (key == "RealName") value = a->realName.empty() ? "" : " " + a->realName;
    if (key == "UniqueID" && !a->uid.empty()) value = " " + a->uid;
    if (key == "PrimaryGroupID") value = " " + a->gid;
    if (key == "NFSHomeDirectory") value = " " + a->home;
    if (key == "UserShell") value = " " + a->shell;
    if (key == "IsHidden" && isMember("hidden", name)) value = " 1";
    if (key == "GeneratedUID" && !generatedUID(name).empty()) value = " " + generatedUID(name);
    if (key == "AuthenticationAuthority") value = authority(name);
    if (key == "accountPolicyData") {
        value = "\n <?xml version=\"1.0\" encoding=\"UTF-8\"?>\n <plist version=\"1.0\">\n <dict>\n"
                "  <key>failedLoginCount</key>\n  <integer>0</integer>\n";
        if (isMember("disabled", name)) value += "  <key>isDisabled</key>\n  <integer>1</integer>\n";
        value += " </dict>\n </plist>";
    }
    if (value.empty()) {
        std::cerr << "No such key: " << key << "\n";
        return 181;
    }
    std::cout << key << ":" << value << "\n";
    return 0;
}

int dsclCreate(const std::string& name, const Args& rest) {
    if (!create(name)) return notFound(name);
    if (rest.empty()) return 0;
    const std::string& key = rest[0];
    const std::string value = rest.size() > 1 ? rest[1] : "";
    if (key == "UniqueID" && !number(value)) {
        std::cerr << "<dscl_cmd> DS Error: -14009 (eDSInvalidAttributeValue)\n";
        return 40;
    }
    if (key == "IsHidden") {
        setMember("hidden", name, value == "1");
        return 0;
    }
    change(name, [&](Account& a) {
        if (key == "RealName") a.realName = value;
        if (key == "UniqueID") a.uid = value;
        if (key == "PrimaryGroupID") a.gid = value;
        if (key == "NFSHomeDirectory") a.home = value;
        if (key == "UserShell") a.shell = value;
    });
    return 0;
}

int dscl(const Args& args) {
    if (args.size() >= 3 && args[0] == "/Local/Default" && args[1] == "-authonly") {
        const std::string password = line(std::cin);
        if (passwordWorks(args[2], password)) return 0;
        std::cerr << "Authentication for node /Local/Default failed. (-14090, eDSAuthFailed)\n"
                     "<dscl_cmd> DS Error: -14090 (eDSAuthFailed)\n";
        return 255;
    }
    if (args.size() < 3 || args[0] != ".") {
        std::cerr << "dscl: usage not simulated\n";
        return 64;
    }
    const std::string& verb = args[1];
    const std::string& path = args[2];
    if (verb == "-list" && path == "/Users") {
        for (const auto& a : accounts()) {
            if (args.size() > 3 && (args[3] == "UniqueID" || args[3] == "GeneratedUID")) {
                // Each record that holds the key: its name, then the value.
                const std::string value = args[3] == "UniqueID" ? a.uid : generatedUID(a.name);
                if (value.empty()) continue;
                std::string padded = a.name;
                padded.resize(std::max<size_t>(padded.size() + 1, 24), ' ');
                std::cout << padded << value << "\n";
            } else {
                std::cout << a.name << "\n";
            }
        }
        return 0;
    }
    if (verb == "-read" && path == "/Groups/admin") {
        std::cout << "GroupMembership: root";
        for (const auto& n : names("admins")) std::cout << " " << n;
        std::cout << "\n";
        return 0;
    }
    if (verb == "-delete" && path == "/Groups/admin" && args.size() > 4 &&
        (args[3] == "GroupMembership" || args[3] == "GroupMembers")) {
        // Every value named leaves the group in one write of its record. The stand-in's group
        // holds names alone: generated ids name nobody in it.
        if (args[3] == "GroupMembers") return 0;
        auto list = names("admins");
        const size_t before = list.size();
        for (size_t i = 4; i < args.size(); ++i) list.erase(args[i]);
        if (list.size() == before) return 0;
        std::string text;
        for (const auto& n : list) text += n + "\n";
        writeFile(sim("admins"), text);
        return 0;
    }
    if (path == "/Groups/admin" && args.size() > 3 && args[3] == "GroupMembership" &&
        (verb == "-create" || (verb == "-delete" && args.size() == 4))) {
        // Values given to -create replace the attribute's values, in one write of the record;
        // -delete with a key alone removes the attribute.
        std::string text;
        for (size_t i = 4; i < args.size(); ++i)
            if (args[i] != "root") text += args[i] + "\n";
        writeFile(sim("admins"), text);
        return 0;
    }
    auto name = userOf(path);
    if (!name) {
        std::cerr << "dscl: path not simulated: " << path << "\n";
        return 64;
    }
    if (verb == "-read" && args.size() >= 4) {
        int status = 0;
        for (size_t i = 3; i < args.size(); ++i) status = std::max(status, dsclRead(*name, args[i]));
        return status;
    }
    if (verb == "-create") return dsclCreate(*name, Args(args.begin() + 3, args.end()));
    if (verb == "-delete") {
        if (!account(*name)) return notFound(*name);
        if (args.size() > 3) {
            if (args[3] == "IsHidden") setMember("hidden", *name, false);
            return 0;
        }
        remove(*name);
        return 0;
    }
    if (verb == "-passwd") {
        if (!account(*name)) return notFound(*name);
        std::cout << "New Password:" << std::flush;
        const std::string password = line(std::cin);
        std::cout << "\n";
        if (!setPassword(*name, password)) {
            std::cerr << "<dscl_cmd> DS Error: -14165 (eDSAuthPasswordQualityCheckFailed)\n";
            return 40;
        }
        return 0;
    }
    std::cerr << "dscl: usage not simulated\n";
    return 64;
}

// ---- dseditgroup ---------------------------------------------------------------------------

int dseditgroup(const Args& args) {
    // -o checkmember -m <name> admin | -o edit -a|-d <name> -t user admin
    if (args.size() < 2 || args[0] != "-o" || args.back() != "admin") {
        std::cerr << "dseditgroup: usage not simulated\n";
        return 64;
    }
    if (args[1] == "checkmember" && args.size() == 5 && args[2] == "-m") {
        const std::string& name = args[3];
        if (!account(name)) {
            std::cout << "Unable to find the user record\n";
            return 64;
        }
        if (isMember("admins", name)) {
            std::cout << "yes " << name << " is a member of admin\n";
            return 0;
        }
        std::cout << "no " << name << " is NOT a member of admin\n";
        return 6;
    }
    if (args[1] == "edit" && args.size() == 7 && (args[2] == "-a" || args[2] == "-d")) {
        const std::string& name = args[3];
        if (args[2] == "-a" && !account(name)) {
            std::cerr << "Record was not found.\n";
            return 64;
        }
        setMember("admins", name, args[2] == "-a");
        return 0;
    }
    std::cerr << "dseditgroup: usage not simulated\n";
    return 64;
}

// ---- sysadminctl ---------------------------------------------------------------------------

std::optional<std::string> option(const Args& args, std::string_view name) {
    for (size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == name) return args[i + 1];
    return std::nullopt;
}

bool flag(const Args& args, std::string_view name) { return std::find(args.begin(), args.end(), name) != args.end(); }

/// The tool speaks on standard error, with its own time and process in front.
void say(const std::string& text) { std::cerr << "sysadminctl[" << ::getpid() << "] " << text << "\n"; }

/// An administrator's approval: the account is an administrator and the password works.
bool approves(const std::string& admin, const std::string& password) {
    return isMember("admins", admin) && passwordWorks(admin, password);
}

int sysadminctl(const Args& args) {
    if (args.size() == 2 && args[0] == "-secureTokenStatus") {
        if (!account(args[1])) {
            say("Unknown user " + args[1]);
            return 1;
        }
        say(std::string("Secure token is ") + (isMember("tokens", args[1]) ? "ENABLED" : "DISABLED") + " for user " +
            account(args[1])->realName);
        return 0;
    }
    if (auto name = option(args, "-addUser")) {
        if (!plainName(*name) || account(*name)) {
            say("### Error:-14135 File:DSRecord.m Line:563 user " + *name + " already exists");
            return 1;
        }
        std::string password;
        if (option(args, "-password") == "-") password = line(std::cin);
        say("Creating user record…");
        create(*name);
        const std::string uid = freeUID();
        change(*name, [&](Account& a) {
            a.uid = uid;
            a.realName = option(args, "-fullName").value_or(*name);
        });
        if (!isMember("no-password", *name)) setPassword(*name, password);
        if (flag(args, "-admin")) setMember("admins", *name, true);
        fs::create_directories(at("/Users/" + *name));
        return 0;
    }
    if (auto name = option(args, "-deleteUser")) {
        std::string admin, password;
        if (flag(args, "interactive")) {
            // Asked at the terminal; here the answers are the standard input's lines.
            std::cout << "Enter admin name: " << std::flush;
            admin = line(std::cin);
            std::cout << "Enter password for " << admin << " : " << std::flush;
            password = line(std::cin);
            std::cout << "\n";
            if (!approves(admin, password)) {
                say("Authentication failed");
                return 1;
            }
        } else if (auto who = option(args, "-adminUser")) {
            if (option(args, "-adminPassword") == "-") password = line(std::cin);
            if (!approves(*who, password)) {
                say("Authentication failed");
                return 1;
            }
        }
        if (!account(*name)) {
            say("Unknown user " + *name);
            return 1;
        }
        say("Deleting record for " + *name);
        remove(*name);
        std::error_code ec;
        if (plainName(*name)) fs::remove_all(at("/Users/" + *name), ec);
        return 0;
    }
    if (auto name = option(args, "-resetPasswordFor")) {
        // -newPassword - -adminUser <a> -adminPassword -: the new password first, then the admin's.
        const std::string fresh = option(args, "-newPassword") == "-" ? line(std::cin) : "";
        const std::string mine = option(args, "-adminPassword") == "-" ? line(std::cin) : "";
        const std::string admin = option(args, "-adminUser").value_or("");
        const bool own = admin == *name && passwordWorks(admin, mine);
        if (!account(*name) || !(own || approves(admin, mine)) || !setPassword(*name, fresh)) {
            say("Operation is not permitted without secure token unlock.");
            return 1;
        }
        return 0;
    }
    if (auto state = option(args, "-guestAccount")) {
        if (*state != "on" && *state != "off") {
            say("usage not simulated");
            return 64;
        }
        writeFile(sim("guest"), *state == "on" ? "1" : "0");
        return 0;
    }
    if (auto name = option(args, "-secureTokenOn")) {
        // -password - -adminUser <a> -adminPassword -: the administrator's password first, then
        // the account's.
        const std::string mine = option(args, "-adminPassword") == "-" ? line(std::cin) : "";
        const std::string theirs = option(args, "-password") == "-" ? line(std::cin) : "";
        if (!account(*name) || !approves(option(args, "-adminUser").value_or(""), mine) ||
            !passwordWorks(*name, theirs)) {
            say("Operation is not permitted without secure token unlock.");
            return 1;
        }
        setMember("tokens", *name, true);
        return 0;
    }
    say("usage not simulated");
    return 64;
}

// ---- pwpolicy, dscacheutil, createhomedir ---------------------------------------------------

int pwpolicy(const Args& args) {
    auto name = option(args, "-u");
    if (!name || args.size() != 3) {
        std::cerr << "pwpolicy: usage not simulated\n";
        return 64;
    }
    if (!account(*name)) {
        std::cerr << "Error: user " << *name << " not found\n";
        return 1;
    }
    const std::string& verb = args[2];
    if (verb == "-authentication-allowed") {
        std::cout << "Policy " << (isMember("disabled", *name) ? "forbids" : "allows") << " user " << *name
                  << " to authenticate\n";
        return 0;
    }
    if (verb == "-enableuser" || verb == "-disableuser") {
        setMember("disabled", *name, verb == "-disableuser");
        return 0;
    }
    std::cerr << "pwpolicy: usage not simulated\n";
    return 64;
}

int dscacheutil(const Args&) { return 0; }

int createhomedir(const Args& args) {
    auto name = option(args, "-u");
    if (!name || !account(*name) || !plainName(*name)) return 1;
    std::cout << "creating home directories for (" << *name << ")\n";
    fs::create_directories(at("/Users/" + *name));
    return 0;
}

// ---- defaults ------------------------------------------------------------------------------

std::string valueFile(std::string domain, const std::string& key) {
    if (domain.compare(0, root.size(), root) == 0) domain.erase(0, root.size());  // a path below the root
    if (domain == "/Library/Preferences/com.apple.loginwindow" && key == "GuestEnabled") return sim("guest");
    std::replace(domain.begin(), domain.end(), '/', '_');
    return sim("defaults/" + domain + "/" + key);
}

int defaults(const Args& args) {
    if (args.size() >= 3 && (args[0] == "read" || args[0] == "delete")) {
        const std::string file = valueFile(args[1], args[2]);
        if (!fs::exists(file)) {
            std::cerr << "The domain/default pair of (" << args[1] << ", " << args[2] << ") does not exist\n";
            return 1;
        }
        if (args[0] == "delete") return fs::remove(file) ? 0 : 1;
        std::cout << readFile(file) << "\n";
        return 0;
    }
    if (args.size() >= 4 && args[0] == "write") {
        std::string value = args.back();
        if (args.size() == 5 && (args[3] == "-bool" || args[3] == "-boolean")) {
            const bool on = value == "YES" || value == "yes" || value == "true" || value == "TRUE" || value == "1";
            value = on ? "1" : "0";
        }
        writeFile(valueFile(args[1], args[2]), value);
        return 0;
    }
    std::cerr << "defaults: usage not simulated\n";
    return 64;
}

// ---- pkill, id -----------------------------------------------------------------------------

int pkill(const Args& args) {
    auto who = option(args, "-u");
    if (!who) who = option(args, "-U");
    if (!who) return 2;
    std::string uid = *who;
    if (!number(uid)) {
        auto a = account(uid);
        if (!a || a->uid.empty()) return 1;
        uid = a->uid;
    }
    if (!isMember("procs", uid)) return 1;
    setMember("procs", uid, false);
    return 0;
}

int id(const Args& args) {
    const bool onlyUid = !args.empty() && args[0] == "-u";
    const std::string name = args.empty() ? "" : args.back();
    auto a = (args.empty() || name == "-u") ? std::nullopt : account(name);
    if (!a || a->uid.empty()) {
        std::cerr << "id: " << name << ": no such user\n";
        return 1;
    }
    if (onlyUid) {
        std::cout << a->uid << "\n";
        return 0;
    }
    std::cout << "uid=" << a->uid << "(" << a->name << ") gid=" << a->gid << " groups=" << a->gid;
    if (isMember("admins", a->name)) std::cout << ",80(admin)";
    std::cout << "\n";
    return 0;
}

// ---- fdesetup, scutil ----------------------------------------------------------------------

int fdesetupKeys(const Args& args);

int fdesetup(const Args& args) {
    if (!args.empty() && args[0] != "status") return fdesetupKeys(args);
    if (args.size() != 1) {
        std::cerr << "fdesetup: usage not simulated\n";
        return 64;
    }
    const bool on = split(readFile(sim("filevault")), '\n').front() == "on";
    std::cout << (on ? "FileVault is On." : "FileVault is Off.") << "\n";
    return 0;
}

/// The strings of a flat property list read as fdesetup reads -inputplist: "&amp;", "&lt;" and
/// "&gt;" are the only escapes, and a bare "&" or "<" in a value makes the whole list unreadable.
std::optional<std::map<std::string, std::string>> plistStrings(const std::string& text) {
    if (text.find("<plist") == std::string::npos || text.find("</plist>") == std::string::npos) return std::nullopt;
    std::map<std::string, std::string> out;
    size_t at = 0;
    for (;;) {
        const size_t key = text.find("<key>", at);
        if (key == std::string::npos) return out;
        const size_t keyEnd = text.find("</key>", key);
        if (keyEnd == std::string::npos) return std::nullopt;
        const std::string name = text.substr(key + 5, keyEnd - key - 5);
        const std::string open = "<string>";
        const size_t value = text.find_first_not_of(" \t\n", keyEnd + 6);
        if (value == std::string::npos || text.compare(value, open.size(), open) != 0) return std::nullopt;
        const size_t start = value + open.size();
        const size_t end = text.find("</string>", start);
        if (end == std::string::npos) return std::nullopt;
        std::string raw = text.substr(start, end - start), plain;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '<') return std::nullopt;
            if (raw[i] != '&') {
                plain += raw[i];
                continue;
            }
            bool known = false;
            for (auto [entity, c] : {std::pair<std::string_view, char>{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}})
                if (raw.compare(i, entity.size(), entity) == 0) {
                    plain += c;
                    i += entity.size() - 1;
                    known = true;
                    break;
                }
            if (!known) return std::nullopt;
        }
        out[name] = plain;
        at = end;
    }
}

std::string plistEscaped(const std::string& text) {
    std::string out;
    for (char c : text) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    return out;
}

/// A line typed at the terminal after `prompt`, with the echo off as fdesetup asks for secrets.
std::string typedSecret(const std::string& prompt) {
    std::cout << prompt << std::flush;
    termios saved {};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    const std::string typed = line(std::cin);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cout << "\n";
    }
    return typed;
}

/// fdesetup enable / changerecovery -personal / validaterecovery, in two forms: with
/// -inputplist the credentials (or the key) come as a property list on standard input and the
/// new personal recovery key goes out as -outputplist; without it they are asked at the terminal
/// and the key is printed there. The key is kept in sim/recovery-key; sim/filevault says whether
/// FileVault is on.
int fdesetupKeys(const Args& args) {
    const std::string verb = args[0];
    const bool lists = flag(args, "-inputplist");
    if ((lists && verb != "validaterecovery" && !flag(args, "-outputplist")) ||
        (verb == "changerecovery" && !flag(args, "-personal")) ||
        (verb != "enable" && verb != "changerecovery" && verb != "validaterecovery")) {
        std::cerr << "fdesetup: usage not simulated\n";
        return 64;
    }
    std::optional<std::map<std::string, std::string>> given;
    if (lists) {
        std::ostringstream input;
        input << std::cin.rdbuf();
        given = plistStrings(input.str());
        if (!given) {
            std::cerr << "Error: Unable to read the input property list.\n";
            return 1;
        }
    }
    auto value = [&](const std::string& key) { return given && given->count(key) ? given->at(key) : std::string(); };
    const bool on = split(readFile(sim("filevault")), '\n').front() == "on";
    if (verb == "validaterecovery") {
        const std::string typed = lists ? value("Password") : typedSecret("Enter the current recovery key: ");
        const std::string key = split(readFile(sim("recovery-key")), '\n').front();
        const bool valid = on && !key.empty() && typed == key;
        if (!lists) std::cout << (valid ? "true" : "false") << "\n";
        return valid ? 0 : 1;
    }
    // The account is named by -user and by the list, and must take the password.
    std::string user = option(args, "-user").value_or("");
    std::string password;
    if (lists) {
        if (user.empty()) user = value("Username");
        if (value("Username") != user) user.clear();
        password = value("Password");
    } else {
        if (user.empty()) {
            std::cout << "Enter the user name: " << std::flush;
            user = line(std::cin);
        }
        password = typedSecret("Enter the password for user '" + user + "': ");
    }
    if (!account(user) || !passwordWorks(user, password)) {
        std::cerr << "Error: User authentication failed.\n";
        return 11;
    }
    if (verb == "enable" && on) {
        std::cerr << "Error: FileVault is already On.\n";
        return 1;
    }
    if (verb == "changerecovery" && !on) {
        std::cerr << "Error: FileVault is Off.\n";
        return 1;
    }
    std::random_device random;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string key;
    for (int i = 0; i < 24; ++i) {
        if (i > 0 && i % 4 == 0) key += '-';
        key += alphabet[random() % alphabet.size()];
    }
    writeFile(sim("recovery-key"), key + "\n");
    writeFile(sim("filevault"), "on\n");
    if (!lists) {
        std::cout << (verb == "enable" ? "Recovery key = '" : "New personal recovery key = '") << key << "'\n";
        return 0;
    }
    std::cout << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              << "\t<key>EnabledUser</key>\n\t<string>" << plistEscaped(user) << "</string>\n"
              << "\t<key>RecoveryKey</key>\n\t<string>" << key << "</string>\n</dict>\n</plist>\n";
    return 0;
}

int scutil(const Args& args) {
    if (args.size() != 2 || args[0] != "--get" || args[1] != "ComputerName") {
        std::cerr << "scutil: usage not simulated\n";
        return 64;
    }
    if (!fs::exists(sim("computer-name"))) {
        std::cerr << "ComputerName: not set\n";
        return 1;
    }
    std::cout << readFile(sim("computer-name")) << "\n";
    return 0;
}

// ---- profiles ------------------------------------------------------------------------------

/// profiles list -all: the identifiers in sim/profiles, one a line, as installed profiles.
int profiles(const Args& args) {
    if (args != Args{"list", "-all"}) {
        std::cerr << "profiles: usage not simulated\n";
        return 64;
    }
    std::vector<std::string> ids;
    for (auto& id : split(readFile(sim("profiles")), '\n'))
        if (!id.empty()) ids.push_back(id);
    if (ids.empty()) {
        std::cout << "There are no configuration profiles installed\n";
        return 0;
    }
    std::cout << "There are " << ids.size() << " configuration profiles installed\n";
    for (size_t i = 0; i < ids.size(); ++i)
        std::cout << "_computerlevel[" << i + 1 << "] attribute: profileIdentifier: " << ids[i] << "\n";
    return 0;
}

// ---- launchctl, codesign, open, and the file tools ------------------------------------------
//
// Jobs launchd holds are files sim/launchd/<label> (contents "running" or anything else). The
// file tools act only on paths below the root and never really change owners: every owner they
// would set is noted in sim/owners as "<path below the root>\t<owner:group>".

/// A path argument below the root, or nothing (the tool refuses).
std::optional<fs::path> below(const std::string& path) {
    const fs::path p = fs::path(path).lexically_normal();
    const fs::path r = fs::path(root).lexically_normal();
    auto rel = p.lexically_relative(r);
    if (!p.is_absolute() || rel.empty() || rel.native().rfind("..", 0) == 0) return std::nullopt;
    return p;
}

int outside(const std::string& tool, const std::string& path) {
    std::cerr << tool << ": " << path << ": outside the simulated root\n";
    return 1;
}

void noteOwner(const fs::path& path, const std::string& owner, bool recursive) {
    std::ofstream notes(sim("owners"), std::ios::app);
    const std::string r = fs::path(root).lexically_normal().string();
    auto note = [&](const fs::path& p) { notes << p.string().substr(r.size()) << "\t" << owner << "\n"; };
    note(path);
    std::error_code ec;
    if (recursive && fs::is_directory(path, ec))
        for (const auto& e : fs::recursive_directory_iterator(path, ec)) note(e.path());
}

std::string launchdFile(const std::string& label) { return sim("launchd/" + label); }

/// The file of a job: "system/<label>", or "gui/<uid>/<label>" (a user's agent).
std::optional<std::string> jobFile(const std::string& target) {
    if (target.rfind("system/", 0) == 0) return launchdFile(target.substr(7));
    const auto parts = split(target, '/');
    if (parts.size() == 3 && parts[0] == "gui" && number(parts[1]) && !parts[2].empty())
        return launchdFile("gui/" + parts[1] + "/" + parts[2]);
    return std::nullopt;
}

/// The folder of a domain's jobs: "system" or "gui/<uid>".
std::optional<std::string> domainFolder(const std::string& domain) {
    if (domain == "system") return launchdFile("");
    const auto parts = split(domain, '/');
    if (parts.size() == 2 && parts[0] == "gui" && number(parts[1])) return launchdFile("gui/" + parts[1] + "/");
    return std::nullopt;
}

/// The steps of a submitted job: each a program's words, or {"sleep", N}; none when the job
/// asks for more than the simulation runs (see `submit`).
std::optional<std::vector<Args>> jobSteps(const Args& program) {
    std::vector<Args> steps;
    if (program.size() == 3 && program[0] == "/bin/sh" && program[1] == "-c") {
        if (program[2].find_first_of("'\"`$|&<>(){}[]\\*?~#\n") != std::string::npos) return std::nullopt;
        for (const auto& piece : split(program[2], ';')) {
            Args words;
            for (auto& word : split(piece, ' '))
                if (!word.empty()) words.push_back(word);
            if (!words.empty()) steps.push_back(std::move(words));
        }
    } else {
        steps.push_back(program);
    }
    for (const auto& step : steps) {
        const bool pause = step[0] == "sleep" && step.size() == 2 && number(step[1]) && *number(step[1]) >= 0 &&
                           *number(step[1]) <= 10;
        if (!pause && (step[0].empty() || step[0].front() != '/')) return std::nullopt;
    }
    if (steps.empty()) return std::nullopt;
    return steps;
}

/// Runs a submitted job's steps in this (forked) process, its output and errors in the job's files.
[[noreturn]] void runJob(const std::vector<Args>& steps, const std::string& out, const std::string& err) {
    ::setsid();
    auto logFile = [](const std::string& macPath) {
        if (macPath.empty()) return ::open("/dev/null", O_WRONLY);
        std::error_code ec;
        fs::create_directories(fs::path(at(macPath)).parent_path(), ec);
        return ::open(at(macPath).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    };
    const int input = ::open("/dev/null", O_RDONLY);
    const int output = logFile(out);
    const int errors = err == out ? output : logFile(err);
    if (input < 0 || output < 0 || errors < 0) ::_exit(1);
    ::dup2(input, 0);
    ::dup2(output, 1);
    ::dup2(errors, 2);
    // Nothing of the caller's stays open: the daemon waits for its launchctl's output to end.
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
    for (const auto& step : steps) {
        if (step[0] == "sleep") {
            ::sleep(static_cast<unsigned>(*number(step[1])));
            continue;
        }
        // The program and every absolute path it is given are the simulated Mac's.
        std::vector<std::string> words;
        for (const auto& word : step) words.push_back(!word.empty() && word.front() == '/' ? at(word) : word);
        std::vector<char*> argv;
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execv(argv[0], argv.data());
            std::cerr << "launchctl: job " << step[0] << ": " << std::strerror(errno) << "\n";
            ::_exit(127);
        }
        int status = 0;
        if (child > 0) ::waitpid(child, &status, 0);
    }
    ::_exit(0);
}

/// launchctl submit -l <label> [-o <file>] [-e <file>] -- <program> [<argument>...]: launchd
/// holds the job (sim/launchd/<label>) and starts it at once, in the background, as a Mac does;
/// it stays held until removed. The job runs on the simulated Mac only: its program, every
/// argument that is an absolute path, and its output files are taken below the root. A program
/// /bin/sh with "-c" and a command is run as the simple commands the command holds, between
/// semicolons, each its words between spaces: "sleep N" (at most 10 s) waits, any other names
/// its program by absolute path; a command with quotes, variables, redirections or any other
/// shell syntax is refused, as is a job that would run anything by a relative name.
int submit(const Args& args) {
    std::string label, out, err;
    size_t i = 1;
    for (; i + 1 < args.size() && args[i] != "--"; i += 2) {
        if (args[i] == "-l") label = args[i + 1];
        else if (args[i] == "-o") out = args[i + 1];
        else if (args[i] == "-e") err = args[i + 1];
        else break;
    }
    if (label.empty() || i >= args.size() || args[i] != "--" || i + 1 >= args.size()) {
        std::cerr << "launchctl: submit: usage not simulated\n";
        return 64;
    }
    const auto steps = jobSteps(Args(args.begin() + static_cast<long>(i) + 1, args.end()));
    if (!steps) {
        std::cerr << "launchctl: submit: a job the simulated Mac does not run\n";
        return 64;
    }
    for (const auto& file : {out, err})
        if (!file.empty() && (file.front() != '/' || file.find("..") != std::string::npos)) return outside("launchctl", file);
    if (fs::path(root).lexically_normal() == "/" || root.empty()) return outside("launchctl", root);
    const std::string job = launchdFile(label);
    if (fs::exists(job)) {
        std::cerr << "launchctl: submit: " << label << ": job already loaded\n";
        return 17;
    }
    writeFile(job, "running\n");
    std::cout.flush();
    const pid_t child = ::fork();
    if (child < 0) {
        fs::remove(job);
        return 1;
    }
    if (child == 0) runJob(*steps, out, err);
    return 0;
}

int launchctl(const Args& args) {
    if (!args.empty() && args[0] == "submit") return submit(args);
    // remove <label>: launchd lets a job go, as a submitted job's last step does.
    if (args.size() == 2 && args[0] == "remove") {
        std::error_code ec;
        if (!fs::remove(launchdFile(args[1]), ec)) {
            std::cerr << "Could not find specified service\n";
            return 113;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "print") {
        auto file = jobFile(args[1]);
        if (!file || !fs::exists(*file)) {
            std::cerr << "Could not find service \"" << fs::path(args[1]).filename().string() << "\" in domain for "
                      << (args[1].rfind("gui/", 0) == 0 ? "user gui" : "system") << "\n";
            return 113;
        }
        const auto lines = split(readFile(*file), '\n');
        std::cout << args[1] << " = {\n\tstate = " << lines.front() << "\n";
        if (args[1].rfind("gui/", 0) == 0)
            for (size_t i = 1; i < lines.size(); ++i)
                if (!lines[i].empty()) std::cout << "\t" << lines[i] << "\n";
        std::cout << "}\n";
        return 0;
    }
    if (args.size() == 2 && args[0] == "bootout") {
        auto file = jobFile(args[1]);
        if (!file || !fs::remove(*file)) {
            std::cerr << "Boot-out failed: 3: No such process\n";
            return 3;
        }
        return 0;
    }
    if (args.size() == 2 && args[0] == "enable") return jobFile(args[1]) ? 0 : 64;
    // kickstart [-k] <target>: a job launchd holds runs (again); its former process is gone.
    if ((args.size() == 2 || (args.size() == 3 && args[1] == "-k")) && args[0] == "kickstart") {
        auto file = jobFile(args.back());
        if (!file || !fs::exists(*file)) {
            std::cerr << "Could not find service \"" << fs::path(args.back()).filename().string() << "\"\n";
            return 113;
        }
        writeFile(*file, "running\n");
        return 0;
    }
    if (args.size() == 3 && args[0] == "bootstrap" && domainFolder(args[1])) {
        auto plist = below(args[2]);
        if (!plist) return outside("launchctl", args[2]);
        if (!fs::is_regular_file(*plist)) {
            std::cerr << "Bootstrap failed: 2: No such file or directory\n";
            return 2;
        }
        const std::string job = *domainFolder(args[1]) + plist->stem().string();
        if (fs::exists(job)) {
            std::cerr << "Bootstrap failed: 5: Input/output error\n";
            return 5;
        }
        writeFile(job, "running\n");
        return 0;
    }
    // asuser <uid> <tool...>: the call is noted; nothing runs in the person's session here.
    if (args.size() >= 3 && args[0] == "asuser") return number(args[1]) ? 0 : 64;
    std::cerr << "launchctl: usage not simulated\n";
    return 64;
}

/// codesign --verify --deep --strict -R=<requirement> <path>: the code-signing stand-in's check.
/// A maker requirement checks the bundle's seal, which covers every file in it; a digest
/// requirement vouches for one plain file only, never for a bundle.
int codesign(const Args& args) {
    if (args.size() != 5 || args[0] != "--verify" || args[1] != "--deep" || args[2] != "--strict" ||
        args[3].rfind("-R=", 0) != 0) {
        std::cerr << "codesign: usage not simulated\n";
        return 64;
    }
    const std::string_view text = std::string_view(args[3]).substr(3);
    auto code = quindle::platform::staticCodeWithPath(args[4]);
    bool valid = false;
    if (auto maker = quindle::platform::makerRequirementFromText(text)) {
        valid = code && quindle::platform::checkMakerSignature(*code, *maker);
    } else if (auto requirement = quindle::platform::requirementFromText(text)) {
        std::error_code ec;
        valid = code && fs::is_regular_file(fs::symlink_status(code->path, ec)) &&
                quindle::platform::checkValidity(*code, *requirement);
    }
    if (!valid) {
        // A bundle that carries a seal it no longer matches was changed after signing.
        std::error_code ec;
        const bool sealed = fs::exists(fs::path(args[4]) / "Contents/_CodeSignature/signature", ec);
        std::cerr << args[4] << (sealed ? ": a sealed resource is missing or invalid\n" : ": code object is not signed at all\n");
        return 3;
    }
    std::cerr << args[4] << ": valid on disk\n";
    return 0;
}

/// visudo -c [-q] [-s] [-f <file>]: checks a sudoers file without installing it, its options in
/// any of the forms visudo takes them ("-cf <file>", "-c -f <file>", "-c -f<file>", "-qcsf
/// <file>"); without -f, the Mac's own /private/etc/sudoers. Only the check is simulated. Its
/// syntax is not: a line holding the words "BAD SYNTAX" (which tests write to make one) is the
/// only error.
int visudo(const Args& args) {
    bool check = false, quiet = false;
    std::optional<std::string> file;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& word = args[i];
        bool usable = word.size() > 1 && word[0] == '-' && word != "--";
        for (size_t j = 1; usable && j < word.size(); ++j) {
            const char option = word[j];
            if (option == 'c') {
                check = true;
            } else if (option == 'q') {
                quiet = true;
            } else if (option == 's') {
                continue;
            } else if (option == 'f') {
                // The rest of the word, else the next one.
                if (j + 1 < word.size()) file = word.substr(j + 1);
                else if (i + 1 < args.size()) file = args[++i];
                else usable = false;
                break;
            } else {
                usable = false;
            }
        }
        if (!usable) {
            std::cerr << "visudo: usage not simulated\n";
            return 64;
        }
    }
    if (!check) {
        std::cerr << "visudo: usage not simulated\n";
        return 64;
    }
    const std::string given = file.value_or(root + "/private/etc/sudoers");
    const auto path = below(given);
    if (!path) return outside("visudo", given);
    std::ifstream in(*path);
    if (!in) {
        std::cerr << "visudo: unable to open " << given << ": No such file or directory\n";
        return 1;
    }
    int number = 0;
    for (std::string text; std::getline(in, text);) {
        ++number;
        if (text.find("BAD SYNTAX") != std::string::npos) {
            std::cout << ">>> " << given << ": syntax error near line " << number << " <<<\n";
            return 1;
        }
    }
    if (!quiet) std::cout << given << ": parsed OK\n";
    return 0;
}

int open(const Args& args) { return args.empty() ? 64 : 0; }

int install(const Args& args) {
    // install -o <owner> -g <group> -m <mode> <source> <destination>
    if (args.size() != 8 || args[0] != "-o" || args[2] != "-g" || args[4] != "-m") {
        std::cerr << "install: usage not simulated\n";
        return 64;
    }
    auto from = below(args[6]);
    auto to = below(args[7]);
    if (!from) return outside("install", args[6]);
    if (!to) return outside("install", args[7]);
    std::error_code ec;
    fs::remove(*to, ec);
    if (!fs::copy_file(*from, *to, ec)) {
        std::cerr << "install: " << args[6] << " to " << args[7] << ": " << ec.message() << "\n";
        return 71;
    }
    fs::permissions(*to, static_cast<fs::perms>(std::stoul(args[5], nullptr, 8)), ec);
    noteOwner(*to, args[1] + ":" + args[3], false);
    return 0;
}

int ditto(const Args& args) {
    if (args.size() != 2) return 64;
    auto from = below(args[0]);
    auto to = below(args[1]);
    if (!from) return outside("ditto", args[0]);
    if (!to) return outside("ditto", args[1]);
    std::error_code ec;
    // A folder it makes takes the source folder's permissions, as the bundle's own top folder.
    const bool made = !fs::exists(*to, ec) && fs::is_directory(*from, ec);
    fs::create_directories(*to, ec);
    if (made) fs::permissions(*to, fs::status(*from, ec).permissions(), ec);
    fs::copy(*from, *to, fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::cerr << "ditto: " << args[0] << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}

int xattr(const Args& args) {
    if (args.size() != 2 || args[0] != "-c") return 64;
    if (!below(args[1])) return outside("xattr", args[1]);
    return fs::exists(args[1]) ? 0 : 1;
}

int chown(const Args& args) {
    const bool recursive = !args.empty() && args[0] == "-R";
    if (args.size() != (recursive ? 3u : 2u)) return 64;
    auto path = below(args.back());
    if (!path) return outside("chown", args.back());
    if (!fs::exists(*path)) return 1;
    noteOwner(*path, args[args.size() - 2], recursive);
    return 0;
}

int chmod(const Args& args) {
    const bool recursive = !args.empty() && args[0] == "-R";
    if (args.size() != (recursive ? 3u : 2u)) return 64;
    auto path = below(args.back());
    if (!path) return outside("chmod", args.back());
    const std::string& mode = args[args.size() - 2];
    std::error_code ec;
    auto apply = [&](const fs::path& p) {
        if (fs::is_symlink(p)) return;
        if (mode == "go-w")
            fs::permissions(p, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove, ec);
        else
            fs::permissions(p, static_cast<fs::perms>(std::stoul(mode, nullptr, 8)), ec);
    };
    if (!fs::exists(*path)) return 1;
    apply(*path);
    if (recursive && fs::is_directory(*path))
        for (const auto& e : fs::recursive_directory_iterator(*path)) apply(e.path());
    return ec ? 1 : 0;
}

int rm(const Args& args) {
    if (args.size() != 2 || args[0] != "-rf") return 64;
    auto path = below(args[1]);
    if (!path) return outside("rm", args[1]);
    std::error_code ec;
    fs::remove_all(*path, ec);
    return ec ? 1 : 0;
}

int mv(const Args& args) {
    if (args.size() != 2) return 64;
    auto from = below(args[0]);
    auto to = below(args[1]);
    if (!from) return outside("mv", args[0]);
    if (!to) return outside("mv", args[1]);
    fs::path target = fs::is_directory(*to) ? *to / from->filename() : *to;
    std::error_code ec;
    fs::rename(*from, target, ec);
    if (ec) {
        std::cerr << "mv: rename " << args[0] << " to " << target.string() << ": " << ec.message() << "\n";
        return 1;
    }
    return 0;
}

// ---- disk images ----------------------------------------------------------------------------
//
// An image is a tar archive (ustar) whose one top folder is the volume. "attach -nobrowse
// -noautoopen <image>" unpacks it into <root>/Volumes/<top folder> (" 1", " 2", ... after the
// name when that volume is there already, as the Mac does) and prints the volume; "detach -force
// <volume>" removes a volume below <root>/Volumes. The image may lie anywhere: it is only read.

std::optional<uint64_t> octalField(const char* field, size_t size) {
    uint64_t value = 0;
    size_t k = 0;
    while (k < size && field[k] == ' ') ++k;
    if (k == size || field[k] < '0' || field[k] > '7') return std::nullopt;
    for (; k < size && field[k] >= '0' && field[k] <= '7'; ++k) {
        if (value > (UINT64_MAX >> 3)) return std::nullopt;
        value = value * 8 + static_cast<uint64_t>(field[k] - '0');
    }
    return value;
}

int hdiutil(const Args& args) {
    if (args.size() == 4 && args[0] == "attach" && args[1] == "-nobrowse" && args[2] == "-noautoopen") {
        struct Entry {
            std::vector<std::string> parts;
            bool folder;
            uint64_t mode;
            std::string data;
        };
        const std::string bytes = readFile(args[3]);
        std::vector<Entry> entries;
        bool ok = !bytes.empty();
        for (size_t at = 0; ok && at + 512 <= bytes.size();) {
            const char* head = bytes.data() + at;
            if (std::all_of(head, head + 512, [](char c) { return c == 0; })) break;
            std::string name(head, ::strnlen(head, 100));
            const std::string prefix(head + 345, ::strnlen(head + 345, 155));
            if (!prefix.empty()) name = prefix + "/" + name;
            const auto size = octalField(head + 124, 12);
            const auto mode = octalField(head + 100, 8);
            const char type = head[156];
            at += 512;
            if (!size || !mode || *size > bytes.size() - at || (type != '0' && type != '\0' && type != '5')) {
                ok = false;
                break;
            }
            Entry entry{{}, type == '5', *mode, bytes.substr(at, *size)};
            for (auto& part : split(name, '/'))
                if (!part.empty()) entry.parts.push_back(part);
            for (const auto& part : entry.parts)
                if (part == "." || part == "..") ok = false;
            if (entry.parts.empty() || (!entries.empty() && entry.parts[0] != entries[0].parts[0])) ok = false;
            entries.push_back(std::move(entry));
            at += (*size + 511) / 512 * 512;
        }
        if (!ok || entries.empty()) {
            std::cerr << "hdiutil: attach failed - image not recognized\n";
            return 1;
        }
        std::string name = entries[0].parts[0];
        for (int n = 1; fs::exists(at("/Volumes/" + name)); ++n) name = entries[0].parts[0] + " " + std::to_string(n);
        const fs::path volume = at("/Volumes/" + name);
        fs::create_directories(volume);
        for (const auto& entry : entries) {
            fs::path path = volume;
            for (size_t k = 1; k < entry.parts.size(); ++k) path /= entry.parts[k];
            if (entry.folder) {
                fs::create_directories(path);
                continue;
            }
            fs::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary | std::ios::trunc) << entry.data;
            fs::permissions(path, static_cast<fs::perms>(entry.mode & 0755));
        }
        std::cout << "/dev/disk4          \tGUID_partition_scheme          \t\n"
                  << "/dev/disk4s1        \tApple_HFS                      \t/Volumes/" << name << "\n";
        return 0;
    }
    if (args.size() == 3 && args[0] == "detach" && args[1] == "-force") {
        auto volume = below(args[2]);
        if (!volume || volume->parent_path() != fs::path(at("/Volumes")).lexically_normal()) return outside("hdiutil", args[2]);
        std::error_code ec;
        if (!fs::is_directory(*volume, ec)) {
            std::cerr << "hdiutil: detach failed - No such file or directory\n";
            return 1;
        }
        fs::remove_all(*volume, ec);
        std::cout << "\"" << args[2] << "\" ejected.\n";
        return ec ? 1 : 0;
    }
    std::cerr << "hdiutil: usage not simulated\n";
    return 64;
}

// ---- the table -----------------------------------------------------------------------------

struct Tool {
    std::string_view macPath;
    int (*run)(const Args&);
};

const std::map<std::string_view, Tool>& tools() {
    static const std::map<std::string_view, Tool> table{
        {"dscl", {"/usr/bin/dscl", dscl}},
        {"dseditgroup", {"/usr/sbin/dseditgroup", dseditgroup}},
        {"sysadminctl", {"/usr/sbin/sysadminctl", sysadminctl}},
        {"pwpolicy", {"/usr/bin/pwpolicy", pwpolicy}},
        {"dscacheutil", {"/usr/bin/dscacheutil", dscacheutil}},
        {"createhomedir", {"/usr/sbin/createhomedir", createhomedir}},
        {"defaults", {"/usr/bin/defaults", defaults}},
        {"pkill", {"/usr/bin/pkill", pkill}},
        {"id", {"/usr/bin/id", id}},
        {"fdesetup", {"/usr/bin/fdesetup", fdesetup}},
        {"scutil", {"/usr/sbin/scutil", scutil}},
        {"profiles", {"/usr/bin/profiles", profiles}},
        {"launchctl", {"/bin/launchctl", launchctl}},
        {"codesign", {"/usr/bin/codesign", codesign}},
        {"open", {"/usr/bin/open", open}},
        {"hdiutil", {"/usr/bin/hdiutil", hdiutil}},
        {"install", {"/usr/bin/install", install}},
        {"ditto", {"/usr/bin/ditto", ditto}},
        {"xattr", {"/usr/bin/xattr", xattr}},
        {"chown", {"/usr/sbin/chown", chown}},
        {"chmod", {"/bin/chmod", chmod}},
        {"rm", {"/bin/rm", rm}},
        {"mv", {"/bin/mv", mv}},
        {"visudo", {"/usr/sbin/visudo", visudo}},
    };
    return table;
}

/// The exit status a rule of sim/fail gives this call, or nothing.
std::optional<int> refusal(const std::vector<std::string>& call) {
    for (auto rule : split(readFile(sim("fail")), '\n')) {
        int status = 1;
        if (rule.compare(0, 5, "exit ") == 0) {
            const size_t colon = rule.find(": ");
            auto n = colon == std::string::npos ? std::nullopt : number(std::string_view(rule).substr(5, colon - 5));
            if (!n) continue;
            status = static_cast<int>(*n);
            rule.erase(0, colon + 2);
        }
        std::vector<std::string> words;
        for (auto& w : split(rule, ' '))
            if (!w.empty()) words.push_back(w);
        auto matches = [](const std::string& rule, const std::string& word) {
            return ::fnmatch(rule.c_str(), word.c_str(), 0) == 0;
        };
        if (!words.empty() && words.size() <= call.size() && std::equal(words.begin(), words.end(), call.begin(), matches))
            return status;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The path it was started by, which the runner's argument 0 need not be (the daemon's runner
    // passes the Mac path there and starts the tool below the root).
    const char* started = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    const std::string self = started != nullptr ? started : argc > 0 ? argv[0] : "";
    const std::string name = fs::path(self).filename().string();
    auto tool = tools().find(name);
    if (tool == tools().end() && argc == 3 && std::string_view(argv[1]) == "install") {
        try {
            const fs::path program = fs::read_symlink("/proc/self/exe");
            // The folders an installation puts things in, which every Mac has, and launchd's
            // record of the jobs it holds.
            for (const char* folder : {"/Applications", "/Library/LaunchDaemons", "/Library/LaunchAgents",
                                       "/private/etc/sudoers.d", "/private/tmp", "/sim/launchd"})
                fs::create_directories(std::string(argv[2]) + folder);
            for (const auto& [_, each] : tools()) {
                const fs::path to = std::string(argv[2]) + std::string(each.macPath);
                fs::create_directories(to.parent_path());
                fs::remove(to);
                fs::create_symlink(program, to);
            }
            return 0;
        } catch (const std::exception& e) {
            std::cerr << "mac-tools: " << e.what() << "\n";
            return 1;
        }
    }
    // `quindle-mac-tools sign <key file> <bundle> [<public key>]`: seals a bundle with the maker
    // key whose private half (64 hexadecimal digits) the file holds, as the build's last step
    // does; with a public key, only when the file's key is its other half.
    if (tool == tools().end() && (argc == 4 || argc == 5) && std::string_view(argv[1]) == "sign") {
        std::string key = readFile(argv[2]);
        while (!key.empty() && (key.back() == '\n' || key.back() == ' ')) key.pop_back();
        if (argc == 5 && quindle::platform::publicKeyOf(key) != std::optional<std::string>(argv[4])) {
            std::cerr << "mac-tools: the key in " << argv[2] << " is not the private half of " << argv[4] << "\n";
            return 1;
        }
        if (!quindle::platform::signBundle(argv[3], key)) {
            std::cerr << "mac-tools: " << argv[3] << " could not be sealed with the key in " << argv[2] << "\n";
            return 1;
        }
        return 0;
    }
    if (tool == tools().end()) {
        std::cerr << "mac-tools: " << name << " is not a simulated tool\n";
        return 127;
    }
    if (const char* value = std::getenv("QUINDLE_SIM_ROOT")) {
        root = value;
    } else {
        const std::string_view mac = tool->second.macPath;
        if (self.size() <= mac.size() || self.compare(self.size() - mac.size(), mac.size(), mac) != 0) {
            std::cerr << "mac-tools: no simulated root\n";
            return 127;
        }
        root = self.substr(0, self.size() - mac.size());
        ::setenv("QUINDLE_SIM_ROOT", root.c_str(), 1);  // where the directory stand-in looks
    }

    std::vector<std::string> call{name};
    call.insert(call.end(), argv + 1, argv + argc);
    std::string noted;
    for (size_t i = 0; i < call.size(); ++i) noted += (i ? "\t" : "") + call[i];
    noted += "\n";
    std::error_code ec;
    fs::create_directories(sim(""), ec);
    // One write with O_APPEND: a reader never sees a call without its newline, and calls made at
    // once stay whole lines.
    if (const int fd = ::open(sim("calls").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644); fd >= 0) {
        (void)!::write(fd, noted.data(), noted.size());
        ::close(fd);
    }

    if (auto status = refusal(call)) {
        std::cerr << name << ": refused (simulated)\n";
        return *status;
    }
    try {
        return tool->second.run(Args(call.begin() + 1, call.end()));
    } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << "\n";
        return 70;
    }
}
