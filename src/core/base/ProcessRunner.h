#pragma once
// Runs one external program to its end or its time limit.
//
// No shell is involved: the program is executed directly with the given argument list. Its
// standard output is read while the run waits, in one poll with the child's end (a process
// descriptor; so a chatty child never blocks on a full pipe and the run returns as soon as the
// child ends), its standard error goes to /dev/null, and its standard input is either the given text
// followed by end of file or the caller's own. At the time limit the child gets SIGTERM and,
// if it is still there `killGrace` seconds later, SIGKILL.
//
// `start` is the other way to run a program: it returns as soon as the child is there and never
// waits for it (a Shortcut, a restart of the Dock). The child's standard input, output and error
// are the null device, and a thread of its own waits for its end, so it never stays a zombie.
//
//   auto run = ProcessRunner::run("/usr/bin/dscl", {"dscl", ".", "-read", "/Users/me"}, std::nullopt, 10);
//   auto started = ProcessRunner::start(root + "/usr/bin/killall", {"killall", "Dock"});

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/types.h>

namespace quindle {

/// What a run of a program gives back.
struct RunResult {
    /// The exit code, or the number of the signal that ended the child; -1 when it never ran.
    int32_t status = -1;
    /// Standard output, as UTF-8 with invalid sequences replaced.
    std::string out;

    bool operator==(const RunResult&) const = default;
};

/// Starts `program` with `args` as its argument list and its streams as `actions` arrange (none:
/// this process's own). Whatever the caller ignores or blocks, the child starts with no blocked
/// signals and the broken-pipe signal at its default (an ignored disposition would survive the
/// exec); with `newSession`, in a session of its own. posix_spawn's error, 0 when it started.
int spawnClean(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
               const posix_spawn_file_actions_t* actions, bool newSession = false);

class ProcessRunner {
public:
    static constexpr double killGrace = 1.0;
    /// Look intervals, used only where the system gives no process descriptor to wait on.
    static constexpr double pollBeforeLimit = 0.05;
    static constexpr double pollAfterLimit = 0.02;

    /// The outcome of one attempt: whether the child started, why not, and what it gave.
    struct Outcome {
        bool started = false;
        std::string launchError;  ///< the system's text for a failed start
        int launchErrno = 0;      ///< and its number (errno), 0 when it started
        RunResult result;
        bool timedOut = false;  ///< the time limit ended the child
    };

    /// Executes `program` with `args` as its argument vector (args[0] included), waits at most
    /// `timeout` seconds (plus the grace for SIGKILL and the output's last bytes) and returns.
    /// With `joinErrors` the child's standard error goes into the same output as its standard
    /// output, in the order written.
    static Outcome run(const std::string& program, const std::vector<std::string>& args,
                       const std::optional<std::string>& input, double timeout, bool joinErrors = false);

    /// The sentence for a run the time limit ended: "hdiutil didn't finish within 60 seconds."
    static std::string overTime(const std::string& program, double timeout);
    /// The last line of a tool's words that holds anything, trimmed; empty when none does.
    static std::string lastLine(const std::string& out);

    /// The outcome of a start that is not waited for.
    struct Started {
        bool started = false;
        std::string launchError;  ///< the system's text for a failed start
        int32_t pid = -1;         ///< the child's, when started
    };

    /// Executes `program` with `args` (args[0] included) and returns at once. The child's end is
    /// collected in the background; its status is not looked at.
    static Started start(const std::string& program, const std::vector<std::string>& args);
};

}  // namespace quindle
