#pragma once
// The launch sequence's seams as the application runs them. Presence reports, the closed-apps
// keeper and the dimmed Dock are the desktop services', the developer modes the screenshot
// tool's. The set-up seam drives the program's set-up model, its window and the reopen marker;
// the install seam the program's launch agent, Chrome-profile prompt and updater. Each is handed
// the services it drives; main makes them all.

#include <memory>
#include <optional>
#include <string>

#include "app/SingleInstance.h"
#include "base/Time.h"
#include "ground/DaemonConnection.h"
#include "ground/LaunchSeams.h"

namespace quindle {

class DesktopServices;
class LoginAgent;
class ProfilePrompt;
class Renderer;
class SetupModel;
class RehearsalWindow;
class SetupWindow;
class Updater;

class AppSetup : public SetupSeams {
public:
    /// `window` is the set-up window `showWindow` shows; none: it shows nothing.
    explicit AppSetup(SetupModel& model, SetupWindow* window = nullptr);
    ~AppSetup() override;
    LocalChecks& localChecks() override;
    /// <resources>/payload when the daemon program "quindled" lies in it.
    std::optional<std::string> payloadPath() override;
    void unregisterOwnSafariExtension() override;
    void loadLocal(std::function<void()> done) override;
    std::string localVersion() override;
    bool notSetUp() override;
    void go(const std::string& step) override;
    void showWindow() override;
    void showRehearsal() override;
    std::optional<std::string> takeReopen() override;

private:
    SetupModel& model_;
    SetupWindow* window_;
    /// The rehearsal's window, on the set-up model's clock.
    std::unique_ptr<RehearsalWindow> rehearsal_;
};

class AppInstall : public InstallSeams {
public:
    AppInstall(LoginAgent& agent, ProfilePrompt& prompt, Updater& updater);
    bool loginAgentWanted() override;
    void leaveNote() override;
    bool takeNote() override;
    void handOverAndQuit() override;
    void sayInstalled() override;
    void askProfileSoon() override;
    void startUpdater() override;
    bool runsUs() override;

private:
    LoginAgent& agent_;
    ProfilePrompt& prompt_;
    Updater& updater_;
};

class AppProcess : public ProcessSeams {
public:
    /// What the developer modes draw with: the daemon, the set-up window's seams, the updater,
    /// and the program's wall clock (the machine's when none).
    struct Developer {
        DaemonConnection daemon;
        SetupSeams& setup;
        SetupModel& setupModel;
        Updater& updater;
        const Clock* wall = nullptr;
    };
    /// Without desktop services, their starts do nothing; without `developer`, the developer
    /// modes do nothing (the process seam the set-up model and the agent only quit through).
    explicit AppProcess(DesktopServices* services = nullptr, std::optional<Developer> developer = std::nullopt);
    ~AppProcess() override;

    void ignoreBrokenPipe() override;
    void becomeAccessory() override;
    std::string bundlePath() override;
    std::optional<std::string> bundleIdentifier() override;
    std::string rootPrefix() override;
    bool daemonInstalled() override;
    bool anotherInstance() override;
    void reopenOther() override;
    void observeReopen(std::function<void()> reopen) override;
    void exit(int status) override;
    void runDeveloperMode(DeveloperMode mode, const LaunchArguments& arguments) override;
    void startPresence() override;
    void startClosedApps() override;
    void applyDockFade() override;
    void eject(const std::string& volume, std::chrono::milliseconds delay) override;
    void after(std::chrono::milliseconds delay, std::function<void()> task) override;
    std::string version() override;

private:
    DesktopServices* services_;
    std::optional<Developer> developer_;
    std::unique_ptr<SingleInstance> instance_;
    /// Made by the developer mode that runs, with the makers of every built view.
    std::unique_ptr<Renderer> renderer_;
};

}  // namespace quindle
