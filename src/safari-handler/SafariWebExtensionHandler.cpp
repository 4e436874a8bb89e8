/*
 * Turns one browser message into one daemon request and the reply into a JSON answer. beginRequest
 * drives it: handle picks the words by the message's op, send carries them over a fresh socket
 * connection, and leaveMark records that the extension was heard before the answer goes back.
 * Failures do not surface as exceptions from the daemon's reply text: text that is not JSON
 * becomes an answer of its own. Nothing is kept between requests but the paths and the time limit
 * given at construction.
 */
#include "SafariWebExtensionHandler.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/Text.h"

namespace quindle {

namespace {

/// The message's text under `key`; absent when missing or of another type.
std::optional<std::string> textValue(const Json& message, const char* key) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find(key);
    if (it == message.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Absent and false stay apart, because leaveMark treats a missing flag differently from one that
// is false.
std::optional<bool> boolValue(const Json& message, const char* key) {
    if (!message.is_object()) return std::nullopt;
    auto it = message.find(key);
    if (it == message.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

/// The pieces of `s` between runs of white space (line breaks included), empty pieces dropped.
std::vector<std::string> whiteSpaceWords(std::string_view s, size_t limit) {
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : text::codePoints(s)) {
        if (!text::isWhitespace(c)) {
            word.push_back(c);
            continue;
        }
        if (!word.empty()) {
            words.push_back(text::fromCodePoints(word));
            word.clear();
            // Stops as soon as the limit is reached, so the rest of a long text is dropped.
            if (words.size() == limit) return words;
        }
    }
    if (!word.empty() && words.size() < limit) words.push_back(text::fromCodePoints(word));
    return words;
}

/// The text parsed as one JSON object; absent for anything else.
std::optional<Json> jsonObject(const std::string& text) {
    try {
        Json doc = json::parse(text);
        // Valid JSON of another kind, such as an array or a number, falls through to the absent
        // answer.
        if (doc.is_object()) return doc;
    } catch (const JsonError&) {
    }
    return std::nullopt;
}

std::string errorText(int error) {
    char buf[256];
    // This is the GNU form, which may return a fixed string and leave buf untouched, so the
    // returned pointer is what counts.
    return ::strerror_r(error, buf, sizeof buf);
}

// Closes the socket on every way out of send. It must not be copied, as both copies would close
// the same number.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

SafariWebExtensionHandler::SafariWebExtensionHandler(std::string socket, std::string home,
                                                     std::chrono::milliseconds limit)
    : socket_(std::move(socket)), home_(std::move(home)), limit_(limit) {}

std::string SafariWebExtensionHandler::socketBelow(std::string_view root) {
    return std::string(root) + socketPath;
}

void SafariWebExtensionHandler::beginRequest(platform::ExtensionContext& context) const {
    Json message = Json::object();
    if (auto first = context.firstMessage(); first && first->is_object()) message = std::move(*first);
    Json answer = handle(message);
    // Left for every message, also one with an unknown op or one the daemon did not answer, and
    // before the request is completed.
    leaveMark(boolValue(message, "full"), boolValue(message, "private"));
    context.completeRequest(answer);
}

Json SafariWebExtensionHandler::handle(const Json& message) const {
    std::string op = textValue(message, "op").value_or("");
    if (op == "snapshot") {
        Outcome outcome = send({"snapshot"});
        // No text means that no socket could be made or that its path was unusable. A refused
        // connect brings a text of its own and is passed on further down.
        if (!outcome.text) return {{"type", "snapshot"}, {"snapshot", nullptr}, {"text", notRunningText}};
        if (outcome.ok) {
            if (auto snapshot = jsonObject(*outcome.text)) return {{"type", "snapshot"}, {"snapshot", *snapshot}};
        }
        // Also reached when the reply was ok but its text is no JSON object; that text is then
        // shown in place of a snapshot.
        return {{"type", "snapshot"}, {"snapshot", nullptr}, {"text", *outcome.text}};
    }
    if (op == "open" || op == "close") {
        std::vector<std::string> words{op};
        if (op == "open") {
            std::string set = text::trimWhitespace(textValue(message, "set").value_or(""));
            // The set stays one word even with spaces inside, while the reason is split: set "Late
            // night" and reason "one  more" send "open", "Late night", "one", "more". An empty set
            // is left out, so the reason follows "open" directly.
            if (!set.empty()) words.push_back(set);
            for (auto& word : whiteSpaceWords(textValue(message, "reason").value_or(""), reasonWordLimit)) {
                words.push_back(std::move(word));
            }
        }
        Outcome outcome = send(words);
        if (!outcome.text) return {{"type", "reply"}, {"ok", false}, {"text", notRunningText}};
        return {{"type", "reply"}, {"ok", outcome.ok}, {"text", *outcome.text}};
    }
    if (op == "why") {
        std::string host = text::trimWhitespace(text::lowercased(textValue(message, "host").value_or("")));
        Outcome outcome = send({"why", host});
        if (outcome.ok && outcome.text) {
            if (auto why = jsonObject(*outcome.text)) return {{"type", "why"}, {"why", *why}};
        }
        // Every failure, from no daemon to an unreadable reply, is answered as not closed.
        return {{"type", "why"}, {"why", {{"closed", false}}}};
    }
    return {{"type", "error"}, {"text", "unknown op " + op}};
}

SafariWebExtensionHandler::Outcome SafariWebExtensionHandler::send(const std::vector<std::string>& words) const {
    Descriptor socket{::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    if (socket.fd < 0) return {};
    // The path and its terminating zero must fit the address whole; a cut path would name
    // another file.
    if (socket_.size() > SocketProtocol::pathLimit || socket_.find('\0') != std::string::npos) return {};
    // With a limit of zero or less no timeout is set, and the calls may wait without end.
    if (limit_.count() > 0) {
        // Bounds the connect (while the daemon's backlog is full), the write and the read.
        timeval tv{};
        tv.tv_sec = static_cast<time_t>(limit_.count() / 1000);
        // Only the remainder goes here, which keeps it below a million: 1500 ms gives 1 s and
        // 500000 µs.
        tv.tv_usec = static_cast<suseconds_t>((limit_.count() % 1000) * 1000);
        ::setsockopt(socket.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::setsockopt(socket.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    }
    if (SocketProtocol::connectTo(socket.fd, socket_) != 0) {
        // The text is built before the Descriptor closes the socket, so close cannot change errno
        // first.
        return {false, "quindle is not running (connect: " + errorText(errno) + ")"};
    }
    // The daemon reads no longer line, so one is not sent at all; the daemon's own words say why.
    if (!SocketProtocol::fitsOnLine(words)) return {false, SocketProtocol::tooLongText};
    std::string request = SocketProtocol::encodeRequest(words);
    // The line break ends the request. After it only the sending side is shut down, so the reply
    // can still be read.
    request.push_back('\n');
    // Sends with MSG_NOSIGNAL: a daemon that hung up cannot end the program with SIGPIPE.
    SocketProtocol::writeAll(socket.fd, request);
    ::shutdown(socket.fd, SHUT_WR);
    // A read ended by the time limit leaves a partial or empty line, which does not decode.
    if (auto reply = SocketProtocol::decodeReply(SocketProtocol::readLine(socket.fd, SocketProtocol::replyLimit))) {
        return {reply->ok, reply->text};
    }
    return {false, noReplyText};
}

void SafariWebExtensionHandler::leaveMark(std::optional<bool> full, std::optional<bool> privateBrowsing) const {
    namespace fs = std::filesystem;
    // Without a home the mark's path would be relative and land in the current folder.
    if (home_.empty()) return;
    const fs::path mark = fs::path(home_) / seenMark;
    std::error_code ignored;
    fs::create_directories(mark.parent_path(), ignored);
    // Only a message with "full" rewrites the contents: full true and private false give "full
    // noprivate". "private" without "full" is not recorded.
    if (full) {
        std::string contents = *full ? "full" : "partial";
        if (privateBrowsing) contents += *privateBrowsing ? " private" : " noprivate";
        // The stream closes at the end of this block, so its contents are written before the time
        // is set below.
        std::ofstream out(mark, std::ios::binary | std::ios::trunc);
        out << contents;
    } else {
        // Opened without O_TRUNC: a missing mark is made empty, and an existing one keeps what an
        // earlier message said. Opening alone does not renew its time, so the touch below does.
        int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    ::utimensat(AT_FDCWD, mark.c_str(), nullptr, 0);
}

}  // namespace quindle
