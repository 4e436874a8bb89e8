#pragma once
// The launch sequence's seams as the application runs them. Presence reports, the closed-apps
// keeper and the dimmed Dock are the desktop services', the developer modes the screenshot
// tool's. The set-up seam drives the shared set-up model, its window and the reopen marker; the
// install seam the shared launch agent, Chrome-profile prompt and updater.

#include <memory>
#include <string>

#include "app/SingleInstance.h"
#include "ground/LaunchSeams.h"

namespace quindle {

class DesktopServices;

class AppSetup : public SetupSeams {
public:
    AppSetup();
    ~AppSetup() override;
    LocalChecks& localChecks() override;
    void createShared() override;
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
};

class AppInstall : public InstallSeams {
public:
    bool loginAgentWanted() override;
    void leaveNote() override;
    bool takeNote() override;
    void handOverAndQuit() override;
    void sayInstalled() override;
    void askProfileSoon() override;
    void startUpdater() override;
    bool runsUs() override;
};

class AppProcess : public ProcessSeams {
public:
    /// Without desktop services, their starts do nothing. The developer modes draw the set-up
    /// window's views through `setup` (the application's own when none is given).
    explicit AppProcess(DesktopServices* services = nullptr, SetupSeams* setup = nullptr);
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
    SetupSeams* setup_;
    std::unique_ptr<SingleInstance> instance_;
};

}  // namespace quindle
