#include "ground/DaemonConnection.h"

#include <cerrno>
#include <chrono>
#include <exception>
#include <utility>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include "services/SocketClient.h"

namespace quindle {

namespace {

/// Runs one exchange with the socket client; a failure of any kind becomes its sentence.
template <typename Result, typename Exchange>
std::optional<Result> attempt(Exchange exchange, std::string& failure) {
    try {
        return exchange();
    } catch (const std::exception& error) {
        // NotRunning and UnreadableReply say "Quindle isn't running (<why>)".
        failure = error.what();
        return std::nullopt;
    }
}


/// One request on the calling thread's event loop (see DaemonConnection::startExchange).
class LineRequest : public QObject {
public:
    using Done = DaemonConnection::LineDone;

    /// False when the socket cannot be written to at once (then nothing was set up).
    static bool start(QObject* owner, const std::string& socketPath, const std::vector<std::string>& words,
                      std::string& into, Done done) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return false;
        std::string request = SocketProtocol::encodeRequest(words);
        request.push_back('\n');
        // A connection the daemon has not taken yet (its backlog full), or a request that does not
        // go in whole, is left to the blocking exchange.
        if (SocketProtocol::connectTo(fd, socketPath) != 0 ||
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
            ::close(fd);
            return false;
        }
        ::shutdown(fd, SHUT_WR);
        into.clear();
        // The daemon nearly always answers within a millisecond. Waiting that long here is cheaper
        // than handing the socket to the event loop, where a notifier added and removed and a
        // deferred delete each wake the loop once more; only a slower reply is waited for there.
        if (readAtOnce(fd, into)) {
            ::close(fd);
            done(into.empty() ? nullptr : &into);
            return true;
        }
        new LineRequest(owner, fd, into, std::move(done));
        return true;
    }

    /// How long a request may hold its thread before the rest of its reply is left to the loop.
    static constexpr std::chrono::milliseconds atOnce{10};

private:
    LineRequest(QObject* owner, int fd, std::string& into, Done done)
        : QObject(owner), fd_(fd), done_(std::move(done)), line_(&into) {
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { read(); });
        limit_ = new QTimer(this);
        limit_->setSingleShot(true);
        connect(limit_, &QTimer::timeout, this, [this] { finish(!line_->empty()); });
        limit_->start(static_cast<int>(DaemonConnection::timeLimit.count()));
    }
    ~LineRequest() override {
        if (fd_ >= 0) ::close(fd_);
    }

    /// Takes what the socket holds without waiting; true once the reply has ended (a read that
    /// ends a line, the end of the stream, an error, or the size limit), as the blocking exchange
    /// reads.
    static bool drain(int fd, std::string& line) {
        char chunk[64 * 1024];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // more to come
            if (n > 0) line.append(chunk, static_cast<size_t>(n));
            if (n <= 0 || line.back() == '\n' || line.size() >= SocketProtocol::replyLimit) return true;
        }
    }

    /// Waits up to `atOnce` for the whole reply on this thread; false when it has not ended by then.
    static bool readAtOnce(int fd, std::string& line) {
        const auto until = std::chrono::steady_clock::now() + atOnce;
        for (;;) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd ready{fd, POLLIN, 0};
            const int r = ::poll(&ready, 1, static_cast<int>(left));
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) return drain(fd, line);  // the read says what is wrong with the socket
            if (r == 0) return false;
            if (drain(fd, line)) return true;
        }
    }

    void read() {
        if (drain(fd_, *line_)) finish(!line_->empty());
    }

    void finish(bool arrived) {
        if (!done_) return;
        notifier_->setEnabled(false);
        ::close(fd_);
        fd_ = -1;
        const Done done = std::move(done_);
        done_ = nullptr;
        deleteLater();
        done(arrived ? line_ : nullptr);
    }

    int fd_;
    Done done_;
    std::string* line_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* limit_ = nullptr;
};

}  // namespace

const std::chrono::milliseconds DaemonConnection::timeLimit = UnixSocketClient::timeLimit;

DaemonConnection::DaemonConnection(std::string socketPath) : socketPath_(std::move(socketPath)) {}

DaemonConnection DaemonConnection::standard() { return DaemonConnection(SocketProtocol::defaultPath()); }

DaemonConnection::Answer DaemonConnection::ask(const std::vector<std::string>& words,
                                               std::chrono::milliseconds limit) const {
    Answer answer;
    answer.reply = attempt<Reply>([&] { return UnixSocketClient::send(words, socketPath_, limit); }, answer.failure);
    return answer;
}

Reply DaemonConnection::send(const std::vector<std::string>& words, std::string_view failed,
                             std::chrono::milliseconds limit) const {
    Answer answer = ask(words, limit);
    if (answer.reply) return std::move(*answer.reply);
    return Reply{false, std::string(failed)};
}

std::optional<std::string> DaemonConnection::exchange(const std::vector<std::string>& words,
                                                      std::chrono::milliseconds limit) const {
    std::string failure;
    return attempt<std::string>([&] { return UnixSocketClient::exchange(words, socketPath_, limit); }, failure);
}

bool DaemonConnection::startExchange(QObject* owner, const std::vector<std::string>& words, std::string& into,
                                     LineDone done) const {
    return LineRequest::start(owner, socketPath_, words, into, std::move(done));
}

}  // namespace quindle
