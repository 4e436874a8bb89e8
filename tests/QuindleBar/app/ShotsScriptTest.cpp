// scripts/shots as a person runs it, on the built programs: the folder it is given keeps its mode
// and gets only the PNG files, owned by whoever ran it, and its simulated Mac is gone afterwards.
// Run as root, the application draws as an unprivileged user, which is where the folder's mode was
// once opened to everyone, and where a caller's private temporary folder once failed the drawing.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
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

        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QUINDLE_BUILD_DIR", quindle::test::binDir());
        environment.insert("TMPDIR", QString::fromStdString(run.temporary.string()));
        environment.insert("CMAKE_BUILD_PARALLEL_LEVEL", "1");
        environment.remove("QUINDLE_SIM_ROOT");
        environment.remove("QUINDLE_SOCKET");
        run.shots = std::make_unique<QProcess>();
        run.shots->setProcessEnvironment(environment);
        run.shots->setProcessChannelMode(QProcess::MergedChannels);
        // A group of its own, so that a run that does not end is ended whole, its daemon included.
        run.shots->setChildProcessModifier([] { ::setsid(); });
        run.shots->start("bash", {QString::fromStdString(script), QString::fromStdString(run.folder.string())});
        EXPECT_TRUE(run.shots->waitForStarted(5000));
        runs.push_back(std::move(run));
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(7);
    for (auto& run : runs) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        run.ended = run.shots->waitForFinished(static_cast<int>(std::max<long long>(left.count(), 1)));
        if (!run.ended) {
            ::kill(-static_cast<pid_t>(run.shots->processId()), SIGKILL);
            run.shots->waitForFinished(5000);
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
// fail.
TEST(TryScript, AFailedDrawingFailsTheWalkThrough) {
    Sandbox box;
    ::chmod(box.path().c_str(), 0755);
    const fs::path temporary = box / "tmp";
    fs::create_directories(temporary);
    ::chmod(temporary.c_str(), 01777);
    const fs::path tools = box / "bin";
    fs::create_directories(tools);
    box.write("bin/cp", "#!/bin/sh\nexit 1\n");
    ASSERT_EQ(::chmod((tools / "cp").c_str(), 0755), 0);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("PATH", QString::fromStdString(tools.string()) + ":" + environment.value("PATH"));
    environment.insert("QUINDLE_BUILD_DIR", quindle::test::binDir());
    environment.insert("TMPDIR", QString::fromStdString(temporary.string()));
    environment.insert("CMAKE_BUILD_PARALLEL_LEVEL", "1");
    environment.remove("QUINDLE_SIM_ROOT");
    environment.remove("QUINDLE_SOCKET");
    QProcess walk;
    walk.setProcessEnvironment(environment);
    walk.setProcessChannelMode(QProcess::MergedChannels);
    const std::string tryScript = fs::path(script).replace_filename("try").string();
    walk.start("bash", {QString::fromStdString(tryScript)});
    ASSERT_TRUE(walk.waitForStarted(5000));
    if (!walk.waitForFinished(480000)) {
        walk.kill();
        walk.waitForFinished(5000);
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
