// Device management: the daemon fetches this install's profile from the web service; the app
// saves it, hands it to the system for installation, opens System Settings where the person
// approves it, and removes the file a little later.

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>

#include "Workspace.h"
#include "base/Base64.h"
#include "base/WriteAll.h"
#include "ground/Background.h"
#include "models/MacChecks.h"
#include "models/SetupModel.h"
#include "services/MacFacts.h"

namespace quindle {

namespace {

namespace fs = std::filesystem;

constexpr int userInitiated = 1;

/// Where the profile was saved: its file, in a folder of its own.
struct Saved {
    fs::path folder;
    fs::path file;
    std::string error;  ///< the system's description when it could not be saved
};

/// Writes the profile into a new private folder (0700) under `base` as a file only this user can
/// read (0600): the profile carries the install's enrolment, and a name others can guess in a
/// shared folder is one they could have put there first.
Saved save(const fs::path& base, const std::string& bytes) {
    Saved saved;
    std::string pattern = (base / "quindle-management.XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        saved.error = std::strerror(errno);
        return saved;
    }
    saved.folder = pattern;
    saved.file = saved.folder / SetupModel::profileFile;
    int fd = ::open(saved.file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    int failure = fd < 0 ? errno : writeAll(fd, bytes);
    if (fd >= 0 && ::close(fd) != 0 && !failure) failure = errno;
    if (failure) {
        saved.error = std::strerror(failure);
        std::error_code ignored;
        fs::remove_all(saved.folder, ignored);
    }
    return saved;
}

}  // namespace

void SetupModel::installManagement(std::function<void()> done) {
    clearBanners();
    setBusy(true);
    askForProfile(1, done ? std::move(done) : [] {});
}

void SetupModel::askForProfile(int attempt, std::function<void()> done) {
    inBackground(
        this, userInitiated,
        [daemon = options_.daemon] { return MacChecks::askDaemon({"mdm-profile"}, daemon); },
        [attempt, done = std::move(done)](SetupModel& model, std::optional<Reply> reply) {
            if (reply && !reply->ok && reply->text != stillFetching) {
                model.setProblem(reply->text);
                model.setBusy(false);
                return done();
            }
            // An empty answer is no profile: it is asked for again like one still downloading.
            if (reply && reply->ok && !reply->text.empty()) {
                if (auto bytes = base64::decode(reply->text)) return model.profileArrived(*bytes, done);
            }
            auto again = [self = QPointer<SetupModel>(&model), attempt, done] {
                if (self) self->askForProfile(attempt + 1, done);
            };
            model.retryLater(profilePause, attempt, profileAttempts, again, true, profileMissing, done);
        });
}

void SetupModel::profileArrived(const std::string& bytes, std::function<void()> done) {
    std::error_code error;
    const fs::path base =
        options_.temporaryFolder.empty() ? fs::temp_directory_path(error) : fs::path(options_.temporaryFolder);
    const Saved saved = error ? Saved{{}, {}, error.message()} : save(base, bytes);
    if (!saved.error.empty()) {
        setProblem(profileNotSaved + saved.error);
        setBusy(false);
        return done();
    }
    platform::Workspace::openFile(saved.file.string());
    QPointer<SetupModel> self(this);
    sleep(settingsPause, [self, folder = saved.folder, done = std::move(done)] {
        if (!self) return;
        platform::Workspace::openURL(std::string(MacFacts::profilesPane));
        self->setNotice(profileOpened);
        // A failed removal is left as it is: the folder is private, and the system's cleaning takes it.
        self->sleep(profileLife, [folder] {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        });
        self->setBusy(false);
        done();
    });
}

}  // namespace quindle
