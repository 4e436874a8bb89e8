#include "ground/DaemonConnection.h"

#include <exception>
#include <utility>

#include "services/Socket.h"

namespace quindle {

namespace {

/// Runs one exchange with the socket client; a failure of any kind becomes its sentence.
template <typename Result, typename Exchange>
std::optional<Result> attempt(Exchange exchange, std::string& failure) {
    try {
        return exchange();
    } catch (const std::exception& error) {
        // NotRunning and UnreadableReply say "Quindle isn't running (<why>)".
        failure = error.what();
        return std::nullopt;
    }
}

}  // namespace

const std::chrono::milliseconds DaemonConnection::timeLimit = UnixSocketClient::timeLimit;

DaemonConnection::DaemonConnection(std::string socketPath) : socketPath_(std::move(socketPath)) {}

DaemonConnection DaemonConnection::standard() { return DaemonConnection(SocketProtocol::defaultPath()); }

DaemonConnection::Answer DaemonConnection::ask(const std::vector<std::string>& words,
                                               std::chrono::milliseconds limit) const {
    Answer answer;
    answer.reply = attempt<Reply>([&] { return UnixSocketClient::send(words, socketPath_, limit); }, answer.failure);
    return answer;
}

Reply DaemonConnection::send(const std::vector<std::string>& words, std::string_view failed,
                             std::chrono::milliseconds limit) const {
    Answer answer = ask(words, limit);
    if (answer.reply) return std::move(*answer.reply);
    return Reply{false, std::string(failed)};
}

std::optional<std::string> DaemonConnection::exchange(const std::vector<std::string>& words,
                                                      std::chrono::milliseconds limit) const {
    std::string failure;
    return attempt<std::string>([&] { return UnixSocketClient::exchange(words, socketPath_, limit); }, failure);
}

}  // namespace quindle
