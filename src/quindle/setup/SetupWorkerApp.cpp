// The worker's operations for the person at the screen (the browsers), the menu-bar application
// and stopping protection.

#include <filesystem>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include "base/Text.h"
#include "base/Version.h"
#include "rules/Names.h"
#include "services/ReleaseCheck.h"
#include "services/SocketClient.h"
#include "services/StopCheck.h"
#include "setup/MacState.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorkerInstall.h"

namespace quindle::SetupWorker {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view nobody = "Nobody is at the screen.";
constexpr std::string_view notAnApp = "That is not a Quindle app bundle.";
constexpr std::string_view extensionsPage = "chrome://extensions";
/// What runs the uninstall script, as on a Mac (below the root prefix when simulated).
constexpr std::string_view uninstallShell = "/bin/bash";
constexpr std::string_view removedAdminAgain =
    "Quindle is removed from this Mac, and you're an administrator again. Move the Quindle app to the Bin to finish.";
constexpr std::string_view removedAdminKept =
    "Quindle is removed from this Mac, but your administrator rights were not given back: the Zorivode's "
    "administrator account still holds them. Move the Quindle app to the Bin to finish.";

bool executableFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

Json forConsoleUser(const std::vector<std::vector<std::string>>& commands, std::string_view done) {
    return Setup::runAtScreen(commands) ? success(done) : failure(nobody);
}

/// The person whose administrator rights the daemon took: the rules' protected user, else the
/// person at the screen; empty when neither is known.
std::string protectedPerson(const std::optional<Settings>& rules) {
    if (rules && !rules->me.empty()) return rules->me;
    if (auto user = Setup::consoleUser()) return user->name;
    return {};
}

Json stop(bool remove, const std::string& payload) {
    const auto rules = settings();
    if (const auto& s = rules) {
        std::set<std::string> admins;
        for (const auto& a : Setup::accounts())
            if (a.admin) admins.insert(a.name);
        if (auto refusal = StopCheck::refusal(s->tempAdmin, admins)) return failure(*refusal);
    }
    std::vector<std::string> words{"leave", "now"};
    if (remove) words.push_back("uninstall");
    try {
        Reply reply = UnixSocketClient::send(words, SocketProtocol::defaultPath());
        Setup::log(std::string("setup: ") + (remove ? "uninstall" : "stop protecting") +
                   " asked of the daemon: " + reply.text);
        return Json{{"ok", reply.ok}, {"text", reply.text}};
    } catch (const UnixSocketClient::NotRunning&) {
    }
    if (!remove)
        return failure("Quindle isn't running, so it can't stop protecting this Mac. Uninstall Quindle instead.");

    // The payload's script runs only from a staged copy of a correctly signed application;
    // otherwise the installed one does.
    std::optional<StagedApp> staged;
    std::string script = Setup::macPath("/Library/quindle/uninstall.sh");
    // What the person is told of: the script they know of, never the staged copy, which is gone
    // by the time they read it.
    std::string named = script;
    constexpr std::string_view tail = "/Contents/Resources/payload";
    if (!payload.empty() && executableFile(payload + "/uninstall.sh") && text::endsWith(payload, tail)) {
        if (auto copy = StagedApp::of(payload.substr(0, payload.size() - tail.size()))) staged.emplace(std::move(*copy));
        const std::string copy = staged ? staged->app() + std::string(tail) + "/uninstall.sh" : std::string();
        if (staged && signedRelease(staged->app()) && executableFile(copy)) {
            script = copy;
            named = payload + "/uninstall.sh";
        }
    }
    if (!executableFile(script)) return failure("No uninstall script at " + script + ".");
    // Nothing changes before it is sure the script can run: rights given back to a Mac whose
    // script then cannot start would leave it half handed back, with nothing removed.
    const std::string shell = Setup::macPath(uninstallShell);
    if (!executableFile(shell))
        return failure("The uninstall script at " + named + " could not be started: there is no shell at " + shell +
                       ". Nothing was changed.");
    // The daemon took the person's administrator rights and is not here to give them back; once
    // the script has run, nothing of it is left that could. They are given back first, and the
    // answer claims only what the admin group then holds.
    const std::string person = protectedPerson(rules);
    const bool adminAgain = adminChanged(person, true).value_or(false);
    Setup::log("setup: uninstall without the daemon: " +
               (adminAgain ? person + " is an administrator again"
                           : "the administrator rights were not given back to " + (person.empty() ? "anyone" : person)));
    auto run = tool({std::string(uninstallShell), script, "--keep-app"});
    std::vector<std::string> lines;
    for (const auto& line : text::split(run.out, '\n'))
        if (!line.empty()) lines.push_back(line);
    if (run.status != 0) {
        // A script that could not start, or that failed without a word, is still said to have failed.
        if (lines.empty())
            return failure(run.status == Setup::notStarted
                               ? "The uninstall script at " + named + " could not be started."
                               : "The uninstall script at " + named + " failed (exit status " +
                                     std::to_string(run.status) + ") without saying why.");
        std::vector<std::string> last(lines.size() > 6 ? lines.end() - 6 : lines.begin(), lines.end());
        return failure(text::join(last, "\n"));
    }
    std::string message(adminAgain ? removedAdminAgain : removedAdminKept);
    for (const auto& line : lines)
        if (text::startsWith(line, "Note: ")) message += " " + line.substr(6);
    return success(message);
}

}  // namespace

Json openSafariExtensions(const Params&) {
    return forConsoleUser({{Setup::macPath("/usr/bin/open"), "-a", "Safari"}},
                          "Safari is open. In its Settings, Extensions, tick Quindle.");
}

Json openExtensions(const Params&) {
    return forConsoleUser({{Setup::macPath("/usr/bin/open"), "-a", "Google Chrome", std::string(extensionsPage)}},
                          "Chrome's extensions page is open.");
}

Json openProfile(const Params&) {
    return Setup::openChromeProfile() ? success("System Settings is open at the profile. Install it there.")
                                      : failure(nobody);
}

Json installApp(const Params& params) {
    const std::string given = str(params, "source");
    const std::string source = hostPath(given);
    const std::string installed = Setup::macPath(installedApp);
    if (!text::endsWith(source, "/quindle.app") || source == installed || !executableFile(source + "/Contents/MacOS/QuindleBar"))
        return failure(notAnApp);

    // The copy is made and checked, then made root's and closed to others, in a folder that only
    // root can reach, on the volume of /Applications; the checked copy is the one renamed into place.
    // Nothing of it is in /Applications, where administrators may rename and replace things,
    // before its check has passed.
    std::string said;
    auto staged = StagedApp::of(source, &said);
    if (!staged) return failure("Copying the app failed: " + said);
    const std::string copy = staged->app();
    if (!signedRelease(copy)) return failure(unsignedCopy);
    tool({"/usr/sbin/chown", "-R", "root:wheel", copy});
    tool({"/bin/chmod", "-R", "go-w", copy});
    if (auto refusal = ReleaseCheck::refusal(ReleaseCheck::version(copy).value_or(""), ReleaseCheck::version(installed)))
        return failure(*refusal);

    // The old copy steps aside into the same folder until the new one is in place, and comes
    // back if it cannot be; it goes with the folder.
    const std::string aside = staged->folder() + "/replaced.app";
    const bool hadOld = fs::exists(fs::symlink_status(installed));
    if (hadOld) {
        auto stepAside = tool({"/bin/mv", installed, aside});
        if (stepAside.status != 0) return failure("Could not put the app in place: " + stepAside.out);
    }
    auto move = tool({"/bin/mv", copy, installed});
    if (move.status != 0) {
        if (hadOld) tool({"/bin/mv", aside, installed});
        return failure("Could not put the app in place: " + move.out);
    }
    Setup::log("quindle.app " + std::string(Version::current) + " installed in Applications from " + given);
    return success("Quindle is in Applications.");
}

Json stopNow(const Params&) { return stop(false, ""); }

Json uninstall(const Params& params) { return stop(true, hostPath(str(params, "payload"))); }

}  // namespace quindle::SetupWorker
