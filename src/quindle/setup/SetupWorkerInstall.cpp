// The installation of the application's payload.

#include "setup/SetupWorkerInstall.h"

#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "setup/ChromeHostManifest.h"
#include "setup/Setup.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/Version.h"
#include "base/WriteAll.h"
#include "rules/Names.h"
#include "services/ReleaseCheck.h"
#include "services/SocketClient.h"

namespace quindle::SetupWorker {

// `install` goes through this list twice, on the given payload and on the staged copy, and names
// the first file missing. The Chrome extension and the menu-bar agent are left out because an
// installation goes on without them.
const std::vector<std::string> payloadFiles{
    "quindled",   "quindle", "studio.ostrel.quindle.plist", "studio.ostrel.quindle.watch.plist", "quindle.sudoers",
    "quindle-chrome.mobileconfig", "uninstall.sh"};

std::string releaseKey(ReleaseCheck::makerKey());

namespace {

namespace fs = std::filesystem;

// `install` cuts this off the given path to find the bundle, and adds it to the staged bundle to
// find the payload again.
constexpr std::string_view payloadTail = "/Contents/Resources/payload";
// The labels serve both as launchd targets ("system/" plus label) and as the names of the plist
// files, so the two must stay in step with the payload's file names.
constexpr std::string_view daemonLabel = "studio.ostrel.quindle";
constexpr std::string_view watchLabel = "studio.ostrel.quindle.watch";

std::optional<std::string> readAll(const std::string& path) { return files::readRegular(path, files::noLimit); }

// The search resumes behind the inserted text, so a replacement that itself contains `from` is not
// replaced again. `from` must not be empty, since an empty text is found at every position and the
// loop would not end.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
    return s;
}

/// UTF-8 with invalid sequences replaced.
std::string repaired(std::string_view bytes) { return text::fromCodePoints(text::codePoints(bytes)); }

/// Replaces the file with a new one created at `mode` (never wider for a moment, never through a
/// link); failures are not reported, as the later checks find them.
void writeFile(const std::string& path, std::string_view bytes, mode_t mode) {
    // O_EXCL below refuses an existing name, so the old file has to go first. Removing a symbolic
    // link removes the link and not its target.
    std::error_code ec;
    fs::remove(path, ec);
    // The umask can take bits away from `mode` here; the fchmod that follows sets it exactly.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return;
    ::fchmod(fd, mode);
    writeAll(fd, bytes);
    ::close(fd);
}

/// The installation's root-only folder for the staged copy and the sudoers check file: created
/// fresh below /Library/quindle, which must be a real folder (a link there is refused).
std::optional<std::string> rootOnlyFolder() {
    const std::string home = Setup::macPath("/Library/quindle");
    std::error_code ec;
    // The error code is not looked at, because the lstat below judges the outcome. lstat does not
    // follow a link, so a link to a folder fails the S_ISDIR test.
    fs::create_directories(home, ec);
    struct stat st {};
    if (::lstat(home.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    // A failed chown stops a worker running as root. Without root it is expected to fail, and the
    // work goes on with the folder as it is.
    if (::chown(home.c_str(), 0, 0) != 0 && ::geteuid() == 0) return std::nullopt;
    ::chmod(home.c_str(), 0755);
    std::string pattern = home + "/.staging-XXXXXX";
    // mkdtemp writes the chosen name over the X's in `pattern` and creates the folder with mode
    // 0700, so `pattern` is the real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) return std::nullopt;
    return pattern;
}

}  // namespace

// ---- the staged copy ------------------------------------------------------------------------

std::optional<StagedApp> StagedApp::of(const std::string& app, std::string* output) {
    auto folder = rootOnlyFolder();
    if (!folder) {
        if (output) *output = "no staging folder";
        return std::nullopt;
    }
    // Takes ownership of the folder before the copy starts, so that a failing ditto leaves nothing
    // behind: the destructor removes the folder on the early return.
    StagedApp staged(*folder);
    auto copy = tool({"/usr/bin/ditto", app, staged.app()});
    if (output) *output = copy.out;
    if (copy.status != 0) return std::nullopt;
    return staged;
}

// A moved-from string has no guaranteed content. Clearing it keeps the source's destructor from
// deleting the folder that the new object now owns.
StagedApp::StagedApp(StagedApp&& other) noexcept : folder_(std::move(other.folder_)) { other.folder_.clear(); }

StagedApp::~StagedApp() {
    // Empty means the folder was handed on by a move. The error-code form of remove_all is used
    // below so that a failed removal does not throw out of the destructor.
    if (folder_.empty()) return;
    std::error_code ec;
    fs::remove_all(folder_, ec);
}

// Checks the seal and nested code, and with -R= also that the signature meets the requirement
// built from `releaseKey`; a valid signature from another maker therefore gives a non-zero status
// and false.
bool signedRelease(const std::string& app) {
    return tool({"/usr/bin/codesign", "--verify", "--deep", "--strict", "-R=" + ReleaseCheck::makerRequirement(releaseKey), app})
               .status == 0;
}

// ---- the installation ------------------------------------------------------------------------

Json install(const std::string& givenPayload, const std::string& givenConsoleUser, bool trial) {
    // A quick refusal before the bundle is copied. It says nothing final, as the given folder can
    // still change; the same check is repeated on the staged copy.
    for (const auto& name : payloadFiles)
        if (!fs::exists(givenPayload + "/" + name)) return failure("The app's payload is missing " + name + ".");
    if (!text::endsWith(givenPayload, payloadTail)) return failure("That payload isn't inside a Quindle app.");
    // "/Applications/quindle.app/Contents/Resources/payload" becomes "/Applications/quindle.app".
    // The endsWith test above guarantees that the subtraction cannot go below zero.
    const std::string givenApp = givenPayload.substr(0, givenPayload.size() - payloadTail.size());

    // From here on the bundle is read only through a copy that nobody but root can change.
    auto staged = StagedApp::of(givenApp);
    // A copy that could not be made and one that is not signed get the same reply. The test for
    // `staged` must come first, as the second half dereferences it.
    if (!staged || !signedRelease(staged->app())) return failure(unsignedCopy);
    // Installing from the installed application itself has no other version to compare with, so
    // the version check applies just to bundles from elsewhere.
    if (givenApp != Setup::macPath(installedApp)) {
        auto refusal = ReleaseCheck::refusal(ReleaseCheck::version(staged->app()).value_or(""),
                                             ReleaseCheck::version(Setup::macPath(installedApp)));
        if (refusal) return failure(*refusal);
    }
    const std::string payload = staged->app() + std::string(payloadTail);
    for (const auto& name : payloadFiles)
        if (!fs::exists(payload + "/" + name)) return failure("The app's payload is missing " + name + ".");

    std::error_code ec;
    fs::create_directories(Setup::macPath("/Library/quindle/state"), ec);
    fs::create_directories(Setup::macPath("/usr/local/bin"), ec);
    std::vector<std::string> notes;

    const std::string settingsPath = Setup::macPath("/Library/quindle/settings.json");
    // Existing settings are kept, so installing again does not reset them, and `trial` and the
    // console user matter only when the file is first made.
    if (!fs::exists(settingsPath)) {
        // A missing or invalid account name becomes "unknown", which then takes the place of @ME@
        // in the new settings.
        const std::string user =
            givenConsoleUser.empty() || !names::validUser(givenConsoleUser) ? std::string("unknown") : givenConsoleUser;
        auto chosen = readAll(payload + (trial ? "/settings/trial.json" : "/settings/default.json"));
        if (!chosen) return failure("The app's payload has no default settings.");
        writeFile(settingsPath, replaceAll(repaired(*chosen), "@ME@", user), 0600);
        notes.push_back("settings written for " + user);
    }

    // Read back from disk, which is also where a settings file that writeFile could not create
    // comes to light.
    auto settings = SetupWorker::settings();
    if (!settings) return failure("The settings could not be read.");
    auto sudoersTemplate = readAll(payload + "/quindle.sudoers");
    if (!sudoersTemplate) return failure("No sudoers template.");
    // Names that are not account names would put sudo rules of their own into the file.
    if (!names::validUser(settings->me) || !names::validUser(settings->tempAdmin)) return failure("The sudo rules did not check out.");
    const std::string sudoers = replaceAll(replaceAll(repaired(*sudoersTemplate), "@ME@", settings->me), "@TEMP_ADMIN@",
                                           settings->tempAdmin);

    // The check file lives in the staging folder and goes with it on every way out.
    std::string checkPath = staged->folder() + "/sudoers-XXXXXX";
    int fd = ::mkstemp(checkPath.data());
    if (fd < 0) return failure("The sudo rules did not check out.");
    const bool written = writeAll(fd, sudoers) == 0;
    ::close(fd);
    // visudo checks the syntax before anything is stopped or replaced, because a broken file in
    // sudoers.d can make sudo unusable. A refusal up to this point leaves the loaded jobs
    // untouched.
    if (!written || tool({"/usr/sbin/visudo", "-cf", checkPath}).status != 0)
        return failure("The sudo rules did not check out.");

    // The watch job is let go before the daemon, and the two are loaded again in the opposite
    // order. The results are ignored, as on a first installation there is no job to let go.
    tool({"/bin/launchctl", "bootout", "system/" + std::string(watchLabel)});
    tool({"/bin/launchctl", "bootout", "system/" + std::string(daemonLabel)});

    // Installs one payload file as root:wheel with the given mode, and clears its extended
    // attributes, such as a quarantine mark. A failure adds a note and gives false without
    // stopping the installation.
    auto put = [&](const std::string& name, const std::string& to, const std::string& mode) {
        const std::string destination = Setup::macPath(to);
        auto copy = tool({"/usr/bin/install", "-o", "root", "-g", "wheel", "-m", mode, payload + "/" + name, destination});
        if (copy.status != 0) notes.push_back("could not install " + name + ": " + copy.out);
        tool({"/usr/bin/xattr", "-c", destination});
        return copy.status == 0;
    };
    bool copied = true;
    // `&=` does not short-circuit, so the remaining files are still tried after one fails and the
    // notes name each failure.
    copied &= put("quindled", "/Library/quindle/quindled", "755");
    copied &= put("quindle", "/Library/quindle/quindle", "755");
    copied &= put("quindle", "/usr/local/bin/quindle", "755");
    copied &= put("uninstall.sh", "/Library/quindle/uninstall.sh", "755");
    copied &= put("quindle-chrome.mobileconfig", "/Library/quindle/quindle-chrome.mobileconfig", "644");

    if (fs::exists(payload + "/chrome-extension/manifest.json")) {
        const std::string extension = Setup::macPath("/Library/quindle/chrome-extension");
        // ditto merges into an existing folder, so files that a newer extension no longer has
        // would stay behind without this removal.
        tool({"/bin/rm", "-rf", extension});
        if (tool({"/usr/bin/ditto", payload + "/chrome-extension", extension}).status == 0) {
            // ditto keeps the owner and permissions of what it copies, so both are set here: root
            // owns the files and group and others lose write permission.
            tool({"/usr/sbin/chown", "-R", "root:wheel", extension});
            tool({"/bin/chmod", "-R", "go-w", extension});
        } else {
            // Just a note: `copied` stays as it was, so a missing extension does not make the
            // installation fail.
            notes.push_back("could not copy the Chrome extension");
        }
    }

    for (const auto& dir : ChromeHost::manifestDirs) {
        const std::string folder = Setup::macPath(dir);
        fs::create_directories(folder, ec);
        const std::string file = folder + "/" + std::string(ChromeHost::hostName) + ".json";
        // The path inside the manifest is the one on the Mac, without macPath, while the manifest
        // file itself is placed through macPath.
        writeFile(file, ChromeHost::manifest("/usr/local/bin/quindle"), 0644);
        ::chown(file.c_str(), 0, 0);
    }

    for (std::string_view label : {daemonLabel, watchLabel}) {
        const std::string plist = std::string(label) + ".plist";
        copied &= put(plist, "/Library/quindle/" + plist, "644");
        copied &= put(plist, "/Library/LaunchDaemons/" + plist, "644");
    }

    // Installs the very file that visudo accepted, not the template or a second rendering. Mode
    // 440 leaves it without write permission.
    auto sudoersCopy = tool({"/usr/bin/install", "-o", "root", "-g", "wheel", "-m", "440", checkPath,
                             Setup::macPath("/private/etc/sudoers.d/quindle")});
    if (sudoersCopy.status != 0) notes.push_back("could not install the sudo rules: " + sudoersCopy.out);
    fs::remove(Setup::macPath("/private/etc/sudoers.d/quindle-dev"), ec);
    const std::string home = Setup::macPath("/Library/quindle");
    ::chown(home.c_str(), 0, 0);
    ::chmod(home.c_str(), 0755);
    ::chmod(Setup::macPath("/Library/quindle/state").c_str(), 0700);

    // Shared by the normal path and the failure path below; it reports a job that will not start
    // through `notes` and returns nothing.
    auto load = [&](std::string_view label) {
        const std::string target = "system/" + std::string(label);
        // launchd refuses to bootstrap a job that is marked disabled, so it is enabled first.
        tool({"/bin/launchctl", "enable", target});
        // At most eight attempts with a pause of 2 seconds after each, about 16 seconds of waiting
        // per job, to outlast a job that is still leaving.
        for (int attempt = 0; attempt < 8; ++attempt) {
            if (tool({"/bin/launchctl", "bootstrap", "system",
                      Setup::macPath("/Library/LaunchDaemons/" + std::string(label) + ".plist")})
                    .status == 0)
                return;
            // bootstrap also fails when the job is already loaded; print succeeding shows that
            // case, and it counts as done.
            if (tool({"/bin/launchctl", "print", target}).status == 0) return;
            Setup::sleep(2);
        }
        notes.push_back("could not start " + std::string(label));
    };

    if (sudoersCopy.status != 0 || !copied) {
        // The jobs were let go above; leaving them unloaded would leave the Mac unprotected.
        load(daemonLabel);
        load(watchLabel);
        // Joined after both loads, so a job that could not be started again is named along with
        // the files that failed.
        return failure(text::join(notes, "\n"));
    }

    // bootout can return before the job is gone. Loading too early would let `load` see the old
    // job in print and take it for the new one, so each label is awaited until print fails.
    for (std::string_view label : {watchLabel, daemonLabel}) {
        for (int run = 0; run < 31; ++run) {
            if (tool({"/bin/launchctl", "print", "system/" + std::string(label)}).status != 0) break;
            // 31 looks with 30 pauses between them: at most about 30 seconds per label, without a
            // pause after the last look. Then loading is tried anyway.
            if (run < 30) Setup::sleep(1);
        }
    }
    load(daemonLabel);
    load(watchLabel);

    // Optional, and put in place without being loaded here. launchd reads this folder when a
    // person logs in.
    if (auto agent = readAll(payload + "/studio.ostrel.quindle.bar.plist")) {
        const std::string folder = Setup::macPath("/Library/LaunchAgents");
        fs::create_directories(folder, ec);
        const std::string file = folder + "/studio.ostrel.quindle.bar.plist";
        writeFile(file, *agent, 0644);
        ::chown(file.c_str(), 0, 0);
    }

    // Counts the pauses alone, not the time spent asking. The first question comes before any
    // pause, so a daemon that answers at once leaves this at 0; 90 pauses of 0.5 reach the limit
    // of 45.
    double waited = 0;
    bool answering = false;
    for (;;) {
        try {
            if (UnixSocketClient::send({"status"}, SocketProtocol::defaultPath()).ok) {
                answering = true;
                break;
            }
        } catch (const std::exception&) {
        }
        Setup::sleep(0.5);
        waited += 0.5;
        if (waited >= 45) break;
    }

    // Asked even when the daemon has answered, since `loaded` is part of the reply in both cases.
    auto probe = tool({"/bin/launchctl", "print", "system/" + std::string(daemonLabel)});
    const bool loaded = probe.status == 0;
    const bool running = loaded && probe.out.find("state = running") != std::string::npos;
    // The cast drops the fraction, so 7.5 is reported as "7".
    const auto seconds = std::to_string(static_cast<long long>(waited));
    const std::string version(Version::current);

    std::string logLine = "installed from the app, version " + version;
    // Three cases: running but silent, loaded without a running process, and not loaded at all.
    if (!answering)
        logLine += running ? " (daemon running, not yet answering after " + seconds + " s)"
                   : loaded ? " (daemon loaded, restarting)"
                            : " (daemon not loaded)";
    Setup::log(logLine);

    std::string message;
    if (answering) {
        message = "Quindle " + version + " is installed and running.";
        if (waited > 5) message += " The daemon took " + seconds + " seconds to answer.";
    } else {
        if (loaded) {
            message = "Quindle " + version + " is installed and the daemon is starting; it had not answered after " +
                      seconds +
                      " seconds, which can happen while the old one leaves and the network settles. It comes up by "
                      "itself within a few minutes; press Check again, or open Quindle and carry on.";
        } else {
            // Keeps the first three non-empty lines of what launchctl printed, enough to show its
            // reason without filling the message.
            std::vector<std::string> said;
            for (const auto& line : text::split(probe.out, '\n'))
                if (!line.empty() && said.size() < 3) said.push_back(line);
            message = "Installed, but launchd does not hold the daemon's job. Restarting the Mac starts it; if it still "
                      "does not run, send /Library/quindle/quindle.log to " +
                      std::string(supportAddress) + ". launchd says: " + text::trimBlanks(text::join(said, " "));
        }
        if (!notes.empty()) message += "\n" + text::join(notes, "\n");
    }
    // `ok` is also true for a job that is loaded but still silent, as launchd holds it and it may
    // yet come up; `answering` tells the two apart.
    return Json{{"ok", answering || loaded},
                {"text", message},
                {"version", version},
                {"answering", answering},
                {"loaded", loaded}};
}

std::string hostPath(const std::string& macPath) {
    // Only an absolute path names a place on the Mac; anything else names nothing here.
    if (macPath.empty() || macPath.front() != '/') return {};
    // Normalising comes before macPath, so ".." cannot climb out of the simulated root:
    // "/Applications/../../x" becomes "/x" first. It works on the text alone and does not resolve
    // links.
    return Setup::macPath(fs::path(macPath).lexically_normal().generic_string());
}

// `trial` counts only as a JSON true; the text "true" or a number reads as false. A missing or
// relative payload path arrives in `install` as the empty text and is refused by its first checks.
Json installOp(const Params& params) {
    auto trial = params.find("trial");
    return install(hostPath(str(params, "payload")), str(params, "user"),
                   trial != params.end() && trial->is_boolean() && trial->get<bool>());
}

}  // namespace quindle::SetupWorker
