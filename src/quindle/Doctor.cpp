/*
 * Prints a health report of the installation, one tagged line per check, and ends with status 1 if
 * a check failed. Evidence comes from three sources: the daemon's answers, files on the machine
 * and the output of macOS tools. The findings pass through line(), which also counts failures and
 * warnings for the summary. The order of the groups matters: hostsChecks() stores the daemon's
 * rules text and expected names, which the DNS, account and machine checks then read. A few checks
 * run only as root, and without root the report says so.
 */
#include "Doctor.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <set>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "engine/Hosts.h"
#include "rules/Settings.h"
#include "setup/Setup.h"
#include "setup/SetupRun.h"

namespace quindle::cli {

namespace {

using Setup::macPath;

/// A tool's status and output: standard input inherited, standard error discarded.
Setup::RunResult tool(std::vector<std::string> args) {
    // The list must not be empty. Only the program's path is mapped here; a caller that passes a
    // file as a later argument maps that itself, as the sudoers and login window checks do.
    args[0] = macPath(args[0]);
    return Setup::run(args, std::nullopt, true, false);
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// The pieces of a text between line feeds, empty ones dropped.
std::vector<std::string> lines(std::string_view text) {
    std::vector<std::string> out;
    for (auto& piece : text::split(text, '\n'))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

/// The first line that begins with `label`, or nothing.
std::optional<std::string> lineBeginning(std::string_view text, std::string_view label) {
    for (auto& each : lines(text))
        if (text::startsWith(each, label)) return each;
    return std::nullopt;
}

/// A UTF-8 text file below the root; empty when it cannot be read or is not UTF-8.
std::string readText(const std::string& path) {
    // An unreadable file and one with invalid UTF-8 look the same to the caller: an empty text.
    std::string text = files::readRegular(path, files::noLimit).value_or("");
    return text::isValidUtf8(text) ? text : std::string();
}

bool exists(const std::string& path) {
    std::error_code ec;
    // The overload with an error code does not throw on a file system error; such a path counts as
    // absent.
    return std::filesystem::exists(path, ec);
}

std::string replaceAll(std::string text, std::string_view what, std::string_view with) {
    // An empty pattern would match again at each position and the loop below would not end.
    if (what.empty()) return text;
    // The search resumes behind the inserted text, so a replacement that contains the pattern is
    // not replaced again.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}


/// The clock's offset from sntp's first word (a sign, digits, a point, digits); nothing when the
/// word is no finite number, or one too large to count in whole seconds.
std::optional<double> offsetSeconds(std::string_view word) {
    // Takes "+0.012" as 0.012 and "-3.5" as it stands. "+-5" keeps its plus sign and is refused by
    // the reader.
    std::string_view number = word;
    // sntp writes the sign of a positive offset too; the reader below takes only "-".
    if (number.size() >= 2 && number.front() == '+' && number[1] != '-' && number[1] != '+') number.remove_prefix(1);
    double value = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::general);
    // The number must fill the whole word: "1.5s" stops before its end and gives nothing.
    if (number.empty() || error != std::errc() || end != number.data() + number.size()) return std::nullopt;
    // The general format also reads "inf" and "nan", which are no offsets. The bound is 2 to the
    // power 63, the first value that machineChecks() could not convert to a 64-bit integer.
    if (!std::isfinite(value) || std::fabs(value) >= 9223372036854775808.0) return std::nullopt;
    return value;
}

/// The lowest address of a dig answer in string order; empty when there is none.
std::string lowestAnswer(const std::string& output) {
    auto pieces = lines(output);
    if (pieces.empty()) return {};
    // String order is enough, since the result is only compared for equality: it picks the same
    // address however the resolver ordered them. Digits sort before letters, so an address wins
    // over an alias name that dig prints on a line of its own.
    return *std::min_element(pieces.begin(), pieces.end());
}

}  // namespace

Doctor::Doctor(Surroundings surroundings)
    : env_(std::move(surroundings)), out_(env_.out != nullptr ? *env_.out : std::cout) {}

// Pads the tag to five characters so that the texts line up, and keeps the counts that decide the
// summary and the exit status. Only the exact tags FAIL and WARN count; "ok" and "info" leave both
// counts alone.
void Doctor::line(std::string_view tag, std::string_view text) {
    std::string padded(tag);
    if (padded.size() < 5) padded.resize(5, ' ');
    // A line may quote what a tool or a resolver answered: it stays one line, its controls shown.
    out_ << "  " << padded << ' ' << text::escapedControls(text) << '\n';
    if (tag == "FAIL") ++fails;
    if (tag == "WARN") ++warns;
}

// The text comes back even when the daemon answered with a refusal, so a caller that must tell the
// two apart passes `ok`. With no reply at all the text is empty and `ok` is false.
std::string Doctor::ask(const std::string& word, bool* ok) const {
    std::optional<Reply> reply = env_.ask ? env_.ask({word}) : std::nullopt;
    if (ok != nullptr) *ok = reply && reply->ok;
    return reply ? reply->text : std::string();
}

// Falls back to the default name in three cases: the file cannot be read, it does not parse, or it
// parses but names nobody.
std::string Doctor::guardianName() const {
    // settings.json is readable by root only; anyone else checks the usual name.
    if (const auto bytes = files::readRegular(macPath("/Library/quindle/settings.json"), files::noLimit)) {
        try {
            Settings settings = Settings::parse(*bytes);
            if (!settings.guardian.empty()) return settings.guardian;
        } catch (const std::exception&) {
        }
    }
    return std::string(defaultGuardian);
}

int Doctor::run() {
    out_ << "quindle doctor\n\n";
    daemonChecks();
    hostsChecks();
    dnsChecks();
    accountChecks();
    machineChecks();
    summary();
    out_.flush();
    // Warnings alone leave the status at 0.
    return fails != 0 ? 1 : 0;
}

void Doctor::daemonChecks() {
    bool answered = false;
    ask("status", &answered);
    if (answered)
        line("ok", "daemon answers on its socket");
    else
        line("FAIL", "daemon is not answering (is it installed and running?)");
    // Asked only of a daemon that has just answered, so one that is down is reported once and not
    // a second time as missing disk room.
    if (answered) {
        // A daemon too old to know the word says nothing here.
        bool known = false;
        // Both answers are compared whole; any other text prints no line.
        const std::string room = ask("enforcing-room", &known);
        if (known && room == "set aside")
            line("ok", "disk room is set aside to end sets and admin on a full disk");
        else if (known && room == "not set aside")
            line("FAIL", "no disk room is set aside to end sets and admin on a full disk: free some space");
    }

    auto job = tool({"/bin/launchctl", "print", "system/studio.ostrel.quindle"});
    // Both conditions are needed: launchctl also succeeds for a job that is loaded but not running
    // at the moment.
    if (job.status == 0 && contains(job.out, "state = running"))
        line("ok", "launchd job studio.ostrel.quindle is loaded and running");
    else
        line("FAIL", "launchd job studio.ostrel.quindle is not running");

    // For the watcher it is enough that launchd knows the job; its running state is not looked at.
    if (tool({"/bin/launchctl", "print", "system/studio.ostrel.quindle.watch"}).status == 0)
        line("ok", "watcher job is loaded");
    else
        line("FAIL", "watcher job studio.ostrel.quindle.watch is not loaded");

    // Tests the right to execute, not mere existence: a file that is there but not executable
    // fails as well. access() judges by the real user id.
    const bool runnable = ::access(macPath("/Library/quindle/quindled").c_str(), X_OK) == 0;
    line(runnable ? "ok" : "FAIL", "/Library/quindle/quindled present");

    const std::string sudoers = macPath("/private/etc/sudoers.d/quindle");
    line(exists(sudoers) ? "ok" : "FAIL", "sudo rules file present");
    if (env_.root) {
        // With -c visudo only checks, and -f names the file to check, so nothing is edited.
        const bool parses = tool({"/usr/sbin/visudo", "-cf", sudoers}).status == 0;
        line(parses ? "ok" : "FAIL", "sudo rules parse");
    }
}

void Doctor::hostsChecks() {
    // These three members outlive this method. A daemon that does not answer leaves the first two
    // empty, which the later checks have to cope with.
    rules_ = ask("rules");
    expected_ = lines(ask("expected-hosts"));
    hosts_ = readText(macPath("/private/etc/hosts"));
    const std::set<std::string> blocked = Hosts::blocked(hosts_);

    std::vector<std::string> missing;
    for (const auto& name : expected_)
        if (blocked.count(name) == 0) missing.push_back(name);
    // An empty list is no success: without expected names there is nothing to compare, and the
    // line reads "missing 0 of 0 names".
    if (!expected_.empty() && missing.empty()) {
        line("ok", "hosts file blocks all " + std::to_string(expected_.size()) + " names it should");
    } else {
        // Shows at most five names, so with 12 of 40 missing the counts are complete and the list
        // is cut. The minimum keeps the end iterator inside a shorter list.
        std::vector<std::string> shown(missing.begin(), missing.begin() + std::min<size_t>(missing.size(), 5));
        line("FAIL", "hosts file is missing " + std::to_string(missing.size()) + " of " +
                         std::to_string(expected_.size()) + " names: " + text::join(shown, " "));
    }

    // Two spellings are accepted, with one tab or with one space between address and name.
    const bool localhost = contains(hosts_, "127.0.0.1\tlocalhost") || contains(hosts_, "127.0.0.1 localhost");
    line(localhost ? "ok" : "FAIL", "hosts file keeps localhost");
}

void Doctor::dnsChecks() {
    // The daemon's rules text is searched for literal pieces, column spaces included. A change to
    // that layout has to be made in the searches of this and the following methods too.
    if (!contains(rules_, "dns proxy       on")) {
        line("info", "dns proxy off: only the exact names in the sets are blocked (Quindle dns on)");
        return;
    }
    // The first name the daemon expects to be blocked serves as the probe; without one the fixed
    // fallback name is used.
    const std::string name = expected_.empty() ? std::string(fallbackTestName) : expected_.front();
    const std::string dig = "/usr/bin/dig";
    auto answer = tool({dig, "+short", "+time=2", "@127.0.0.1", name});
    if (contains(answer.out, "0.0.0.0"))
        line("ok", "dns proxy answers 0.0.0.0 for " + name);
    else
        line("FAIL", "dns proxy did not block " + name + " (got: " + text::echoed(text::trimWhitespace(answer.out)) + ")");

    // A hosts file matches exact names only, so a made-up label in front of the name shows whether
    // the proxy covers subdomains.
    auto sub = tool({dig, "+short", "+time=2", "@127.0.0.1", "zzz." + name});
    line(contains(sub.out, "0.0.0.0") ? "ok" : "FAIL", "dns proxy blocks subdomains too");

    if (contains(rules_, "safe search     on")) {
        // Looks the safe search host up through the system's resolver and Google's host through
        // the proxy. Equal lowest addresses mean that the proxy sends Google to the safe search
        // host.
        const std::string forced = lowestAnswer(tool({dig, "+short", "+time=3", std::string(safeSearchHost), "A"}).out);
        const std::string proxied =
            lowestAnswer(tool({dig, "+short", "+time=3", "@127.0.0.1", std::string(googleHost), "A"}).out);
        // Offline, both lookups are empty and would compare as equal; the first test keeps that
        // from passing as success.
        if (!forced.empty() && forced == proxied)
            line("ok", "safe search forced for Google (" + std::string(googleHost) + " answers with forcesafesearch)");
        else
            line("WARN", "safe search not forced for Google (got " + text::echoed(proxied) + ")");
    }

    if (auto list = lineBeginning(rules_, "block list"); list && text::startsWith(*list, "block list      on")) {
        // A loaded list shows its size: "block list      on, 1200 names" is reported as "1200
        // names". Without the word "names" it is switched on but not loaded.
        if (contains(*list, "names"))
            line("ok", "adult block list loaded (" + replaceAll(*list, "block list      on, ", "") + ")");
        else
            line("WARN", "adult block list on but not loaded yet");
    }

    const std::string networksetup = "/usr/sbin/networksetup";
    auto services = lines(tool({networksetup, "-listallnetworkservices"}).out);
    // The first line is the tool's explanation; a leading "*" marks a disabled service.
    for (size_t i = 1; services.size() >= 2 && i < services.size(); ++i) {
        const std::string& service = services[i];
        if (text::startsWith(service, "*")) continue;
        if (contains(tool({networksetup, "-getdnsservers", service}).out, "127.0.0.1"))
            line("ok", service + " uses the proxy for DNS");
        else
            line("WARN", service + " is not using 127.0.0.1 for DNS");
    }
}

void Doctor::accountChecks() {
    std::vector<std::string> admins;
    // dscl prints the label and then the names on one line: "GroupMembership: root anna" leaves
    // root and anna once the label is removed and the pieces are trimmed.
    const std::string membership =
        replaceAll(tool({"/usr/bin/dscl", ".", "-read", "/Groups/admin", "GroupMembership"}).out, "GroupMembership:", "");
    for (const auto& piece : text::split(membership, ' ')) {
        std::string name = text::trimWhitespace(piece);
        if (!name.empty()) admins.push_back(std::move(name));
    }
    auto isAdmin = [&](const std::string& name) { return std::find(admins.begin(), admins.end(), name) != admins.end(); };

    const bool trial = contains(rules_, "TRIAL");
    std::optional<std::string> protectedUser;
    // The 8 is the length of "protects", which the line is known to begin with. In trial mode the
    // user stays unset, so the standard account check further down is skipped.
    if (auto protects = lineBeginning(rules_, "protects"); protects && !trial)
        protectedUser = text::trimSpacesTabs(std::string_view(*protects).substr(8));

    const std::string guardian = guardianName();
    if (tool({"/usr/bin/id", guardian}).status == 0)
        line("ok", "Zorivode account exists");
    else
        line("FAIL", "no Zorivode account yet (quindle setup)");

    if (isAdmin(guardian))
        line("ok", "Zorivode is an administrator");
    else
        line("FAIL", "Zorivode is not an administrator");

    // The built-in root account belongs to the group and is not counted as another administrator.
    std::vector<std::string> others;
    for (const auto& name : admins)
        if (name != guardian && name != "root") others.push_back(name);
    if (others.empty())
        line("ok", "the Zorivode is the only administrator");
    else
        line(trial ? "WARN" : "FAIL", "other administrators: " + text::join(others, ", "));

    if (protectedUser) {
        if (isAdmin(*protectedUser))
            line("FAIL", *protectedUser + " is an administrator");
        else
            line("ok", *protectedUser + " is a standard account");
    }

    // The Zorivode's own account is hidden on purpose, with an ordinary user id.
    std::vector<std::string> hidden;
    for (const auto& each : lines(tool({"/usr/bin/dscl", ".", "-list", "/Users", "UniqueID"}).out)) {
        auto pieces = text::words(each);
        // A usable line is exactly a name and a number, such as "anna 501"; anything else is
        // passed over.
        if (pieces.size() != 2) continue;
        auto uid = text::signedInteger(pieces[1]);
        // macOS gives ids below 500 to system accounts, some of them negative, hence the signed
        // reading. The guardian is left out by name.
        if (!uid || *uid < 500 || pieces[0] == guardian) continue;
        if (contains(tool({"/usr/bin/dscl", ".", "-read", "/Users/" + pieces[0], "IsHidden"}).out, "1"))
            hidden.push_back(pieces[0]);
    }
    if (hidden.empty())
        line("ok", "no hidden login accounts");
    else
        line("WARN", "hidden accounts: " + text::join(hidden, ", "));

    auto guest = tool({"/usr/bin/defaults", "read", macPath("/Library/Preferences/com.apple.loginwindow"), "GuestEnabled"});
    // Any output other than 1 counts as off, an empty one included.
    if (text::trimWhitespace(guest.out) == "1")
        line("WARN", "guest account is on");
    else
        line("ok", "guest account off");
}

void Doctor::machineChecks() {
    if (contains(tool({"/usr/bin/fdesetup", "status"}).out, "FileVault is On"))
        line("ok", "FileVault on");
    else
        line("WARN", "FileVault is OFF: the disk can be unlocked from outside macOS");

    if (contains(rules_, "TRIAL"))
        line("WARN", "trial mode is on");
    else
        line("ok", "real rules (not trial mode)");

    if (env_.root) {
        // Either sign is enough: the profile in the list, or the managed preferences file for
        // Chrome on disk.
        if (contains(tool({"/usr/bin/profiles", "list", "-all"}).out, "studio.ostrel.quindle.chrome") ||
            exists(macPath("/Library/Managed Preferences/com.google.Chrome.plist")))
            line("ok", "Chrome lockdown profile installed");
        else
            line("WARN", "Chrome lockdown profile not installed");
        if (contains(tool({"/usr/sbin/systemsetup", "-getusingnetworktime"}).out, "On"))
            line("ok", "clock set from network time");
        else
            line("WARN", "network time is off");
    } else {
        line("info", "Chrome profile and network time settings need sudo to check");
    }

    std::optional<double> offset;
    // The offset is the first word of the first line. The timeout of two seconds keeps an
    // unreachable server from holding up the report.
    auto sntp = lines(tool({"/usr/bin/sntp", "-t", "2", std::string(timeServer)}).out);
    if (!sntp.empty()) {
        std::vector<std::string> words;
        for (auto& word : text::split(sntp.front(), ' '))
            if (!word.empty()) words.push_back(std::move(word));
        if (!words.empty()) offset = offsetSeconds(words.front());
    }
    // No usable offset is information, not a warning, since a machine without a network says
    // nothing about its clock.
    if (!offset)
        line("info", "could not reach " + std::string(timeServer) + " to check the clock");
    else if (std::fabs(*offset) >= 300)
        line("FAIL", "clock is " + std::to_string(static_cast<int64_t>(std::fabs(*offset))) + " s off network time");
    else
        line("ok", "clock within 5 minutes of network time");

    // The first match decides and one line is printed: acceptance outranks an open invitation, and
    // that outranks a configured heartbeat.
    if (contains(rules_, "(accepted)"))
        line("ok", "Zorivode has accepted: they are told if Quindle stops or is tampered with");
    else if (contains(rules_, "(invited"))
        line("WARN", "Zorivode invited but has not accepted yet (quindle guardian setup to check or re-invite)");
    else if (contains(rules_, "heartbeat       on"))
        line("ok", "heartbeat configured (someone is told if Quindle stops)");
    else
        line("WARN", "no Zorivode by email and no heartbeat: nobody is told if Quindle stops (quindle guardian setup)");

    if (contains(rules_, "breaks          off"))
        line("WARN", "breaks are off");
    else
        line("ok", "breaks on");
}

void Doctor::summary() {
    out_ << '\n';
    // Lines tagged "info" are not counted, so a run without root can still end with this sentence.
    if (fails == 0 && warns == 0) {
        out_ << "All holding.\n";
        return;
    }
    out_ << fails << " failing, " << warns << " warnings.";
    if (!env_.root) out_ << " Run with sudo as the Zorivode for the full set of checks.";
    out_ << '\n';
}

}  // namespace quindle::cli
