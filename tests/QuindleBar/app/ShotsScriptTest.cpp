// scripts/shots as a person runs it, on the built programs: the folder it is given keeps its mode
// and gets only the PNG files, owned by whoever ran it, and its simulated Mac is gone afterwards.
// Run as root, the application draws as an unprivileged user, which is where the folder's mode was
// once opened to everyone.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

const std::string script = fs::weakly_canonical(fs::path(quindle::test::standinsDir()) / "../../scripts/shots").string();

TEST(ShotsScript, TheNamedFolderKeepsItsModeAndGetsOnlyThePictures) {
    Sandbox box;
    // The unprivileged user the application draws as must reach the simulated Mac below it.
    ::chmod(box.path().c_str(), 0755);
    const fs::path temporary = box / "tmp";
    fs::create_directories(temporary);
    ::chmod(temporary.c_str(), 01777);

    // A shared folder with its sticky bit, as /tmp, and a private one, as a checkout may be.
    for (const mode_t mode : {mode_t{01777}, mode_t{0750}}) {
        SCOPED_TRACE(mode);
        const fs::path folder = box / ("out-" + std::to_string(mode));
        fs::create_directories(folder);
        ASSERT_EQ(::chmod(folder.c_str(), mode), 0);

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUINDLE_BUILD_DIR", quindle::test::binDir());
        environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
        environment.insert("CMAKE_BUILD_PARALLEL_LEVEL", "1");
        environment.remove("QUINDLE_SIM_ROOT");
        environment.remove("QUINDLE_SOCKET");
        QProcess shots;
        shots.setProcessEnvironment(environment);
        shots.setProcessChannelMode(QProcess::MergedChannels);
        shots.start("bash", {QString::fromStdString(script), QString::fromStdString(folder.string())});
        ASSERT_TRUE(shots.waitForStarted(5000));
        if (!shots.waitForFinished(240000)) {
            shots.kill();
            shots.waitForFinished(5000);
            FAIL() << "scripts/shots did not end: " << shots.readAll().toStdString();
        }
        const std::string said = shots.readAll().toStdString();
        EXPECT_EQ(shots.exitCode(), 0) << said;

        struct stat after {};
        ASSERT_EQ(::lstat(folder.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, mode) << said;
        EXPECT_EQ(after.st_uid, ::getuid());

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename();
            names.push_back(name);
            EXPECT_TRUE(entry.is_regular_file() && !entry.is_symlink()) << name;
            EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) << name;
            struct stat file {};
            ASSERT_EQ(::lstat(entry.path().c_str(), &file), 0);
            EXPECT_EQ(file.st_uid, ::getuid()) << name;
        }
        EXPECT_NE(std::find(names.begin(), names.end(), "panel-dark.png"), names.end()) << said;
        EXPECT_NE(std::find(names.begin(), names.end(), "panel-window-light.png"), names.end()) << said;

        // The simulated Mac, with the folder the application drew into, is removed.
        EXPECT_TRUE(fs::is_empty(temporary)) << said;
    }
}

}  // namespace
}  // namespace quindle::test
