#include "services/SocketProtocol.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "base/Json.h"

namespace quindle {

namespace {

std::mutex brokenPipeLock;
std::function<void(const std::string&)>& brokenPipeHook() {
    static std::function<void(const std::string&)> hook;
    return hook;
}

/// Length of an address whose path is a file name: the family, the bytes and the zero.
socklen_t addressLength(const sockaddr_un& addr) {
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(addr.sun_path) + 1);
}

}  // namespace

namespace SocketProtocol {

std::string errorText(int error) {
    char buf[256];
    // The GNU form returns a pointer that may or may not be into buf.
    return ::strerror_r(error, buf, sizeof buf);
}

std::string defaultPath() {
    const char* value = std::getenv(pathVariable);
    return value ? std::string(value) : std::string(standardPath);
}

sockaddr_un address(std::string_view path) {
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    size_t n = std::min(path.size(), pathLimit);
    std::memcpy(addr.sun_path, path.data(), n);
    return addr;
}

// A path the address cannot hold whole would name another file: the one its first 103 bytes (or
// the bytes before a zero) spell, where any account could be listening or be bound over.
static bool fitsWhole(std::string_view path) {
    if (path.size() > pathLimit) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (path.find('\0') != std::string_view::npos) {
        errno = EINVAL;
        return false;
    }
    return true;
}

int connectTo(int fd, std::string_view path) {
    if (!fitsWhole(path)) return -1;
    sockaddr_un addr = address(path);
    if (addr.sun_path[0] == 0) {
        errno = ENOENT;
        return -1;
    }
    return ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), addressLength(addr));
}

int bindTo(int fd, std::string_view path) {
    if (!fitsWhole(path)) return -1;
    sockaddr_un addr = address(path);
    if (addr.sun_path[0] == 0) {
        errno = ENOENT;
        return -1;
    }
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), addressLength(addr));
}

std::string readLine(int fd, size_t limit) {
    std::string line;
    char chunk[readSize];
    while (line.size() < limit) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        line.append(chunk, static_cast<size_t>(n));
        if (line.back() == '\n') break;
    }
    return line;
}

void writeAll(int fd, std::string_view bytes) {
    size_t written = 0;
    bool socket = true;
    while (written < bytes.size()) {
        const char* from = bytes.data() + written;
        size_t left = bytes.size() - written;
        // MSG_NOSIGNAL: a peer that has hung up makes the write fail with EPIPE instead of
        // ending the process.
        ssize_t n = socket ? ::send(fd, from, left, MSG_NOSIGNAL) : ::write(fd, from, left);
        if (n < 0 && socket && errno == ENOTSOCK) {
            socket = false;
            continue;
        }
        if (n <= 0) {
            if (n < 0 && errno == EPIPE) brokenPipe(left, bytes.size());
            return;
        }
        written += static_cast<size_t>(n);
    }
}

void setOnBrokenPipe(std::function<void(const std::string&)> hook) {
    std::lock_guard guard(brokenPipeLock);
    brokenPipeHook() = std::move(hook);
}

void brokenPipe(size_t unwritten, size_t total) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard guard(brokenPipeLock);
        hook = brokenPipeHook();
    }
    if (!hook) return;
    try {
        hook("the other end hung up before " + std::to_string(unwritten) + " of " + std::to_string(total) +
             " bytes were written");
    } catch (...) {
        // A failing log line must not end the socket's loop.
    }
}

std::string encodeRequest(const std::vector<std::string>& words) {
    return json::write(Json(words), json::Style::compact);
}

std::optional<std::vector<std::string>> decodeRequest(std::string_view line) {
    Json doc;
    try {
        doc = json::parse(line);
    } catch (const JsonError&) {
        return std::nullopt;
    }
    if (!doc.is_array()) return std::nullopt;
    std::vector<std::string> words;
    words.reserve(doc.size());
    for (const auto& word : doc) {
        if (!word.is_string()) return std::nullopt;
        words.push_back(word.get<std::string>());
    }
    return words;
}

bool fitsOnLine(const std::vector<std::string>& words) { return encodeRequest(words).size() + 1 <= lineLimit; }

bool inPieces(const Reply& reply) {
    if (!reply.pieces) return false;
    size_t length = 0;
    for (const auto& piece : *reply.pieces) length += piece->text.size();
    return length == reply.text.size();
}

std::string_view pieceLineHead(const Reply& reply) {
    return reply.ok ? R"({"ok":"1","text":")" : R"({"ok":"0","text":")";
}

std::string encodeReply(const Reply& reply) {
    // A reply kept in stretches is joined from their escaped forms: a long document that mostly
    // repeats the last one then costs a copy, not a second pass over every character. The line
    // is the one the writer below makes: keys in order, values as strings.
    if (inPieces(reply)) {
        size_t escaped = 0;
        for (const auto& piece : *reply.pieces) escaped += piece->inString.size();
        std::string line;
        line.reserve(escaped + 24);
        line += pieceLineHead(reply);
        for (const auto& piece : *reply.pieces) line += piece->inString;
        line += pieceLineTail;
        return line;
    }
    Json doc = Json::object();
    doc["ok"] = reply.ok ? "1" : "0";
    doc["text"] = reply.text;
    return json::write(doc, json::Style::compact);
}

namespace {

/// Reads a reply line as it comes: one object whose members are all strings, and nothing else.
/// Anything else (an array, a nested object, another kind of value) stops the reading at the
/// event that shows it, so no line, however deep it nests, costs more than its own bytes.
class ReplyReader {
public:
    Reply reply;

    bool null() { return false; }
    bool boolean(bool) { return false; }
    bool number_integer(Json::number_integer_t) { return false; }
    bool number_unsigned(Json::number_unsigned_t) { return false; }
    bool number_float(Json::number_float_t, const Json::string_t&) { return false; }
    bool binary(Json::binary_t&) { return false; }
    bool start_array(size_t) { return false; }
    bool end_array() { return false; }
    bool start_object(size_t) { return !opened_ && (opened_ = true); }
    bool end_object() { return true; }
    bool key(Json::string_t& name) {
        key_ = std::move(name);
        return true;
    }
    bool string(Json::string_t& value) {
        if (!opened_) return false;
        // A name given twice counts with its last value.
        if (key_ == "ok") reply.ok = value == "1";
        if (key_ == "text") reply.text = std::move(value);
        return true;
    }
    template <class Error>
    bool parse_error(size_t, const std::string&, const Error&) {
        return false;
    }

private:
    bool opened_ = false;
    std::string key_;
};

}  // namespace

std::optional<Reply> decodeReply(std::string_view line) {
    ReplyReader reader;
    if (!Json::sax_parse(line.begin(), line.end(), &reader)) return std::nullopt;
    return reader.reply;
}

}  // namespace SocketProtocol

}  // namespace quindle
