// One instance per user and Mac: the local socket, the reopen line and a crashed instance's file.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "app/SingleInstance.h"

namespace quindle::test {
namespace {

TEST(SingleInstance, TheNameDependsOnTheUserAndTheRootPrefix) {
    const QString mac = SingleInstance::name(501, "");
    EXPECT_TRUE(mac.startsWith("studio.ostrel.quindle.bar.501."));
    EXPECT_EQ(mac, SingleInstance::name(501, ""));
    EXPECT_NE(mac, SingleInstance::name(502, ""));
    EXPECT_NE(mac, SingleInstance::name(501, "/tmp/sim"));
    EXPECT_NE(SingleInstance::name(501, "/tmp/a"), SingleInstance::name(501, "/tmp/b"));
}

TEST(SingleInstance, ALaterStartFindsTheFirstAndAsksItToReopen) {
    Sandbox box;
    const QString address = QString::fromStdString((box / "bar.sock").string());
    SingleInstance first(address);
    EXPECT_FALSE(first.anotherRunning());
    ASSERT_TRUE(first.listen());
    QSignalSpy reopened(&first, &SingleInstance::reopenAsked);

    SingleInstance second(address);
    ASSERT_TRUE(second.anotherRunning());
    second.askToReopen();
    EXPECT_TRUE(waitFor([&] { return reopened.count() == 1; }));

    // Another line is not a reopen request.
    QLocalSocket stranger;
    stranger.connectToServer(address);
    ASSERT_TRUE(stranger.waitForConnected(1000));
    stranger.write("quit\nreopen please\n");
    stranger.waitForBytesWritten(1000);
    QTest::qWait(100);
    EXPECT_EQ(reopened.count(), 1);
}

TEST(SingleInstance, AStaleSocketFileLeftByACrashIsTakenOver) {
    Sandbox box;
    const std::string path = (box / "bar.sock").string();
    // A socket bound and never listened on, left behind as a crashed instance leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    SingleInstance next(QString::fromStdString(path));
    EXPECT_FALSE(next.anotherRunning());
    ASSERT_TRUE(next.listen());
    QSignalSpy reopened(&next, &SingleInstance::reopenAsked);
    SingleInstance later(QString::fromStdString(path));
    ASSERT_TRUE(later.anotherRunning());
    later.askToReopen();
    EXPECT_TRUE(waitFor([&] { return reopened.count() == 1; }));
}

}  // namespace
}  // namespace quindle::test
