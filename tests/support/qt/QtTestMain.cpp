// The main of the application's test programs: GoogleTest inside a Qt application that draws
// off screen, so models, timers, images and widgets work without a display, and without the
// network.

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test reads the service's release feed: a test that needs one points it at a stand-in.
    if (!qEnvironmentVariableIsSet("QUINDLE_RELEASE_FEED")) qputenv("QUINDLE_RELEASE_FEED", "");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
