/*
 * Makes one blocking round trip over a Unix socket: exchange connects, sends the encoded words,
 * ends its sending side and reads one line back; send decodes that line into a Reply. Failures are
 * thrown as NotRunning or its subclass UnreadableReply, so a caller telling them apart must catch
 * UnreadableReply first.
 */
#include "services/SocketClient.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include "base/Text.h"

namespace quindle {

namespace {

timeval toTimeval(std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    // The remainder keeps microseconds below one million: 1500 ms becomes 1 s and 500000 µs.
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    return tv;
}

/// Closes a descriptor when the scope ends.
struct Descriptor {
    // Owned here; a copy of the struct would close the same descriptor twice.
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

using SocketProtocol::errorText;

namespace UnixSocketClient {

// The base is initialised first, so the message is built before `why` is moved from.
NotRunning::NotRunning(std::string why)
    : std::runtime_error(why.empty() ? std::string("Quindle isn't running")
                                     : "Quindle isn't running (" + why + ")"),
      why_(std::move(why)) {}

std::string exchange(const std::vector<std::string>& words, const std::string& path, std::chrono::milliseconds limit) {
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) throw NotRunning("socket: " + errorText(errno));
    // Zero or less leaves the calls blocking without limit. Otherwise the limit applies to each
    // blocking call, not to their sum.
    if (limit.count() > 0) {
        // The send limit also bounds connect, which waits while the daemon's backlog is full.
        timeval tv = toTimeval(limit);
        ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (SocketProtocol::connectTo(socket.fd, path) != 0) {
        throw NotRunning("connect " + path + ": " + errorText(errno));
    }

    std::string request = SocketProtocol::encodeRequest(words);
    request.push_back('\n');
    // Reports no failure; a request that did not get through shows up below as a missing reply.
    SocketProtocol::writeAll(socket.fd, request);
    // Ends the daemon's read even without a line feed.
    ::shutdown(socket.fd, SHUT_WR);

    // End of file leaves errno untouched, so an older error would otherwise be reported as the
    // cause. The value is saved right after the read, before other calls can change it.
    errno = 0;
    std::string line = SocketProtocol::readLine(socket.fd, SocketProtocol::replyLimit);
    const int readError = errno;
    if (line.empty()) throw NotRunning("no reply (read: " + errorText(readError) + ")");
    return line;
}

Reply send(const std::vector<std::string>& words, const std::string& path, std::chrono::milliseconds limit) {
    const std::string line = exchange(words, path, limit);
    // The line feed may stay on the line, since JSON allows trailing whitespace.
    if (auto reply = SocketProtocol::decodeReply(line)) return *reply;
    throw UnreadableReply("no reply: " + text::sanitized(std::string_view(line).substr(0, 80)));
}

}  // namespace UnixSocketClient

}  // namespace quindle
