/*
 * Bridges Chrome's framed JSON messages and the daemon's socket. One thread reads a request frame,
 * has answer() turn it into daemon words and a JSON reply, and posts that reply to a strand; a
 * second thread runs the strand, where a timer also pushes snapshots. Because the writes share
 * that strand, frames stay whole, and the reader waits for its reply to be written before it takes
 * the next request.
 */
#include "ChromeHost.h"

#include <asio.hpp>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <future>

#include <unistd.h>

#include "base/Json.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "base/WriteAll.h"
#include "services/SocketClient.h"

namespace quindle::ChromeHost {

namespace {

constexpr std::string_view badMessage = R"({"type":"error","text":"bad message"})";

// An exception from dump() is replaced by the fixed error object, so the caller still has a
// well-formed message to frame.
std::string encode(const Json& message) {
    try {
        return message.dump();
    } catch (...) {
        return std::string(badMessage);
    }
}

/// The daemon's reply when it was reached and said ok with a JSON object or array.
std::optional<std::string> passThrough(const std::vector<std::string>& words) {
    try {
        Reply reply = UnixSocketClient::send(words, SocketProtocol::defaultPath());
        if (!reply.ok) return std::nullopt;
        // Parsing only checks the reply; the original text is returned and spliced into the outer
        // object by the callers. Plain words would break that object, and a bare number or null is
        // turned away too.
        Json parsed = Json::parse(reply.text);
        if (!parsed.is_object() && !parsed.is_array()) return std::nullopt;
        return reply.text;
    } catch (...) {
        return std::nullopt;
    }
}

/// The member as text; anything else counts as the empty text.
std::string member(const Json& request, const char* key) {
    auto it = request.find(key);
    return it != request.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> readExactly(size_t count, int fd) {
    std::string buffer(count, '\0');
    size_t have = 0;
    while (have < count) {
        // A pipe may deliver less than was asked for: if 200 of 300 bytes arrive, the next turn
        // asks for the remaining 100 at offset 200.
        ssize_t n = ::read(fd, buffer.data() + have, count - have);
        if (n == 0) return std::nullopt;
        if (n < 0) {
            // A signal that interrupts the read is no failure; the same read is tried again.
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        have += static_cast<size_t>(n);
    }
    return buffer;
}

std::optional<std::string> readFrame(int fd) {
    auto head = readExactly(4, fd);
    if (!head) return std::nullopt;
    uint32_t length = 0;
    std::memcpy(&length, head->data(), 4);
    // A length of 1048576 is still accepted, 1048577 is not. The refused body stays unread, so the
    // stream has no known frame start any more and serve() ends its loop.
    if (length == 0 || length > maxMessage) return std::nullopt;
    return readExactly(length, fd);
}

void writeFrame(std::string_view message, int fd) {
    auto length = static_cast<uint32_t>(message.size());
    // Header and body go into one buffer and are handed over in a single writeAll call.
    std::string frame(4, '\0');
    std::memcpy(frame.data(), &length, 4);
    frame.append(message);
    writeAll(fd, frame);  // when Chrome closed its end, the frame is dropped
}

std::string snapshotMessage() {
    if (auto text = passThrough({"snapshot"})) return R"({"type":"snapshot","snapshot":)" + *text + "}";
    return encode(Json{{"type", "snapshot"}, {"snapshot", nullptr}, {"text", "Quindle is not running"}});
}

std::string replyMessage(const std::vector<std::string>& words) {
    try {
        Reply reply = UnixSocketClient::send(words, SocketProtocol::defaultPath());
        return encode(Json{{"type", "reply"}, {"ok", reply.ok}, {"text", reply.text}});
    } catch (const UnixSocketClient::NotRunning& e) {
        return encode(Json{{"type", "reply"}, {"ok", false}, {"text", e.description()}});
    } catch (const std::exception& e) {
        return encode(Json{{"type", "reply"}, {"ok", false}, {"text", e.what()}});
    }
}

// Builds "open", the trimmed set name if there is one, then the reason split at whitespace: " news
// " and "a  report" give open, news, a, report. Reason words beyond the first reasonWords are
// dropped.
std::vector<std::string> openWords(std::string_view set, std::string_view reason) {
    std::vector<std::string> words{"open"};
    std::string name = text::trimWhitespace(set);
    if (!name.empty()) words.push_back(name);
    std::u32string word;
    size_t kept = 0;
    auto flush = [&] {
        // The empty check makes runs of whitespace, and whitespace at either end, add no empty
        // words.
        if (!word.empty() && kept < reasonWords) {
            words.push_back(text::fromCodePoints(word));
            ++kept;
        }
        word.clear();
    };
    for (char32_t c : text::codePoints(reason)) {
        if (text::isWhitespace(c))
            flush();
        else
            word.push_back(c);
    }
    // The last word has no whitespace after it to trigger the flush.
    flush();
    return words;
}

std::string answer(std::string_view request) {
    Json parsed;
    try {
        parsed = Json::parse(request);
    } catch (...) {
    }
    // Text that is no JSON, or JSON that is no object, becomes an empty object, so it ends below
    // as an unknown op with an empty name.
    if (!parsed.is_object()) parsed = Json::object();
    std::string op = member(parsed, "op");
    if (op == "snapshot") return snapshotMessage();
    if (op == "open") return replyMessage(openWords(member(parsed, "set"), member(parsed, "reason")));
    if (op == "close") return replyMessage({"close"});
    if (op == "why") {
        // " Example.COM " is asked as "example.com". Without a usable daemon answer the reply says
        // closed is false.
        std::string host = text::trimWhitespace(text::lowercased(member(parsed, "host")));
        if (auto text = passThrough({"why", host})) return R"({"type":"why","why":)" + *text + "}";
        return encode(Json{{"type", "why"}, {"why", Json{{"closed", false}}}});
    }
    // The name is echoed, never obeyed: cut short and escaped, however long or odd it came.
    return encode(Json{{"type", "error"}, {"text", "unknown op " + text::echoed(op)}});
}

int serve(const Options& options) {
    // With the signal ignored, writing to a pipe Chrome has closed returns an error instead of
    // killing the process.
    std::signal(SIGPIPE, SIG_IGN);
    asio::io_context io;
    // Keeps io.run() from returning while no handler is pending.
    auto work = asio::make_work_guard(io);
    auto out = asio::make_strand(io);
    asio::steady_timer timer(out);

    // The push: its snapshot frame and its chrome-seen exchange both run on the strand, so a
    // frame that is ready meanwhile waits until both are over.
    std::function<void(const asio::error_code&)> push = [&](const asio::error_code& error) {
        // A cancelled wait arrives here with an error and must not arm the timer again.
        if (error) return;
        writeFrame(snapshotMessage(), options.out);
        try {
            UnixSocketClient::send({"chrome-seen"}, SocketProtocol::defaultPath());
        } catch (...) {
        }
        // Counted from the previous expiry, not from now, so the time a push takes does not shift
        // the schedule: with the defaults, 5 s, 10 s, 15 s.
        timer.expires_at(timer.expiry() + options.period);
        timer.async_wait(asio::bind_executor(out, push));
    };
    timer.expires_after(options.firstPush);
    timer.async_wait(asio::bind_executor(out, push));
    std::thread queue([&] { io.run(); });

    while (auto request = readFrame(options.in)) {
        std::string message = answer(*request);
        std::promise<void> written;
        // The handler holds references to this turn's message and promise; the wait below keeps
        // both alive until the frame is written.
        asio::post(out, [&] {
            writeFrame(message, options.out);
            written.set_value();
        });
        written.get_future().wait();
    }

    asio::post(out, [&] { timer.cancel(); });
    work.reset();
    // A push that waits on the daemon holds the strand; the host ends once it is over.
    io.stop();
    // The thread uses this function's locals, so it has to finish before they go out of scope.
    queue.join();
    return 0;
}

}  // namespace quindle::ChromeHost
