// Detaching the installer's disk image with hdiutil below the root prefix.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "ShellTesting.h"
#include "ground/Ejector.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

// Checks that Ejector waits out its delay, then runs hdiutil below a given root with the right
// arguments, and that a missing tool does no harm. A recording tool is copied to hdiutil's place,
// and the tests read back the line it writes.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Ejector, RunsHdiutilBelowTheRootAfterTheDelay) {
    Sandbox root;
    std::filesystem::create_directories(root / "usr/bin");
    std::filesystem::create_directories(root / "standin");
    std::filesystem::copy_file(std::string(quindle::test::standinsDir()) + "/tool", root / "usr/bin/hdiutil");
    const auto calls = root / "standin/calls";

    QElapsedTimer clock;
    clock.start();
    Ejector::ejectLater(root.path().string(), "/Volumes/Quindle 0.9", std::chrono::milliseconds(300));
    // The call is whole once its line ends.
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(calls) && read(calls).ends_with('\n'); }, test::patienceMs));
    // The clock starts before ejectLater is called, so the measured time covers the full delay.
    // Slow machines only lengthen it, which is why there is no upper bound.
    EXPECT_GE(clock.elapsed(), 300) << "not before its time";
    EXPECT_EQ(read(calls), "/usr/bin/hdiutil\tdetach\t-force\t/Volumes/Quindle 0.9\t\n");
}

TEST(Ejector, AMissingHdiutilIsNotAnError) {
    Sandbox root;
    Ejector::ejectLater(root.path().string(), "/Volumes/X", std::chrono::milliseconds(1));
    QTest::qWait(100);
    SUCCEED();
}

}  // namespace
}  // namespace quindle::test
