#include "services/DNSProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/rand.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/post.hpp>
#include <cerrno>
#include <random>
#include <system_error>

#include "base/Text.h"

namespace quindle {

namespace {

std::string errorText(int error) { return std::system_category().message(error); }

/// A fresh unpredictable query identifier.
std::uint16_t randomIdentifier() {
    std::uint8_t bytes[2];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        return static_cast<std::uint16_t>(device());
    }
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint8_t asciiFold(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c; }

/// True when the reply holds the question the query asked (the name compared without regard
/// to ASCII case, type and class exactly). `end` is where the query's question ends.
bool sameQuestion(ByteView reply, ByteView query, std::size_t end) {
    if (reply.size() < end) return false;
    for (std::size_t i = DNSMessage::headerSize; i + 4 < end; ++i) {
        if (asciiFold(reply[i]) != asciiFold(query[i])) return false;
    }
    for (std::size_t i = end - 4; i < end; ++i) {
        if (reply[i] != query[i]) return false;
    }
    return true;
}

/// Closes a descriptor when dropped.
struct Descriptor {
    int fd;
    explicit Descriptor(int f) : fd(f) {}
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

}  // namespace

/// The listening socket, shared by the receive thread and the answers in flight, so its
/// descriptor is closed only when the last of them is done and is never reused under them.
struct DNSProxy::Socket {
    Descriptor descriptor;
    std::atomic<bool> open{true};
    explicit Socket(int fd) : descriptor(fd) {}
};

DNSProxy::DNSProxy(std::uint16_t port, std::vector<std::string> upstreams, BlockTest isBlocked,
                   std::shared_ptr<const Clock> clock)
    : port_(port),
      isBlocked_(std::move(isBlocked)),
      clock_(std::move(clock)),
      upstreams_(std::make_shared<const std::vector<std::string>>(std::move(upstreams))),
      split_(std::make_shared<const Split>()),
      rewrite_(std::make_shared<const Rewrite>([](const std::string&) { return std::optional<std::string>(); })),
      log_(std::make_shared<const Log>([](const std::string&) {})),
      lastSuccess_(clock_->now()) {}

DNSProxy::~DNSProxy() {
    stop();
    // Queries not yet begun are dropped: their replies could not be sent any more.
    queue_.stop();
    queue_.join();
}

void DNSProxy::start() {
    std::lock_guard lock(lifecycle_);
    if (running_) return;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw StartError("socket: " + errorText(errno));
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        ::close(fd);
        fd_ = -1;
        throw StartError("bind 127.0.0.1:" + std::to_string(port_) + ": " + errorText(error));
    }
    // Shutting the socket down wakes a waiting receive here; the timeout is a second way out
    // for systems where it does not.
    timeval wake{0, 500 * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    socket_ = std::make_shared<Socket>(fd);
    fd_ = fd;
    running_ = true;
    receiver_ = std::thread([this, socket = socket_] { serve(socket); });
}

void DNSProxy::stop() {
    std::lock_guard lock(lifecycle_);
    running_ = false;
    if (socket_) {
        socket_->open = false;
        ::shutdown(socket_->descriptor.fd, SHUT_RDWR);
    }
    if (receiver_.joinable()) receiver_.join();
    socket_.reset();
    fd_ = -1;
}

/// One received query and its sender.
struct DNSProxy::Datagram {
    Bytes bytes;
    sockaddr_in from;
};

namespace {

/// Sends every reply of a batch, as few system calls as the socket takes them in.
void sendAll(int fd, std::vector<std::pair<Bytes, sockaddr_in>>& replies) {
    std::vector<mmsghdr> messages(replies.size());
    std::vector<iovec> parts(replies.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        parts[i] = {replies[i].first.data(), replies[i].first.size()};
        messages[i] = {};
        messages[i].msg_hdr.msg_name = &replies[i].second;
        messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        messages[i].msg_hdr.msg_iov = &parts[i];
        messages[i].msg_hdr.msg_iovlen = 1;
    }
    std::size_t sent = 0;
    while (sent < messages.size()) {
        int n = ::sendmmsg(fd, messages.data() + sent, static_cast<unsigned>(messages.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        sent += n > 0 ? static_cast<std::size_t>(n) : 1;  // a reply that cannot be sent is dropped
    }
}

}  // namespace

void DNSProxy::serve(std::shared_ptr<Socket> socket) {
    // One receive takes whatever has queued up, up to a batch; it waits only for the first.
    std::vector<std::uint8_t> buffers(receiveBatch * receiveBufferSize);
    std::vector<sockaddr_in> senders(receiveBatch);
    std::vector<iovec> parts(receiveBatch);
    std::vector<mmsghdr> messages(receiveBatch);
    while (running_) {
        for (std::size_t i = 0; i < receiveBatch; ++i) {
            parts[i] = {buffers.data() + i * receiveBufferSize, receiveBufferSize};
            messages[i] = {};
            messages[i].msg_hdr.msg_name = &senders[i];
            messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        int n = ::recvmmsg(socket->descriptor.fd, messages.data(), receiveBatch, MSG_WAITFORONE, nullptr);
        if (n < 1) continue;
        std::vector<Datagram> batch;
        batch.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            std::size_t length = messages[i].msg_len;  // a longer datagram was cut to the buffer
            if (length < 1) continue;
            const std::uint8_t* start = buffers.data() + static_cast<std::size_t>(i) * receiveBufferSize;
            batch.push_back({Bytes(start, start + length), senders[i]});
        }
        if (batch.empty()) continue;
        asio::post(queue_, [this, socket, batch = std::move(batch)]() mutable { answerBatch(socket, batch); });
    }
}

void DNSProxy::answerBatch(const std::shared_ptr<Socket>& socket, std::vector<Datagram>& batch) {
    std::vector<std::pair<Bytes, sockaddr_in>> replies;
    for (Datagram& datagram : batch) {
        Decision decision = decide(datagram.bytes);
        if (!decision.upstream) {
            if (decision.reply) replies.emplace_back(std::move(*decision.reply), datagram.from);
            continue;
        }
        // A forward may wait for seconds: it gets a work item of its own so that no other
        // answer waits behind it.
        asio::post(queue_, [this, socket, datagram = std::move(datagram), decision = std::move(decision)] {
            std::optional<Bytes> reply = askUpstream(datagram.bytes, decision);
            if (!reply || !socket->open) return;
            ::sendto(socket->descriptor.fd, reply->data(), reply->size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&datagram.from), sizeof datagram.from);
        });
    }
    if (!replies.empty() && socket->open) sendAll(socket->descriptor.fd, replies);
}

std::optional<Bytes> DNSProxy::answer(ByteView query) {
    Decision decision = decide(query);
    if (!decision.upstream) return std::move(decision.reply);
    return askUpstream(query, decision);
}

DNSProxy::Decision DNSProxy::decide(ByteView query) {
    Decision d;
    std::optional<Question> q = question(query);
    if (!q) return d;  // no reply at all
    auto& [name, type] = *q;
    if (isBlocked_(name)) {
        (*currentLog())("blocked " + name);
        d.reply = blockedResponse(query, type);
        return d;
    }
    if (type == typeA || type == typeAAAA) {
        if (std::optional<std::string> target = (*currentRewrite())(name)) {
            if (type == typeAAAA) {
                d.reply = blockedResponse(query, 0);
                return d;
            }
            d.target = std::move(target);
        }
    }
    d.upstream = true;
    d.name = std::move(name);
    return d;
}

std::optional<Bytes> DNSProxy::askUpstream(ByteView query, const Decision& decision) {
    if (decision.target) {
        Bytes forced = DNSMessage::query(*decision.target, typeA, forcedQueryID);
        std::vector<std::string> ipv4;
        if (std::optional<Bytes> reply = forwardNoting(forced, *decision.target)) {
            for (std::string& address : addresses(*reply)) {
                if (address.find('.') != std::string::npos) ipv4.push_back(std::move(address));
            }
        }
        if (ipv4.empty()) return servfail(query);
        return response(query, ipv4, forcedTTL);
    }
    if (std::optional<Bytes> reply = forwardNoting(query, decision.name)) return reply;
    return servfail(query);
}

std::vector<std::string> DNSProxy::servers(std::string_view name) const {
    std::shared_ptr<const Split> split;
    std::shared_ptr<const std::vector<std::string>> upstreams;
    {
        std::lock_guard lock(shared_);
        split = split_;
        upstreams = upstreams_;
    }
    const std::vector<std::string>* best = nullptr;
    std::size_t bestLength = 0;
    for (const auto& [domain, resolvers] : *split) {
        bool under = name == domain || (name.size() > domain.size() && name.ends_with(domain) &&
                                        name[name.size() - domain.size() - 1] == '.');
        if (!under) continue;
        std::size_t length = text::characterCount(domain);
        if (!best || length > bestLength) {
            best = &resolvers;
            bestLength = length;
        }
    }
    return best ? *best : *upstreams;
}

std::optional<Bytes> DNSProxy::forward(ByteView query, const std::vector<std::string>& resolvers) {
    std::optional<std::size_t> end = questionEnd(query);
    if (resolvers.empty() || !end || query.size() < headerSize) return std::nullopt;
    Descriptor socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (socket.fd < 0) return std::nullopt;

    Bytes sent(query.begin(), query.end());
    const std::uint16_t clientID = identifier(query);
    const std::uint16_t ourID = randomIdentifier();
    setIdentifier(sent, ourID);

    std::vector<in_addr> asked;
    for (const std::string& resolver : resolvers) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(resolverPort);
        if (::inet_pton(AF_INET, resolver.c_str(), &to.sin_addr) != 1) continue;  // IPv6 is not used
        ssize_t n = ::sendto(socket.fd, sent.data(), sent.size(), MSG_NOSIGNAL,
                             reinterpret_cast<const sockaddr*>(&to), sizeof to);
        if (n == static_cast<ssize_t>(sent.size())) asked.push_back(to.sin_addr);
    }
    if (asked.empty()) return std::nullopt;

    auto wasAsked = [&](const sockaddr_in& from) {
        if (from.sin_family != AF_INET || ntohs(from.sin_port) != resolverPort) return false;
        for (const in_addr& a : asked) {
            if (a.s_addr == from.sin_addr.s_addr) return true;
        }
        return false;
    };

    std::optional<Bytes> held;
    std::vector<std::uint8_t> buffer(receiveBufferSize);
    const auto deadline = std::chrono::steady_clock::now() + forwardWait;
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd waiting{socket.fd, POLLIN, 0};
        int ready = ::poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        ssize_t n = ::recvfrom(socket.fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                               &fromLength);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        ByteView reply(buffer.data(), static_cast<std::size_t>(n));
        if (reply.size() < headerSize + 1 || identifier(reply) != ourID || !wasAsked(from) ||
            !sameQuestion(reply, sent, *end)) {
            continue;
        }
        Bytes restored(reply.begin(), reply.end());
        setIdentifier(restored, clientID);
        if (isAnswer(restored)) return restored;
        if (!held) held = std::move(restored);
    }
    return held;
}

std::optional<Bytes> DNSProxy::forwardNoting(ByteView query, std::string_view name) {
    std::optional<Bytes> reply = forward(query, servers(name));
    if (reply) {
        noteSuccess();
    } else {
        noteFailure();
    }
    return reply;
}

void DNSProxy::noteSuccess() {
    Date now = clock_->now();
    std::lock_guard lock(health_);
    lastSuccess_ = now;
    lastFailure_.reset();
    failuresSinceSuccess_ = 0;
}

void DNSProxy::noteFailure() {
    Date now = clock_->now();
    std::lock_guard lock(health_);
    lastFailure_ = now;
    ++failuresSinceSuccess_;
}

bool DNSProxy::unreachable(double seconds) const {
    Date now = clock_->now();
    std::lock_guard lock(health_);
    return lastFailure_.has_value() && failuresSinceSuccess_ >= 3 && now - lastSuccess_ >= seconds;
}

std::vector<std::string> DNSProxy::upstreams() const {
    std::lock_guard lock(shared_);
    return *upstreams_;
}

void DNSProxy::setUpstreams(std::vector<std::string> upstreams) {
    auto value = std::make_shared<const std::vector<std::string>>(std::move(upstreams));
    std::lock_guard lock(shared_);
    upstreams_ = std::move(value);
}

DNSProxy::Split DNSProxy::split() const {
    std::lock_guard lock(shared_);
    return *split_;
}

void DNSProxy::setSplit(Split split) {
    auto value = std::make_shared<const Split>(std::move(split));
    std::lock_guard lock(shared_);
    split_ = std::move(value);
}

DNSProxy::Rewrite DNSProxy::rewrite() const { return *currentRewrite(); }

std::shared_ptr<const DNSProxy::Rewrite> DNSProxy::currentRewrite() const {
    std::lock_guard lock(shared_);
    return rewrite_;
}

void DNSProxy::setRewrite(Rewrite rewrite) {
    auto value = std::make_shared<const Rewrite>(std::move(rewrite));
    std::lock_guard lock(shared_);
    rewrite_ = std::move(value);
}

DNSProxy::Log DNSProxy::log() const { return *currentLog(); }

std::shared_ptr<const DNSProxy::Log> DNSProxy::currentLog() const {
    std::lock_guard lock(shared_);
    return log_;
}

void DNSProxy::setLog(Log log) {
    auto value = std::make_shared<const Log>(std::move(log));
    std::lock_guard lock(shared_);
    log_ = std::move(value);
}

Date DNSProxy::lastSuccess() const {
    std::lock_guard lock(health_);
    return lastSuccess_;
}

std::optional<Date> DNSProxy::lastFailure() const {
    std::lock_guard lock(health_);
    return lastFailure_;
}

int DNSProxy::failuresSinceSuccess() const {
    std::lock_guard lock(health_);
    return failuresSinceSuccess_;
}

}  // namespace quindle
