// Installing and updating from the disk image: the app and the payload put into place through the
// worker, with the progress lines the installer shows; the daemon's coming up; the hand-over to
// the installed copy; and the small facts the pages ask for (which payload, which tool to run as
// root, is the daemon there and current).

#include <filesystem>

#include <unistd.h>

#include <QCoreApplication>
#include <QPointer>

#include "base/Json.h"
#include "base/ProcessRunner.h"
#include "base/ShellQuote.h"
#include "base/Version.h"
#include "ground/Bundle.h"
#include "models/MacChecks.h"
#include "models/SetupModel.h"
#include "models/SetupReplies.h"

namespace quindle {

namespace {

namespace fs = std::filesystem;

/// Seconds pluginkit may take to forget the extension.
constexpr double pluginkitLimit = 30;

bool isExecutableFile(const std::string& path) {
    std::error_code error;
    return fs::is_regular_file(path, error) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

bool SetupModel::launchedFresh() {
    return QCoreApplication::instance() && QCoreApplication::arguments().contains(QStringLiteral("--fresh"));
}

// --- facts ---------------------------------------------------------------------------------------

std::string SetupModel::macPath(const std::string& path) const {
    const std::string& root = options_.rootPrefix;
    if (!root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
        path[root.size()] == '/')
        return path.substr(root.size());
    return path;
}

std::optional<std::string> SetupModel::payloadPath() const {
    auto bundle = Bundle::at(options_.bundlePath);
    auto resources = bundle ? bundle->resources() : std::nullopt;
    if (!resources) return std::nullopt;
    const fs::path payload = *resources / "payload";
    std::error_code error;
    if (!fs::is_regular_file(payload / "quindled", error)) return std::nullopt;
    return payload.string();
}

std::string SetupModel::ownTool() const {
    // A copy's own tool runs as root only once its seal is checked where nobody else can change
    // it (`sealedWorkerLine`, which the session uses for it).
    if (auto payload = payloadPath()) {
        const std::string tool = *payload + "/quindle";
        if (isExecutableFile(tool)) return tool;
    }
    return options_.rootPrefix + toolFallback;
}

std::string SetupModel::sealedWorkerLine(const std::string& rootPrefix, const std::string& bundle,
                                         const std::string& requirement) {
    // On a Mac the folder's path is /private/tmp/ and the letters and digits mktemp picks, so the
    // inner line, read again by the tool's root-command mode, needs no more quoting than this.
    // The tools' own words must not reach the helper's two ends, which carry the requests. A copy
    // whose seal does not hold gets the installed worker, which refuses to install it and says
    // why; on a Mac without one the line says it itself, as the answer to the first request (the
    // session's ping), so that the one administrator dialog ends with why.
    const std::string quiet = " </dev/null >/dev/null 2>&1";
    const std::string refusal = json::write(Json{{"ok", false}, {"text", unsignedCopy}}, json::Style::compact);
    return "d=$(/usr/bin/mktemp -d " + shellQuoted(rootPrefix + "/private/tmp/quindle-setup.XXXXXX") +
           ") || exit 1; s=1; t=; if " + shellQuoted(rootPrefix + "/usr/bin/ditto") + " " + shellQuoted(bundle) +
           " \"$d/quindle.app\"" + quiet + " && " + shellQuoted(rootPrefix + "/usr/bin/codesign") +
           " --verify --deep --strict " + shellQuoted("-R=" + requirement) + " \"$d/quindle.app\"" + quiet +
           "; then t=\"$d/quindle.app/Contents/Resources/payload/quindle\"; elif [ -x " +
           shellQuoted(rootPrefix + installedTool) + " ]; then t=" + shellQuoted(rootPrefix + installedTool) +
           "; fi; if [ -n \"$t\" ]; then \"$t\" run-as-root \"exec \\\"$t\\\" setup-worker\"; s=$?; "
           "else read -r r; printf '%s\\n' " + shellQuoted(refusal) + "; fi; " +
           shellQuoted(rootPrefix + "/bin/rm") + " -rf \"$d\"; exit $s";
}

bool SetupModel::daemonOnDisk() const {
    if (options_.fresh) return false;
    std::error_code error;
    return fs::exists(options_.rootPrefix + daemonProgram, error);
}

bool SetupModel::upToDate() const { return installed_ && local_.version == Version::current; }

std::optional<std::string> SetupModel::volumeOf(const std::string& macBundlePath) {
    if (macBundlePath.rfind("/Volumes/", 0) != 0) return std::nullopt;
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= macBundlePath.size()) {
        size_t end = macBundlePath.find('/', start);
        if (end == std::string::npos) end = macBundlePath.size();
        if (end > start) pieces.push_back(macBundlePath.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() < 2) return std::nullopt;
    return "/Volumes/" + pieces[1];
}

std::string SetupModel::handOverLine(bool continueSetup, const std::optional<std::string>& volume) {
    std::string line = std::string("sleep 1; /usr/bin/open -a ") + installedApp + " --args " +
                       (continueSetup ? "--continue-setup" : "--updated");
    // The volume's name is whatever the disk image was called: one quoted word, whatever it holds.
    if (volume) line += " --eject " + shellQuoted(*volume);
    return line;
}

void SetupModel::unregisterOwnSafariExtension() const {
    const std::string appex = options_.bundlePath + safariExtension;
    std::error_code error;
    if (!fs::exists(appex, error)) return;
    ProcessRunner::run(options_.rootPrefix + "/usr/bin/pluginkit", {"/usr/bin/pluginkit", "-r", appex}, std::nullopt,
                       pluginkitLimit);
}

// --- installing ----------------------------------------------------------------------------------

void SetupModel::markPhase(size_t index) {
    if (index >= phases_.size()) return;
    auto phases = phases_;
    phases[index].done = true;
    setPhases(std::move(phases));
}

void SetupModel::installApp(std::function<void()> done) {
    if (!done) done = [] {};
    auto bundle = Bundle::at(options_.bundlePath);
    if (!bundle || !bundle->identifier()) return done();

    const bool wasInstalled = installed_;
    setInstallWasFresh(!wasInstalled);
    setInstallFinished(false);
    clearBanners();
    setPhases({
        {"Your administrator password", false},
        {"Stopping any earlier Quindle", false},
        {"Copying Quindle " + std::string(Version::current) + " into Applications", false},
        {wasInstalled ? "Updating Quindle's background service" : "Starting Quindle's background service", false},
        {"Making sure Quindle is ready", false},
    });

    QPointer<SetupModel> self(this);
    auto finish = [self, done] {
        if (!self) return;
        self->markPhase(3);
        self->setNotice("");
        self->checkInstalled();
        self->loadLocal([self, done] {
            if (!self) return;
            // An update of a Mac nobody signed in to goes on like a first install.
            if (!self->installWasFresh_ && self->local_.notSetUp) self->setInstallWasFresh(true);
            self->markPhase(4);
            self->setInstallFinished(true);
            done();
        });
    };
    auto installDaemon = [self, done, finish] {
        self->markPhase(2);
        Json params{{"payload", installedPayload}, {"user", MacChecks::loggedInUser()}};
        self->call("install", std::move(params), false, [self, done, finish](const Json& reply) {
            if (!self) return;
            if (!replies::flagAt(reply, "ok")) {
                self->setInstallStalled(true);
                return done();
            }
            finish();
        });
    };
    auto copyApp = [self, done, installDaemon] {
        if (!self) return;
        self->setBusy(false);
        self->markPhase(1);
        Json params{{"source", self->macPath(self->options_.bundlePath)}};
        self->call("installApp", std::move(params), false, [self, done, installDaemon](const Json& reply) {
            if (!self) return;
            if (!replies::flagAt(reply, "ok")) return done();
            installDaemon();
        });
    };
    connect([self, done, copyApp, identifier = *bundle->identifier()](bool ok) {
        if (!self) return;
        if (!ok) {
            self->setPhases({});
            return done();
        }
        self->markPhase(0);
        self->setBusy(true);
        self->endOtherCopies(identifier, copyApp);
    });
}

void SetupModel::endOtherCopies(const std::string& identifier, std::function<void()> done) {
    if (!options_.applications) options_.applications = platform::Workspace::applications(options_.rootPrefix);
    std::vector<int32_t> others;
    for (const auto& app : options_.applications->running()) {
        if (app.bundleIdentifier != identifier || app.pid == ::getpid()) continue;
        others.push_back(app.pid);
        options_.applications->terminate(app.pid);
    }
    waitForCopies(std::move(others), 0, std::move(done));
}

void SetupModel::waitForCopies(std::vector<int32_t> pids, int looks, std::function<void()> done) {
    std::vector<int32_t> left;
    for (const auto& app : options_.applications->running())
        if (std::find(pids.begin(), pids.end(), app.pid) != pids.end()) left.push_back(app.pid);
    if (left.empty()) return done();
    if (looks >= quitLooks) {
        for (int32_t pid : left) options_.applications->forceTerminate(pid);
        return done();
    }
    QPointer<SetupModel> self(this);
    sleep(quitLook, [self, left = std::move(left), looks, done = std::move(done)]() mutable {
        if (self) self->waitForCopies(std::move(left), looks + 1, std::move(done));
    });
}

void SetupModel::install(std::function<void(bool ok)> done) {
    if (!done) done = [](bool) {};
    auto payload = payloadPath();
    if (!payload) {
        setProblem(missingPayload);
        return done(false);
    }
    QPointer<SetupModel> self(this);
    Json params{{"payload", macPath(*payload)}, {"user", MacChecks::loggedInUser()}};
    call("install", std::move(params), false, [self, done](const Json& reply) {
        if (!self) return;
        self->checkInstalled();
        if (!replies::flagAt(reply, "ok")) return done(false);
        self->loadLocal([self, done] {
            if (!self) return;
            self->refresh(false, [done] { done(true); });
        });
    });
}

void SetupModel::checkAgain(std::function<void()> done) {
    setBusy(true);
    checkReady(1, done ? std::move(done) : [] {});
}

void SetupModel::checkReady(int check, std::function<void()> done) {
    QPointer<SetupModel> self(this);
    loadLocal([self, check, done = std::move(done)] {
        if (!self) return;
        if (self->local_.running && !self->local_.version.empty()) {
            self->setProblem("");
            self->setInstallStalled(false);
            auto phases = self->phases_;
            for (auto& phase : phases) phase.done = true;
            self->setPhases(std::move(phases));
            if (!self->installWasFresh_ && self->local_.notSetUp) self->setInstallWasFresh(true);
            self->setInstallFinished(true);
            self->setBusy(false);
            return done();
        }
        auto again = [self, check, done] {
            if (self) self->checkReady(check + 1, done);
        };
        self->retryLater(readyPause, check, readyChecks, again, false, stillStarting, done);
    });
}

void SetupModel::retryLater(double seconds, int attempt, int attempts, std::function<void()> again, bool asProblem,
                            const char* text, std::function<void()> done) {
    QPointer<SetupModel> self(this);
    sleep(seconds, [self, attempt, attempts, again = std::move(again), asProblem, text, done = std::move(done)] {
        if (!self) return;
        if (attempt < attempts) return again();
        if (asProblem) self->setProblem(text);
        else self->setNotice(text);
        self->setBusy(false);
        done();
    });
}

void SetupModel::watchDaemon(std::function<void()> done) {
    if (!done) done = [] {};
    if (!installed_ || busy_ || step_ == Step::welcome || step_ == Step::install) return done();
    checkInstalled();
    if (installed_) return done();
    setMe(Json::object());
    setStatus(Json::object());
    setAccounts({});
    QPointer<SetupModel> self(this);
    loadLocal([self, done] {
        if (!self) return;
        self->start();
        done();
    });
}

void SetupModel::openInstalled(bool continueSetup) {
    unregisterOwnSafariExtension();
    const auto volume = volumeOf(macPath(options_.bundlePath));
    // A shell that does not start changes nothing: this copy quits all the same.
    ProcessRunner::start(options_.rootPrefix + "/bin/sh", {"/bin/sh", "-c", handOverLine(continueSetup, volume)});
    quitAfter(quitAfterHandOver);
}

}  // namespace quindle
