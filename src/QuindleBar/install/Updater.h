#pragma once
// The updater of the application: for now what the rest of the application shares with it,
// whether automatic updates are wanted and the newer release it knows of. The daemon's snapshot
// carries the setting; the model copies it here after every snapshot. The panel shows the release.

#include <optional>
#include <string>

#include <QObject>

namespace quindle {

class Updater : public QObject {
    Q_OBJECT

public:
    /// The process's one updater, made on first use. Main thread only.
    static Updater& shared();

    /// A release newer than the running application.
    struct Release {
        std::string version;
        bool operator==(const Release&) const = default;
    };

    bool autoUpdates() const { return autoUpdates_; }
    void setAutoUpdates(bool wanted);

    /// The newer release the last check found; absent when it found none.
    const std::optional<Release>& available() const { return available_; }
    void setAvailable(std::optional<Release> release);

signals:
    void autoUpdatesChanged();
    void availableChanged();

private:
    Updater() = default;
    bool autoUpdates_ = false;
    std::optional<Release> available_;
};

}  // namespace quindle
