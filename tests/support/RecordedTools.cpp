/*
 * Places links to helper programs from the build folder below a test's root and appends their
 * scripted answers to one text file per tool, each step making the folders it needs.
 */
#include "RecordedTools.h"

#include <fstream>

#include <gtest/gtest.h>
#include "TestPaths.h"

namespace quindle::test {

namespace {

bool link(const std::filesystem::path& program, const std::filesystem::path& at) {
    std::error_code ec;
    std::filesystem::create_directories(at.parent_path(), ec);
    // Whatever lies there goes first, as create_symlink fails on an existing name.
    std::filesystem::remove(at, ec);
    std::filesystem::create_symlink(program, at, ec);
    EXPECT_FALSE(ec) << "could not place " << program << " at " << at << ": " << ec.message();
    return !ec;
}

}  // namespace

bool placeRecordedTool(const std::filesystem::path& root, const std::string& macPath) {
    // Joining an absolute path would discard root, so the leading slash goes: /usr/bin/dig becomes
    // usr/bin/dig.
    return link(std::filesystem::path(binDir()) / "tests/quindle-recorded-tool", root / macPath.substr(1));
}

void record(const std::filesystem::path& root, const std::string& tool, const std::string& arguments,
            const std::string& output, int status) {
    std::filesystem::create_directories(root / "sim/answers");
    std::ofstream file(root / "sim/answers" / tool, std::ios::app);
    // Status 113 with arguments "print x" gives the line "> exit 113: print x"; status 0 leaves
    // the exit part out.
    file << "> " << (status != 0 ? "exit " + std::to_string(status) + ": " : "") << arguments << "\n" << output;
    if (!output.empty() && output.back() != '\n') file << "\n";
}

bool placePs(const std::filesystem::path& root) {
    return link(std::filesystem::path(binDir()) / "tests/quindle-ps", root / "bin/ps");
}

}  // namespace quindle::test
