#pragma once
// Tools that answer from a recording (tests/standins/recorded) and the ps stand-in that lists this
// machine's argument lists (tests/standins/ps), placed below a test's root at Mac paths.
//
//   placeRecordedTool(root, "/usr/bin/dig");
//   record(root, "dig", "+short +time=2 @127.0.0.1 news.example.com", "0.0.0.0\n");
//   record(root, "launchctl", "print system/studio.ostrel.quindle.watch", "", 113);
//   placePs(root);   // <root>/bin/ps

#include <filesystem>
#include <string>

namespace quindle::test {

/// Links the recording tool at `macPath` below `root`; false (and a test failure) when that failed.
bool placeRecordedTool(const std::filesystem::path& root, const std::string& macPath);
/// Adds an answer for the tool named `tool`: the call with these arguments (joined by single
/// spaces; "*" for any call) prints `output` and exits with `status`. The first recorded answer
/// for a call wins.
void record(const std::filesystem::path& root, const std::string& tool, const std::string& arguments,
            const std::string& output, int status = 0);
/// Links the ps stand-in at <root>/bin/ps.
bool placePs(const std::filesystem::path& root);

}  // namespace quindle::test
