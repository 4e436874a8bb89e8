#pragma once
// The one HTTP transport of the web-service client: a blocking exchange over libcurl.
//
// The install key travels in a header, so an address is refused before anything is sent unless
// it is https, or plain http to this machine's loopback (127.0.0.1, ::1, localhost) for
// stand-in services. The path is sent as it stands: "https://host/" + "/v1/ping" asks for
// "//v1/ping". Redirects are not followed (they would carry the install headers elsewhere), and
// loopback is never sent through a proxy. Nothing here logs anything.
//
//   auto url = ServiceTransport::address(link.baseURL, "/v1/leave");   // none: send nothing
//   ServiceTransport::Exchange ex{"POST", *url, {{"content-type", "application/json"}}, "{}", 15};
//   auto out = ServiceTransport::send(ex);
//   if (out.refused) ...            // the address was not one we send to; nothing was sent
//   else if (out.error) ...         // the transport's own sentence (out.timedOut for a time-out),
//                                   // or `unsendableHeader`, with nothing sent
//   else if (out.status == 0) ...   // no HTTP response
//   else use(out.status, out.data);

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quindle::ServiceTransport {

/// The most bytes of one reply body that are read; a longer body ends the exchange with the
/// error `replyTooLarge`. The largest replies are a rules document of the account (this Mac's
/// own rules, as it uploads them: kilobytes) and the device-management profile (tens of
/// kilobytes); the largest document any Mac sends the service is its app inventory, at most
/// 2,000,000 bytes. Twice that leaves a wide margin above anything the service sends, while a
/// hostile reply cannot make us hold, parse or keep more.
inline constexpr size_t maxReplyBytes = 4 * 1000 * 1000;
inline constexpr std::string_view replyTooLarge = "the service's reply is larger than 4 MB";

/// The most bytes of one header's name, and of its value: a line of both stays within what
/// common servers read of one header line (8 KB).
inline constexpr size_t maxHeaderBytes = 4096;
/// The failure of an exchange with a header that cannot be sent as it is; nothing was sent.
inline constexpr std::string_view unsendableHeader =
    "a request header holds a control character or is not plain text, so nothing was sent";

/// Whether `name` is a header name: one to `maxHeaderBytes` of the characters HTTP allows in one.
bool headerName(std::string_view name);
/// Whether `value` can travel as a header's value as it is: printable ASCII and spaces only (no
/// control character, so no line break that would end the header and begin another), at most
/// `maxHeaderBytes` of them. A value from the service that is kept to be sent later (the
/// install key) is checked with this before it is kept.
bool headerValue(std::string_view value);

struct Exchange {
    std::string method;  ///< "GET", "POST", "PUT" or "DELETE"
    std::string url;
    /// Sent as given, no others set; one that fails `headerName` or `headerValue` fails the
    /// exchange with `unsendableHeader` before anything is sent.
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  ///< none: no body at all, not even an empty one
    double timeout = 15;              ///< seconds for the whole exchange
};

struct Outcome {
    bool refused = false;  ///< the address does not parse or is not one we send to
    std::optional<std::string> error;  ///< the transport's failure, as its own sentence
    bool timedOut = false;             ///< that failure was the time limit
    bool tooLarge = false;             ///< that failure was `replyTooLarge`: an answer, refused
    long status = 0;                   ///< the HTTP status; 0 when there was no HTTP response
    std::string data;                  ///< the reply body
};

/// Whether `url` parses and is https, or http to 127.0.0.1, ::1 or localhost.
bool sendable(std::string_view url);

/// The base address with `path` appended as it stands, when the base alone is sendable and the
/// whole still names the base's scheme, host and port: "https://" + "/v1/x" must not become a
/// request to the host "v1".
std::optional<std::string> address(std::string_view base, std::string_view path);

/// Sends one request and waits for its reply or failure. Safe to call from any thread.
Outcome send(const Exchange& exchange);

/// Whether `url` parses as an absolute address with a scheme and a host, whatever the scheme.
bool absoluteURL(std::string_view url);

// ---- fetching a document --------------------------------------------------------------------
//
// A GET without headers of ours (nothing secret travels), whose body is handed over piece by
// piece as it arrives, so the caller decides what it keeps. Redirects are followed, each hop
// only to an address `sendable` accepts: a hop to file:, ftp: or plain http elsewhere ends the
// fetch as refused, without asking there.
//
//   ServiceTransport::Fetch f{url};
//   f.begins = [&](std::optional<int64_t> length) { ... };   // a 200 reply starts
//   f.piece = [&](std::string_view bytes) { body += bytes; return body.size() <= limit; };
//   auto got = ServiceTransport::fetch(f);

/// Redirects followed before a fetch gives up.
inline constexpr int maxRedirects = 10;

struct Fetch {
    std::string url;
    double timeout = 0;     ///< seconds for each exchange as a whole; 0: no such limit
    double idleLimit = 60;  ///< seconds without a byte, or to connect, that end the fetch
    /// Called once when a reply with status 200 begins, with its announced length (absent when
    /// the server announces none).
    std::function<void(std::optional<int64_t>)> begins;
    /// Each piece of the 200 reply's body in order; false ends the fetch (`stopped`).
    std::function<bool(std::string_view)> piece;
};

struct Fetched {
    bool refused = false;  ///< an address (the first, or a redirect's) was not one we ask
    std::optional<std::string> error;  ///< the transport's failure, as its own sentence
    bool timedOut = false;
    bool stopped = false;  ///< `piece` asked to stop
    long status = 0;       ///< the last reply's HTTP status; 0 when there was none
};

/// Fetches the document; blocks until it is whole or the fetch failed. Any thread.
Fetched fetch(const Fetch& fetch);

}  // namespace quindle::ServiceTransport
