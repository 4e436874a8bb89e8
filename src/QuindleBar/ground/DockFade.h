#pragma once
// The dimmed Dock: while the Mac is protected and the user wants it, the Dock draws hidden
// applications (those of closed sets) translucent. The Dock's own preference is turned on here
// and taken back later only when this application turned it on.
//
//   DockFade dock(DockFade::dockDefaults(), DockFade::appDefaults(), root);
//   dock.apply();                    // at launch: nothing yet, the Mac's protection is not known
//   model followers: dock.follower() // the first snapshot makes it known, and applies
//
// Whether the Mac is protected starts unknown: until the first snapshot says so nothing is
// changed, so a start on an unprotected Mac does not turn the preference on and off again with a
// restart of the Dock each time. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "UserDefaults.h"
#include "ground/Model.h"

namespace quindle {

class DockFade {
public:
    /// The Dock's preference, in the Dock's suite.
    static constexpr const char* dockSuite = "com.apple.dock";
    static constexpr const char* showHidden = "showhidden";
    /// The application's own defaults: the user's wish, and whether the Dock's preference is ours.
    static constexpr const char* appSuite = "studio.ostrel.quindle.bar";
    static constexpr const char* fadeClosedApps = "fadeClosedApps";
    static constexpr const char* dockFadeSetByUs = "dockFadeSetByUs";

    /// The Dock's suite and the application's of the user who runs the program (absent without a
    /// home folder: then nothing is changed).
    static std::optional<platform::UserDefaults> dockDefaults();
    static std::optional<platform::UserDefaults> appDefaults();

    /// Restarts the Dock so that it reads its preferences again.
    using Restart = std::function<void()>;

    /// Tools ("/usr/bin/killall") run below `rootPrefix`; `restart` stands in for the restart
    /// of the Dock in tests (none: "killall Dock", not waited for).
    DockFade(std::optional<platform::UserDefaults> dock, std::optional<platform::UserDefaults> app,
             std::string rootPrefix, Restart restart = {});

    /// The user's wish: "fadeClosedApps", true unless it is the Boolean false.
    bool wanted() const;
    /// The wish as the application's defaults hold it; true without them.
    static bool wanted(const std::optional<platform::UserDefaults>& app);
    /// Whether the Mac is protected; absent until the first snapshot.
    std::optional<bool> protecting() const { return protecting_; }
    /// Sets whether the Mac is protected and applies when that changed (also from unknown).
    void setProtecting(bool protecting);

    /// Brings the Dock's preference in line with the wish and the protection; with the protection
    /// unknown it does nothing. Called at launch, by the model's follower, and by the Blocking
    /// pane after it writes "fadeClosedApps".
    void apply();

    /// The model's follower: protected is the snapshot not signed out.
    Model::Follower follower();

private:
    void restartDock();

    std::optional<platform::UserDefaults> dock_;
    std::optional<platform::UserDefaults> app_;
    std::string rootPrefix_;
    Restart restart_;
    std::optional<bool> protecting_;
};

}  // namespace quindle
