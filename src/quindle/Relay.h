#pragma once
// How the command-line tool reaches the daemon: one request of command words, one reply.
//
//   Relay relay(Relay::socketClient(), std::cout);
//   Reply r = relay.send({"status"});     // prints the not-running sentence and ends when down
//   return relay.relay({"open", "news"}); // prints the reply's text; 0 when ok, else 1

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <vector>

#include "base/Reply.h"

namespace quindle::cli {

/// Ends the command with a status, from however deep the command is: the tool's way of ending
/// the process. Deliberately not a std::exception, so no general handler swallows it.
struct Ended {
    int status = 1;
};

/// The daemon answered, but its reply could not be read.
struct UnreadableAnswer : std::runtime_error {
    UnreadableAnswer() : std::runtime_error("unreadable answer") {}
};

/// The daemon took the request but did not answer within the relay's time limit.
struct NoAnswerInTime : std::runtime_error {
    explicit NoAnswerInTime(std::chrono::milliseconds waited)
        : std::runtime_error("no answer in time"), waited(waited) {}
    std::chrono::milliseconds waited;
};

class Relay {
public:
    /// One request to the daemon at a socket path. Throws when the daemon cannot be reached or
    /// sends no readable reply; throws NoAnswerInTime when it stays silent past the time limit.
    using Transport = std::function<Reply(const std::vector<std::string>& words, const std::string& path)>;

    /// How long a command waits for the daemon before giving up. Generous, because some
    /// commands wait on the web service before the daemon answers.
    static constexpr std::chrono::seconds answerLimit{60};

    Relay(Transport transport, std::ostream& out, std::function<std::string()> socketPath = defaultSocketPath);

    /// The control socket's client with the relay's time limit.
    static Transport socketClient(std::chrono::milliseconds limit = answerLimit);
    /// The control-socket path in effect (QUINDLE_SOCKET when set), read anew on every call.
    static std::string defaultSocketPath();

    /// The daemon's reply. When the daemon cannot be reached, prints the not-running sentence
    /// (or the no-answer sentence) and throws Ended{1}; so it does, with the too-long sentence
    /// and without sending, when the words do not fit on one request line.
    Reply send(const std::vector<std::string>& words);

    /// Sends, prints the reply's text (lines kept, control characters escaped) and gives the exit
    /// status: 0 when the reply is ok, else 1.
    int relay(const std::vector<std::string>& words);

    /// The daemon's reply, or nothing when it cannot be reached or the words do not fit on one
    /// request line; prints nothing.
    std::optional<Reply> ask(const std::vector<std::string>& words);

    /// The sentence for a daemon that cannot be reached at path.
    static std::string notRunningSentence(const std::string& path);
    /// The sentence for a daemon that took the request and never answered.
    static std::string noAnswerSentence(const std::string& path, std::chrono::milliseconds waited);
    /// Said when the daemon answered something that is not a reply.
    static std::string unreadableSentence(const std::string& path);
    /// The sentence for words whose request line would be over the socket's line limit; such a
    /// request is never sent.
    static std::string tooLongSentence();

private:
    Transport transport_;
    std::ostream& out_;
    std::function<std::string()> socketPath_;
};

}  // namespace quindle::cli
