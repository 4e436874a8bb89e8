// The real Mac's clock, DNS cache, administrator-window right, held secrets and leaving.

#include <cmath>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "base/Text.h"
#include "mac/AdapterPaths.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "mac/ToolOutput.h"
#include "services/AdminRight.h"
#include "state/WaitClock.h"

namespace quindle {

namespace fs = std::filesystem;

namespace {

// Runs macOS's own command-line tools to measure and correct the clock, flush DNS and install an
// authorization right, and keeps a short fixed list of secrets as files in one folder. It also
// takes the protection down: stopProtecting gives the administrator rights back and raises a
// shared stopping flag before it returns, then leaves the slower steps to background work. That
// work either lowers the flag again or hands the uninstall to launchd with the flag still up. The
// flag is read and written under one mutex, as different threads use it.
constexpr std::string_view kSntp = "/usr/bin/sntp";
constexpr std::string_view kSystemsetup = "/usr/sbin/systemsetup";
constexpr std::string_view kDscacheutil = "/usr/bin/dscacheutil";
constexpr std::string_view kKillall = "/usr/bin/killall";
constexpr std::string_view kSecurity = "/usr/bin/security";
constexpr std::string_view kProfiles = "/usr/bin/profiles";
constexpr std::string_view kLaunchctl = "/bin/launchctl";
constexpr std::string_view kChromeProfile = "studio.ostrel.quindle.chrome";
constexpr std::string_view kLeaveLabel = "studio.ostrel.quindle.leave";
// launchd keeps a submitted job alive, so the last command removes the job by its own label, which
// must stay equal to kLeaveLabel. The semicolons let that removal run even when the script fails.
constexpr std::string_view kLeaveCommand =
    "sleep 2; /bin/bash /Library/quindle/uninstall.sh --after-stop; /bin/launchctl remove studio.ostrel.quindle.leave";

/// The secrets the Mac may hold; a kind names a file, so nothing else is ever one.
constexpr std::string_view kHeldKinds[] = {"password", "recoveryKey"};

// An exact match, asked before a kind is joined to the held folder's path, so a kind such as "a/b"
// never reaches the file system.
bool heldKind(std::string_view kind) {
    for (auto k : kHeldKinds)
        if (k == kind) return true;
    return false;
}

// Built on first use, which the language makes thread-safe, so no caller depends on the order in
// which statics are initialised.
std::mutex& stoppingLock() {
    static std::mutex m;
    return m;
}
bool stoppingFlag = false;

void setStopping(bool on) {
    std::lock_guard<std::mutex> hold(stoppingLock());
    stoppingFlag = on;
}

std::vector<std::string> args(std::initializer_list<std::string_view> words) {
    return std::vector<std::string>(words.begin(), words.end());
}

}  // namespace

// Gives the size of the offset in whole seconds, without its direction, from the first word of the
// tool's first line; no output or an unreadable number gives nullopt.
std::optional<int64_t> RealSystem::clockOffset() {
    const RunResult r = run(args({kSntp, "-t", "3", timeServer}), std::nullopt, 8);
    const auto outLines = lines(r.out);
    if (outLines.empty()) return std::nullopt;
    const auto words = toolOutput::pieces(outLines.front(), " ");
    if (words.empty()) return std::nullopt;
    const auto seconds = toolOutput::decimal(words.front());
    // A wildly wrong answer is no offset at all rather than a number that does not fit.
    if (!seconds || std::fabs(*seconds) >= 9.2e18) return std::nullopt;
    // The sign goes first, then the fraction: -3.7 gives 3, and 0.9 gives 0. The bound above keeps
    // the value below 2^63, so the cast fits.
    return static_cast<int64_t>(std::trunc(std::fabs(*seconds)));
}

// Turning network time on leaves the moment of correction to the system, so sntp then sets the
// clock at once. Neither result is checked; clockOffset can be asked again to see the effect.
void RealSystem::fixClock() {
    run(args({kSystemsetup, "-setusingnetworktime", "on"}));
    run(args({kSntp, "-sS", timeServer}), std::nullopt, 10);
}

std::optional<double> RealSystem::uptime() { return WaitClock::uptime(); }

bool RealSystem::verifyAdminGrant(const std::string& token) { return AdminRight::verify(token); }

void RealSystem::installAdminRight() {
    const std::string name(AdminRight::name);
    const std::string rule(AdminRight::rule);
    const RunResult current = run(args({kSecurity, "authorizationdb", "read", name}));
    // The read prints the right's whole definition, so the rule is looked for inside it. When it
    // is there, nothing is written or logged, which makes repeated calls harmless.
    if (current.status == 0 && current.out.find(rule) != std::string::npos) return;
    const RunResult written = run(args({kSecurity, "authorizationdb", "write", name, rule}));
    if (written.status == 0)
        log("the admin window's right is installed: " + name + " (" + rule + ")");
    else {
        std::string out = written.out;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        log("the admin window's right could not be installed (status " + std::to_string(written.status) +
            "): " + out);
    }
}

void RealSystem::flushDNS() {
    run(args({kDscacheutil, "-flushcache"}));
    // mDNSResponder holds a cache of its own, which it drops on a hangup signal.
    run(args({kKillall, "-HUP", "mDNSResponder"}));
}

void RealSystem::holdSecret(const std::string& kind, const std::string& value) {
    if (!heldKind(kind)) return;
    const std::string folder = path(kHeld);
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    // An existing folder keeps its old mode through create_directories, so the mode is set on each
    // call, before the secret is written.
    files::setMode(folder, 0700);
    atomicWrite(folder + "/" + kind, value, 0600);
}

std::map<std::string, std::string> RealSystem::heldSecrets() {
    std::map<std::string, std::string> held;
    for (auto kind : kHeldKinds) {
        // A secret the daemon did not keep (a file another account could write, or one put there
        // in a window) is set aside, never handed on.
        auto value = files::readOwn(path(kHeld) + "/" + std::string(kind), nullptr, files::IfNotOwn::setAside);
        // A missing, empty or non-UTF-8 file leaves its kind out of the map, so a kind found there
        // has a usable value.
        if (value && !value->empty() && text::isValidUtf8(*value)) held.emplace(kind, std::move(*value));
    }
    return held;
}

void RealSystem::forgetHeld(const std::string& kind) {
    if (!heldKind(kind)) return;
    std::error_code ignored;
    fs::remove(path(kHeld) + "/" + kind, ignored);
}

bool RealSystem::stopping() {
    std::lock_guard<std::mutex> hold(stoppingLock());
    return stoppingFlag;
}

void RealSystem::stopProtecting(const std::string& me, const std::string& guardian, const GuardianLink& link,
                                bool uninstall) {
    setAdmin(me, true);
    // Read back, as the engine does for its answer: the log says what the admin group holds.
    const bool adminAgain = !me.empty() && admins().count(me) > 0;
    // Raised before the background work is queued, so stopping() already answers true when this
    // call returns.
    setStopping(true);

    // Strings and link are captured by value because the work outlives this call; the object
    // itself is captured by pointer and must outlive the work.
    auto rest = [this, me, guardian, link, uninstall, adminAgain] {
        releaseManagement(link);
        if (profileList().find(kChromeProfile) != std::string::npos)
            run(args({kProfiles, "remove", "-identifier", kChromeProfile}), std::nullopt, 30);
        const bool guardianStays = removeGuardianAccount(guardian);
        std::error_code ignored;
        fs::remove_all(path(kHeld), ignored);
        if (link.isSet() && service.left) {
            // An exception here must not end the background work: the log line and the uninstall
            // still have to follow.
            try {
                service.left(link);
            } catch (...) {
            }
        }

        std::string line = stamp() + "  Quindle stopped protecting this Mac: " +
                           (adminAgain ? me + " is an administrator again; "
                                       : "the administrator rights were not given back to " +
                                             (me.empty() ? std::string("anyone") : me) + "; ");
        if (guardianStays)
            line += "the account " + guardian +
                    " holds a secure token, so macOS keeps it until you remove it from the app's Welcome page or "
                    "the Accounts page; it is disabled; ";
        line += uninstall ? "the uninstall runs now" : "the app stays for signing in again";
        log(line);
        if (guardianStays)
            notify("The Zorivode account is still on your Mac. Open Quindle and enter your password to remove it.");

        // Lowered last, so stopping() stays true through the whole takedown.
        if (!uninstall) {
            setStopping(false);
            return;
        }
        // launchd runs the command as its own job, not as a child of the daemon, so it can
        // continue after the daemon ends.
        run(args({kLaunchctl, "submit", "-l", kLeaveLabel, "-o", kLeaveLog, "-e", kLeaveLog, "--", "/bin/sh", "-c",
                  kLeaveCommand}));
    };
    std::lock_guard<std::mutex> hold(backgroundLock);
    background.emplace_back(std::move(rest));
}

}  // namespace quindle
