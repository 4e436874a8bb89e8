/*
 * Splits an update into blocking jobs, which free functions and static members do on pool threads,
 * and coroutines on the updater that await each job and publish its outcome through the setters. A
 * check turns the feed into `available_` and stores the time of the read; an install carries that
 * release through download, digest, mount, signature and version to opening the copy. `progress_`
 * doubles as the lock that keeps a second install out. The launch check and the weekly timer wait
 * on one steady clock, and the destructor ends both waits.
 */
#include "models/Updater.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "CodeSigning.h"
#include "base/Text.h"
#include "base/Version.h"
#include "base/WriteAll.h"
#include "ground/Bundle.h"
#include "ground/DockFade.h"
#include "ground/Ejector.h"
#include "ground/Model.h"
#include "ground/SteadyClock.h"
#include "link/ServiceTransport.h"
#include "rules/ServiceBase.h"
#include "services/ReleaseCheck.h"

namespace quindle {

namespace fs = std::filesystem;

// --- the parts that run off the main thread -----------------------------------------------------

namespace {

/// Seconds from the start of the automatic checks to the launch check. A simulated Mac may name
/// fewer in <root>/sim/update-check-wait, so that a test sees the launch check of the real
/// program without waiting for it.
double launchWait(const std::string& rootPrefix) {
    double seconds = Updater::launchDelay;
    if (rootPrefix.empty()) return seconds;
    double shorter = 0;
    // The read comes first in the test, so an absent file or text that is no number keeps the
    // default. A wait can be shortened but not stretched: 2 gives 2 seconds, while 60 or -1 leaves
    // 45.
    if (std::ifstream(rootPrefix + "/sim/update-check-wait") >> shorter && shorter >= 0 && shorter < seconds)
        seconds = shorter;
    return seconds;
}

/// What `check` makes of the feed; absent for any failure.
std::optional<Updater::Release> fetchFeed(const std::string& url) {
    const auto body = ReleaseFeed::fetch(url, Updater::feedTimeout);
    if (!body) return std::nullopt;
    return ReleaseFeed::read(*body);
}

/// Checks the downloaded file against the published digest and puts it in `file`'s place;
/// one that does not match goes.
void keep(const fs::path& part, const std::string& sha256, const fs::path& file) {
    // A file that cannot be read counts as an empty digest, so against a published one it takes
    // the same way out as a wrong digest.
    if (platform::sha256OfFile(part).value_or("") != sha256) {
        ::unlink(part.c_str());
        throw Updater::Failure(std::string(Updater::checksumMismatch));
    }
    // Both names lie in one folder, so the rename is a single step that also replaces an older
    // download of the same version; nobody sees a half-written image under the final name.
    if (::rename(part.c_str(), file.c_str()) != 0) {
        // Saved before the unlink, which may overwrite errno.
        const int error = errno;
        ::unlink(part.c_str());
        throw std::system_error(error, std::generic_category());
    }
}

/// Clears a volume an earlier attempt left, then mounts the image.
RunResult attach(const std::string& root, const std::string& volume, const std::string& image, double limit) {
    const std::string hdiutil = root + "/usr/bin/hdiutil";
    // The result is dropped because the detach fails whenever nothing is mounted there. Without
    // this step a volume left behind would hold the path, and the Mac would mount the new image
    // under a different name from the one openCopy reads.
    Updater::run(hdiutil, {"/usr/bin/hdiutil", "detach", "-force", volume}, limit);
    return Updater::run(hdiutil, {"/usr/bin/hdiutil", "attach", "-nobrowse", "-noautoopen", image}, limit);
}

/// Finds the copy on the mounted volume, checks its signature and version, and opens it.
std::string openCopy(const std::string& root, const std::string& volume, const std::string& requirementText,
                     double limit) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator entries(volume, ec);
    // A volume that cannot be listed ends the loop through `ec` with no names, which then comes
    // out as `noApp` and not as a file system error.
    for (; !ec && entries != fs::directory_iterator(); entries.increment(ec))
        names.push_back(entries->path().filename().string());
    // The Mac lists a volume's entries in name order.
    std::sort(names.begin(), names.end());
    // Takes the first match in sorted order: with "B.app" and "A.app" on the volume it is "A.app".
    auto app = std::find_if(names.begin(), names.end(), [](const std::string& name) { return text::endsWith(name, ".app"); });
    if (app == names.end()) throw Updater::Failure(std::string(Updater::noApp));
    const std::string copy = volume + "/" + *app;

    // The signature is settled before the version is read, so the number compared below comes from
    // a copy that met the requirement. A requirement text that cannot be parsed refuses the copy
    // too.
    const auto requirement = platform::makerRequirementFromText(requirementText);
    const auto code = platform::staticCodeWithPath(copy);
    if (!requirement || !code || !platform::checkMakerSignature(*code, *requirement))
        throw Updater::Failure(std::string(Updater::notSigned));

    // The offer was made on the feed's word; here the copy speaks for itself. An image that
    // carries an older app than the feed promised stops here, and the message names the version
    // found.
    if (auto version = ReleaseCheck::version(copy); version && !Version::isNewer(*version, Version::current)) {
        throw Updater::Failure("The disk image has Quindle " + *version +
                               ", which isn't newer than this one, so nothing was installed.");
    }
    Updater::run(root + "/usr/bin/open", {"/usr/bin/open", "-a", copy}, limit);
    return copy;
}

// The work for the thread pool is made outside the coroutines: the compiler mishandles lambdas
// that capture a coroutine's locals inside its body.

OffThread<std::function<std::optional<Updater::Release>()>> feedRead(std::string url) {
    std::function<std::optional<Updater::Release>()> work = [url = std::move(url)] { return fetchFeed(url); };
    return offThread(std::move(work), 1);
}

// Runs the transfer on a pool thread and brings its progress back to the main thread, where
// `report` may touch the updater's published fields.
OffThread<std::function<void()>> downloading(std::string url, fs::path to, QPointer<Updater> updater,
                                             std::function<void(Updater&, double)> report) {
    std::function<void()> work = [url = std::move(url), to = std::move(to), updater, report = std::move(report)] {
        Updater::download(url, to, [&](double fraction) {
            // Posted to the application object because the updater may be destroyed while the
            // transfer runs. The weak pointer is tested inside the posted call, on the main
            // thread, so the updater cannot go between the test and the report.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [updater, report, fraction] {
                    if (updater) report(*updater, fraction);
                },
                Qt::QueuedConnection);
        });
    };
    return offThread(std::move(work), 1);
}

// Hashing reads the whole image, so it stays off the main thread like the transfer. The closure
// owns its paths and digest and does not reach into the updater.
OffThread<std::function<void()>> keeping(fs::path part, std::string sha256, fs::path file) {
    std::function<void()> work = [part = std::move(part), sha256 = std::move(sha256), file = std::move(file)] {
        keep(part, sha256, file);
    };
    return offThread(std::move(work), 1);
}

// The limit holds for each tool run and attach makes two, so with a limit of 60 this job may take
// about 120 seconds.
OffThread<std::function<RunResult()>> attaching(std::string root, std::string volume, std::string image,
                                                double limit) {
    std::function<RunResult()> work = [root = std::move(root), volume = std::move(volume), image = std::move(image),
                                       limit] { return attach(root, volume, image, limit); };
    return offThread(std::move(work), 1);
}

OffThread<std::function<std::string()>> opening(std::string root, std::string volume, std::string requirement,
                                                double limit) {
    std::function<std::string()> work = [root = std::move(root), volume = std::move(volume),
                                          requirement = std::move(requirement),
                                          limit] { return openCopy(root, volume, requirement, limit); };
    return offThread(std::move(work), 1);
}

}  // namespace

RunResult Updater::run(const std::string& program, const std::vector<std::string>& args, double limit) {
    // An empty standard input: a tool that would ask for something (an image's password) gets
    // the end of input at once.
    const auto outcome = ProcessRunner::run(program, args, std::string(), limit, true);
    // A tool that did not start is given a failing status, so a caller needs just one test,
    // `status != 0`, for both kinds of failure.
    if (!outcome.started) return RunResult{1, outcome.launchError};
    RunResult result = outcome.result;
    if (outcome.timedOut) {
        // Ends an unfinished line of output first; otherwise the runner's sentence would be glued
        // to it, and the last line that downloadAndInstall shows would begin with a scrap of the
        // tool's output.
        if (!result.out.empty() && result.out.back() != '\n') result.out += '\n';
        result.out += ProcessRunner::overTime(program, limit);
    }
    return result;
}

void Updater::download(const std::string& url, const fs::path& to, const std::function<void(double)>& report,
                       size_t cap) {
    ::unlink(to.c_str());
    // With the unlink above, O_EXCL means the bytes go into a file made here: if something appears
    // at the path in between, the open fails. O_NOFOLLOW keeps a symbolic link from being
    // followed, and 0600 leaves the file to the user alone.
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw std::system_error(errno, std::generic_category());
    // 0 stands for a length the server did not give; no progress is reported then.
    int64_t expected = 0;
    size_t received = 0;
    size_t reported = 0;
    bool tooLong = false;
    int writeError = 0;
    ServiceTransport::Fetch fetch{url};
    fetch.begins = [&](std::optional<int64_t> length) { expected = length.value_or(0); };
    fetch.piece = [&](std::string_view bytes) {
        // Tested before the write, so the file does not grow past `cap`. With a cap of 100 and 90
        // bytes received, a piece of 10 is taken and one of 11 stops the transfer.
        if (received + bytes.size() > cap) {
            tooLong = true;
            return false;
        }
        // Each piece goes to the file as it comes: an image of any length costs one piece of memory.
        writeError = writeAll(fd, bytes);
        if (writeError) return false;
        received += bytes.size();
        // Spaces the reports out, as each becomes a queued call on the main thread. With 1,000,000
        // bytes expected in pieces of 40,000, the first report comes at 80,000 and says 0.08. The
        // minimum below covers a body longer than announced.
        if (expected > 0 && received - reported > progressStep) {
            reported = received;
            report(std::min(1.0, static_cast<double>(reported) / static_cast<double>(expected)));
        }
        return true;
    };
    const auto got = ServiceTransport::fetch(fetch);
    // A close can bring up a write error the system had held back; it counts only when no earlier
    // one is known, so the first cause is kept.
    if (::close(fd) != 0 && writeError == 0) writeError = errno;
    // Generic so that each error is thrown as its own type, after the partial file is gone.
    auto fail = [&](auto error) {
        ::unlink(to.c_str());
        throw error;
    };
    // The order picks the cause. A piece that returned false may leave a transport error as well,
    // so the cap is looked at first, and a write error keeps the transport's from being reported
    // in its place. A status other than 200 still outranks a write error.
    if (got.refused || tooLong) fail(Failure(std::string(downloadFailed)));
    if (got.error && !writeError) fail(std::runtime_error(*got.error));
    if (got.status != 200) fail(Failure(std::string(downloadFailed)));
    if (writeError) fail(std::system_error(writeError, std::generic_category()));
}

// --- the updater --------------------------------------------------------------------------------

Updater::Options Updater::Options::standard() {
    Options options;
    options.feed = Updater::feed();
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    options.rootPrefix = root ? root : "";
    options.bundlePath = Bundle::main().path().string();
    const char* home = std::getenv("HOME");
    options.home = home ? home : "";
    options.defaults = platform::UserDefaults::suite(DockFade::appSuite);
    options.requirement = ReleaseCheck::makerRequirement();
    options.wallClock = std::make_shared<SystemClock>();
    options.toolLimit = Ejector::hdiutilLimit;
    return options;
}

Model::Follower Updater::follower() {
    return [updater = QPointer<Updater>(this)](Model&, const Snapshot& snapshot, const std::optional<Snapshot>&) {
        if (updater && updater->autoUpdates() != snapshot.autoUpdates) updater->setAutoUpdates(snapshot.autoUpdates);
    };
}

Updater::Updater(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    // check() and launchCheck() use the wall clock without testing it, so it must be there from
    // the start.
    if (!options_.wallClock) options_.wallClock = std::make_shared<SystemClock>();
}

Updater::~Updater() {
    // The launch wait ends here; `closing_` keeps it from checking on its way out.
    closing_ = true;
    launch_.cancel();
    // The wake-up holds a bare `this`, so it has to leave the clock before the updater goes; a
    // clock handed in through the options may live longer.
    if (timer_) steady().cancel(*timer_);
}

std::string Updater::feed() {
    // Trials, renders and tests point it at a loopback stand-in, or at nothing (empty), so that
    // they never reach the service; on a simulated Mac there is none unless it is named.
    if (const char* address = std::getenv(feedVariable)) return address;
    // Reached only when the variable is unset: one that is set but empty has already returned an
    // empty address. An empty base gives an empty feed too.
    const std::string base = defaultServiceBase();
    return base.empty() ? std::string() : ReleaseFeed::address(base);
}

// Like the other setters here, it returns early on an equal value, so a signal means a real
// change, and it stores before it emits, so a slot reads the new value.
void Updater::setAutoUpdates(bool wanted) {
    if (autoUpdates_ == wanted) return;
    autoUpdates_ = wanted;
    emit autoUpdatesChanged();
}

void Updater::setAvailable(std::optional<Release> release) {
    if (available_ == release) return;
    available_ = std::move(release);
    emit availableChanged();
}

void Updater::setProgress(std::optional<double> value) {
    if (progress_ == value) return;
    progress_ = value;
    emit progressChanged();
}

void Updater::setStatus(std::string text) {
    if (status_ == text) return;
    status_ = std::move(text);
    emit statusChanged();
}

void Updater::setFailed(std::string text) {
    if (failed_ == text) return;
    failed_ = std::move(text);
    emit failedChanged();
}

fs::path Updater::downloadFolder() const { return options_.home / "Library/Caches/studio.ostrel.quindle/updates"; }

fs::path Updater::downloadFile(const Release& release) const {
    return downloadFolder() / ("quindle-" + release.version + ".dmg");
}

// hdiutil is given no mount point, so this relies on the image's volume being named after the
// version: for 2.1 it is "/Volumes/quindle 2.1". attach clears that path and openCopy lists it.
std::string Updater::volumePath(const Release& release) const {
    return options_.rootPrefix + "/Volumes/quindle " + release.version;
}

Task<> Updater::check() {
    auto reading = feedRead(options_.feed);
    const std::optional<Release> release = co_await reading;
    // Leaves before the time is recorded, so a failed read does not make the next launch believe
    // the feed is fresh.
    if (!release) co_return;
    const Date now = options_.wallClock->now();
    checkedAt_ = now;
    emit checkedAtChanged();
    if (options_.defaults) options_.defaults->setNumber(std::string(checkedAtKey), now.secondsSince1970);
    // A feed that no longer names a newer release also withdraws an offer made earlier.
    if (Version::isNewer(release->version, Version::current))
        setAvailable(*release);
    else
        setAvailable(std::nullopt);
}

void Updater::start() {
    // A plain text comparison: with the root "/tmp/sim" only "/tmp/sim/Applications/quindle.app"
    // passes, and a trailing slash would not.
    if (options_.bundlePath != options_.rootPrefix + std::string(installedApp)) return;
    if (launch_.done()) launch_ = launchCheck();
    if (!timer_) scheduleCheck();
}

Task<> Updater::launchCheck() {
    co_await sleepFor(launchWait(options_.rootPrefix), steady());  // cut short, it counts as done
    if (closing_) co_return;
    // No stored time reads as 1970, which is stale, so a first launch checks.
    const double last = options_.defaults ? options_.defaults->number(std::string(checkedAtKey)).value_or(0) : 0;
    // A read 23 hours ago (82,800 seconds) is recent enough and ends here; one 25 hours ago
    // (90,000) goes on to check.
    if (options_.wallClock->now().secondsSince1970 - last <= staleAfter) co_return;
    auto checking = check();
    co_await checking;
}

void Updater::scheduleCheck() {
    SteadyClock& clock = steady();
    // A wake-up fires once, so the handler forgets the spent one and sets the next, 604,800
    // seconds (7 days) on. That comes before the check, whose outcome therefore has no bearing on
    // the schedule.
    timer_ = clock.wakeAt(clock.now() + checkEvery, [this] {
        timer_.reset();
        scheduleCheck();
        (void)check();
    });
}

Task<> Updater::downloadAndInstall() {
    // `progress_` is set below before the first co_await, so a second call on the main thread
    // finds it and leaves.
    if (!available_ || progress_) co_return;
    // A copy, because a check that finishes during one of the waits may replace or clear
    // `available_`.
    const Release release = *available_;
    const fs::path file = downloadFile(release);
    const std::string volume = volumePath(release);
    setFailed("");
    setProgress(0.0);
    setStatus("Downloading Quindle " + release.version + "...");
    std::string failure;
    try {
        std::error_code ignored;  // a folder that cannot be made shows as the write's failure
        fs::create_directories(downloadFolder(), ignored);

        // Written beside its final name, which it takes only once its digest matches.
        const fs::path part = file.parent_path() / ("." + file.filename().string() + ".part");
        auto fetching = downloading(release.url, part, QPointer<Updater>(this),
                                    [](Updater& updater, double fraction) { updater.setProgress(fraction); });
        co_await fetching;
        // The reports may stop short of the end, or not come at all when the length is unknown, so
        // the full mark is set here.
        setProgress(1.0);

        auto saving = keeping(part, release.sha256, file);
        co_await saving;
        setStatus("Opening the disk image...");

        auto mounting = attaching(options_.rootPrefix, volume, file.string(), options_.toolLimit);
        const RunResult attached = co_await mounting;
        if (attached.status != 0) throw Failure(std::string(notOpened) + ProcessRunner::lastLine(attached.out));

        auto starting = opening(options_.rootPrefix, volume, options_.requirement, options_.toolLimit);
        co_await starting;
        setStatus("Quindle " + release.version + " is open from the disk image. Continue the update there.");
        setProgress(std::nullopt);
        co_return;
    } catch (const std::exception& error) {
        // what() is the text the user sees, whether a refusal, a transport error or a file error.
        // A volume already mounted stays; the next attempt at the same version detaches it.
        failure = error.what();
    }
    // The reason is published before progress ends, so a view that reacts to the end of progress
    // finds it in place.
    setFailed(failure);
    setStatus("");
    setProgress(std::nullopt);
}

}  // namespace quindle
