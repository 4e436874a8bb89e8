#pragma once
// The native half of the Safari web extension: it answers the extension's messages by asking the
// daemon over the control socket, and leaves a seen mark in its container that tells the other
// programs the extension is alive and how much access the browser gave it.
//
// Messages and answers (JSON objects; a value of another type than the one named counts as
// missing):
//
//   {"op": "snapshot"}                         {"type": "snapshot", "snapshot": {...} or null[, "text": ...]}
//   {"op": "open", "set": s, "reason": r}      {"type": "reply", "ok": true/false, "text": ...}
//   {"op": "close"}                            {"type": "reply", "ok": true/false, "text": ...}
//   {"op": "why", "host": h}                   {"type": "why", "why": {...}}
//   anything else                              {"type": "error", "text": "unknown op <op>"}
//
// Every message may also carry "full" and "private" (Booleans), written to the seen mark
// <home>/Library/Caches/safari-seen as "full" or "partial", then " private", " noprivate" or
// nothing, without a line end. The mark's modification time is the time of the last message.
// The user can write the mark too: its readers take it as a hint, never as proof.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ExtensionContext.h"
#include "base/Json.h"
#include "services/SocketClient.h"

namespace quindle {

class SafariWebExtensionHandler {
public:
    /// The daemon's socket, below the root prefix; the handler never reads QUINDLE_SOCKET.
    static constexpr const char* socketPath = "/private/var/run/quindle.sock";
    /// The seen mark, relative to the extension's home folder (its container).
    static constexpr const char* seenMark = "Library/Caches/safari-seen";
    /// Most reason words sent with "open".
    static constexpr size_t reasonWordLimit = 80;
    /// The answer's text when the request could not be made at all.
    static constexpr const char* notRunningText = "Quindle is not running";
    /// The text when the daemon's reply is not a JSON object of text values.
    static constexpr const char* noReplyText = "no reply from quindle";

    /// The result of one request: the reply's flag and text, or no text when no request was made.
    struct Outcome {
        bool ok = false;
        std::optional<std::string> text;
        bool operator==(const Outcome&) const = default;
    };

    /// `socket` is the daemon's socket path and `home` the container's home folder. `limit` bounds
    /// how long a request may wait for the daemon, so that a daemon that accepts and never answers
    /// cannot hold the browser's thread; a read ended by it counts as an unreadable reply.
    SafariWebExtensionHandler(std::string socket, std::string home,
                              std::chrono::milliseconds limit = UnixSocketClient::timeLimit);

    /// The socket path on a Mac whose files lie below `root` (empty on a real Mac).
    static std::string socketBelow(std::string_view root);

    /// One request: reads the first input item's message (the empty message when it is not an
    /// object), answers it, leaves the mark and completes the request with the answer.
    void beginRequest(platform::ExtensionContext& context) const;
    /// The answer to one message.
    Json handle(const Json& message) const;
    /// Sends the words to the daemon.
    Outcome send(const std::vector<std::string>& words) const;
    /// Writes (when `full` is given) or touches the seen mark; every error is ignored.
    void leaveMark(std::optional<bool> full, std::optional<bool> privateBrowsing) const;

    const std::string& socket() const { return socket_; }
    const std::string& home() const { return home_; }

private:
    std::string socket_;
    std::string home_;
    std::chrono::milliseconds limit_;
};

}  // namespace quindle
