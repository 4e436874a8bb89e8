#pragma once
// A stand-in for the Zorivode web service on this machine's loopback (127.0.0.1, a free port),
// for tests of the service client and of whatever calls it. It records every request as it
// arrives and answers with scripted replies; nothing it does leaves loopback.
//
//   StandInService service;
//   service.answer("POST", "/v1/leave", {204, ""});
//   link.baseURL = service.baseURL();            // "http://127.0.0.1:<port>"
//   ...
//   auto seen = service.requests();               // method, path, headers, body, in order
//
// A request without a scripted answer gets 404 {"error":"no answer scripted for <method> <path>"}.
// A held request (`hold`) gets no answer until the stand-in stops.
//
// cpp-httplib serves the requests. It drops headers whose value is empty and decodes the rest,
// so a small relay in front of it records each request's head exactly as the client sent it;
// every connection carries one request.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Patience.h"

namespace quindle::test {

class StandInService {
public:
    struct Request {
        std::string method;
        std::string path;  ///< the request line's target, as sent
        /// Header names lower-cased, values as sent (spaces around them trimmed), empty ones too.
        std::multimap<std::string, std::string> headers;
        std::string body;

        bool has(std::string_view name) const { return headers.count(std::string(name)) > 0; }
        /// The first value of the header; empty when it was not sent.
        std::string header(std::string_view name) const;
    };

    struct Answer {
        int status = 200;
        std::string body = "{}";
        std::chrono::milliseconds delay{0};  ///< waited before answering
        std::string contentType = "application/json";
        std::map<std::string, std::string> headers;  ///< more headers of the reply
        /// Announces this Content-Length whatever the body's own, and closes the connection
        /// once the body is sent (a server that says more than it sends).
        std::optional<uint64_t> announcedLength;
        /// Sends the body in chunks, announcing no length.
        bool chunked = false;
    };

    StandInService();
    ~StandInService();
    StandInService(const StandInService&) = delete;
    StandInService& operator=(const StandInService&) = delete;

    int port() const;
    /// "http://127.0.0.1:<port>", no trailing slash.
    std::string baseURL() const;

    /// Every later request of this method and path gets this answer.
    void answer(const std::string& method, const std::string& path, Answer answer);
    /// The next requests of this method and path get these answers one each, in order; the
    /// last one answers every request after them.
    void answerInTurn(const std::string& method, const std::string& path, std::vector<Answer> answers);
    /// Every later request of this method and path is answered by what `respond` gives for it,
    /// called on the stand-in's thread (it may call this stand-in's own methods).
    void answerBy(const std::string& method, const std::string& path, std::function<Answer(const Request&)> respond);
    /// Every later request of this method and path is held without an answer.
    void hold(const std::string& method, const std::string& path);

    /// The requests received so far, in order of arrival.
    std::vector<Request> requests() const;
    /// Waits until at least `count` requests arrived; false when `limit` passed first.
    bool waitForRequests(size_t count, std::chrono::milliseconds limit = patience) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace quindle::test
