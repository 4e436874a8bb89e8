#pragma once
// Runs the built `quindle` program as a child process with a chosen environment, and collects
// what it printed and its exit status.

#include <map>
#include <string>
#include <vector>

namespace quindle::test {

struct ToolRun {
    int status = -1;  ///< exit status; 128 + signal when it was killed
    std::string out;
    std::string err;
};

struct ToolOptions {
    std::map<std::string, std::string> env;  ///< the child's whole environment
    /// When set and this process is root, the child runs as this user id (and group) instead,
    /// so that a test can see the tool as an ordinary person sees it.
    int asUser = -1;
    std::string program;  ///< defaults to the built tool
};

/// The built tool, from the build folder.
std::string builtTool();

/// Runs the tool with `args` and waits for it, with the suite's patience (then it is killed).
ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options);

}  // namespace quindle::test
