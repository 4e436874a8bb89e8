#pragma once
// Running the Mac's tools for the set-up: three runners that differ only in what the tool's
// standard streams are joined to. None adds a shell, none sets a time limit, none throws:
//
//   auto [status, out] = Setup::run({Setup::macPath("/usr/bin/dscl"), ".", "-list", "/Users", "UniqueID"});
//   auto fed = Setup::runFeeding({Setup::macPath("/usr/bin/dscl"), "/Local/Default", "-authonly", name},
//                                {password});
//   int32_t s = Setup::runInteractive({Setup::macPath("/usr/sbin/sysadminctl"), "-deleteUser", name, "interactive"});
//
// Element 0 of an argument list is the executable's absolute path (no search path is consulted),
// the rest are its arguments, passed as they are. The tool inherits the environment and the
// current folder. Status is the tool's exit code, 128 plus the signal's number when a signal
// ended it, or -1 when it could not be started (its output is then empty). Output is decoded as
// UTF-8, invalid sequences replaced.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quindle::Setup {

struct RunResult {
    int32_t status = -1;
    std::string out;

    bool operator==(const RunResult&) const = default;
};

/// The status given for a tool that could not be started.
inline constexpr int32_t notStarted = -1;

/// Captures standard output. `input`, when given, is the tool's whole standard input; without it
/// the tool reads this process's own. Standard error: with `errors` it joins the captured output;
/// else with `quiet` it is discarded; else it reaches this process's standard error.
RunResult run(const std::vector<std::string>& args, const std::optional<std::string>& input = std::nullopt,
              bool quiet = true, bool errors = false);

/// For tools that must be given passwords: each secret followed by a line feed is the tool's
/// standard input, so no password is ever an argument. Standard output and error are captured
/// together, and every non-empty secret in them comes back as "...". The tool starts in a session
/// of its own, without a controlling terminal, so it cannot ask the person at the terminal.
RunResult runFeeding(const std::vector<std::string>& args, const std::vector<std::string>& secrets);

/// For tools that talk to the person at the terminal themselves: all streams are inherited.
/// Standard output is flushed first, so what was printed comes before the tool's own words.
int32_t runInteractive(const std::vector<std::string>& args);

/// The last line of a tool's words that holds anything, trimmed; empty when none does.
std::string lastLine(const std::string& out);

}  // namespace quindle::Setup
