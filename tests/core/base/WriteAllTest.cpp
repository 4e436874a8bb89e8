/*
 * Checks that writeAll delivers a large buffer whole through a pipe and returns 0, or the errno
 * value of the write that failed.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "base/WriteAll.h"

using namespace quindle;

// A pipe takes far less than a megabyte at a time: every byte must still arrive, in order.
TEST(WriteAll, WritesEveryByteThroughShortWrites) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bytes(1 << 20, '\0');
    // The pattern repeats every 251 bytes, out of step with the 4096-byte reads, so a lost or
    // swapped block shows.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 31 % 251);
    std::string read;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) read.append(buffer, static_cast<size_t>(n));
    });
    EXPECT_EQ(writeAll(fds[1], bytes), 0);
    ::close(fds[1]);
    // The writing end is closed first: the reader's loop ends at end of file, and the join would
    // otherwise wait forever.
    reader.join();
    ::close(fds[0]);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(writeAll(-1, ""), 0);
}

TEST(WriteAll, ReportsTheFailure) {
    EXPECT_EQ(writeAll(-1, "x"), EBADF);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    EXPECT_EQ(writeAll(fds[0], "x"), EBADF);  // the reading end
    ::close(fds[0]);
    // By default SIGPIPE would end the test process before writeAll could return EPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    EXPECT_EQ(writeAll(fds[1], "x"), EPIPE);
    std::signal(SIGPIPE, previous);
    ::close(fds[1]);
}
