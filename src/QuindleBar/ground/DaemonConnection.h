#pragma once
// The application's one way to the daemon: every model, view and sheet that asks the daemon
// something asks it through a connection the program made at its start. It knows the control
// socket and how long a request may wait, and turns every way a request can fail (nothing
// listening, no answer in time, an answer that does not read) into an answer without a reply and
// the sentence that says why, so no caller handles the socket client's failures itself.
//
//   DaemonConnection daemon = DaemonConnection::standard();
//   DaemonConnection::Answer said = daemon.ask({"seen", "chrome"});
//   if (said.reply && said.reply->ok) ...
//
// It holds nothing but the socket's path: a copy is the same connection, and it may be asked
// from any thread, as many of its callers ask from the thread pool.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Reply.h"

class QObject;

namespace quindle {

class DaemonConnection {
public:
    /// How long a request waits for the daemon unless its caller gives a limit of its own.
    static const std::chrono::milliseconds timeLimit;

    struct Answer {
        /// None: nothing came back in time, or what came does not read as a reply.
        std::optional<Reply> reply;
        /// Why there is no reply ("Quindle isn't running (connect ...)"); empty with one.
        std::string failure;
    };

    explicit DaemonConnection(std::string socketPath);
    /// The daemon's own socket (SocketProtocol::defaultPath(), QUINDLE_SOCKET when set).
    static DaemonConnection standard();

    const std::string& socketPath() const { return socketPath_; }

    /// Sends the words and waits for the reply, up to `limit`.
    Answer ask(const std::vector<std::string>& words, std::chrono::milliseconds limit = timeLimit) const;
    /// The reply, or a refusal whose text is `failed` when none came.
    Reply send(const std::vector<std::string>& words, std::string_view failed,
               std::chrono::milliseconds limit = timeLimit) const;
    /// The reply line as it came, not yet read (a caller that asks for the same long document
    /// again and again compares it with the last before reading it); none when nothing came.
    std::optional<std::string> exchange(const std::vector<std::string>& words,
                                        std::chrono::milliseconds limit = timeLimit) const;

    /// Hears the reply line of `startExchange` (null when none came within the time limit).
    using LineDone = std::function<void(const std::string* line)>;
    /// The exchange without blocking, on the calling thread's own event loop and without a hop to
    /// another thread: a request polled every 2 s all day, whose reply is nearly always the same,
    /// should cost no more than the plainest reader of the line. Connects, writes the request and
    /// reads whatever arrives when the socket says so, into `into` (the caller's buffer, kept from
    /// request to request, so a reply of a few hundred kilobytes costs no fresh memory each time;
    /// one request at a time per buffer). A reply that comes within a few milliseconds, as nearly
    /// every one does, is read on the spot and `done` hears it before this returns; a slower one is
    /// left to the loop. `done` hears the line once, after which the request, a child of `owner`,
    /// has gone. False when the socket cannot take the request at once (nothing listening, its
    /// backlog full, a request that does not go in whole): then nothing was started and the caller
    /// asks the blocking way.
    bool startExchange(QObject* owner, const std::vector<std::string>& words, std::string& into,
                       LineDone done) const;

private:
    std::string socketPath_;
};

}  // namespace quindle
