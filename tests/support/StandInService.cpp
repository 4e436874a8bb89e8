#include "StandInService.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

namespace quindle::test {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

/// Method, target and headers of one request head (the bytes up to the blank line).
StandInService::Request parseHead(const std::string& head) {
    StandInService::Request out;
    size_t at = 0;
    bool first = true;
    while (at < head.size()) {
        size_t end = head.find("\r\n", at);
        // The head comes without its blank line, so its last line has no line break; at then
        // passes the end and the loop stops.
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        if (first) {
            first = false;
            const size_t space = line.find(' ');
            out.method = line.substr(0, space);
            const size_t start = space == std::string::npos ? line.size() : space + 1;
            // For "GET /a?b=1 HTTP/1.1" space is 3 and start 4, and the next space at 10 gives the
            // 6 characters "/a?b=1". Without a second space the count is huge and substr takes the
            // rest of the line.
            out.path = line.substr(start, line.find(' ', start) - start);
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // Names are stored in lower case, while header() looks a name up as it is given.
        out.headers.emplace(lower(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return out;
}

/// A listening TCP socket on 127.0.0.1 with a port of the system's choice.
int listenOnLoopback(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

/// A connection to 127.0.0.1:`port`, with the local port it was given.
int connectToLoopback(int port, int& localPort) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t size = sizeof address;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        return -1;
    }
    localPort = ntohs(address.sin_port);
    return fd;
}

bool sendAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        // send may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE, which would by default end the test program.
        ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        bytes += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

// lock guards stopping and the maps, sets and lists declared after it. closing is atomic because
// the relay and accept loops read it without the lock. Only the accepting thread adds to relays,
// and the destructor walks it after joining that thread.
struct StandInService::State {
    httplib::Server server;
    std::thread serving;
    int innerPort = 0;
    int port = 0;
    int listener = -1;
    std::thread accepting;
    std::vector<std::thread> relays;
    std::atomic<bool> closing{false};

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::map<int, Request> heads;  // by the relay's port toward the server
    std::vector<Request> received;
    std::map<std::string, Answer> answers;  // by "<method> <path>"
    std::map<std::string, std::vector<Answer>> inTurn;  // answers still to give before `answers`
    std::set<std::string> held;             // routes whose requests get no answer
    std::map<std::string, std::function<Answer(const Request&)>> responders;  // answers made per request

    /// Copies bytes both ways between a client and the server, and records the head of the
    /// client's request before the server can see all of it.
    void relay(int client) {
        int localPort = 0;
        int inner = connectToLoopback(innerPort, localPort);
        if (inner < 0) {
            ::close(client);
            return;
        }
        std::string head;
        bool headDone = false;
        bool clientOpen = true;
        bool innerOpen = true;
        char buffer[16384];
        while ((clientOpen || innerOpen) && !closing) {
            // poll skips a negative descriptor, so a side that has closed is no longer watched;
            // the 50 ms limit lets the loop notice closing.
            pollfd fds[2] = {{clientOpen ? client : -1, POLLIN, 0}, {innerOpen ? inner : -1, POLLIN, 0}};
            if (::poll(fds, 2, 50) < 0) break;
            if (clientOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    // The client has finished sending, but its answer may still come: only the
                    // direction toward the server is shut.
                    clientOpen = false;
                    ::shutdown(inner, SHUT_WR);
                } else {
                    if (!headDone) {
                        head.append(buffer, static_cast<size_t>(n));
                        // The blank line may be split between two reads, so the whole head
                        // gathered so far is searched.
                        if (auto end = head.find("\r\n\r\n"); end != std::string::npos) {
                            headDone = true;
                            std::lock_guard<std::mutex> hold(lock);
                            heads[localPort] = parseHead(head.substr(0, end));
                        }
                    }
                    // Forwarded only after the head is noted: the other order would let handle run
                    // before heads has the entry.
                    if (!sendAll(inner, buffer, static_cast<size_t>(n))) break;
                }
            }
            if (innerOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
                ssize_t n = ::recv(inner, buffer, sizeof buffer, 0);
                if (n <= 0) {
                    innerOpen = false;
                    ::shutdown(client, SHUT_WR);
                    break;  // the server answered its one request and closed
                } else if (!sendAll(client, buffer, static_cast<size_t>(n))) {
                    break;
                }
            }
        }
        ::close(inner);
        ::close(client);
    }

    void accept() {
        while (!closing) {
            pollfd fd{listener, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            relays.emplace_back([this, client] { relay(client); });
        }
    }

    void handle(const httplib::Request& in, httplib::Response& out) {
        std::unique_lock<std::mutex> hold(lock);
        Request request;
        // The noted head keeps the target as sent, query included, so a route can read "GET
        // /a?b=1". The entry is taken out because the system may give the same port to a later
        // relay.
        if (auto it = heads.find(in.remote_port); it != heads.end()) {
            request = std::move(it->second);
            heads.erase(it);
        } else {
            request.method = in.method;
            request.path = in.path;
        }
        request.body = in.body;
        const std::string route = request.method + " " + request.path;
        received.push_back(std::move(request));
        changed.notify_all();

        if (held.count(route)) {
            // Only teardown sets stopping, so a held request stays waiting even if its route is
            // given an answer meanwhile; notifications for other requests fail the check.
            changed.wait(hold, [&] { return stopping; });
            return;
        }
        if (auto turn = inTurn.find(route); turn != inTurn.end()) {
            // The answer whose turn it is becomes the route's standing one, so the last repeats:
            // with A and B in turn, requests get A, B, B and so on.
            answers[route] = turn->second.front();
            turn->second.erase(turn->second.begin());
            if (turn->second.empty()) inTurn.erase(turn);
        }
        if (auto by = responders.find(route); by != responders.end()) {
            // The responder and the request are copied before unlocking, since both lists may
            // change after that; respond can thus call back into the service. back() is still this
            // request, as the lock was held since it was added.
            const auto respond = by->second;
            const Request seen = received.back();
            hold.unlock();
            reply(respond(seen), out);
            return;
        }
        auto it = answers.find(route);
        if (it == answers.end()) {
            out.status = 404;
            out.set_content(R"({"error":"no answer scripted for )" + route + R"("})", "application/json");
            return;
        }
        // A copy, because wait_for releases the lock and the script may change during the delay.
        const Answer answer = it->second;
        if (answer.delay.count() > 0) {
            // Waiting on changed instead of sleeping lets teardown cut the delay short.
            changed.wait_for(hold, answer.delay, [&] { return stopping; });
            if (stopping) return;
        }
        reply(answer, out);
    }

    static void reply(const Answer& answer, httplib::Response& out) {
        out.status = answer.status;
        for (const auto& [name, value] : answer.headers) out.set_header(name, value);
        if (answer.announcedLength) {
            // httplib calls the provider after handle has returned, so it keeps its own body. With
            // 100 bytes announced and a body of 10, the first call writes 10 and returns true, the
            // next at offset 10 returns false, and the connection ends short.
            const std::string body = answer.body;
            out.set_content_provider(static_cast<size_t>(*answer.announcedLength), answer.contentType,
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < body.size()) sink.write(body.data() + offset, body.size() - offset);
                                         return offset < body.size();  // then the connection ends
                                     });
        } else if (answer.chunked) {
            const std::string body = answer.body;
            out.set_chunked_content_provider(answer.contentType, [body](size_t offset, httplib::DataSink& sink) {
                if (offset < body.size()) {
                    // At most 4096 bytes a chunk: a body of 10000 goes out as 4096, 4096 and 1808,
                    // and the call after that ends the stream.
                    sink.write(body.data() + offset, std::min<size_t>(body.size() - offset, 4096));
                } else {
                    sink.done();
                }
                return true;
            });
        } else if (!answer.body.empty()) {
            out.set_content(answer.body, answer.contentType);
        }
    }
};

std::string StandInService::Request::header(std::string_view name) const {
    auto it = headers.find(std::string(name));
    return it == headers.end() ? std::string() : it->second;
}

StandInService::StandInService() : state_(std::make_unique<State>()) {
    State& s = *state_;
    auto handler = [&s](const httplib::Request& in, httplib::Response& out) { s.handle(in, out); };
    s.server.Get(".*", handler);
    s.server.Post(".*", handler);
    s.server.Put(".*", handler);
    s.server.Delete(".*", handler);
    s.server.set_keep_alive_max_count(1);  // one request per connection, so the relay sees each head
    s.innerPort = s.server.bind_to_any_port("127.0.0.1");
    if (s.innerPort <= 0) throw std::runtime_error("the stand-in service could not listen on 127.0.0.1");
    s.serving = std::thread([&s] { s.server.listen_after_bind(); });
    within([&s] { return s.server.is_running(); });
    s.listener = listenOnLoopback(s.port);
    if (s.listener < 0) throw std::runtime_error("the stand-in service could not listen on 127.0.0.1");
    s.accepting = std::thread([&s] { s.accept(); });
}

StandInService::~StandInService() {
    State& s = *state_;
    {
        std::lock_guard<std::mutex> hold(s.lock);
        // Set under the lock so that a handler cannot check it, miss the notification and then
        // sleep on.
        s.stopping = true;
    }
    s.changed.notify_all();
    s.closing = true;
    // Joined before the relays, so that the list no longer grows while it is walked.
    if (s.accepting.joinable()) s.accepting.join();
    for (auto& relay : s.relays)
        if (relay.joinable()) relay.join();
    ::close(s.listener);
    s.server.stop();
    if (s.serving.joinable()) s.serving.join();
}

int StandInService::port() const { return state_->port; }

std::string StandInService::baseURL() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void StandInService::answer(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> hold(state_->lock);
    // In handle a hold, a turn or a responder wins over the standing answer, so the route's older
    // ones must go for this one to count.
    state_->responders.erase(method + " " + path);
    state_->held.erase(method + " " + path);
    state_->inTurn.erase(method + " " + path);
    state_->answers[method + " " + path] = std::move(answer);
}

void StandInService::answerInTurn(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->responders.erase(method + " " + path);
    state_->held.erase(method + " " + path);
    // An empty list leaves the route's standing answer in place, though a responder or hold is
    // gone by now.
    if (answers.empty()) return;
    state_->inTurn[method + " " + path] = std::move(answers);
}

void StandInService::answerBy(const std::string& method, const std::string& path,
                               std::function<Answer(const Request&)> respond) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->held.erase(method + " " + path);
    state_->inTurn.erase(method + " " + path);
    state_->responders[method + " " + path] = std::move(respond);
}

void StandInService::hold(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> hold(state_->lock);
    // Other scripts of the route stay but are not reached, as handle checks held first. A later
    // answer, answerInTurn or answerBy lifts the hold for new requests.
    state_->held.insert(method + " " + path);
}

std::vector<StandInService::Request> StandInService::requests() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->received;
}

bool StandInService::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(state_->lock);
    // Counts from the start, not from the call: after 2 requests, waiting for 3 returns at the
    // next one. Held requests count too, being recorded before they wait.
    return state_->changed.wait_for(hold, limit, [&] { return state_->received.size() >= count; });
}

}  // namespace quindle::test
