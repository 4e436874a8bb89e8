#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "LoopbackPeer.h"

using namespace quindle;

namespace {

sockaddr_in nameOf(int fd, bool peer) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (peer) {
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &length);
    } else {
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
    }
    return a;
}

}  // namespace

TEST(LoopbackPeer, NamesTheOwnerOfTheOtherEnd) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in here{};
    here.sin_family = AF_INET;
    here.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&here), sizeof here), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    here = nameOf(listener, false);

    for (std::uint32_t uid : {0u, 4242u, 65534u}) {
        int client = -1;
        // A socket belongs to the file-system user id of the thread that makes it.
        std::thread([&] {
            ::syscall(SYS_setfsuid, uid);
            client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            ::syscall(SYS_setfsuid, 0);
        }).join();
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&here), sizeof here), 0);
        int accepted = ::accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        auto owner = loopbackPeerUID(nameOf(accepted, true), nameOf(accepted, false));
        if (!owner && uid == 0) GTEST_SKIP() << "the system does not tell sockets' owners here";
        EXPECT_EQ(owner, uid);
        ::close(accepted);
        ::close(client);
    }
    // No such connection: nothing.
    sockaddr_in nowhere = here;
    nowhere.sin_port = htons(1);
    EXPECT_FALSE(loopbackPeerUID(nowhere, here));
    ::close(listener);
}
