// One instance per user and Mac: the local socket, the reopen line and a crashed instance's file.

#include <sys/socket.h>
#include <sys/stat.h>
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

/// A plain connection to `path`, as any program of the user's could make; -1 when none is made.
int connectedTo(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) return fd;
    ::close(fd);
    return -1;
}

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

    // Another line is not a reopen request, and two lines in one write are two.
    const int stranger = connectedTo(address.toStdString());
    ASSERT_GE(stranger, 0);
    ASSERT_EQ(::write(stranger, "quit\nreopen please\nreopen\nreo", 29), 29);
    ASSERT_EQ(::write(stranger, "pen\n", 4), 4);
    EXPECT_TRUE(waitFor([&] { return reopened.count() == 3; }));
    QTest::qWait(50);
    EXPECT_EQ(reopened.count(), 3);

    // A peer that writes on without ending a line is cut off, and the instance still answers.
    const std::string endless(200, 'x');
    ASSERT_EQ(::write(stranger, endless.data(), endless.size()), static_cast<ssize_t>(endless.size()));
    char byte;
    EXPECT_TRUE(waitFor([&] { return ::recv(stranger, &byte, 1, MSG_DONTWAIT) == 0; }));
    ::close(stranger);
    SingleInstance third(address);
    ASSERT_TRUE(third.anotherRunning());
    third.askToReopen();
    EXPECT_TRUE(waitFor([&] { return reopened.count() == 4; }));
}

TEST(SingleInstance, TheSocketIsTheOwnersAloneAndGoesWithTheInstance) {
    Sandbox box;
    const std::string path = (box / "bar.sock").string();
    {
        SingleInstance first(QString::fromStdString(path));
        ASSERT_TRUE(first.listen());
        struct stat made {};
        ASSERT_EQ(::lstat(path.c_str(), &made), 0);
        EXPECT_TRUE(S_ISSOCK(made.st_mode));
        EXPECT_EQ(made.st_mode & 0777, 0600u);
        // Nothing of the way it was made is left beside it.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(box.path()), {}), 1);

        // One started at the same moment, which missed the first when it looked, does not take the name.
        SingleInstance twin(QString::fromStdString(path));
        EXPECT_FALSE(twin.listen());
        EXPECT_TRUE(first.anotherRunning());
    }
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(SingleInstance, AFileThatIsNoSocketIsLeftAsItIs) {
    Sandbox box;
    const std::string path = (box / "bar.sock").string();
    box.write("bar.sock", "notes");
    SingleInstance instance(QString::fromStdString(path));
    EXPECT_FALSE(instance.anotherRunning());
    EXPECT_FALSE(instance.listen());
    EXPECT_EQ(box.read("bar.sock"), "notes");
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
