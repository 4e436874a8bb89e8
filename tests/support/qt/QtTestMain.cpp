// The main of the application's test programs: GoogleTest inside a Qt application that draws
// off screen, so models, timers, images and widgets work without a display, and without the
// network.

#include <optional>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test reads the service's release feed: a test that needs one points it at a stand-in.
    if (!qEnvironmentVariableIsSet("QUINDLE_RELEASE_FEED")) qputenv("QUINDLE_RELEASE_FEED", "");
    // Qt wants a private runtime folder. Given none (the build lists the tests by running them,
    // and ctest runs them, without one), it would make a shared one in the temporary folder and
    // leave it there; this one is the program's own and goes with it.
    std::optional<QTemporaryDir> runtime;
    if (!qEnvironmentVariableIsSet("XDG_RUNTIME_DIR")) {
        runtime.emplace(QDir::tempPath() + "/quindle-test-runtime-XXXXXX");
        if (runtime->isValid()) qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime->path()));
    }
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
