// `quindle recordings`: the commands sudo recorded during administrator windows, for the
// Zorivode to read. Only reads; never writes, moves or deletes a recording.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Commands.h"
#include "base/Text.h"
#include "base/Time.h"

// Finds the files named log below the recordings folder, sorts their paths and prints for each a
// heading drawn from its first three lines, followed by the text of the ttyout, stdout and stderr
// files beside it. File contents come from readBytes; a stream that starts as gzip data is read a
// second time, by path, through the child process in decompressed. Text from a recording passes
// through caretNotation on its way out. A log or stream that cannot be read is passed over, so one
// bad entry does not end the listing.
extern char** environ;

namespace quindle::cli {

namespace {

/// The whole file; nothing when it cannot be opened or read (a folder cannot).
std::optional<std::string> readBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            // A failed read discards the part already gathered, so callers get the whole file or
            // nothing.
            return std::nullopt;
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

/// What gzip writes when it decompresses the file; whatever came before it stopped on a damaged
/// one, and nothing when it cannot be started.
std::string decompressed(const std::string& gzip, const std::string& path) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copy made by dup2 does not inherit close-on-exec, so gzip keeps its standard output
    // while both original pipe ends close in it.
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::string name = "gzip", option = "-dc", file = path;
    char* argv[] = {name.data(), option.data(), file.data(), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, gzip.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    // The parent's write end has to be closed by now: while it stayed open, the read loop would
    // never see end of file.
    std::string bytes;
    if (spawned == 0) {
        char buffer[65536];
        for (;;) {
            ssize_t n = ::read(ends[0], buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            bytes.append(buffer, static_cast<size_t>(n));
        }
        // Reaped only after the pipe is drained; waiting first could hang on a gzip blocked by a
        // full pipe. The exit status is dropped.
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    ::close(ends[0]);
    return bytes;
}

/// The start time of line 1: its first field's whole seconds; 0 when there is no number.
double startSeconds(const std::vector<std::string>& fields) {
    if (fields.empty()) return 0;
    // "1700000000.25" splits into "1700000000" and "25", and the first piece is returned. A piece
    // such as "12x" gives 0, because the number must fill it entirely.
    for (const auto& piece : text::split(fields.front(), '.')) {
        if (piece.empty()) continue;
        long long seconds = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), seconds);
        if (error != std::errc() || end != piece.data() + piece.size()) return 0;
        return static_cast<double>(seconds);
    }
    return 0;
}

std::vector<std::string> nonEmpty(std::vector<std::string> parts) {
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    return parts;
}

}  // namespace

// Gives 1 only when the real user is not root; a missing folder or one without logs still counts
// as success.
int CommandLine::recordings() {
    if (env_.realUid != 0) {
        out_ << "Only an administrator can read the recordings: sudo quindle recordings\n";
        return 1;
    }
    namespace fs = std::filesystem;
    const std::string folder = recordingsFolder();
    std::vector<std::string> logs;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    if (ec) {
        out_ << "No recordings yet.\n";
        return 0;
    }
    // An error during the walk ends it without throwing, and the logs found so far are still
    // shown.
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string relative = it->path().lexically_relative(folder).string();
        // Matches the whole file name: "00/01/log" is taken, "00/catalog" is not.
        if (relative == "log" || text::endsWith(relative, "/log")) logs.push_back(folder + "/" + relative);
    }
    if (logs.empty()) {
        out_ << "No recordings yet.\n";
        return 0;
    }
    // sudo numbers its folders so that the names sort oldest first.
    std::sort(logs.begin(), logs.end());

    const std::string gzip = env_.rootPrefix + "/usr/bin/gzip";
    const Calendar calendar;
    for (const auto& logPath : logs) {
        auto log = readBytes(logPath);
        if (!log || !text::isValidUtf8(*log)) continue;
        const auto lines = text::split(*log, '\n');
        const auto fields = nonEmpty(text::split(lines.front(), ':'));

        out_ << "=== " << calendar.format(Date::since1970(startSeconds(fields)), "yyyy-MM-dd HH:mm:ss") << "  ";
        // A first line of "1700000000:ann:root" prints "ann as root"; with fewer than three
        // non-empty fields the heading holds the time alone.
        if (fields.size() >= 3) out_ << text::caretNotation(fields[1]) << " as " << text::caretNotation(fields[2]);
        out_ << '\n';
        if (lines.size() >= 2) out_ << "    in:  " << text::caretNotation(lines[1]) << '\n';
        if (lines.size() >= 3) out_ << "    ran: " << text::caretNotation(lines[2]) << '\n';

        const std::string recording = logPath.substr(0, logPath.rfind('/'));
        for (const char* stream : {"ttyout", "stdout", "stderr"}) {
            const std::string path = recording + "/" + stream;
            auto bytes = readBytes(path);
            if (!bytes || bytes->empty()) continue;
            // The cast matters where char is signed: the byte 0x8B would read as -117 and never
            // equal 139.
            if (bytes->size() >= 2 && static_cast<unsigned char>((*bytes)[0]) == 0x1F &&
                static_cast<unsigned char>((*bytes)[1]) == 0x8B) {
                *bytes = decompressed(gzip, path);
            }
            std::string content = text::sanitized(*bytes);
            // Done before the split, so a line holding only a carriage return counts as empty and
            // is left out.
            content.erase(std::remove(content.begin(), content.end(), '\r'), content.end());
            for (const auto& line : text::split(content, '\n')) {
                if (!line.empty()) out_ << "    | " << text::caretNotation(line) << '\n';
            }
        }
        out_ << '\n';
    }
    return 0;
}

}  // namespace quindle::cli
