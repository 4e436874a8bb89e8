#pragma once
// Every program's end of the control socket (SocketProtocol.h): one connection for one request
// and its reply.
//
//   Reply reply = UnixSocketClient::send({"status"}, SocketProtocol::defaultPath());

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/Reply.h"
#include "services/SocketProtocol.h"

namespace quindle {

/// One request and one reply from any program.
namespace UnixSocketClient {

/// The daemon could not be reached or gave no readable reply.
class NotRunning : public std::runtime_error {
public:
    explicit NotRunning(std::string why = {});
    const std::string& why() const { return why_; }
    /// "Quindle isn't running" when `why` is empty, else "Quindle isn't running (<why>)".
    std::string description() const { return what(); }

private:
    std::string why_;
};

/// The daemon answered, but not with a reply that could be read.
class UnreadableReply : public NotRunning {
public:
    using NotRunning::NotRunning;
};

/// How long a client waits for the daemon to take its request and to answer, so that a daemon
/// that accepted a connection and then hung cannot hang the caller with it. The slowest commands
/// ask the web service (up to 25 s); the limit leaves room for one such command queued ahead.
inline constexpr std::chrono::milliseconds timeLimit{60000};

/// Sends the words to the daemon at `path` and returns its reply. Throws NotRunning with why
/// "socket: <error>", "connect <path>: <error>", "no reply (read: <error>)" when nothing came back
/// (the time limit passing among them); UnreadableReply with "no reply: <first 80 bytes>" for an
/// unreadable reply.
/// Every program calls it with SocketProtocol::defaultPath(); `limit` is for tests.
Reply send(const std::vector<std::string>& words, const std::string& path,
           std::chrono::milliseconds limit = timeLimit);

/// The same exchange, with the reply line as it came, not yet read: a
/// caller that asks for the same long document again and again can compare it with the last one
/// before reading it. Throws NotRunning as `send` does when nothing came back; an unreadable line
/// is returned as it is.
std::string exchange(const std::vector<std::string>& words, const std::string& path,
                     std::chrono::milliseconds limit = timeLimit);

}  // namespace UnixSocketClient

}  // namespace quindle
