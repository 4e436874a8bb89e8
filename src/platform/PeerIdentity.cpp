#include "PeerIdentity.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>

namespace quindle {

namespace {

/// The whole of a small open file from its start, or absent. Plain system calls: this runs once
/// per connection.
std::optional<std::string> readSmallFile(int fd) {
    // A stat record is a few hundred bytes and the kernel hands it over whole in one read
    // when the buffer is large enough, so a short read is the end.
    std::string out;
    char buf[4096];
    for (;;) {
        ssize_t n = ::pread(fd, buf, sizeof buf, static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        out.append(buf, static_cast<size_t>(n));
        if (static_cast<size_t>(n) < sizeof buf || out.size() > 64 * 1024) break;
    }
    return out;
}

/// Field 22 (start time) of a /proc/<pid>/stat record. The second field is the command name in
/// parentheses and may itself hold spaces and parentheses, so counting starts after the last ')'.
std::optional<uint64_t> startTimeField(std::string_view record) {
    auto close = record.rfind(')');
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view rest = record.substr(close + 1);
    constexpr int wanted = 22 - 3;  // fields after the name start at field 3 (the state)
    int index = -1;
    size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') ++i;
        if (i >= rest.size() || rest[i] == '\n') break;
        size_t end = i;
        while (end < rest.size() && rest[end] != ' ' && rest[end] != '\n') ++end;
        if (++index == wanted) {
            uint64_t value = 0;
            auto [ptr, ec] = std::from_chars(rest.data() + i, rest.data() + end, value);
            if (ec != std::errc() || ptr != rest.data() + end) return std::nullopt;
            return value;
        }
        i = end;
    }
    return std::nullopt;
}

}  // namespace

std::optional<ProcessToken> ProcessToken::of(int32_t pid, const std::filesystem::path& procRoot) {
    if (pid <= 0) return std::nullopt;
    const auto folder = procRoot / std::to_string(pid);
    const int record = ::open((folder / "stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (record < 0) return std::nullopt;
    // The open record stays the process's own: read again once the process has ended, it gives
    // nothing, also when its id has since gone to another.
    auto startTime = [&]() -> std::optional<uint64_t> {
        auto text = readSmallFile(record);
        return text ? startTimeField(*text) : std::nullopt;
    };
    std::optional<ProcessToken> token;
    if (auto start = startTime()) {
        // The link leads to the very file the process runs, also when that file was since renamed
        // or removed (the kernel keeps it).
        struct stat executable {};
        // Read the start again: the id must have named one process all along.
        if (::stat((folder / "exe").c_str(), &executable) == 0 && startTime() == start)
            token = ProcessToken{pid, *start, static_cast<uint64_t>(executable.st_dev),
                                 static_cast<uint64_t>(executable.st_ino)};
    }
    ::close(record);
    return token;
}

bool ProcessToken::isCurrent(const std::filesystem::path& procRoot) const {
    auto now = of(pid, procRoot);
    return now && *now == *this;
}

std::optional<PeerIdentity> peerIdentity(int fd, bool withToken) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) {
        return std::nullopt;
    }
    PeerIdentity peer;
    peer.uid = cred.uid;
    peer.pid = cred.pid > 0 ? cred.pid : 0;
    if (withToken && peer.pid > 0) peer.token = ProcessToken::of(peer.pid);
    return peer;
}

}  // namespace quindle
