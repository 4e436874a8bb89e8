// cmake/ccache-compile making clang's precompiled header: the header holds the absolute paths of
// the checkout it was made in, yet its checksum, which ccache looks objects up by, is the same for
// the same header made in another checkout, and changes with what the header defines.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

const fs::path checkout = fs::weakly_canonical(fs::path(standinsDir()) / "../..");

void put(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// Makes h.hxx.pch in `folder` (a checkout of its own) through the launcher as a build does, with
/// `env` standing in for ccache; false when the compile failed.
bool makeHeader(const fs::path& folder, const std::string& header, const std::string& definitions = "") {
    put(folder / "h.hxx", header);
    put(folder / "h.hxx.cxx", "/* the header's own file */\n");
    const std::string line = "cd '" + folder.string() + "' && CCACHE_BASEDIR='" + folder.string() + "' '" +
                             (checkout / "cmake/ccache-compile").string() + "' /usr/bin/env clang++ " + definitions +
                             " -I'" + folder.string() + "/include' -std=c++20 -Xclang -fno-pch-timestamp" +
                             " -Xclang -emit-pch -Xclang -include -Xclang '" + folder.string() + "/h.hxx'" +
                             " -x c++-header -MD -MT h.hxx.pch -MF h.hxx.pch.d -o h.hxx.pch -c '" + folder.string() +
                             "/h.hxx.cxx' 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string read(const fs::path& file) {
    std::string bytes;
    if (FILE* in = std::fopen(file.c_str(), "rb")) {
        char buffer[65536];
        for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;) bytes.append(buffer, got);
        std::fclose(in);
    }
    return bytes;
}

TEST(CompileLauncher, ClangsHeaderHasOneChecksumInEveryCheckoutAndAnotherWhenWhatItDefinesChanges) {
    if (std::system("command -v clang++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "no clang++ here";
    const std::string header = "#pragma once\n#include <cstddef>\n#define QUINDLE_ANSWER 42\ninline int answer() { return QUINDLE_ANSWER; }\n";
    Sandbox box;
    const fs::path first = box / "first", second = box / "a-second-checkout";
    ASSERT_TRUE(makeHeader(first, header));
    const std::string sum = read(first / "h.hxx.pch.sum");
    ASSERT_EQ(sum.size(), 65u) << sum;
    ASSERT_TRUE(read(first / "h.hxx.pch").find(first.string()) != std::string::npos) << "the header holds its paths";

    struct Case {
        const char* what;
        std::string header;
        std::string definitions;
        bool same;
    };
    const std::vector<Case> cases = {
        {"the same header in another checkout", header, "", true},
        {"a macro of its own changed", "#pragma once\n#include <cstddef>\n#define QUINDLE_ANSWER 43\ninline int answer() { return QUINDLE_ANSWER; }\n", "", false},
        {"a macro only defined, used nowhere in it", header + "#define QUINDLE_UNUSED 1\n", "", false},
        {"a definition on the compile line", header, "-DQUINDLE_SIDE=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(second);
        ASSERT_TRUE(makeHeader(second, c.header, c.definitions));
        EXPECT_EQ(read(second / "h.hxx.pch.sum") == sum, c.same) << read(second / "h.hxx.pch.sum");
    }
}

}  // namespace
}  // namespace quindle::test
