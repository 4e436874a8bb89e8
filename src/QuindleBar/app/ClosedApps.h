#pragma once
// The closed-apps keeper: it hides every running application that the snapshot lists as closed,
// shows again those it hid once their set opens, and when the user brings a closed application
// forward anyway it hides it again and shows the shield (Shield.h).
//
//   ClosedApps keeper(*apps);        // the workspace's running applications
//   keeper.start();                  // watches activations
//   model followers: keeper.follower()
//
// Bundle identifiers are compared in lower case on both sides (the running application's, the
// snapshot's closed list and each set's applications), so a rule written with capitals still
// hides its application. Main thread only.

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <QObject>
#include <QPointer>
#include <QTimer>

#include "Workspace.h"
#include "app/Shield.h"
#include "ground/DeliveryWatch.h"
#include "ground/Model.h"

namespace quindle {

class ClosedApps : public QObject {
    Q_OBJECT

public:
    struct Options {
        /// How often the workspace is asked for activations where it must be polled (it says so);
        /// one that delivers itself, or through its files, needs no timer.
        std::chrono::milliseconds watchInterval{250};
        /// How often the running applications are looked at again while some application is
        /// closed or hidden here: one may start, or be shown, while the snapshot stays the same.
        /// Nothing closed, nothing hidden: no timer.
        std::chrono::milliseconds recheckInterval{2000};
        /// How long a shield stays.
        std::chrono::milliseconds shieldTime = ShieldWindow::showFor;
    };

    explicit ClosedApps(platform::Workspace::Applications& apps);
    ClosedApps(platform::Workspace::Applications& apps, Options options);
    ~ClosedApps() override;

    /// Watches activations from now on. Called once at launch.
    void start();
    /// Records the snapshot's closed applications and hides or shows the running ones.
    void apply(const Snapshot& snapshot, Model& model);
    /// Hides or shows the running applications by the closed applications recorded last.
    void recheck();
    /// One activation of a running application, its identifier in lower case.
    void reachedFor(const platform::Workspace::RunningApplication& app, const std::string& id);

    /// Lower-case identifiers hidden here and not shown again yet.
    const std::set<std::string>& hiddenByUs() const { return hiddenByUs_; }
    /// The last snapshot's closed applications, in lower case.
    const std::set<std::string>& closed() const { return closed_; }
    /// The shield shown last; a new one replaces it.
    ShieldWindow* shield() const { return shield_.get(); }

    Model::Follower follower();
    /// What calls the workspace to deliver; none before `start`.
    const DeliveryWatch* delivering() const { return watch_.get(); }
    /// Whether the running applications are looked at again on a timer (only while something is
    /// closed or hidden here).
    bool rechecking() const { return recheck_.isActive(); }

private:
    platform::Workspace::Applications& apps_;
    Options options_;
    std::set<std::string> hiddenByUs_;
    std::set<std::string> closed_;
    std::unique_ptr<ShieldWindow> shield_;
    QPointer<Model> model_;
    std::unique_ptr<DeliveryWatch> watch_;
    QTimer recheck_;
    bool started_ = false;
};

}  // namespace quindle
