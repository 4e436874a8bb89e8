// cmake/ccache-compile making clang's precompiled header: the header holds the absolute paths of
// the checkout it was made in, yet its checksum, which ccache looks objects up by, is the same for
// the same header made in another checkout, and changes with what the header defines.

#include <cstdlib>
#include <filesystem>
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

/// Makes h.hxx.pch in the folder `name` of `box` (a checkout of its own) through the launcher as
/// a build does, with `env` standing in for ccache; false when the compile failed.
bool makeHeader(const Sandbox& box, const std::string& name, const std::string& header,
                const std::string& definitions = "") {
    const std::string folder = (box / name).string();
    box.write(name + "/h.hxx", header);
    box.write(name + "/h.hxx.cxx", "/* the header's own file */\n");
    const std::string line = "cd '" + folder + "' && CCACHE_BASEDIR='" + folder + "' '" +
                             (checkout / "cmake/ccache-compile").string() + "' /usr/bin/env clang++ " + definitions +
                             " -I'" + folder + "/include' -std=c++20 -Xclang -fno-pch-timestamp" +
                             " -Xclang -emit-pch -Xclang -include -Xclang '" + folder + "/h.hxx'" +
                             " -x c++-header -MD -MT h.hxx.pch -MF h.hxx.pch.d -o h.hxx.pch -c '" + folder +
                             "/h.hxx.cxx' 2>&1";
    const int status = std::system(line.c_str());
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(CompileLauncher, ClangsHeaderHasOneChecksumInEveryCheckoutAndAnotherWhenWhatItDefinesChanges) {
    if (std::system("command -v clang++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "no clang++ here";
    const std::string header = "#pragma once\n#include <cstddef>\n#define QUINDLE_ANSWER 42\ninline int answer() { return QUINDLE_ANSWER; }\n";
    Sandbox box;
    ASSERT_TRUE(makeHeader(box, "first", header));
    const std::string sum = box.read("first/h.hxx.pch.sum");
    ASSERT_EQ(sum.size(), 65u) << sum;
    ASSERT_NE(box.read("first/h.hxx.pch").find((box / "first").string()), std::string::npos) << "the header holds its paths";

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
        fs::remove_all(box / "a-second-checkout");
        ASSERT_TRUE(makeHeader(box, "a-second-checkout", c.header, c.definitions));
        EXPECT_EQ(box.read("a-second-checkout/h.hxx.pch.sum") == sum, c.same) << box.read("a-second-checkout/h.hxx.pch.sum");
    }
}

}  // namespace
}  // namespace quindle::test
