#pragma once
// The texts of the tool's local commands that only print: the getting-started guide, the usage,
// the version report and the recent daemon log.

#include <string>
#include <string_view>

namespace quindle::cli {

/// The getting-started guide: shown by `help` and once per user before the first status.
const std::string& guide();

/// The tool's own usage, ending in an empty line.
const std::string& usage();

/// The usage's lines for `leave`: what a word `leave` does not know is answered with.
const std::string& leaveUsage();

/// The usage followed directly by the rule-change help: shown by `help` and after an unknown
/// command.
const std::string& help();

/// What each program of the system reports as its version, as gathered by `version`.
struct VersionFacts {
    std::string programPath;  ///< the tool's path exactly as it was started
    std::string daemon;       ///< the daemon's trimmed answer to `version`; empty when it did not answer
    std::string app;          ///< the menu-bar application's version; empty when it is not installed
};

/// The lines printed by `version` after the bare version line.
std::string versionReport(const VersionFacts& facts);

/// The last `count` non-empty lines of a log's text, joined by line feeds.
std::string lastLines(std::string_view text, size_t count = 30);

}  // namespace quindle::cli
