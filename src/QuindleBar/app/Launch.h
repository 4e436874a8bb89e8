#pragma once
// The launch sequence of the menu-bar program, once the application is up: which way it was
// started (installer copy on a disk image, second instance, developer, the menu-bar program) and
// what that start needs (the set-up window, the background services, an announcement).
//
//   LaunchMode mode = runLaunch(LaunchArguments::read(args), setup, install, process);

#include <chrono>

#include "ground/LaunchArguments.h"
#include "ground/LaunchSeams.h"

namespace quindle {

enum class LaunchMode {
    installerCopy,   ///< a copy with a payload outside /Applications: the set-up window only
    secondInstance,  ///< another instance runs: it comes forward and this one exits 0
    developer,       ///< a render mode or the rehearsal window
    menuBar,         ///< the menu-bar program with its background services
};

/// How long after launch "--eject" detaches its volume.
inline constexpr std::chrono::milliseconds ejectDelay{3000};
/// How long the installation announcement waits.
inline constexpr std::chrono::milliseconds announceDelay{800};

/// The process's one set-up model, behind `setup`, is made by the program before the launch
/// begins, so it exists before any step below looks at it.
LaunchMode runLaunch(const LaunchArguments& arguments, SetupSeams& setup, InstallSeams& install,
                     ProcessSeams& process);

}  // namespace quindle
