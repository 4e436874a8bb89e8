// The real Mac's processes, sessions and running applications.

#include <algorithm>
#include <array>
#include <csignal>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>

#include "ProcessTable.h"
#include "base/Plist.h"
#include "base/Text.h"
#include "mac/RealSystem.h"
#include "mac/ToolOutput.h"

namespace quindle {

namespace {

// Finds, pauses and ends processes, chosen by user, by application or by command line. Listing
// applications turns each pid into a record by way of its executable path and its bundle's
// Info.plist, with bundle identifiers cached between calls. Quitting takes such a record and
// relies on being called again: the first call asks, and a later one forces. Work on a whole user
// goes through pgrep, pkill and launchctl, while single processes are signalled directly.
constexpr std::string_view kPgrep = "/usr/bin/pgrep";
constexpr std::string_view kPkill = "/usr/bin/pkill";
constexpr std::string_view kLaunchctl = "/bin/launchctl";
constexpr std::string_view kPs = "/bin/ps";
constexpr std::string_view kSudoStamps = "/private/var/db/sudo/ts/";
constexpr std::string_view kBundleMark = ".app/Contents/MacOS/";

constexpr std::array<std::string_view, 9> kShells = {"sh", "bash", "zsh", "fish", "dash", "ksh", "tcsh", "csh", "su"};
constexpr std::array<std::string_view, 3> kUserFacing = {"/Applications/", "/System/Applications/", "/Users/"};

/// A pid of 0 or below would signal a process group or every process; only single processes
/// are ever meant.
void signalProcess(int32_t pid, int sig) {
    if (pid > 0) ::kill(pid, sig);
}

// Copies the words into strings of their own, so a view of a temporary such as std::to_string(uid)
// need only last until the call is done.
std::vector<std::string> args(std::initializer_list<std::string_view> words) {
    return std::vector<std::string>(words.begin(), words.end());
}

}  // namespace

bool RealSystem::processesRunning(uint32_t uid) {
    // pgrep exits with 0 only when something matched, so a failed run also reads as nothing
    // running.
    return run(args({kPgrep, "-u", std::to_string(uid)})).status == 0;
}

void RealSystem::endProcesses(uint32_t uid) {
    // Only 401 to 499 pass, which leaves out root (0) and ordinary Mac accounts, which start at
    // 501.
    if (uid < 401 || uid > 499) return;
    const std::string number = std::to_string(uid);
    // The launchd domain goes first, so that launchd does not restart jobs that the kills below
    // end. Those match the effective user ID (-u) and then the real one (-U), which can differ in
    // a set-ID program.
    run(args({kLaunchctl, "bootout", "user/" + number}));
    run(args({kPkill, "-9", "-u", number}));
    run(args({kPkill, "-9", "-U", number}));
}

void RealSystem::endSessions(const std::string& account) {
    if (!processOwnerName(account)) return;
    run(args({kPkill, "-9", "-u", account}));
}

std::vector<RunningApp> RealSystem::runningApps() {
    namespace proc = platform::proc;
    std::vector<RunningApp> apps;
    const int needed = proc::listAllPids(nullptr, 0);
    if (needed < 1) return apps;
    // Processes can start between the two calls, hence the extra slots: a first result of 400
    // gives 100 + 32 = 132.
    std::vector<int32_t> ids(static_cast<size_t>(needed) / 4 + 32);
    const int filled = proc::listAllPids(ids.data(), static_cast<int>(ids.size() * 4));
    if (filled >= -3 && filled <= 3) return apps;
    ids.resize(std::min(ids.size(), static_cast<size_t>(filled) / 4));

    std::vector<char> buffer(proc::maxPathSize);
    for (int32_t pid : ids) {
        if (pid <= 0) continue;
        // A process that has ended since the listing, or whose path cannot be read, is skipped.
        if (proc::pidPath(pid, buffer.data(), static_cast<uint32_t>(buffer.size())) <= 0) continue;
        const std::string exe = text::sanitized(std::string_view(buffer.data()));
        // The first mark wins: /Applications/A.app/Contents/MacOS/A gives /Applications/A.app, and
        // a helper bundle inside that MacOS folder counts as A.app too. Executables outside such a
        // folder are no applications here.
        const size_t mark = exe.find(kBundleMark);
        if (mark == std::string::npos) continue;
        const std::string bundle = exe.substr(0, mark) + ".app";

        auto cached = bundleIDs.find(bundle);
        if (cached == bundleIDs.end()) {
            // Read once per bundle, wherever it lies: whoever owns the bundle may have put a FIFO,
            // a link to a device or a huge file there, which is skipped as unreadable, never
            // waited on, and said once.
            std::string id, why;
            const std::string info = path(bundle + "/Contents/Info.plist");
            struct stat st {};
            // A failure is logged only when something stands at the path; a bundle without an
            // Info.plist is passed over silently.
            if (auto plist = Plist::load(info, &why))
                id = text::lowercased(plist->stringAt("CFBundleIdentifier").value_or(""));
            else if (!why.empty() && ::lstat(info.c_str(), &st) == 0)
                appendLog(stamp() + "  " + bundle + "/Contents/Info.plist could not be read (" + why +
                          "); that application is not known");
            // An empty identifier is cached as well, so a failed read is not retried while the
            // entry stays.
            cached = bundleIDs.emplace(bundle, id).first;
        }
        if (cached->second.empty()) continue;

        std::string name = bundle.substr(bundle.rfind('/') + 1);
        // The bundle path was built with ".app" at its end, so the subtraction cannot go below
        // zero.
        name.resize(name.size() - 4);  // ".app"
        const bool underPerson = std::any_of(kUserFacing.begin(), kUserFacing.end(),
                                             [&](std::string_view p) { return text::startsWith(bundle, p); });
        // /Applications/A.app/Contents/Frameworks/B.app has ".app/" inside its path, so B is
        // listed but its last field is false.
        const bool nested = bundle.find(".app/", 1) != std::string::npos;
        apps.push_back(RunningApp{pid, cached->second, std::move(name), underPerson && !nested});
    }
    return apps;
}

// Asked at 10.0, the process gets SIGTERM; a call at 11.5 sends nothing, and one at 12.0 sends
// SIGKILL and forgets the request.
void RealSystem::quitApp(const RunningApp& app) {
    const Date now = clock().now();
    auto asked = quitAsked.find(app.pid);
    if (asked != quitAsked.end() && now - asked->second >= 2.0) {
        signalProcess(app.pid, SIGKILL);
        quitAsked.erase(asked);
    } else if (asked == quitAsked.end() && app.pid > 0) {
        signalProcess(app.pid, SIGTERM);
        quitAsked[app.pid] = now;
    }
    // Signal 0 only tests whether the pid can be signalled. Dropping entries that fail keeps an
    // old request time from counting against a new process with the same number.
    for (auto it = quitAsked.begin(); it != quitAsked.end();)
        it = ::kill(it->first, 0) != 0 ? quitAsked.erase(it) : std::next(it);
}

// A stopped process acts on SIGTERM only once it is continued, while SIGKILL ends it even when
// stopped.
void RealSystem::freezeApp(int32_t pid) { signalProcess(pid, SIGSTOP); }

void RealSystem::thawApp(int32_t pid) { signalProcess(pid, SIGCONT); }

void RealSystem::endRootShells(const std::vector<std::string>& forgetting) {
    for (const auto& line : lines(run(args({kPs, "-axo", "pid=,uid=,tty=,ucomm="})).out)) {
        auto parts = toolOutput::pieces(line, " ");
        if (parts.size() != 4 || parts[1] != "0" || parts[2] == "??") continue;
        std::string_view command = parts[3];
        if (!command.empty() && command.front() == '-') command.remove_prefix(1);
        if (std::find(kShells.begin(), kShells.end(), command) == kShells.end()) continue;
        // The range is checked before narrowing to 32 bits, where 4294967297 could turn into pid
        // 1.
        if (auto pid = toolOutput::signed64(parts[0]); pid && *pid > 0 && *pid <= INT32_MAX)
            signalProcess(static_cast<int32_t>(*pid), SIGKILL);
    }
    // Without its timestamp file, sudo no longer counts the account as recently authenticated. A
    // file that is already gone is no error.
    for (const auto& name : forgetting) {
        if (!usableName(name)) continue;
        std::error_code ignored;
        std::filesystem::remove(path(std::string(kSudoStamps) + name), ignored);
    }
}

void RealSystem::cutConnections(const std::string& pattern) {
    // An empty pattern would match every command line, and so end everything the desktop users
    // run.
    if (pattern.empty()) return;
    // Only the people at the screen own the connections meant here; a pattern that happens to
    // match the daemon's own command line (or root's tools) must not end them.
    for (uint32_t uid : desktopUIDs()) run(args({kPkill, "-u", std::to_string(uid), "-f", "--", pattern}));
}

}  // namespace quindle
