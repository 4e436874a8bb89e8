// The exchange on the caller's own loop, against a peer that writes its reply when and in what
// pieces the test says.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <QObject>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "ground/DaemonConnection.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

/// Takes one connection, reads the request to its end, then writes each piece after its pause.
class PacedPeer {
public:
    struct Piece {
        std::chrono::milliseconds pause;
        std::string bytes;
    };

    PacedPeer(const std::string& path, std::vector<Piece> pieces) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0)
            ADD_FAILURE() << "cannot listen at " << path;
        thread_ = std::thread([this, pieces = std::move(pieces)] {
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0) return;
            char buffer[256];
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) request_.append(buffer, static_cast<size_t>(n));
            for (const Piece& piece : pieces) {
                std::this_thread::sleep_for(piece.pause);
                if (::write(fd, piece.bytes.data(), piece.bytes.size()) < 0) break;
            }
            ::close(fd);
        });
    }
    ~PacedPeer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    /// What the peer read, once it has written its reply.
    const std::string& request() const { return request_; }

private:
    int listener_ = -1;
    std::string request_;
    std::thread thread_;
};

struct Heard {
    int times = 0;
    std::optional<std::string> line;
};

TEST(DaemonConnectionExchange, APromptSlowOrPiecemealReplyIsHeardWholeAndOnce) {
    const std::string line = R"({"ok":"1","text":"{\"now\":1}"})" "\n";
    const std::string unended = line.substr(0, line.size() - 1);
    const struct {
        const char* what;
        std::vector<PacedPeer::Piece> pieces;
        std::string heard;
    } cases[] = {
        {"at once", {{0ms, line}}, line},
        {"after a pause", {{150ms, line}}, line},
        // The first half comes while the request still waits on the spot, the rest only later:
        // nothing read on the spot may be lost, nor the line heard before it is whole.
        {"in two pieces", {{0ms, line.substr(0, 12)}, {150ms, line.substr(12)}}, line},
        {"with no line end, then the end of the stream", {{0ms, unended}, {150ms, ""}}, unended},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        const std::string path = (box / "q.sock").string();
        Heard heard;
        std::string into = "left over from the request before";
        QObject owner;
        {
            PacedPeer peer(path, c.pieces);
            const bool started = DaemonConnection(path).startExchange(&owner, {"snapshot"}, into, [&](const std::string* got) {
                ++heard.times;
                if (got) heard.line = *got;
            });
            ASSERT_TRUE(started);
            ASSERT_TRUE(QTest::qWaitFor([&] { return heard.times > 0; }, test::patienceMs));
            QTest::qWait(20);
            EXPECT_EQ(peer.request(), "[\"snapshot\"]\n") << "the request goes whole, and the peer then sees its end";
        }
        EXPECT_EQ(heard.times, 1);
        EXPECT_EQ(heard.line, c.heard);
        QTest::qWait(0);
        EXPECT_TRUE(owner.children().isEmpty()) << "nothing of the request is left behind";
    }
}

TEST(DaemonConnectionExchange, NothingListeningStartsNothing) {
    Sandbox box;
    QObject owner;
    std::string into;
    bool heard = false;
    EXPECT_FALSE(DaemonConnection((box / "none.sock").string()).startExchange(&owner, {"snapshot"}, into, [&](const std::string*) {
        heard = true;
    }));
    EXPECT_FALSE(heard);
    EXPECT_TRUE(owner.children().isEmpty());
}

}  // namespace
}  // namespace quindle::test
