#include "Relay.h"

#include <utility>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "services/SocketProtocol.h"

namespace quindle::cli {

Relay::Relay(Transport transport, std::ostream& out, std::function<std::string()> socketPath)
    : transport_(std::move(transport)), out_(out), socketPath_(std::move(socketPath)) {}

std::string Relay::notRunningSentence(const std::string& path) {
    return "Quindle is not running (could not reach " + path + "). Is it installed?";
}

std::string Relay::noAnswerSentence(const std::string& path, std::chrono::milliseconds waited) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    if (seconds < 1) seconds = 1;
    return "Quindle did not answer within " + std::to_string(seconds) + (seconds == 1 ? " second" : " seconds") +
           " (" + path + "), so the command gave up. Try again in a moment.";
}

std::string Relay::unreadableSentence(const std::string& path) {
    return "Quindle answered, but its reply could not be read (" + path + "). Try again in a moment.";
}

std::string Relay::tooLongSentence() {
    return "That is too much for one request to Quindle. Split it into several shorter commands and run them "
           "one after another.";
}

Reply Relay::send(const std::vector<std::string>& words) {
    if (!SocketProtocol::fitsOnLine(words)) {
        // The daemon would refuse it unread; saying how to get it through is more use.
        out_ << tooLongSentence() << '\n';
        out_.flush();
        throw Ended{1};
    }
    const std::string path = socketPath_();
    try {
        return transport_(words, path);
    } catch (const NoAnswerInTime& e) {
        out_ << noAnswerSentence(path, e.waited) << '\n';
    } catch (const UnreadableAnswer&) {
        // It is there and answered: "not running" would send the person after the wrong fault.
        out_ << unreadableSentence(path) << '\n';
    } catch (const std::exception&) {
        // The client's own reason stays out of sight: the person needs to know the daemon is
        // not there, not which system call noticed it.
        out_ << notRunningSentence(path) << '\n';
    }
    out_.flush();
    throw Ended{1};
}

int Relay::relay(const std::vector<std::string>& words) {
    Reply reply = send(words);
    // The reply may quote what came from outside (the service's sentence, a typed word): its
    // lines reach the terminal, its control characters only as escapes.
    out_ << text::escapedForTerminal(reply.text) << '\n';
    return reply.ok ? 0 : 1;
}

std::optional<Reply> Relay::ask(const std::vector<std::string>& words) {
    if (!SocketProtocol::fitsOnLine(words)) return std::nullopt;
    try {
        return transport_(words, socketPath_());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace quindle::cli
