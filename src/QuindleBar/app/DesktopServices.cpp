#include "app/DesktopServices.h"

namespace quindle {

DesktopServices::DesktopServices(const std::string& rootPrefix)
    : apps_(platform::Workspace::applications(rootPrefix)),
      input_(platform::InputSource::simulated(rootPrefix)),
      presence_(std::make_unique<Presence>(*input_, *apps_, Presence::Options::standard())),
      closedApps_(std::make_unique<ClosedApps>(*apps_)),
      focusShortcuts_(std::make_unique<FocusShortcuts>(rootPrefix)),
      dockFade_(std::make_unique<DockFade>(DockFade::dockDefaults(), DockFade::appDefaults(), rootPrefix)) {}

DesktopServices::~DesktopServices() = default;

std::vector<Model::Follower> DesktopServices::followers() {
    return {focusShortcuts_->follower(), Model::updaterFollower(), closedApps_->follower(), dockFade_->follower()};
}

}  // namespace quindle
