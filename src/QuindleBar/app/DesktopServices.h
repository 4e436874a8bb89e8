#pragma once
// The menu-bar program's services on the user's desktop, made once at launch: presence reports,
// the closed-apps keeper with its shield, the focus Shortcuts and the dimmed Dock, over the
// workspace's running applications and the input source of this Mac (the simulated one below
// the root prefix).
//
//   DesktopServices services(root, daemon);
//   options.followers = services.followers(updater);   // shortcuts, updater, closed apps, Dock
//
// Needs a QApplication; main thread only.

#include <memory>
#include <string>
#include <vector>

#include "InputSource.h"
#include "Workspace.h"
#include "app/ClosedApps.h"
#include "ground/DockFade.h"
#include "ground/FocusShortcuts.h"
#include "ground/Model.h"
#include "ground/Presence.h"

namespace quindle {

class Updater;

class DesktopServices {
public:
    /// Presence reports go to `daemon`.
    DesktopServices(const std::string& rootPrefix, DaemonConnection daemon);
    ~DesktopServices();
    DesktopServices(const DesktopServices&) = delete;
    DesktopServices& operator=(const DesktopServices&) = delete;

    Presence& presence() { return *presence_; }
    ClosedApps& closedApps() { return *closedApps_; }
    FocusShortcuts& focusShortcuts() { return *focusShortcuts_; }
    DockFade& dockFade() { return *dockFade_; }

    /// The model's followers in their order: the focus Shortcuts, the updater's flag, the
    /// closed-apps keeper, the dimmed Dock.
    std::vector<Model::Follower> followers(Updater& updater);

private:
    std::unique_ptr<platform::Workspace::Applications> apps_;
    std::unique_ptr<platform::InputSource> input_;
    std::unique_ptr<Presence> presence_;
    std::unique_ptr<ClosedApps> closedApps_;
    std::unique_ptr<FocusShortcuts> focusShortcuts_;
    std::unique_ptr<DockFade> dockFade_;
};

}  // namespace quindle
