// The build's release identity on a simulated Mac: the built tool's set-up worker takes a copy of
// the application built with it as signed, and refuses a copy changed after the build.

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "WorkerFixture.h"
#include "base/Version.h"
#include "setup/SetupWorkerInstall.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

class ReleaseIdentityTest : public WorkerTest {
protected:
    /// A copy of the built application at `at` below the simulated Mac, its executable the
    /// built one with `extra` bytes after it.
    std::string copyOfBuiltApp(const std::string& at, const std::string& extra = "") {
#ifdef QUINDLEBAR_EXECUTABLE
        const fs::path executable = box / (at + "/Contents/MacOS/QuindleBar");
        fs::create_directories(executable.parent_path());
        fs::copy_file(QUINDLEBAR_EXECUTABLE, executable, fs::copy_options::overwrite_existing);
        if (!extra.empty()) std::ofstream(executable, std::ios::app | std::ios::binary) << extra;
        box.write(at + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "  <key>CFBundleShortVersionString</key>\n  <string>" +
                      std::string(Version::current) + "</string>\n</dict>\n</plist>\n");
#else
        (void)extra;
#endif
        return (box / at).string();
    }
};

TEST_F(ReleaseIdentityTest, TheBuiltAppInstallsAndACopyChangedAfterTheBuildIsRefused) {
#ifndef QUINDLEBAR_EXECUTABLE
    GTEST_SKIP() << "the application is not built";
#else
    fs::create_directories(box / "Applications");  // as on every Mac
    const std::string changed = copyOfBuiltApp("Volumes/Changed/quindle.app", std::string(1, '\0'));
    EXPECT_EQ(ask({{"op", "installApp"}, {"source", changed}}),
              Json({{"ok", false}, {"text", std::string(SetupWorker::unsignedCopy)}}));
    EXPECT_FALSE(fs::exists(box / "Applications/quindle.app"));

    const std::string built = copyOfBuiltApp("Volumes/Quindle/quindle.app");
    EXPECT_EQ(ask({{"op", "installApp"}, {"source", built}}),
              Json({{"ok", true}, {"text", "Quindle is in Applications."}}));
    EXPECT_TRUE(fs::exists(box / "Applications/quindle.app/Contents/MacOS/QuindleBar"));
#endif
}

}  // namespace
}  // namespace quindle::test
