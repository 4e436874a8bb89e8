/*
 * Builds the desktop services over one shared list of running applications and gathers the
 * followers through which the model's snapshots reach them.
 */
#include "app/DesktopServices.h"

#include "models/Updater.h"

namespace quindle {

// The members are built in the order the class declares them: apps_ and input_ must come first, as
// the services after them are handed references to them, and are destroyed last.
DesktopServices::DesktopServices(const std::string& rootPrefix, DaemonConnection daemon)
    : apps_(platform::Workspace::applications(rootPrefix)),
      input_(platform::InputSource::simulated(rootPrefix)),
      presence_(std::make_unique<Presence>(*input_, *apps_, Presence::Options::standard(std::move(daemon)))),
      closedApps_(std::make_unique<ClosedApps>(*apps_)),
      focusShortcuts_(std::make_unique<FocusShortcuts>(rootPrefix)),
      dockFade_(std::make_unique<DockFade>(DockFade::dockDefaults(), DockFade::appDefaults(), rootPrefix)) {}

DesktopServices::~DesktopServices() = default;

std::vector<Model::Follower> DesktopServices::followers(Updater& updater) {
    return {focusShortcuts_->follower(), updater.follower(), closedApps_->follower(), dockFade_->follower()};
}

}  // namespace quindle
