#pragma once
// The daemon's end of the control socket (SocketProtocol.h): it reads each connection's one
// request line and writes its one reply.
//
// No user can starve the others: connections are capped per user id and in total, and the last
// few places are kept for root and the protected user; a connection over a cap is closed at once,
// unread. The server accepts and identifies every connection at once (a thread that handles keeps
// accepting only for 2 ms, then the other takes over), and reads every connection at once, so a
// silent peer delays nobody else and a busy handler delays no accept; the handler still runs for one
// request after another, never two at once, so the daemon's one serial queue sees its commands
// one by one.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PeerIdentity.h"
#include "base/Reply.h"
#include "services/SocketProtocol.h"

namespace quindle {

/// The daemon's listener. Made once at start-up; `serve` then answers connections until `stop`.
///
///   UnixSocketServer server(SocketProtocol::defaultPath());
///   server.serveAnswering([&](std::vector<std::string> words, uint32_t uid, int32_t pid,
///                             std::optional<ProcessToken> token, UnixSocketServer::Answer answer) {
///       answer(Reply{true, "done"});   // may also be kept and called later, from any thread
///   });
class UnixSocketServer {
public:
    /// The socket could not be set up; what() is its description ("socket: ...", "bind <path>: ...").
    struct ListenError : std::runtime_error {
        using std::runtime_error::runtime_error;
        std::string description() const { return what(); }
    };

    /// Answers one connection. Only the first call writes; later calls do nothing. It may be kept
    /// and called from any thread. It never waits on the peer: it writes what the peer takes at
    /// once and leaves any rest to the server's threads, which drop a peer that does not read it
    /// within `writeTimeLimit`. A request whose every copy of its answer is dropped unanswered is
    /// closed without a reply.
    using Answer = std::function<void(const Reply&)>;
    /// Handlers run one request after another, never two at once, in the order the requests were
    /// read whole: on the server's thread that read the request, or on the thread that called
    /// `serve`. A handler that waits delays the requests behind it (they are read meanwhile and
    /// handled once it returns); a client that is slow to send delays nobody. Lines that are too
    /// long or unreadable never reach the handler.
    using AnsweringHandler = std::function<void(std::vector<std::string> words, uint32_t uid, int32_t pid,
                                                std::optional<ProcessToken> token, Answer answer)>;
    using Handler = std::function<Reply(const std::vector<std::string>& words, uint32_t uid, int32_t pid)>;
    using TokenHandler = std::function<Reply(const std::vector<std::string>& words, uint32_t uid, int32_t pid,
                                             const std::optional<ProcessToken>& token)>;

    static constexpr int backlog = 16;
    /// How long a peer has, from the accept, to send its whole request line; what it sent by
    /// then is all the server reads.
    static constexpr std::chrono::milliseconds readTimeLimit{5000};
    /// Most connections open at once (each holds a descriptor until it is answered)...
    static constexpr size_t connectionLimit = 128;
    /// ...of which the last this many are kept for privileged users (root and the protected
    /// user), so other accounts never take every place...
    static constexpr size_t reservedConnections = 32;
    /// ...and most open at once from one user id, privileged or not.
    static constexpr size_t userConnectionLimit = 16;
    /// How long writing one reply may take before the connection is dropped, so that a peer that
    /// stops reading cannot hold anything up.
    static constexpr std::chrono::milliseconds writeTimeLimit{5000};
    /// Pause before accepting again when no descriptor is left.
    static constexpr std::chrono::milliseconds acceptPause{200};

    /// Removes an old socket file at the path, binds and listens there and lets every local user
    /// connect (mode 0666); what each may do is decided per request. Throws ListenError.
    /// `readLimit` and `writeLimit` are for tests; the daemon keeps `readTimeLimit` and
    /// `writeTimeLimit`.
    explicit UnixSocketServer(std::string path, std::chrono::milliseconds readLimit = readTimeLimit,
                              std::chrono::milliseconds writeLimit = writeTimeLimit);
    /// Closes the listening socket; the socket file stays (the daemon removes it when it stops).
    /// Call only once `serve` has returned.
    ~UnixSocketServer();
    UnixSocketServer(const UnixSocketServer&) = delete;
    UnixSocketServer& operator=(const UnixSocketServer&) = delete;

    const std::string& path() const;
    int fd() const;  ///< the listening socket
    /// Whether the file at `path` is still this listener's socket, as it was bound (its owner, mode
    /// 0666): a socket of someone else's put in its place would take every request meant for it.
    bool standsAtPath() const;
    /// Binds a fresh listener at `path`, where nothing may stand any more (the caller moved what
    /// stood there away), and accepts there from now on; the old one is let go. Throws ListenError.
    void listenAgain();

    /// Tells which user ids may use the reserved places (root and the protected user); by
    /// default only root. Called on the server's accepting threads at each accept, so it must be
    /// quick and safe from any thread. May be set at any time.
    void setPrivileged(std::function<bool(uint32_t uid)> privileged);
    /// Tells which requests' handling reads the peer's process token; the others are handed on
    /// without one. By default every request has it. Reading the token costs more than the
    /// rest of a small request, so for a request that arrived whole with its connection it is
    /// read once the words are known (right after they are read); for one still arriving it is
    /// read before any more of it, as before the first byte. Called on the accepting threads.
    void setTokenWanted(std::function<bool(const std::vector<std::string>& words)> wanted);
    /// Connections open now: being read, waiting for their answer, or being answered.
    size_t openConnections() const;
    /// Requests read whole and queued behind the one being handled, in the order they were read.
    size_t queuedRequests() const;

    /// The accept loop: serves connections until `stop` is called (the daemon never calls it).
    void serveAnswering(AnsweringHandler handler);
    /// The same loop with a handler that returns its reply at once.
    void serve(Handler handler);
    void serve(TokenHandler handler);

    /// Makes `serve` return soon; callable from any thread, also before `serve`.
    void stop();

private:
    /// A listening socket bound at `path`, opened to every local user; throws ListenError.
    int bound();
    struct Core;
    struct Connection;
    struct AnswerState;
    std::shared_ptr<Core> core_;
};

}  // namespace quindle
