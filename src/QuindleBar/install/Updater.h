#pragma once
// The updater of the application: for now the one setting the rest of the application shares
// with it, whether automatic updates are wanted. The daemon's snapshot carries the setting; the
// model copies it here after every snapshot.

#include <QObject>

namespace quindle {

class Updater : public QObject {
    Q_OBJECT

public:
    /// The process's one updater, made on first use. Main thread only.
    static Updater& shared();

    bool autoUpdates() const { return autoUpdates_; }
    void setAutoUpdates(bool wanted);

signals:
    void autoUpdatesChanged();

private:
    Updater() = default;
    bool autoUpdates_ = false;
};

}  // namespace quindle
