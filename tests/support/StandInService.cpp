#include "StandInService.h"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <httplib.h>

namespace quindle::test {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

/// Entries httplib adds to a request's headers itself; the client never sent them.
bool serverOwn(const std::string& name) {
    return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

}  // namespace

struct StandInService::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    bool stopping = false;
    std::vector<Request> received;
    std::map<std::string, Answer> answers;  // by "<method> <path>"
    std::set<std::string> held;  // routes whose requests get no answer

    void handle(const httplib::Request& in, httplib::Response& out) {
        Request request{in.method, in.path, {}, in.body};
        for (const auto& [name, value] : in.headers)
            if (!serverOwn(name)) request.headers.emplace(lower(name), value);
        const std::string route = in.method + " " + in.path;

        std::unique_lock<std::mutex> hold(lock);
        received.push_back(std::move(request));
        changed.notify_all();
        if (held.count(route)) {
            changed.wait(hold, [&] { return stopping; });
            return;
        }
        auto it = answers.find(route);
        if (it == answers.end()) {
            out.status = 404;
            out.set_content(R"({"error":"no answer scripted for )" + route + R"("})", "application/json");
            return;
        }
        const Answer answer = it->second;
        if (answer.delay.count() > 0) {
            changed.wait_for(hold, answer.delay, [&] { return stopping; });
            if (stopping) return;
        }
        out.status = answer.status;
        for (const auto& [name, value] : answer.headers) out.set_header(name, value);
        if (!answer.body.empty()) out.set_content(answer.body, answer.contentType);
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
    s.port = s.server.bind_to_any_port("127.0.0.1");
    if (s.port <= 0) throw std::runtime_error("the stand-in service could not listen on 127.0.0.1");
    s.thread = std::thread([&s] { s.server.listen_after_bind(); });
    for (int i = 0; i < 500 && !s.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

StandInService::~StandInService() {
    {
        std::lock_guard<std::mutex> hold(state_->lock);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int StandInService::port() const { return state_->port; }

std::string StandInService::baseURL() const { return "http://127.0.0.1:" + std::to_string(state_->port); }

void StandInService::answer(const std::string& method, const std::string& path, Answer answer) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->held.erase(method + " " + path);
    state_->answers[method + " " + path] = std::move(answer);
}

void StandInService::hold(const std::string& method, const std::string& path) {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->held.insert(method + " " + path);
}

std::vector<StandInService::Request> StandInService::requests() const {
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->received;
}

bool StandInService::waitForRequests(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock<std::mutex> hold(state_->lock);
    return state_->changed.wait_for(hold, limit, [&] { return state_->received.size() >= count; });
}

}  // namespace quindle::test
