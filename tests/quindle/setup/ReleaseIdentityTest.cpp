// The build's sealed application, as its disk image carries it, against the built tool's set-up
// worker: the whole bundle installs, and a copy with its payload, its extension or its executable
// changed after sealing is refused.

#include <filesystem>
#include <fstream>
#include <functional>

#include <gtest/gtest.h>

#include "WorkerFixture.h"
#include "setup/SetupWorkerInstall.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

class ReleaseIdentityTest : public WorkerTest {};

TEST_F(ReleaseIdentityTest, TheSealedBuildInstallsAndACopyChangedAfterSealingIsRefused) {
#ifndef QUINDLE_WITH_IMAGE_APP
    GTEST_SKIP() << "the application is not built";
#else
    const fs::path built = quindle::test::imageApp();
    // Opens in append mode, so the sealed bytes stay as they were and the file only grows. One
    // extra byte at the end is the whole change.
    auto append = [](const fs::path& file, const std::string& bytes) {
        std::ofstream(file, std::ios::app | std::ios::binary) << bytes;
    };
    struct Case {
        const char* name;
        // Receives the root of the copied bundle and alters one file below it.
        std::function<void(const fs::path& app)> change;
    };
    const Case changed[] = {
        {"the daemon", [&](const fs::path& app) { append(app / "Contents/Resources/payload/quindled", std::string(1, '\0')); }},
        {"the Safari extension",
         [&](const fs::path& app) { append(app / "Contents/PlugIns/quindle-safari.appex/Contents/MacOS/QuindleSafari", "x"); }},
        {"the executable", [&](const fs::path& app) { append(app / "Contents/MacOS/QuindleBar", std::string(1, '\0')); }},
    };
    // The copy lies below the box, while the request names it as /Volumes/Quindle/quindle.app, the
    // path as the worker sees it from its simulated root.
    const fs::path copy = box / "Volumes/Quindle/quindle.app";
    for (const auto& c : changed) {
        // Each round starts from a fresh copy, so exactly one change is under test and none is
        // carried over from the round before.
        fs::remove_all(copy);
        fs::create_directories(copy.parent_path());
        fs::copy(built, copy, fs::copy_options::recursive);
        c.change(copy);
        EXPECT_EQ(ask({{"op", "installApp"}, {"source", "/Volumes/Quindle/quindle.app"}}),
                  Json({{"ok", false}, {"text", std::string(SetupWorker::unsignedCopy)}}))
            << c.name;
        // A refusal must come before anything is put in place. This can only be checked ahead of
        // the good install below, which fills that path.
        EXPECT_FALSE(fs::exists(box / "Applications/quindle.app")) << c.name;
    }

    // The same copying without a change has to install; otherwise the refusals above could come
    // from the copying itself.
    fs::remove_all(copy);
    fs::copy(built, copy, fs::copy_options::recursive);
    EXPECT_EQ(ask({{"op", "installApp"}, {"source", "/Volumes/Quindle/quindle.app"}}),
              Json({{"ok", true}, {"text", "Quindle is in Applications."}}));
    EXPECT_TRUE(fs::exists(box / "Applications/quindle.app/Contents/Resources/payload/quindled"));
#endif
}

}  // namespace
}  // namespace quindle::test
