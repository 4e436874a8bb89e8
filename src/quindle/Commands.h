#pragma once
// The command table of `quindle`: one run handles one command, chosen by the first argument,
// and gives the exit status (0 success, 1 failure, or one passed on from elsewhere).
//
// Hidden modes that must come before anything else (the root-command mode) are tested in
// main.cpp; everything else is decided here, in the table's order.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Relay.h"
#include "UserDefaults.h"
#include "services/AdminRight.h"

namespace quindle::cli {

/// What one run of the tool sees of the machine around it.
struct Surroundings {
    std::ostream* out = nullptr;
    unsigned realUid = 0;
    /// Prefix of every Mac path the tool reads (QUINDLE_SIM_ROOT in a simulated run; empty on a Mac).
    std::string rootPrefix;
    /// Opens the user's defaults suite of the system; nothing when it cannot be opened.
    std::function<std::optional<platform::UserDefaults>()> openDefaults;
    /// The menu-bar application's version from the bundle at a path; nothing when unreadable.
    std::function<std::optional<std::string>(const std::string& appPath)> appVersion;
    /// Where the few messages meant for standard error go.
    std::ostream* err = nullptr;
    /// The folder the tool was started in.
    std::string currentFolder;
    /// The program the administrator dialog starts as root in its root-command mode: this tool.
    std::function<std::string()> adminTool;
    /// Replaces the process by the program at `path` with the argument vector `argv`; returns
    /// only when that failed.
    std::function<void(const std::string& path, const std::vector<std::string>& argv)> replaceProcess;

    /// The real machine: standard output, the real user id, the environment's root prefix.
    static Surroundings ofProcess();
};

class CommandLine {
public:
    /// The user-defaults suite that remembers that the guide was shown.
    static constexpr const char* defaultsSuite = "studio.ostrel.quindle";
    static constexpr const char* guideShownKey = "guideShown";

    /// `arguments` are the process arguments after the program path.
    CommandLine(std::vector<std::string> arguments, std::string programPath, Relay& relay, Surroundings surroundings);

    /// Runs the command and gives the exit status.
    int run();

    const std::vector<std::string>& args() const { return args_; }
    /// The first argument, or "status" when there is none.
    const std::string& cmd() const { return cmd_; }
    /// The daemon's log, below the root prefix.
    std::string logPath() const;
    /// Where sudo records the commands of administrator windows, below the root prefix.
    std::string recordingsFolder() const;

private:
    int dispatch();
    int status();
    int printHelp();
    int version();
    int log();
    int unknown();
    /// `leave` with a word it does not know: its usage, and nothing sent.
    int unknownLeave();

    // The temporary administrator's password and shell.
    /// The grant of the administrator-window right, asked for with the dialog showing `why`;
    /// ends the command with status 1 when it is refused or cancelled.
    std::shared_ptr<AdminRight::Grant> adminGrant(const std::string& why);
    /// Puts the password of the reply's first "Password:" line on the clipboard; never fails.
    void copyPassword(const std::string& replyText);
    int adminShow();
    int shell();

    /// A command run as root after the Zorivode's administrator password.
    int guardian();
    /// The guided set-up in this terminal.
    int setupWizard();

    /// The recorded sudo sessions of administrator windows; root only.
    int recordings();

    /// The verb followed by every further argument as one word joined by single spaces.
    std::vector<std::string> verbWithOneWord() const;

    std::vector<std::string> args_;
    std::string cmd_;
    std::string programPath_;
    Relay& relay_;
    Surroundings env_;
    std::ostream& out_;
    std::ostream& err_;
};

}  // namespace quindle::cli
