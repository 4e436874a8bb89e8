#pragma once
// The control socket: the one channel between the daemon and every other program.
//
// A connection carries exactly one request and one reply, each a single line ending in a line
// feed (0x0A), written compactly with every "/" escaped as "\/":
//
//   request   ["open","social","writing a report"]
//   reply     {"ok":"1","text":"social opens at 14:05."}
//
// The request is the command words as a JSON array of strings. The reply is an object of exactly
// two string members, "ok" ("1" for success, "0" otherwise) and "text"; readers do not depend on
// their order. What a request means, and who may send it, the daemon decides from the words and
// the peer's identity (user id, process id, process token) that the server hands over.
//
// Every line from a peer is hostile. The server gathers at most 65,536 bytes and stops at the
// first line feed, at end of file, or when the request's one time limit (counted from the
// accept, not per read) has passed. It answers what it cannot use itself, without the handler:
//
//   65,536 bytes and no line feed      {"ok":"0","text":"That request is too long."}
//   anything but an array of strings   {"ok":"0","text":"Quindle couldn't read that request."}
//
// "[]" is a request with no words (the status). Clients refuse to send a line over the limit.
//
// No user can starve the others: connections are capped per user id and in total, and the last
// few places are kept for root and the protected user; a connection over a cap is closed at once,
// unread. The server accepts and identifies every connection at once (a thread that handles keeps
// accepting only for 2 ms, then the other takes over), and reads every connection at once, so a
// silent peer delays nobody else and a busy handler delays no accept; the handler still runs for one
// request after another, never two at once, so the daemon's one serial queue sees its commands
// one by one.

#include <sys/socket.h>
#include <sys/un.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "PeerIdentity.h"
#include "base/Reply.h"

namespace quindle {

/// What the daemon and its clients share: the path, the address, the framing and its limits.
namespace SocketProtocol {

inline constexpr const char* pathVariable = "QUINDLE_SOCKET";
inline constexpr const char* standardPath = "/private/var/run/quindle.sock";
/// Reading a request stops before a read once this many bytes have been gathered.
inline constexpr size_t lineLimit = 65536;
/// Reading a reply stops before a read once this many bytes have been gathered: far above the
/// largest real reply (a snapshot of thousands of always-blocked sites is a few hundred KB), so
/// a reply is read to its line feed, yet a runaway peer cannot make a client hold without end.
inline constexpr size_t replyLimit = 64u << 20;
/// Bytes asked for by one read.
inline constexpr size_t readSize = 4096;
/// Bytes of the path that fit in the address (one more holds the terminating zero).
inline constexpr size_t pathLimit = 103;
/// The server's answers to lines it cannot hand on.
inline constexpr const char* tooLongText = "That request is too long.";
inline constexpr const char* unreadableText = "Quindle couldn't read that request.";

/// The value of QUINDLE_SOCKET when the environment holds that name (used unchanged, even when
/// empty), else /private/var/run/quindle.sock. Looked up afresh on every call.
std::string defaultPath();

/// A zero-filled local address holding the path's bytes cut to 103 and a terminating zero.
sockaddr_un address(std::string_view path);

/// Connects or binds `fd` to the path; returns the system call's result with errno set. An empty
/// path names no file: it fails with ENOENT rather than reaching the kernel's nameless address
/// space. A path longer than `pathLimit` fails with ENAMETOOLONG and one holding a zero byte with
/// EINVAL: never reached under a shortened name.
int connectTo(int fd, std::string_view path);
int bindTo(int fd, std::string_view path);

/// Reads one line from a blocking descriptor, line feed included; never fails. Stops before a read
/// once `limit` bytes are gathered, after a read that ends in a line feed, at end of file, and
/// on any failed read except EINTR (which is retried), a receive time-out among them. So at most
/// `limit` + 4,095 bytes are ever gathered, and a line longer than that comes back cut. Requests
/// are read with `lineLimit`, replies with `replyLimit`.
std::string readLine(int fd, size_t limit = lineLimit);

/// Writes all bytes; a write that takes nothing or fails ends it. When the other end has hung up
/// the broken-pipe hook is told. The caller learns nothing either way.
void writeAll(int fd, std::string_view bytes);

/// Sets the process-wide hook told when a write finds the other end gone (with the text
/// "the other end hung up before <n> of <m> bytes were written", n being the bytes not yet
/// written). It does nothing until set; the daemon sets it once at start-up to log the text.
void setOnBrokenPipe(std::function<void(const std::string&)> hook);
/// Tells the hook that `unwritten` of `total` bytes could not be written.
void brokenPipe(size_t unwritten, size_t total);

/// The request line's JSON (without the line feed).
std::string encodeRequest(const std::vector<std::string>& words);
/// The words of a request line; absent for anything that is not one JSON array of strings
/// (nothing, a cut line, two lines, another shape, a word that is not a string).
std::optional<std::vector<std::string>> decodeRequest(std::string_view line);
/// Whether the request line for these words, line feed included, is within `lineLimit`: the
/// server reads no more, so a client must not send a longer one.
bool fitsOnLine(const std::vector<std::string>& words);
/// The reply line's JSON (without the line feed).
std::string encodeReply(const Reply& reply);
/// A reply line read back: absent unless it is one JSON object whose members are all strings.
/// `ok` is true exactly when "ok" is "1"; a missing "text" is the empty text.
std::optional<Reply> decodeReply(std::string_view line);

}  // namespace SocketProtocol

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

    /// The accept loop: serves connections until `stop` is called (the daemon never calls it).
    void serveAnswering(AnsweringHandler handler);
    /// The same loop with a handler that returns its reply at once.
    void serve(Handler handler);
    void serve(TokenHandler handler);

    /// Makes `serve` return soon; callable from any thread, also before `serve`.
    void stop();

private:
    struct Core;
    struct Connection;
    struct AnswerState;
    std::shared_ptr<Core> core_;
};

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
