#include "ground/DockFade.h"

#include "base/ProcessRunner.h"

namespace quindle {

using BooleanValue = platform::UserDefaults::BooleanValue;

std::optional<platform::UserDefaults> DockFade::dockDefaults() { return platform::UserDefaults::suite(dockSuite); }
std::optional<platform::UserDefaults> DockFade::appDefaults() { return platform::UserDefaults::suite(appSuite); }

DockFade::DockFade(std::optional<platform::UserDefaults> dock, std::optional<platform::UserDefaults> app,
                   std::string rootPrefix, Restart restart)
    : dock_(std::move(dock)), app_(std::move(app)), rootPrefix_(std::move(rootPrefix)), restart_(std::move(restart)) {}

bool DockFade::wanted() const { return wanted(app_); }

bool DockFade::wanted(const std::optional<platform::UserDefaults>& app) {
    return !app || app->booleanValue(fadeClosedApps) != BooleanValue::no;
}

void DockFade::setProtecting(bool protecting) {
    if (protecting_ == protecting) return;
    protecting_ = protecting;
    apply();
}

void DockFade::apply() {
    if (!protecting_ || !dock_ || !app_) return;
    const bool on = dock_->booleanValue(showHidden) == BooleanValue::yes;
    bool setByUs = false;
    if (wanted() && *protecting_) {
        // On already, by the user or by us earlier: theirs stays theirs.
        if (on) return;
        // Absent, false, or a value of another kind: ours from now on.
        dock_->setBoolean(showHidden, true);
        setByUs = true;
    } else {
        if (!on || !app_->boolean(dockFadeSetByUs)) return;
        dock_->remove(showHidden);
        setByUs = false;
    }
    app_->setBoolean(dockFadeSetByUs, setByUs);
    restartDock();
}

void DockFade::restartDock() {
    if (restart_) {
        restart_();
        return;
    }
    // The system starts the Dock again, which then reads the preference; when killall cannot
    // start, the preference takes effect at the Dock's next start.
    const std::string program = rootPrefix_ + "/usr/bin/killall";
    ProcessRunner::start(program, {"killall", "Dock"});
}

Model::Follower DockFade::follower() {
    return [this](Model&, const Snapshot& snapshot, const std::optional<Snapshot>&) {
        setProtecting(!snapshot.signedOut());
    };
}

}  // namespace quindle
