#pragma once
// The command table of `quindle`: one run handles one command, chosen by the first argument,
// and gives the exit status (0 success, 1 failure, or one passed on from elsewhere).
//
// Hidden modes that must come before anything else (the root-command mode) are tested in
// main.cpp; everything else is decided here, in the table's order.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Relay.h"
#include "UserDefaults.h"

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

private:
    int dispatch();
    int status();
    int printHelp();
    int version();
    int log();
    int unknown();
    /// The verb followed by every further argument as one word joined by single spaces.
    std::vector<std::string> verbWithOneWord() const;

    std::vector<std::string> args_;
    std::string cmd_;
    std::string programPath_;
    Relay& relay_;
    Surroundings env_;
    std::ostream& out_;
};

}  // namespace quindle::cli
