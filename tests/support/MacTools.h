#pragma once
// The simulated Mac's account tools (tests/standins/mac-tools) placed below a test's root, at
// each tool's Mac path (<root>/usr/bin/dscl, ...). Their files are described in that program.

#include <filesystem>
#include <string>
#include <vector>

namespace quindle::test {

/// The built program.
std::filesystem::path macToolsProgram();
/// Places every tool below `root`, each a link to a copy of the program that every account can
/// run; false (and a test failure) when that did not work.
bool installMacTools(const std::filesystem::path& root);
/// The calls the tools below `root` have had (<root>/sim/calls), oldest first, each its tool's name
/// and arguments; none before the first. Only whole lines count: a wait on them waits for whole calls.
std::vector<std::vector<std::string>> macToolCalls(const std::filesystem::path& root);

}  // namespace quindle::test
