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

#include <sys/socket.h>
#include <sys/un.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

/// The system's words for an error number (errno), from any thread.
std::string errorText(int error);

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
/// A reply kept in stretches whose stretches still add up to its text (nobody changed the text
/// since) is written from their escaped forms between a head and a tail: the server writes a long
/// reply from where its stretches lie, neither joined nor copied for each connection.
bool inPieces(const Reply& reply);
/// The line's head before the stretches: {"ok":"1","text":" or {"ok":"0","text":".
std::string_view pieceLineHead(const Reply& reply);
inline constexpr std::string_view pieceLineTail = "\"}";
/// A reply line read back: absent unless it is one JSON object whose members are all strings.
/// `ok` is true exactly when "ok" is "1"; a missing "text" is the empty text.
std::optional<Reply> decodeReply(std::string_view line);

}  // namespace SocketProtocol

}  // namespace quindle
