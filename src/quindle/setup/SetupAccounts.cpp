/*
 * Asks about and changes the Mac's accounts by running its directory, group, token and policy
 * tools and reading what they print. loginIDs gets the names and user ids in one run; accounts and
 * listed then have described fill in the rest with several runs per account. Passwords are drawn
 * from the Mac's word list, set through dscl, and checked with LocalPasswords, with dscl asked as
 * well where that finds no record. setAdmin and removeFailedAccount ask the directory again after
 * a change instead of relying on a tool's exit status. Nothing is remembered between calls.
 */
#include "setup/SetupAccounts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <set>

#include <unicode/uchar.h>
#include <unistd.h>

#include <openssl/rand.h>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "link/LocalPasswords.h"
#include "services/AdminGroup.h"
#include "setup/Setup.h"
#include "setup/SetupRun.h"

namespace quindle::Setup {

namespace {

namespace fs = std::filesystem;

std::string dscl() { return macPath("/usr/bin/dscl"); }
std::string dseditgroup() { return macPath("/usr/sbin/dseditgroup"); }
std::string sysadminctl() { return macPath("/usr/sbin/sysadminctl"); }
std::string pwpolicy() { return macPath("/usr/bin/pwpolicy"); }
std::string dscacheutil() { return macPath("/usr/bin/dscacheutil"); }

RunResult quietly(const std::vector<std::string>& args) { return run(args, std::nullopt, true, false); }
/// The tool's error messages joined to its output, as the Mac's shell would with "2>&1"; no
/// shell is used, so an account name is one argument whatever it holds.
RunResult withErrors(const std::vector<std::string>& args) { return run(args, std::nullopt, true, true); }

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

/// Lines at line feeds, empty ones dropped.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (auto& line : text::split(text, '\n'))
        if (!line.empty()) out.push_back(std::move(line));
    return out;
}

/// Pieces between spaces (and tabs, when `tabs`), empty ones dropped.
std::vector<std::string> pieces(const std::string& line, bool tabs) {
    std::vector<std::string> out;
    std::string piece;
    for (char c : line) {
        if (c == ' ' || (tabs && c == '\t')) {
            if (!piece.empty()) out.push_back(std::move(piece));
            // The piece was moved from, so it is cleared to a known empty state; this also lets a
            // run of spaces count as one gap.
            piece.clear();
        } else {
            piece += c;
        }
    }
    if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

/// A decimal integer with an optional sign, and nothing else.
std::optional<int64_t> integer(std::string_view text) {
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        // from_chars takes a "-" itself, so "+-5" would otherwise be read as -5.
        if (!text.empty() && text.front() == '-') return std::nullopt;
    }
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string userRecord(const std::string& name) { return "/Users/" + name; }

bool hasSecureToken(const std::string& name) {
    // A plain search is enough to tell the answers apart, because "DISABLED" does not contain
    // "ENABLED". The second run is made only when the first does not show the word.
    if (contains(quietly({sysadminctl(), "-secureTokenStatus", name}).out, "ENABLED")) return true;
    // The tool gives its answer on standard error.
    return contains(withErrors({sysadminctl(), "-secureTokenStatus", name}).out, "ENABLED");
}

/// A home folder's name must stay a single plain component below /Users.
bool plainName(const std::string& name) {
    // The name is joined to /Users for a recursive delete: an empty name or "." would mean /Users
    // itself, ".." the folder above it, and a slash could lead elsewhere.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

/// A value below `bound`, drawn uniformly with the secure generator; none when it fails.
std::optional<uint64_t> uniformBelow(uint64_t bound) {
    // The largest multiple of bound that fits. Draws at or above it are thrown away, since they
    // would make the low remainders likelier: for bound 10, UINT64_MAX ends in 5, so the six
    // highest values are drawn again. bound must not be 0, because it divides.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    for (;;) {
        uint64_t value = 0;
        if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof value) != 1) return std::nullopt;
        if (value < limit) return value % bound;
    }
}

std::string randomUUID() {
    unsigned char bytes[16] = {};
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Without the secure generator no password can be made safely; an empty one is refused
        // by every caller's check that the password took.
        return {};
    }
    // These two lines set the version (4) and variant bits of a random UUID: a byte 6 of 0xAB
    // becomes 0x4B, and a byte 8 of 0xFF becomes 0xBF. The other 122 bits stay random.
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string out;
    // Two hex digits and the terminating null that snprintf writes.
    char hex[3];
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        std::snprintf(hex, sizeof hex, "%02x", bytes[i]);
        out += hex;
    }
    return out;
}

// Accepts words of 5 to 8 characters that are lowercase letters throughout, so "apple" passes
// while "Paris" and "don't" do not.
bool qualifies(const std::string& line) {
    const size_t n = text::characterCount(line);
    if (n < 5 || n > 8) return false;
    for (char32_t c : text::codePoints(line))
        if (!u_islower(static_cast<UChar32>(c))) return false;
    return true;
}

/// The login accounts' names and user ids, in the directory's order: one run of its tool.
std::vector<std::pair<std::string, int64_t>> loginIDs() {
    std::vector<std::pair<std::string, int64_t>> out;
    for (const auto& line : lines(quietly({dscl(), ".", "-list", "/Users", "UniqueID"}).out)) {
        auto fields = pieces(line, true);
        // A line must be exactly a name and an id. pieces drops empty fields, so the name has at
        // least one character and front() below is valid.
        if (fields.size() != 2) continue;
        auto uid = integer(fields[1]);
        if (!uid) continue;
        const std::string& name = fields[0];
        // Names with a leading underscore are the Mac's service accounts, which nobody signs in
        // to.
        if (name.front() == '_' || name == "root" || name == "daemon" || name == "nobody") continue;
        out.emplace_back(name, *uid);
    }
    return out;
}

/// The listed account's record: the directory, the admin group and the token asked about it.
Account described(const std::string& name, int64_t uid) {
    Account account;
    account.name = name;
    account.uid = uid;
    std::string real = quietly({dscl(), ".", "-read", userRecord(name), "RealName"}).out;
    // 9 is the length of "RealName:". Taking the label out leaves the name with blank space around
    // it, which the trim then removes.
    for (size_t at; (at = real.find("RealName:")) != std::string::npos;) real.erase(at, 9);
    account.fullName = text::trimWhitespace(real);
    // A user id below 500 counts as hidden whatever the attribute says: 499 is hidden, while 500
    // depends on IsHidden.
    account.hidden = contains(quietly({dscl(), ".", "-read", userRecord(name), "IsHidden"}).out, "1") || uid < 500;
    account.admin = isAdmin(name);
    account.secureToken = hasSecureToken(name);
    return account;
}

/// The user id the account of that name is listed with (the lowest, should it be listed twice).
std::optional<int64_t> listedUID(const std::string& name) {
    std::optional<int64_t> found;
    for (const auto& [listedName, uid] : loginIDs())
        if (listedName == name && (!found || uid < *found)) found = uid;
    return found;
}

}  // namespace

std::vector<Account> accounts() {
    std::vector<Account> out;
    for (const auto& [name, uid] : loginIDs()) out.push_back(described(name, uid));
    // The sort is stable, so accounts that share a user id keep the directory's order.
    std::stable_sort(out.begin(), out.end(), [](const Account& a, const Account& b) { return a.uid < b.uid; });
    return out;
}

std::optional<Account> listed(const std::string& name) {
    // Only this account is asked about: the others' records decide nothing here, and asking
    // about each of them costs four tools a time.
    const auto uid = listedUID(name);
    if (!uid) return std::nullopt;
    return described(name, *uid);
}

bool isListed(const std::string& name) { return listedUID(name).has_value(); }

bool isAdmin(const std::string& name) {
    // The answer is read from the start of the output, not from the exit status; output that does
    // not begin with "yes", empty output included, means no.
    return text::startsWith(quietly({dseditgroup(), "-o", "checkmember", "-m", name, "admin"}).out, "yes");
}

// The list is asked first, so the group tool is not run for a name that is not listed.
bool listedAdmin(const std::string& name) { return isListed(name) && isAdmin(name); }

// Gives one line per account, such as "test: admin yes, hidden no, secure token no", then the
// guest and FileVault line, then the administrators. Capitals mark the states that stand out: a
// hidden account other than guardian, the guest account on, FileVault off.
std::vector<std::string> summaryLines(const std::vector<Account>& list, const std::string& guardian, bool guest,
                                      bool fileVault) {
    auto yesNo = [](bool value) { return value ? "yes" : "no"; };
    std::vector<std::string> out;
    std::vector<std::string> admins;
    for (const auto& a : list) {
        std::string line = a.name;
        if (!a.fullName.empty()) line += " (" + a.fullName + ")";
        line += std::string(": admin ") + yesNo(a.admin);
        line += ", hidden ";
        line += !a.hidden ? "no" : a.name == guardian ? "yes (by design)" : "YES";
        line += std::string(", secure token ") + yesNo(a.secureToken);
        out.push_back(std::move(line));
        if (a.admin) admins.push_back(a.name);
    }
    out.push_back(std::string("guest account: ") + (guest ? "ON" : "off") + "; FileVault: " +
                  (fileVault ? "on" : "OFF"));
    out.push_back("administrators: " + text::join(admins, ", "));
    return out;
}

bool guestEnabled() {
    auto result = quietly({macPath("/usr/bin/defaults"), "read", macPath("/Library/Preferences/com.apple.loginwindow"),
                           "GuestEnabled"});
    // Only a bare 1 counts as on; a missing key or a failed read leaves other or empty output and
    // so counts as off.
    return text::trimWhitespace(result.out) == "1";
}

bool dsclWorks(const std::string& user, const std::string& password) {
    // The password is fed to the tool instead of being an argument, since other processes can list
    // a running tool's arguments.
    return runFeeding({dscl(), "/Local/Default", "-authonly", user}, {password}).status == 0;
}

bool accountTakes(const std::string& account, const std::string& password) {
    const auto why = LocalPasswords::why(account, password);
    if (!why) return true;
    // Only a reason that begins with "no record" gets the second opinion from dscl; with any other
    // reason the refusal stands.
    return why->rfind("no record", 0) == 0 && dsclWorks(account, password);
}

std::string makePassword(int words) {
    // A word list that cannot be read becomes an empty one and takes the same path as a list that
    // is too short.
    std::string list = files::readRegular(macPath("/usr/share/dict/words"), files::noLimit).value_or("");
    if (!text::isValidUtf8(list)) list = text::sanitized(list);

    std::vector<std::string> usable;
    for (auto& line : lines(list))
        if (qualifies(line)) usable.push_back(std::move(line));
    // Words drawn from a short list would be easy to guess, so a random UUID is used in their
    // place.
    if (usable.size() < fewestWords) return randomUUID();

    std::vector<std::string> drawn;
    for (int i = 0; i < words; ++i) {
        auto index = uniformBelow(usable.size());
        // The words drawn so far are dropped when the generator fails. randomUUID then tries it
        // once more and returns an empty string if it fails again.
        if (!index) return randomUUID();
        // Each draw is independent, so the same word can come up twice.
        drawn.push_back(usable[*index]);
    }
    return text::join(drawn, " ");
}

// Finds the lowest user id from 502 to 999 that no directory record uses. Unlike loginIDs it skips
// no names, because a service account's id is taken just the same.
std::optional<int64_t> freeUID() {
    std::set<int64_t> used;
    for (const auto& line : lines(quietly({dscl(), ".", "-list", "/Users", "UniqueID"}).out)) {
        auto parts = pieces(line, false);
        // The id is the last column, so the search runs from the right: for an account named "123"
        // with id 502, it is 502 that is marked as used.
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
            if (auto uid = integer(*it)) {
                used.insert(*uid);
                break;
            }
    }
    // With 501, 502 and 504 in use this returns 503. When all 498 ids are taken there is none.
    for (int64_t uid = 502; uid <= 999; ++uid)
        if (!used.count(uid)) return uid;
    return std::nullopt;
}

bool setAdmin(const std::string& name, bool on) {
    for (auto command : AdminGroup::setAdmin(name, on)) {
        command.front() = macPath(command.front());
        // Nothing on standard input: in the worker, its own would be the requests.
        run(command, std::string(), true, false);
    }
    // The group tool's exit status says little; the group itself says whether the change took.
    return isListed(name) && isAdmin(name) == on;
}

// Only builds the command, with its tool's path put below the root; running it is left to the
// caller.
std::vector<std::string> adminGroupEdit(const std::string& name, bool on) {
    auto command = AdminGroup::groupEdit(name, on);
    command.front() = macPath(command.front());
    return command;
}

// Undoes a half-made account in order: out of the admin group, then the record, then the home
// folder. The exit statuses are ignored, so it can be called however far the making got.
void removeFailedAccount(const std::string& name) {
    quietly(adminGroupEdit(name, false));
    quietly({dscl(), ".", "-delete", userRecord(name)});
    if (!plainName(name)) return;
    const std::string home = macPath(userRecord(name));
    std::error_code ec;
    // symlink_status does not follow links, so a link in the home folder's place is left alone, as
    // is whatever it points to. The folder goes only once the name is no longer listed: if the
    // record could not be deleted, its files stay. Errors end up in ec and are not reported.
    if (fs::is_directory(fs::symlink_status(home, ec)) && !isListed(name)) fs::remove_all(home, ec);
}

bool passwordTakes(const std::string& user, const std::string& password, double seconds) {
    // The deadline is set before the first pause, so that pause counts towards it. With 10
    // seconds, and leaving out the tools' own time, the tries fall at 1.5, 3.5, 5.5, 7.5 and 9.5,
    // and a last one follows the loop at 11.5. Even with 0 seconds there are two tries.
    const Date deadline = now() + seconds;
    sleep(1.5);
    do {
        auto why = LocalPasswords::why(user, password);
        if (!why) return true;
        if (text::startsWith(*why, "no record") &&
            runFeeding({dscl(), "/Local/Default", "-authonly", user}, {password}).status == 0)
            return true;
        // Empties the directory cache so that the next try does not meet an answer from before the
        // password was set. A replaced sleep must go with a clock that still advances, or the loop
        // does not end.
        quietly({dscacheutil(), "-flushcache"});
        sleep(2.0);
    } while (now() < deadline);
    auto why = LocalPasswords::why(user, password);
    if (!why) return true;
    if (text::startsWith(*why, "no record")) return dsclWorks(user, password);
    return false;
}

std::string authSummary(const std::string& user) {
    static const char* const tags[] = {"ShadowHash", "SecureToken", "Kerberosv5", "DisabledUser", "LocalCachedUser"};
    // A set drops repeated tags and sorts them, so ShadowHash followed by SecureToken reads
    // "SecureToken+ShadowHash". Only the fixed tag names are kept, so the rest of the attribute's
    // text does not reach the summary.
    std::set<std::string> found;
    for (const auto& piece : text::split(quietly({dscl(), ".", "-read", userRecord(user), "AuthenticationAuthority"}).out, ';')) {
        const std::string trimmed = text::trimWhitespace(piece);
        for (const char* tag : tags)
            if (text::startsWith(trimmed, tag)) {
                found.insert(tag);
                break;
            }
    }
    // The token is asked of its own tool as well, so the line can show where that answer and the
    // SecureToken tag disagree.
    const bool token = contains(withErrors({sysadminctl(), "-secureTokenStatus", user}).out, "ENABLED");
    std::string line = found.empty() ? "no authority" : text::join({found.begin(), found.end()}, "+");
    line += token ? ", token" : ", no token";
    line += ", uid " + std::to_string(::getuid()) + " euid " + std::to_string(::geteuid());
    return line;
}

std::string policySummary(const std::string& user) {
    auto allowed = lines(text::trimWhitespace(withErrors({pwpolicy(), "-u", user, "-authentication-allowed"}).out));
    // The last non-empty line is taken as the verdict, and earlier lines are dropped.
    std::string line = allowed.empty() ? "no answer" : allowed.back();

    const std::string data = quietly({dscl(), ".", "-read", userRecord(user), "accountPolicyData"}).out;
    static const std::regex failed(R"(<key>failedLoginCount</key>\s*<integer>(\d+)</integer>)");
    std::smatch match;
    std::string count = "none";
    if (std::regex_search(data, match, failed)) {
        count.clear();
        // The whole match is scanned, but its tags hold no digits, so only the count remains:
        // "<integer>12</integer>" gives 12. "none" means that the record has no count, which
        // differs from a count of 0.
        for (char c : match.str(0))
            if (c >= '0' && c <= '9') count += c;
    }
    line += ", failed sign-ins " + count;
    if (contains(data, "isDisabled")) line += ", isDisabled set";
    return line;
}

std::string enableAccount(const std::string& user) {
    auto result = withErrors({pwpolicy(), "-u", user, "-enableuser"});
    // The cache is emptied whether or not the tool succeeded, so that later checks see the
    // account's present state.
    quietly({dscacheutil(), "-flushcache"});
    if (result.status == 0) return "done";
    return "refused " + text::trimWhitespace(result.out);
}

SetResult dsclSet(const std::string& user, const std::string& password) {
    auto result = runFeeding({dscl(), ".", "-passwd", userRecord(user)}, {password});
    std::string said = result.out;
    // 13 is the length of "New Password:". The prompt is part of the tool's output and would
    // otherwise stand in the message handed back with the result.
    for (size_t at; (at = said.find("New Password:")) != std::string::npos;) said.erase(at, 13);
    return SetResult{result.status == 0, text::trimWhitespace(said)};
}

bool hideFromLoginWindow(const std::string& user) {
    // Sets the same IsHidden attribute that described reads back. The result is the tool's exit
    // status alone.
    return quietly({dscl(), ".", "-create", userRecord(user), "IsHidden", "1"}).status == 0;
}

}  // namespace quindle::Setup
