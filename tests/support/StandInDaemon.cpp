/*
 * Serves a control socket on its own thread, records each request, and either answers it through
 * the current responder or queues it with its answer callback until the test releases it. lock_
 * guards the responder, the words to hold and both request lists, which the serving thread and the
 * test share. Responders are called without that lock.
 */
#include "StandInDaemon.h"

#include <algorithm>
#include <cstdio>

namespace quindle::test {

StandInDaemon::StandInDaemon(std::string path)
    : path_(std::move(path)), server_(std::make_unique<UnixSocketServer>(path_)),
      responder_([](const Words&) { return Reply{true, ""}; }) {
    thread_ = std::thread([this] {
        server_->serveAnswering([this](Words words, uint32_t, int32_t, std::optional<ProcessToken>,
                                       UnixSocketServer::Answer answer) {
            std::unique_lock guard(lock_);
            requests_.push_back(words);
            const bool wait = !words.empty() && std::find(holding_.begin(), holding_.end(), words[0]) != holding_.end();
            if (wait) {
                held_.push_back(Held{std::move(words), std::move(answer)});
                return;
            }
            // A copy is called after unlocking, so a responder may itself call answer, hold or
            // requests without deadlock.
            Responder responder = responder_;
            guard.unlock();
            answer(responder(words));
        });
    });
}

StandInDaemon::~StandInDaemon() {
    server_->stop();
    // Once joined, the thread can no longer add to held_, so it is cleared below without the lock.
    thread_.join();
    // Held requests are dropped unanswered: their clients see the connection close.
    held_.clear();
    server_.reset();
    std::remove(path_.c_str());
}

void StandInDaemon::answer(Responder responder) {
    std::lock_guard guard(lock_);
    responder_ = std::move(responder);
}

void StandInDaemon::hold(const std::string& first) {
    std::lock_guard guard(lock_);
    holding_.push_back(first);
}

bool StandInDaemon::release() {
    std::unique_lock guard(lock_);
    if (held_.empty()) return false;
    // Taken off the queue under the lock, so two callers cannot answer the same request.
    Held next = std::move(held_.front());
    held_.erase(held_.begin());
    Responder responder = responder_;
    guard.unlock();
    next.answer(responder(next.words));
    return true;
}

void StandInDaemon::releaseAll() {
    {
        std::lock_guard guard(lock_);
        // Cleared first, so that requests arriving during the loop are answered at once instead of
        // prolonging it.
        holding_.clear();
    }
    while (release()) {
    }
}

size_t StandInDaemon::held() const {
    std::lock_guard guard(lock_);
    return held_.size();
}

std::vector<StandInDaemon::Words> StandInDaemon::requests() const {
    std::lock_guard guard(lock_);
    return requests_;
}

std::vector<StandInDaemon::Words> StandInDaemon::requests(const std::string& first) const {
    std::lock_guard guard(lock_);
    std::vector<Words> out;
    for (const auto& words : requests_)
        if (!words.empty() && words[0] == first) out.push_back(words);
    return out;
}

void StandInDaemon::clear() {
    std::lock_guard guard(lock_);
    requests_.clear();
}

}  // namespace quindle::test
