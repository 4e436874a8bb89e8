#include "services/SocketServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/write.hpp>

namespace quindle {

using SocketProtocol::errorText;

// Two accepting threads take turns at the kernel's accept. The one whose turn it is takes the next
// connection, identifies the peer at once, before a byte of the request is read, and reads what
// has already arrived, which for almost every client is the whole line; then it hands the turn on
// and runs the handler itself, with no hand-over to another thread. Connections are so admitted,
// and their requests queued, in the order they came. The handler runs for one request after
// another, never two at once (the "lane"): a request read while another is being handled is
// queued, and whoever is handling takes the queued ones in turn before it leaves. So at most one
// accepting thread is ever inside a handler and the other keeps accepting: a busy handler neither
// delays an accept nor lets a peer change before it is identified.
//
// A request that has not fully arrived goes to the server's I/O thread, which reads every such
// connection at once (a read that waits holds up no other) within the request's one time limit,
// and hands the whole request to the thread that called `serve`, which takes its place in the
// lane. Answers write from whichever thread gives them, without waiting on the peer; what a peer
// does not take at once is left to the I/O thread with a time limit. A request handed to the
// handler waits in `waiting` until its answer arrives, so that connections never outlive the I/O
// context they belong to, whatever a handler does with its answer.
//
// Every connection counts against its user's places and the total from the accept until it is
// closed.

using asio::local::stream_protocol;

namespace {
constexpr int acceptingThreads = 2;
/// A thread that handles a request keeps the turn to accept for this long; then the other
/// accepting thread takes it. Handing the turn over at every request would wake the other thread
/// for each, which costs more than a quick request itself.
constexpr std::chrono::milliseconds takeoverAfter{2};
/// How long the accepting thread waits for the first bytes of a connection it took, in ms.
constexpr int firstBytesWait = 1;
/// A reply up to this long fits the socket's buffer as it comes; a longer one is given room, up
/// to `replyHeld` bytes of it at once.
constexpr size_t bufferedAnyway = 192 * 1024;
constexpr size_t replyHeld = 512 * 1024;

int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// A reply line as it is written: the line itself, or a reply's stretches (escaped) between the
/// line's head and tail, written from where they lie. A long reply kept between requests is so
/// neither joined nor copied for each connection, however slowly its peer reads.
struct ReplyLine {
    std::string head;
    std::shared_ptr<const std::vector<std::shared_ptr<const TextPiece>>> pieces;
    std::string tail;
    size_t size = 0;

    static ReplyLine of(const Reply& reply) {
        ReplyLine line;
        if (!SocketProtocol::inPieces(reply)) {
            line.head = SocketProtocol::encodeReply(reply) + "\n";
            line.size = line.head.size();
            return line;
        }
        line.head = SocketProtocol::pieceLineHead(reply);
        line.pieces = reply.pieces;
        line.tail = std::string(SocketProtocol::pieceLineTail) + "\n";
        line.size = line.head.size() + line.tail.size();
        for (const auto& piece : *line.pieces) line.size += piece->inString.size();
        return line;
    }

    /// Calls `take` with each stretch of what follows the first `written` bytes, in order, until
    /// it returns false.
    template <class Take>
    void after(size_t written, Take&& take) const {
        auto each = [&](std::string_view part) {
            if (written >= part.size()) {
                written -= part.size();
                return true;
            }
            part.remove_prefix(written);
            written = 0;
            return take(part);
        };
        if (!each(head)) return;
        if (pieces)
            for (const auto& piece : *pieces)
                if (!each(piece->inString)) return;
        each(tail);
    }
};
}

struct UnixSocketServer::Core : std::enable_shared_from_this<Core> {
    std::string path;
    std::chrono::milliseconds readLimit{};
    std::chrono::milliseconds writeLimit{};
    std::atomic<int> listening{-1};
    /// The listener the last `listenAgain` replaced: shut at once, closed at the next, long after
    /// every accepting thread has left it.
    int retired = -1;
    std::mutex relistening;
    /// The socket file bound last, as a look at its path found it then.
    dev_t boundDevice = 0;
    ino_t boundInode = 0;
    int takeover = -1;  // a timer armed while the accepting thread handles (see `takeoverAfter`)
    /// When the accepting thread began handling, in nanoseconds of the steady clock; 0 while it
    /// does not handle.
    std::atomic<int64_t> handlingSince{0};
    /// The takeover timer is running. It is armed once for a run of quick requests, not set and
    /// cleared for each: the thread it wakes looks at `handlingSince` to see whether the turn is
    /// really due.
    std::atomic<bool> armed{false};
    int stopped = -1;   // set once when the server stops; wakes every thread waiting to take over
    std::atomic<bool> stopping{false};

    // Declared before the I/O context: connections give their places back when they go, also
    // while the context is being torn down.
    mutable std::mutex lock;  // guards the members up to `io`, and `lastId` and `waiting`
    std::function<bool(uint32_t)> privileged = [](uint32_t uid) { return uid == 0; };
    /// The words whose handling reads the peer's token; empty: every request's.
    std::function<bool(const std::vector<std::string>&)> tokenWanted;
    size_t open = 0;
    std::map<uint32_t, size_t> openByUser;

    asio::io_context io{1};        // requests still arriving, replies the peer is slow to take
    AnsweringHandler handler;
    asio::io_context handlers{1};  // run by the thread that called `serve`

    std::mutex acceptLock;  // held by the accepting thread whose turn it is to accept
    std::mutex laneLock;    // guards `lane` and `handling`
    std::deque<std::function<void()>> lane;
    bool handling = false;

    uint64_t lastId = 0;
    std::map<uint64_t, std::shared_ptr<Connection>> waiting;

    void acceptLoop();
    /// Waits until the thread with the turn has handled for `takeoverAfter`, or the server stops.
    void awaitTakeover();
    /// Marks the accepting thread as handling from now on (or no longer), arming the takeover
    /// timer unless it runs already.
    void markHandling(bool on);
    void arm(std::chrono::nanoseconds after);
    /// Identifies, admits and reads a new connection; gives back its request when this thread is
    /// to handle it now.
    std::function<void()> start(int fd);
    /// Takes a place for a connection from `uid`; false when a cap is reached.
    bool admit(uint32_t uid);
    void leave(uint32_t uid);
    /// Puts a whole request in `waiting` and gives back the handler's call for it.
    std::function<void()> deliver(const std::shared_ptr<Connection>& connection, std::vector<std::string> words);
    /// Queues the request when another is being handled; true when none is, and the caller is
    /// to `run` it.
    bool enter(std::function<void()>& request);
    /// Runs the request, then those queued meanwhile, until none is left.
    void run(std::function<void()> request);
    void handle(std::function<void()> request) {
        if (enter(request)) run(std::move(request));
    }
    /// Takes a request out of `waiting`, writes its reply (or, without bytes, closes it
    /// unanswered).
    void release(uint64_t id, std::optional<ReplyLine> bytes);
};

// A connection starts as a plain descriptor, read and answered by whichever thread has it. Only
// one the I/O thread must wait on (a request still arriving, a reply the peer is slow to take) is
// handed to it; from then on it is the I/O thread's socket, with its time limit.
struct UnixSocketServer::Connection : std::enable_shared_from_this<Connection> {
    Connection(Core& core, int fd, PeerIdentity peer) : core(core), fd(fd), peer(std::move(peer)) {}
    ~Connection() {
        if (!socket && fd >= 0) ::close(fd);
        core.leave(peer.uid);
    }

    Core& core;  // outlives every connection (see the order of its members)
    int fd;
    std::optional<stream_protocol::socket> socket;  // once the I/O thread has it
    std::optional<asio::steady_timer> timer;
    uint64_t turn = 0;  // the read or write the timer is for; a stale expiry is ignored
    PeerIdentity peer;
    /// The whole request arrived with the connection, before its token was read: the token is
    /// read for the words that want it, before they are handed on.
    bool tokenLater = false;
    std::string line;
    std::array<char, SocketProtocol::readSize> chunk{};

    /// Reads what has arrived; true once the request is whole (or the peer is done or gone).
    bool readArrived(bool& lineFeed);
    /// On the I/O thread: makes the descriptor its socket, with a timer. False if it cannot.
    bool adopt();
    /// On the I/O thread: starts the request's one time limit and reads the rest.
    void begin();
    void read();
    /// Gives back the handler's call for a whole request, or answers it here (and gives back
    /// nothing) when it is too long or unreadable.
    std::function<void()> finish(bool lineFeed,
                                 const std::function<bool(const std::vector<std::string>&)>& tokenWanted = {});
    /// Writes what the peer takes at once; the I/O thread writes the rest (within its time limit)
    /// and closes.
    void reply(ReplyLine bytes);
    /// On the I/O thread: writes the bytes after the first `written`, then closes.
    void write(std::shared_ptr<const ReplyLine> bytes, size_t written);
    void close() {
        asio::error_code ignored;
        if (timer) timer->cancel();
        if (socket) socket->close(ignored);
    }
};

struct UnixSocketServer::AnswerState {
    AnswerState(std::weak_ptr<Core> core, uint64_t id) : core(std::move(core)), id(id) {}
    ~AnswerState() {
        if (answered) return;
        if (auto c = core.lock()) c->release(id, std::nullopt);
    }

    void answer(const Reply& reply) {
        {
            std::lock_guard guard(lock);
            if (answered) return;
            answered = true;
        }
        if (auto c = core.lock()) c->release(id, ReplyLine::of(reply));
    }

    std::weak_ptr<Core> core;
    uint64_t id;
    std::mutex lock;
    bool answered = false;
};

void UnixSocketServer::Core::acceptLoop() {
    while (!stopping.load()) {
        // One accepting thread at a time takes the next connection and passes it on, so
        // connections are admitted and requests queued in the order they came. The thread with
        // the turn keeps it while it handles a request; the other takes it once that has gone on
        // for `takeoverAfter`, so a handler that waits delays no accept for long.
        std::unique_lock turn(acceptLock, std::try_to_lock);
        if (!turn.owns_lock()) {
            awaitTakeover();
            continue;
        }
        if (stopping.load()) return;
        std::function<void()> request;
        int fd = ::accept4(listening.load(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            request = start(fd);
        } else if (stopping.load()) {
            return;
        } else if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
            // No descriptor left: waiting lets connections that are being answered free some.
            std::this_thread::sleep_for(acceptPause);
        }
        if (!request) continue;
        markHandling(true);
        turn.unlock();
        run(std::move(request));
        markHandling(false);
    }
}

void UnixSocketServer::Core::awaitTakeover() {
    if (takeover < 0 || stopped < 0) {
        // Without the timer the turn passes as soon as it is let go.
        std::lock_guard wait(acceptLock);
        return;
    }
    for (;;) {
        pollfd waits[2] = {{takeover, POLLIN, 0}, {stopped, POLLIN, 0}};
        if (::poll(waits, 2, -1) <= 0 || !(waits[0].revents & POLLIN)) return;
        uint64_t expired = 0;
        (void)!::read(takeover, &expired, sizeof expired);
        // Cleared before `handlingSince` is read: a handling that starts meanwhile either sees
        // the timer unarmed and arms it, or is seen here.
        armed.store(false);
        const int64_t since = handlingSince.load();
        // Not handling: the thread with the turn waits for a connection, and keeps the turn.
        if (since == 0) continue;
        const auto handled = std::chrono::nanoseconds(steadyNanos() - since);
        if (handled >= takeoverAfter) return;
        // The timer was armed by an earlier request: this one has not handled for long yet.
        if (!armed.exchange(true)) arm(takeoverAfter - handled);
    }
}

void UnixSocketServer::Core::markHandling(bool on) {
    if (takeover < 0) return;
    if (!on) {
        handlingSince.store(0);
        return;
    }
    handlingSince.store(std::max<int64_t>(1, steadyNanos()));
    if (!armed.exchange(true)) arm(takeoverAfter);
}

void UnixSocketServer::Core::arm(std::chrono::nanoseconds after) {
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(after.count() / 1000000000);
    when.it_value.tv_nsec = std::max<long>(1, static_cast<long>(after.count() % 1000000000));
    ::timerfd_settime(takeover, 0, &when, nullptr);
}

std::function<void()> UnixSocketServer::Core::start(int fd) {
    std::function<bool(const std::vector<std::string>&)> wanted;
    {
        std::lock_guard guard(lock);
        wanted = tokenWanted;
    }
    // Reading the token costs more than the rest of a small request. It is put off only for a
    // request that has arrived whole (its line feed is there already), which is handled in this
    // very turn; otherwise it is read as soon as what has arrived is taken, before the
    // connection is handed on, as always.
    auto peer = peerIdentity(fd, !wanted);
    // An unidentified peer is closed without a word; so is one over its user's or the total cap.
    if (!peer || !admit(peer->uid)) {
        ::close(fd);
        return {};
    }
    auto connection = std::make_shared<Connection>(*this, fd, std::move(*peer));
    bool lineFeed = false;
    bool arrived = connection->readArrived(lineFeed);
    if (!arrived && connection->line.empty()) {
        // A client connects, then writes: woken by the connect, this thread is often a few
        // microseconds early. Waiting that out here is far cheaper than handing the connection to
        // the I/O thread and the request back. The wait is short and a peer that stays silent
        // costs it only as often as the caps let it hold connections, so none can stall accepting.
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, firstBytesWait) > 0) arrived = connection->readArrived(lineFeed);
    }
    if (wanted) {
        connection->tokenLater = arrived && lineFeed;
        if (!connection->tokenLater && connection->peer.pid > 0)
            connection->peer.token = ProcessToken::of(connection->peer.pid);
    }
    if (arrived) {
        auto request = connection->finish(lineFeed, wanted);
        if (request && enter(request)) return request;
        return {};
    }
    asio::post(io, [connection] {
        if (connection->adopt()) connection->begin();
    });
    return {};
}

bool UnixSocketServer::Core::admit(uint32_t uid) {
    std::lock_guard guard(lock);
    size_t& mine = openByUser[uid];
    bool fits = mine < userConnectionLimit &&
                open < (privileged(uid) ? connectionLimit : connectionLimit - reservedConnections);
    if (!fits) {
        if (mine == 0) openByUser.erase(uid);
        return false;
    }
    ++mine;
    ++open;
    return true;
}

void UnixSocketServer::Core::leave(uint32_t uid) {
    std::lock_guard guard(lock);
    auto it = openByUser.find(uid);
    if (it == openByUser.end()) return;
    if (--it->second == 0) openByUser.erase(it);
    --open;
}

bool UnixSocketServer::Connection::readArrived(bool& lineFeed) {
    for (;;) {
        // Never more than the limit: a longer line is refused, not read further.
        size_t room = std::min(chunk.size(), SocketProtocol::lineLimit - line.size());
        ssize_t n = ::recv(fd, chunk.data(), room, MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        if (n <= 0) return true;  // the peer is done, or gone
        line.append(chunk.data(), static_cast<size_t>(n));
        lineFeed = std::memchr(chunk.data(), '\n', static_cast<size_t>(n)) != nullptr;
        if (lineFeed || line.size() >= SocketProtocol::lineLimit) return true;
    }
}

bool UnixSocketServer::Connection::adopt() {
    asio::error_code ec;
    socket.emplace(core.io);
    socket->assign(stream_protocol(), fd, ec);
    if (ec) {
        socket.reset();  // the descriptor is still ours, and closed with the connection
        return false;
    }
    timer.emplace(core.io);
    return true;
}

void UnixSocketServer::Connection::begin() {
    auto self = shared_from_this();
    uint64_t mine = ++turn;
    timer->expires_after(core.readLimit);
    timer->async_wait([self, mine](const asio::error_code& ec) {
        if (ec || self->turn != mine) return;
        asio::error_code ignored;
        self->socket->cancel(ignored);  // the read in progress ends with what it has
    });
    read();
}

void UnixSocketServer::Connection::read() {
    auto self = shared_from_this();
    size_t room = std::min(chunk.size(), SocketProtocol::lineLimit - line.size());
    socket->async_read_some(asio::buffer(chunk.data(), room), [self](const asio::error_code& ec, size_t n) {
        self->line.append(self->chunk.data(), n);
        bool lineFeed = std::memchr(self->chunk.data(), '\n', n) != nullptr;
        if (ec || n == 0 || lineFeed || self->line.size() >= SocketProtocol::lineLimit) {
            ++self->turn;
            self->timer->cancel();
            // The I/O thread never handles: a handler that waits would hold up every read and
            // write.
            if (auto request = self->finish(lineFeed)) {
                Core& core = self->core;
                asio::post(core.handlers, [&core, request = std::move(request)]() mutable { core.handle(std::move(request)); });
            }
        } else {
            self->read();
        }
    });
}

std::function<void()> UnixSocketServer::Connection::finish(
    bool lineFeed, const std::function<bool(const std::vector<std::string>&)>& tokenWanted) {
    std::optional<std::string> refusal;
    std::optional<std::vector<std::string>> words;
    if (!lineFeed && line.size() >= SocketProtocol::lineLimit) {
        refusal = SocketProtocol::tooLongText;
    } else if (!(words = SocketProtocol::decodeRequest(line))) {
        refusal = SocketProtocol::unreadableText;
    }
    std::string().swap(line);
    if (!refusal) {
        if (tokenLater && peer.pid > 0 && (!tokenWanted || tokenWanted(*words)))
            peer.token = ProcessToken::of(peer.pid);
        tokenLater = false;
        return core.deliver(shared_from_this(), std::move(*words));
    }
    reply(ReplyLine::of(Reply{false, *refusal}));
    return {};
}

void UnixSocketServer::Connection::reply(ReplyLine bytes) {
    // Nothing else touches a connection while its reply is given, so using its descriptor here is
    // safe on any thread, also once the I/O thread has it.
    const int out = socket ? socket->native_handle() : fd;
    if (bytes.size > bufferedAnyway) {
        // A reply longer than the socket holds waits for the peer to read, and its rest is left
        // to the I/O thread, which costs more than the rest of a long reply. The socket is made
        // to hold it, up to `replyHeld` (the kernel doubles what is asked, for its bookkeeping).
        // Peers that ask and never read hold at most that each, `connectionLimit` of them: less
        // than a peer cost when the daemon kept its own copy of each one's reply.
        int asked = static_cast<int>((std::min(bytes.size, replyHeld) + 16 * 1024) / 2);
        ::setsockopt(out, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
    }
    size_t written = 0;
    while (written < bytes.size) {
        std::array<iovec, 64> parts{};
        int count = 0;
        bytes.after(written, [&](std::string_view part) {
            parts[static_cast<size_t>(count++)] = iovec{const_cast<char*>(part.data()), part.size()};
            return count < static_cast<int>(parts.size());
        });
        msghdr message{};
        message.msg_iov = parts.data();
        message.msg_iovlen = static_cast<decltype(message.msg_iovlen)>(count);
        ssize_t n = ::sendmsg(out, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (n < 0 && errno == EPIPE) SocketProtocol::brokenPipe(bytes.size - written, bytes.size);
        written = bytes.size;  // nothing more can be written
    }
    auto self = shared_from_this();
    if (written == bytes.size) {
        if (!socket) return;  // the descriptor closes with the last copy of the connection
        // A peer reads to the end of the reply: it learns of the end here, not only once the I/O
        // thread has come round to closing.
        ::shutdown(out, SHUT_WR);
        asio::post(core.io, [self] { self->close(); });
        return;
    }
    auto rest = std::make_shared<const ReplyLine>(std::move(bytes));
    asio::post(core.io, [self, rest, written] {
        if (self->socket || self->adopt()) self->write(rest, written);
    });
}

void UnixSocketServer::Connection::write(std::shared_ptr<const ReplyLine> bytes, size_t written) {
    auto self = shared_from_this();
    uint64_t mine = ++turn;
    timer->expires_after(core.writeLimit);
    timer->async_wait([self, mine](const asio::error_code& ec) {
        if (ec || self->turn != mine) return;
        self->close();
    });
    std::vector<asio::const_buffer> parts;
    bytes->after(written, [&](std::string_view part) {
        parts.emplace_back(part.data(), part.size());
        return true;
    });
    asio::async_write(*socket, parts, [self, bytes, written](const asio::error_code& ec, size_t n) {
        ++self->turn;
        if (ec == asio::error::broken_pipe) SocketProtocol::brokenPipe(bytes->size - written - n, bytes->size);
        self->close();
    });
}

std::function<void()> UnixSocketServer::Core::deliver(const std::shared_ptr<Connection>& connection,
                                                      std::vector<std::string> words) {
    uint64_t id;
    {
        std::lock_guard guard(lock);
        id = ++lastId;
        waiting.emplace(id, connection);
    }
    auto state = std::make_shared<AnswerState>(weak_from_this(), id);
    Answer answer = [state](const Reply& reply) { state->answer(reply); };
    return [this, words = std::move(words), peer = connection->peer, answer = std::move(answer)]() mutable {
        try {
            handler(std::move(words), peer.uid, peer.pid, peer.token, std::move(answer));
        } catch (...) {
            // A handler that throws has not answered; its request is closed when the answer's
            // last copy goes, and the lane serves the next one.
        }
    };
}

bool UnixSocketServer::Core::enter(std::function<void()>& request) {
    std::lock_guard guard(laneLock);
    if (handling) {
        lane.push_back(std::move(request));
        return false;
    }
    handling = true;
    return true;
}

void UnixSocketServer::Core::run(std::function<void()> request) {
    for (;;) {
        request();
        // Requests left when the server stops are closed unanswered, outside the lane's lock:
        // dropping their answers closes their connections.
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard guard(laneLock);
            if (stopping.load()) std::swap(dropped, lane);
            if (lane.empty()) {
                handling = false;
                break;
            }
            request = std::move(lane.front());
            lane.pop_front();
        }
    }
}

void UnixSocketServer::Core::release(uint64_t id, std::optional<ReplyLine> bytes) {
    std::shared_ptr<Connection> connection;
    {
        std::lock_guard guard(lock);
        auto it = waiting.find(id);
        if (it == waiting.end()) return;
        connection = std::move(it->second);
        waiting.erase(it);
    }
    if (bytes) {
        connection->reply(std::move(*bytes));
    } else if (connection->socket) {
        asio::post(io, [connection] { connection->close(); });
    }
}

UnixSocketServer::UnixSocketServer(std::string path, std::chrono::milliseconds readLimit,
                                   std::chrono::milliseconds writeLimit)
    : core_(std::make_shared<Core>()) {
    core_->path = std::move(path);
    core_->readLimit = readLimit;
    core_->writeLimit = writeLimit;
    const std::string& where = core_->path;

    ::unlink(where.c_str());  // a socket left by an earlier run goes; a missing file is no error
    core_->listening = bound();
    core_->takeover = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    core_->stopped = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

UnixSocketServer::~UnixSocketServer() {
    stop();
    ::close(core_->listening);
    if (core_->retired >= 0) ::close(core_->retired);
    if (core_->takeover >= 0) ::close(core_->takeover);
    if (core_->stopped >= 0) ::close(core_->stopped);
}

int UnixSocketServer::bound() {
    const std::string& where = core_->path;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw ListenError("socket: " + errorText(errno));
    if (SocketProtocol::bindTo(fd, where) != 0 || ::listen(fd, backlog) != 0) {
        int error = errno;
        ::close(fd);
        throw ListenError("bind " + where + ": " + errorText(error));
    }
    ::chmod(where.c_str(), 0666);
    struct stat st {};
    if (::lstat(where.c_str(), &st) == 0) {
        core_->boundDevice = st.st_dev;
        core_->boundInode = st.st_ino;
    }
    return fd;
}

bool UnixSocketServer::standsAtPath() const {
    struct stat st {};
    return ::lstat(core_->path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_dev == core_->boundDevice &&
           st.st_ino == core_->boundInode && st.st_uid == ::geteuid() && (st.st_mode & 07777) == 0666;
}

void UnixSocketServer::listenAgain() {
    std::lock_guard hold(core_->relistening);
    const int fresh = bound();
    const int old = core_->listening.exchange(fresh);
    // An accept waiting on the old listener fails at once, and its thread takes the new one.
    ::shutdown(old, SHUT_RD);
    if (core_->retired >= 0) ::close(core_->retired);
    core_->retired = old;
}

const std::string& UnixSocketServer::path() const { return core_->path; }

int UnixSocketServer::fd() const { return core_->listening; }

void UnixSocketServer::setPrivileged(std::function<bool(uint32_t uid)> privileged) {
    std::lock_guard guard(core_->lock);
    core_->privileged = std::move(privileged);
}

void UnixSocketServer::setTokenWanted(std::function<bool(const std::vector<std::string>& words)> wanted) {
    std::lock_guard guard(core_->lock);
    core_->tokenWanted = std::move(wanted);
}

size_t UnixSocketServer::openConnections() const {
    std::lock_guard guard(core_->lock);
    return core_->open;
}

size_t UnixSocketServer::queuedRequests() const {
    std::lock_guard guard(core_->laneLock);
    return core_->lane.size();
}

void UnixSocketServer::serveAnswering(AnsweringHandler handler) {
    Core& core = *core_;
    core.handler = std::move(handler);
    auto work = asio::make_work_guard(core.io);
    auto handling = asio::make_work_guard(core.handlers);
    std::thread io([&core] { core.io.run(); });
    std::vector<std::thread> accepting;
    for (int i = 0; i < acceptingThreads; ++i) accepting.emplace_back([&core] { core.acceptLoop(); });
    core.handlers.run();
    // Stopped: the other threads end too, before `serve` returns.
    stop();
    for (auto& thread : accepting) thread.join();
    core.io.stop();
    io.join();
}

void UnixSocketServer::serve(Handler handler) {
    serveAnswering([handler = std::move(handler)](std::vector<std::string> words, uint32_t uid, int32_t pid,
                                                  std::optional<ProcessToken>, Answer answer) {
        answer(handler(words, uid, pid));
    });
}

void UnixSocketServer::serve(TokenHandler handler) {
    serveAnswering([handler = std::move(handler)](std::vector<std::string> words, uint32_t uid, int32_t pid,
                                                  std::optional<ProcessToken> token, Answer answer) {
        answer(handler(words, uid, pid, token));
    });
}

void UnixSocketServer::stop() {
    core_->stopping = true;
    // Wakes the accepting threads: one waiting to take the turn sees the stop event, and an
    // accept on a listening socket shut for reading fails at once.
    if (core_->stopped >= 0) {
        const uint64_t one = 1;
        (void)!::write(core_->stopped, &one, sizeof one);
    }
    ::shutdown(core_->listening, SHUT_RD);
    core_->handlers.stop();
    core_->io.stop();
}

}  // namespace quindle
