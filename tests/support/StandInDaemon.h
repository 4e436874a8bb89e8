#pragma once
// A stand-in for the daemon on a control socket of its own: it records every request and answers
// as the test says, at once or only when the test releases the answer (to keep commands in
// flight). Requests are answered one by one on the stand-in's own thread.
//
//   StandInDaemon daemon((box / "q.sock").string());
//   daemon.answer([](const auto& words) { return Reply{true, "done"}; });
//   daemon.hold("change");          // requests starting "change" wait for release()
//   ...
//   EXPECT_EQ(daemon.requests("change").size(), 2u);

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Reply.h"
#include "services/SocketServer.h"

namespace quindle::test {

class StandInDaemon {
public:
    using Words = std::vector<std::string>;
    using Responder = std::function<Reply(const Words& words)>;

    /// Listens at `path` until destroyed. Answers ok with an empty text until told otherwise.
    explicit StandInDaemon(std::string path);
    ~StandInDaemon();
    StandInDaemon(const StandInDaemon&) = delete;
    StandInDaemon& operator=(const StandInDaemon&) = delete;

    const std::string& path() const { return path_; }

    /// How to answer from now on.
    void answer(Responder responder);
    /// Requests whose first word is `first` are kept unanswered until `release`.
    void hold(const std::string& first);
    /// Answers the oldest held request with what the responder says then; false when none waits.
    bool release();
    /// Stops holding anything and answers every request that waits.
    void releaseAll();
    /// How many requests wait to be released.
    size_t held() const;

    /// Every request so far, in the order they came.
    std::vector<Words> requests() const;
    /// The requests whose first word is `first`.
    std::vector<Words> requests(const std::string& first) const;
    /// Forgets the requests recorded so far.
    void clear();

private:
    struct Held {
        Words words;
        UnixSocketServer::Answer answer;
    };

    std::string path_;
    std::unique_ptr<UnixSocketServer> server_;
    mutable std::mutex lock_;
    Responder responder_;
    std::vector<std::string> holding_;
    std::vector<Held> held_;
    std::vector<Words> requests_;
    std::thread thread_;
};

}  // namespace quindle::test
