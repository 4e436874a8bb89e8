#pragma once
// The menu bar's launch agent (studio.ostrel.quindle.bar). A copy started outside launchd after
// an installation or an update hands the menu bar over to it: launchd starts (or restarts) the
// agent's own instance a moment later and this copy quits. A note left across that restart lets
// the agent's instance announce the finished update.
//
//   LoginAgent agent(LoginAgent::Options::standard(&prompt, process));   // the program's one
//   if (agent.wanted()) { agent.leaveNote(); agent.handOverAndQuit(); }   // "--updated"
//   if (agent.takeNote()) agent.sayInstalled();                             // the agent's start
//
// Every Mac path and tool lies below the root prefix; launchctl runs through the process runner
// within `launchctlLimit`, on the calling (main) thread. The hand-over's shell runs detached and
// outlives the application.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/ProcessRunner.h"
#include "ground/SteadyClock.h"
#include "ui/Alert.h"

namespace quindle {

class ProcessSeams;
class ProfilePrompt;

class LoginAgent {
public:
    static constexpr std::string_view label = "studio.ostrel.quindle.bar";
    static constexpr std::string_view agentPlist = "/Library/LaunchAgents/studio.ostrel.quindle.bar.plist";
    static constexpr std::string_view installedApp = "/Applications/quindle.app";
    static constexpr std::string_view installedDaemon = "/Library/quindle/quindled";
    static constexpr std::string_view launchctlTool = "/bin/launchctl";
    static constexpr std::string_view shell = "/bin/sh";
    /// Below the user's home folder.
    static constexpr std::string_view note = "/Library/Caches/studio.ostrel.quindle/installed-pending";
    /// Seconds launchctl may take; one that hangs would hold the start-up.
    static constexpr double launchctlLimit = 5;
    /// Seconds between the hand-over's start and this copy's end.
    static constexpr double quitDelay = 0.2;

    /// Starts a program without waiting for it (ProcessRunner::start's form).
    using Starter = std::function<ProcessRunner::Started(const std::string& program, const std::vector<std::string>& args)>;

    struct Options {
        /// Put before every Mac path (empty on a Mac).
        std::string rootPrefix;
        /// The running application's bundle.
        std::string bundlePath;
        /// The user's home folder, where the note is kept.
        std::filesystem::path home;
        /// The process's real user id, and its id.
        uint32_t userID = 0;
        int32_t processID = 0;
        /// The running version.
        std::string version;
        /// Starts the detached shell. Empty: the process runner's.
        Starter start;
        /// Quits the application. Empty: nothing quits it.
        std::shared_ptr<ProcessSeams> process;
        /// The wait before quitting; none: a real one of its own.
        SteadyClock* clock = nullptr;
        /// Asked after the announcement; none: nothing is asked.
        ProfilePrompt* prompt = nullptr;

        /// QUINDLE_SIM_ROOT's prefix, the running bundle, HOME, getuid(), getpid(), the build's
        /// version, and the program's prompt and process.
        static Options standard(ProfilePrompt* prompt, std::shared_ptr<ProcessSeams> process);
    };

    explicit LoginAgent(Options options);

    /// "gui/<user id>/studio.ostrel.quindle.bar".
    std::string target() const;
    /// Whether launchd reports this very process as the agent's running instance.
    bool runsUs() const;
    /// A hand-over is possible and needed: this copy is the installed one, the agent and the
    /// daemon are installed, and this process is not the agent's instance already.
    bool wanted() const;
    /// Starts the hand-over and quits `quitDelay` later; false when nothing was done (not
    /// wanted, or the shell did not start), and the application keeps running.
    bool handOverAndQuit();
    /// Writes the running version into the note; failures are ignored.
    void leaveNote() const;
    /// Reads and removes the note; whether this very version wrote it.
    bool takeNote() const;
    /// Shows "Installation complete", then asks the Chrome-profile question; `done` after both.
    void sayInstalled(std::function<void()> done = {}) const;
    /// "Installation complete" for `version`, as shown.
    static ui::Alert announcement(const std::string& version);

    // --- parts, for tests -----------------------------------------------------------------------
    /// Runs launchctl with `args`, its output and errors joined. A launchctl that cannot start
    /// or runs past the limit counts as status 1 with no output.
    RunResult launchctl(const std::vector<std::string>& args) const;
    /// Whether launchctl's "print" output names `pid` as the running instance: the first
    /// "pid = <32-bit number>" line decides.
    static bool reportsProcess(std::string_view output, int32_t pid);
    /// The shell line of the hand-over: the agent restarted (`loaded`) or bootstrapped, once
    /// more two seconds later if that failed.
    std::string handOverLine(bool loaded) const;
    std::filesystem::path notePath() const;

private:
    SteadyClock& clock() const { return *clock_; }

    Options options_;
    GivenSteadyClock clock_{options_.clock};
};

}  // namespace quindle
