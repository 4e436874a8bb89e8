// The relay's way to the daemon: the control socket's client, with the relay's time limit.
#include "Relay.h"

#include "services/SocketClient.h"

namespace quindle::cli {

std::string Relay::defaultSocketPath() {
    return SocketProtocol::defaultPath();
}

Relay::Transport Relay::socketClient(std::chrono::milliseconds limit) {
    return [limit](const std::vector<std::string>& words, const std::string& path) {
        const auto started = std::chrono::steady_clock::now();
        try {
            return UnixSocketClient::send(words, path, limit);
        } catch (const UnixSocketClient::UnreadableReply&) {
            throw UnreadableAnswer();
        } catch (const UnixSocketClient::NotRunning&) {
            // The client tells a daemon that never answered only by its silence: a read that
            // came back empty once the whole limit had passed.
            if (std::chrono::steady_clock::now() - started >= limit) throw NoAnswerInTime(limit);
            throw;
        }
    };
}

}  // namespace quindle::cli
