// scripts/shots as a person runs it, on the built programs: the folder it is given keeps its mode
// and gets only the PNG files, owned by whoever ran it, and its simulated Mac is gone afterwards.
// Run as root, the application draws as an unprivileged user, which is where the folder's mode was
// once opened to everyone, and where a caller's private temporary folder once failed the drawing.
//
// Each script is given a build folder of its own, of links to what the tests' build made, with a
// cmake on its path that builds nothing: it neither waits for the shared build folder, which other
// scripts and builds may hold, nor spends the test's patience on another's build.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

// Worked out from the words alone: scripts/shots runs this program as another account, which the
// checkout's folders may keep out, to draw the set-up window's pages, and a look at them here
// would end it before it drew any.
const std::string script = (fs::path(quindle::test::standinsDir()) / "../../scripts/shots").lexically_normal().string();

/// Writes a program of the shell's at `path`, which every account may run.
void program(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms(0755));
}

/// Makes `folder` a build folder of the script's own, whose programs are the shared build's, and
/// `tools` a folder of programs that go on its path ahead of the machine's: a cmake there that
/// configures and builds nothing. With `drawing` false, the application draws one empty picture
/// for each of its modes and its tests' pages are none, at once.
void ownBuild(const fs::path& folder, const fs::path& tools, bool drawing = true) {
    const fs::path built = quindle::test::binDir();
    fs::create_directories(folder);
    for (const char* entry : {"CMakeCache.txt", "src"}) fs::create_symlink(built / entry, folder / entry);
    if (drawing) {
        for (const char* entry : {"tests", "quindle.app"}) fs::create_symlink(built / entry, folder / entry);
    } else {
        fs::create_directories(folder / "tests");
        fs::create_symlink(built / "tests/quindle-mac-tools", folder / "tests/quindle-mac-tools");
        program(folder / "tests/QuindleBar_app_tests", "exit 0\n");
        program(folder / "quindle.app/Contents/MacOS/QuindleBar", "touch \"$2/${1#--}${3:-}.png\"\n");
    }
    program(tools / "cmake", "exit 0\n");
}

/// The environment a script runs in: this test's, on the build folder `build`, with `tools` ahead
/// on the path and `temporary` as its temporary folder.
QProcessEnvironment scriptEnvironment(const fs::path& build, const fs::path& tools, const fs::path& temporary) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", QString::fromStdString(tools.string()) + ":" + environment.value("PATH"));
    environment.insert("QUINDLE_BUILD_DIR", QString::fromStdString(build.string()));
    environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
    environment.insert("CMAKE_BUILD_PARALLEL_LEVEL", "1");
    environment.remove("QUINDLE_SIM_ROOT");
    environment.remove("QUINDLE_SOCKET");
    return environment;
}

TEST(ShotsScript, TheNamedFolderKeepsItsModeAndGetsOnlyThePictures) {
    Sandbox box;
    // The unprivileged user the application draws as must reach the simulated Mac below it.
    ::chmod(box.path().c_str(), 0755);

    // The named folder: shared with its sticky bit, as /tmp, or private, as a checkout may be. The
    // caller's temporary folder: shared, or private as a per-user one is (mode 700), which the
    // user the application draws as can neither enter nor write; every picture is drawn all the same.
    const struct {
        mode_t folder;
        mode_t temporary;
    } rows[] = {{01777, 01777}, {0750, 01777}, {0750, 0700}};
    auto octal = [](mode_t mode) {
        char text[16];
        std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
        return std::string(text);
    };
    // The rows run side by side: each draws every screen, which takes minutes on a busy machine.
    struct Run {
        fs::path temporary, folder;
        std::unique_ptr<QProcess> shots;
        bool ended = false;
        std::string said;
    };
    std::vector<Run> runs;
    for (const auto& row : rows) {
        Run run;
        run.temporary = box / ("tmp-" + octal(row.temporary));
        fs::create_directories(run.temporary);
        EXPECT_EQ(::chmod(run.temporary.c_str(), row.temporary), 0);
        run.folder = box / ("out-" + octal(row.folder) + "-" + octal(row.temporary));
        fs::create_directories(run.folder);
        EXPECT_EQ(::chmod(run.folder.c_str(), row.folder), 0);
        const fs::path build = box / ("build-" + octal(row.folder) + "-" + octal(row.temporary));
        const fs::path tools = box / ("bin-" + octal(row.folder) + "-" + octal(row.temporary));
        ownBuild(build, tools);

        run.shots = std::make_unique<QProcess>();
        run.shots->setProcessEnvironment(scriptEnvironment(build, tools, run.temporary));
        run.shots->setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own, so that a run that does not end is ended whole, its daemon included.
        run.shots->setChildProcessModifier([] { ::setsid(); });
        run.shots->start("bash", {QString::fromStdString(script), QString::fromStdString(run.folder.string())});
        EXPECT_TRUE(run.shots->waitForStarted(test::patienceMs));
        runs.push_back(std::move(run));
    }
    const auto until = std::chrono::steady_clock::now() + test::patience;
    for (auto& run : runs) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        run.ended = run.shots->waitForFinished(static_cast<int>(std::max<long long>(left.count(), 1)));
        if (!run.ended) {
            ::kill(-static_cast<pid_t>(run.shots->processId()), SIGKILL);
            run.shots->waitForFinished(test::patienceMs);
        }
        run.said = run.shots->readAll().toStdString();
    }

    size_t drawnFirst = 0;
    for (size_t i = 0; i < runs.size(); ++i) {
        const auto& row = rows[i];
        const Run& run = runs[i];
        SCOPED_TRACE("into " + octal(row.folder) + ", temporary " + octal(row.temporary));
        const std::string& said = run.said;
        ASSERT_TRUE(run.ended) << "scripts/shots did not end: " << said;
        EXPECT_EQ(run.shots->exitCode(), 0) << said;

        struct stat after {};
        ASSERT_EQ(::lstat(run.folder.c_str(), &after), 0);
        EXPECT_EQ(after.st_mode & 07777, row.folder) << said;
        EXPECT_EQ(after.st_uid, ::getuid());

        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(run.folder)) {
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
        if (drawnFirst == 0) drawnFirst = names.size();
        EXPECT_EQ(names.size(), drawnFirst) << said;

        // The simulated Mac, with the folder the application drew into, is removed.
        EXPECT_TRUE(fs::is_empty(run.temporary)) << said;
    }
}

// scripts/try ends by drawing through scripts/shots: a drawing that failed fails the walk-through
// too, rather than ending it with 0 after the line that names the failure, and its last line names
// what failed. The copy of the pictures, which nothing else of the walk-through uses, is made to
// fail; the pictures are the quick ones of a stand-in application (the real drawing is the test
// above's), the rest of the walk-through is the built programs'.
TEST(TryScript, AFailedDrawingFailsTheWalkThrough) {
    Sandbox box;
    ::chmod(box.path().c_str(), 0755);
    const fs::path temporary = box / "tmp";
    fs::create_directories(temporary);
    ::chmod(temporary.c_str(), 01777);
    const fs::path tools = box / "bin";
    ownBuild(box / "build", tools, false);
    program(tools / "cp", "exit 1\n");

    QProcess walk;
    walk.setProcessEnvironment(scriptEnvironment(box / "build", tools, temporary));
    walk.setProcessChannelMode(QProcess::MergedChannels);
    const std::string tryScript = fs::path(script).replace_filename("try").string();
    walk.start("bash", {QString::fromStdString(tryScript)});
    ASSERT_TRUE(walk.waitForStarted(test::patienceMs));
    if (!walk.waitForFinished(test::patienceMs)) {
        walk.kill();
        walk.waitForFinished(test::patienceMs);
        FAIL() << "scripts/try did not end: " << walk.readAll().toStdString();
    }
    const std::string said = walk.readAll().toStdString();
    EXPECT_NE(said.find("try: scripts/shots ended with status 1; failed: copying "), std::string::npos) << said;
    EXPECT_EQ(walk.exitStatus(), QProcess::NormalExit);
    EXPECT_NE(walk.exitCode(), 0) << said;
    EXPECT_TRUE(fs::is_empty(temporary)) << said;
}

}  // namespace
}  // namespace quindle::test
