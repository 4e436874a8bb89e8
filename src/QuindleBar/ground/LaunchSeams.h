#pragma once
// What the launch sequence uses of the set-up window (subsystem 18), of installation and updates
// (subsystem 20) and of the process and the program's own services. The application passes the
// real ones; tests pass recording fakes.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ground/LaunchArguments.h"

namespace quindle {

/// What the panel's set-up card asks of this Mac. Two of the answers come from the daemon, so the
/// card asks them off the main thread; every answer may be asked from any thread.
class LocalChecks {
public:
    virtual ~LocalChecks() = default;
    /// Whether this app may listen to keyboard events (asked without prompting).
    virtual bool keyboardGranted() = 0;
    /// Whether "/Applications/Google Chrome.app" exists (below the root prefix).
    virtual bool chromeInstalled() = 0;
    /// The Safari extension's state from its seen mark; a missing mark counts as not seen.
    struct Safari {
        bool seen = false;  ///< the mark is under a day old
        bool everySite = false;
        std::optional<bool> privateBrowsing;  ///< absent when the extension did not say
        bool operator==(const Safari&) const = default;
    };
    virtual Safari safari() = 0;
    /// Whether the Chrome extension reported within the last day; no when the daemon does not answer.
    virtual bool chromeSeen() = 0;
    /// Whether device management can be offered; no when the daemon does not answer.
    virtual bool managementAvailable() = 0;
    enum class Profile { notInstalled, outOfDate, current };
    virtual Profile chromeProfile() = 0;
    /// Whether the person running the app is in the group admin; no when it cannot be told.
    virtual bool isAdmin() = 0;
    /// The person's full name as the directory has it, else as the user database has it.
    virtual std::string fullName() = 0;
    /// Hands the program's Chrome profile to the system and opens the profiles pane.
    virtual void openChromeProfile() = 0;
    /// Opens Chrome's extensions page, without waiting.
    virtual void openChromeExtensions() = 0;
    /// Whether a freshly started copy of the application has the keyboard grant (a running
    /// process does not see a grant given after its start). Blocks for the copy's run.
    virtual bool keyboardFresh() = 0;
    /// Opens System Settings at Input Monitoring.
    virtual void openInputMonitoring() = 0;
};

/// Checks whose answers are given in advance: the stills' sample Mac, and tests.
class FixedChecks : public LocalChecks {
public:
    struct Answers {
        bool keyboard = true;
        bool chrome = false;
        Safari safari{true, true, std::nullopt};
        bool chromeSeen = true;
        bool management = false;
        Profile profile = Profile::current;
        bool admin = false;
        std::string fullName;
        bool fresh = false;
    };
    FixedChecks() = default;
    explicit FixedChecks(Answers answers) : answers(answers) {}
    bool keyboardGranted() override { return answers.keyboard; }
    bool chromeInstalled() override { return answers.chrome; }
    Safari safari() override { return answers.safari; }
    bool chromeSeen() override { return answers.chromeSeen; }
    bool managementAvailable() override { return answers.management; }
    Profile chromeProfile() override { return answers.profile; }
    bool isAdmin() override { return answers.admin; }
    std::string fullName() override { return answers.fullName; }
    void openChromeProfile() override {}
    void openChromeExtensions() override {}
    bool keyboardFresh() override {
        ++freshChecks;
        return answers.fresh;
    }
    void openInputMonitoring() override {
        checksBeforeOpening = freshChecks.load();
        ++inputMonitoringOpened;
    }
    Answers answers;
    std::atomic<int> freshChecks = 0;
    std::atomic<int> inputMonitoringOpened = 0;
    /// How many checks came before the settings were opened: the watch that follows may already
    /// have checked again by the time a caller sees the opening.
    std::atomic<int> checksBeforeOpening = -1;
};

/// The set-up model and window. Steps are named by their raw value ("keyboard").
class SetupSeams {
public:
    virtual ~SetupSeams() = default;
    /// The checks of this Mac that the set-up model makes; they outlive every view.
    virtual LocalChecks& localChecks() = 0;
    /// The bundle's "payload" folder when the daemon program lies in it.
    virtual std::optional<std::string> payloadPath() = 0;
    virtual void unregisterOwnSafariExtension() = 0;
    /// Gathers the Mac's local facts, then calls `done` on the main thread.
    virtual void loadLocal(std::function<void()> done) = 0;
    /// The installed tools' version as the last `loadLocal` found it.
    virtual std::string localVersion() = 0;
    /// Asks the daemon, synchronously: signed out and not stopping.
    virtual bool notSetUp() = 0;
    virtual void go(const std::string& step) = 0;
    /// SetupWindow.show().
    virtual void showWindow() = 0;
    /// RehearsalWindow.show(): the onboarding wizard on a back end that changes nothing.
    virtual void showRehearsal() = 0;
    /// SetupReopen.take(): reads and deletes the reopen marker.
    virtual std::optional<std::string> takeReopen() = 0;
};

/// The launch agent's hand-over, the Chrome-profile prompt and the updater.
class InstallSeams {
public:
    virtual ~InstallSeams() = default;
    virtual bool loginAgentWanted() = 0;
    virtual void leaveNote() = 0;
    /// Reads and deletes the installed-pending note; whether it held the running version.
    virtual bool takeNote() = 0;
    /// Ends the process once the agent is asked to start.
    virtual void handOverAndQuit() = 0;
    /// The "Installation complete" announcement.
    virtual void sayInstalled() = 0;
    virtual void askProfileSoon() = 0;
    virtual void startUpdater() = 0;
    /// Whether the user's launch agent started this process.
    virtual bool runsUs() = 0;
};

/// The process, the single instance and the program's background services.
class ProcessSeams {
public:
    virtual ~ProcessSeams() = default;
    virtual void ignoreBrokenPipe() = 0;
    virtual void becomeAccessory() = 0;
    /// The running application bundle's path, and its identifier.
    virtual std::string bundlePath() = 0;
    virtual std::optional<std::string> bundleIdentifier() = 0;
    /// Put before the Mac's own paths ("/Applications/", "/Library/quindle/quindled").
    virtual std::string rootPrefix() = 0;
    /// Whether the program at <root>/Library/quindle/quindled exists.
    virtual bool daemonInstalled() = 0;

    /// Whether another instance of this bundle runs for this user.
    virtual bool anotherInstance() = 0;
    /// Brings the other instance forward and asks it to show its set-up window.
    virtual void reopenOther() = 0;
    /// From now on calls `reopen` on the main thread each time a later instance asks.
    virtual void observeReopen(std::function<void()> reopen) = 0;
    /// Ends the process with `status` once the sequence has returned.
    virtual void exit(int status) = 0;

    /// Runs a developer mode with the arguments' values.
    virtual void runDeveloperMode(DeveloperMode mode, const LaunchArguments& arguments) = 0;

    virtual void startPresence() = 0;
    virtual void startClosedApps() = 0;
    virtual void applyDockFade() = 0;
    /// Detaches `volume` after `delay`, off the main thread; the outcome is ignored.
    virtual void eject(const std::string& volume, std::chrono::milliseconds delay) = 0;
    /// Runs `task` on the main thread after `delay`.
    virtual void after(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    /// The running program's version.
    virtual std::string version() = 0;
};

}  // namespace quindle
