#pragma once
// The application's self-updater. It reads the release feed (ReleaseFeed.h) on a schedule and
// when a view asks, publishes a release newer than the running one, and on request downloads
// its disk image, verifies it (checksum, the maker's signature, the version), mounts it and opens
// the copy on it, whose own installer finishes the update. It never replaces installed files.
//
//   Updater updater(Updater::Options::standard());      // the program's one, made by main
//   updater.start();                                    // at launch: 45 s later, then weekly
//   Task<> checked = updater.check();                   // the Maintenance page, when shown
//   Task<> update = updater.downloadAndInstall();
//
// Every Mac path (the installed bundle, /Volumes, the tools) lies below the root prefix; the
// tools run through the process runner with a time limit, and the transfers run on the thread
// pool over https (plain http only to this machine, for stand-in services). Published fields
// change on the main thread only, each with its signal.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "UserDefaults.h"
#include "base/ProcessRunner.h"
#include "base/Time.h"
#include "ground/Model.h"
#include "ground/SteadyClock.h"
#include "ground/Task.h"
#include "models/ReleaseFeed.h"

namespace quindle {

class Updater : public QObject {
    Q_OBJECT

public:
    using Release = UpdateRelease;

    /// A refusal of an update; `what()` is the sentence the user is shown.
    struct Failure : std::runtime_error {
        using std::runtime_error::runtime_error;
        std::string text() const { return what(); }
    };

    /// Where the application must run from for the automatic checks (below the root prefix).
    static constexpr std::string_view installedApp = "/Applications/quindle.app";
    /// The user default that keeps the time of the last feed read (seconds since 1970).
    static constexpr std::string_view checkedAtKey = "updateCheckedAt";
    static constexpr double launchDelay = 45;
    static constexpr double staleAfter = 86400;
    static constexpr double checkEvery = 604800;
    static constexpr double feedTimeout = 15;
    /// Bytes received between two progress reports, at least.
    static constexpr size_t progressStep = 65536;
    /// A disk image longer than this is not taken: no release is near it, and an endless body
    /// must not fill the disk.
    static constexpr size_t maxDownloadBytes = 512 * 1024 * 1024;

    static constexpr std::string_view downloadFailed = "The download failed. Try again later.";
    static constexpr std::string_view checksumMismatch =
        "The download didn't match the published checksum, so nothing was installed.";
    static constexpr std::string_view notOpened = "The disk image couldn't be opened: ";
    static constexpr std::string_view noApp = "The disk image has no app on it.";
    static constexpr std::string_view notSigned =
        "The app on the disk image isn't signed by Ostrel Studio, so nothing was installed.";

    struct Options {
        /// The release feed's address.
        std::string feed;
        /// Put before every Mac path (empty on a Mac).
        std::string rootPrefix;
        /// The running application's bundle.
        std::string bundlePath;
        /// The user's home folder, where downloads are kept.
        std::filesystem::path home;
        /// Where `updateCheckedAt` is kept; none: nowhere (it reads as never).
        std::optional<platform::UserDefaults> defaults;
        /// The requirement a copy on a disk image must meet (the maker form of the stand-in).
        std::string requirement;
        /// Seconds since 1970.
        std::shared_ptr<const Clock> wallClock;
        /// The launch wait and the weekly timer; none: a real one of its own.
        SteadyClock* steadyClock = nullptr;
        /// How long one run of a tool may take.
        double toolLimit;

        /// The service's feed, QUINDLE_SIM_ROOT, the running bundle, HOME, the application's
        /// defaults and the build's maker key.
        static Options standard();
    };

    explicit Updater(Options options, QObject* parent = nullptr);
    ~Updater() override;

    /// The model's follower that copies each snapshot's autoUpdates into this updater; it does
    /// nothing once the updater is gone.
    Model::Follower follower();

    /// The environment variable that names another feed (empty: none, nothing is read).
    static constexpr const char* feedVariable = "QUINDLE_RELEASE_FEED";
    /// The feed of the web service, unless `feedVariable` names another.
    static std::string feed();

    // --- published state --------------------------------------------------------------------
    bool autoUpdates() const { return autoUpdates_; }
    void setAutoUpdates(bool wanted);
    /// The feed's release when it is newer than the running version.
    const std::optional<Release>& available() const { return available_; }
    void setAvailable(std::optional<Release> release);
    /// The last successful feed read of this run.
    const std::optional<Date>& checkedAt() const { return checkedAt_; }
    /// Download progress, 0 to 1; set exactly while an update is under way.
    const std::optional<double>& progress() const { return progress_; }
    const std::string& status() const { return status_; }
    const std::string& failed() const { return failed_; }
    /// Whether the weekly check is scheduled.
    bool timer() const { return timer_.has_value(); }

    // --- actions -----------------------------------------------------------------------------
    /// Reads the feed; a failure of any kind changes nothing. Never fails outward.
    Task<> check();
    /// The automatic checks; nothing unless the application runs from the installed location.
    void start();
    /// Updates to `available`; reports through `progress`, `status` and `failed`.
    Task<> downloadAndInstall();

    // --- parts, for tests ----------------------------------------------------------------------
    /// Runs a tool with its output and errors joined, within `limit` seconds. A tool that cannot
    /// start gives status 1 and the start error; one the limit ends gives its output and then
    /// the runner's sentence as the last line.
    static RunResult run(const std::string& program, const std::vector<std::string>& args, double limit);
    /// Downloads into the file `to` (made anew) as the bytes come, so memory stays near one
    /// piece whatever the length, with progress (0 to 1) handed to `report` from the fetching
    /// thread. Throws `Failure`, the transport's error or the file's; `to` is then removed. More
    /// than `cap` bytes fail as a failed download.
    static void download(const std::string& url, const std::filesystem::path& to,
                         const std::function<void(double)>& report, size_t cap = maxDownloadBytes);

    std::filesystem::path downloadFolder() const;
    std::filesystem::path downloadFile(const Release& release) const;
    /// "<root>/Volumes/quindle <version>".
    std::string volumePath(const Release& release) const;

signals:
    void autoUpdatesChanged();
    void availableChanged();
    void checkedAtChanged();
    void progressChanged();
    void statusChanged();
    void failedChanged();

private:
    SteadyClock& steady() const { return *steady_; }
    Task<> launchCheck();
    void scheduleCheck();
    void setProgress(std::optional<double> value);
    void setStatus(std::string text);
    void setFailed(std::string text);

    Options options_;
    GivenSteadyClock steady_{options_.steadyClock};
    bool autoUpdates_ = false;
    std::optional<Release> available_;
    std::optional<Date> checkedAt_;
    std::optional<double> progress_;
    std::string status_;
    std::string failed_;
    std::optional<uint64_t> timer_;  ///< the weekly wake-up
    Task<> launch_;
    bool closing_ = false;
};

}  // namespace quindle
