#include "MacTools.h"

#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "ReachableCopy.h"
#include "TestPaths.h"
#include "base/Text.h"

extern char** environ;

namespace quindle::test {

std::filesystem::path macToolsProgram() { return std::filesystem::path(binDir()) / "tests/quindle-mac-tools"; }

bool installMacTools(const std::filesystem::path& root) {
    // Each tool is a link to the program that placed it: a copy every account can run, as the
    // Mac's own tools are.
    const std::string program = reachableCopy(macToolsProgram()).string();
    const std::string where = root.string();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("install"),
                    const_cast<char*>(where.c_str()), nullptr};
    pid_t pid = -1;
    int raw = 0;
    const bool ok = ::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) == 0 &&
                    ::waitpid(pid, &raw, 0) == pid && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
    EXPECT_TRUE(ok) << "could not place " << program << " below " << where;
    return ok;
}

std::vector<std::vector<std::string>> macToolCalls(const std::filesystem::path& root) {
    std::ifstream file(root / "sim/calls", std::ios::binary);
    std::ostringstream all;
    all << file.rdbuf();
    // Whole lines only: a call still being written is not one yet.
    std::string whole = all.str();
    const size_t end = whole.rfind('\n');
    whole.resize(end == std::string::npos ? 0 : end + 1);
    std::vector<std::vector<std::string>> calls;
    for (const auto& line : text::split(whole, '\n'))
        if (!line.empty()) calls.push_back(text::split(line, '\t'));
    return calls;
}

}  // namespace quindle::test
