#include "setup/SetupRun.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/ProcessRunner.h"
#include "base/Text.h"

namespace quindle::Setup {

namespace {

/// Where a standard stream of the tool goes.
enum class Stream { inherit, pipe, devNull, output };

struct Plan {
    Stream in = Stream::inherit;
    Stream err = Stream::inherit;
    bool newSession = false;
    std::string input;
};

/// A descriptor closed when it goes out of scope, unless it was taken.
struct Fd {
    int fd = -1;
    Fd() = default;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

bool makePipe(Fd& readEnd, Fd& writeEnd) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    readEnd.fd = ends[0];
    writeEnd.fd = ends[1];
    return true;
}

struct Actions {
    posix_spawn_file_actions_t actions;
    Actions() { posix_spawn_file_actions_init(&actions); }
    ~Actions() { posix_spawn_file_actions_destroy(&actions); }
};

/// While it lives, a write to a pipe whose reader has gone fails with EPIPE instead of ending
/// the process; a broken-pipe signal raised meanwhile on this thread is taken away again.
class NoBrokenPipeSignal {
public:
    NoBrokenPipeSignal() {
        sigset_t pipeOnly;
        sigemptyset(&pipeOnly);
        sigaddset(&pipeOnly, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeOnly, &old_);
        sigset_t pending;
        sigpending(&pending);
        wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    }
    ~NoBrokenPipeSignal() {
        sigset_t pending;
        sigpending(&pending);
        if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
            sigset_t pipeOnly;
            sigemptyset(&pipeOnly);
            sigaddset(&pipeOnly, SIGPIPE);
            const timespec zero{0, 0};
            while (sigtimedwait(&pipeOnly, nullptr, &zero) < 0 && errno == EINTR) {
            }
        }
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }

private:
    sigset_t old_;
    bool wasPending_ = false;
};

int32_t statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    // A tool ended by a signal did not succeed: status 0 would read as "it worked".
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return notStarted;
}

int32_t waitFor(pid_t pid) {
    int raw = 0;
    for (;;) {
        if (::waitpid(pid, &raw, 0) == pid) return statusOf(raw);
        if (errno != EINTR) return notStarted;
    }
}

/// Feeds `input` to `inFd` (closing it once all is written or the tool stopped reading) while
/// reading `outFd` to its end, so neither side can block the other on a full pipe.
std::string exchange(Fd& inFd, const std::string& input, Fd& outFd) {
    NoBrokenPipeSignal guard;
    std::string collected;
    size_t written = 0;
    if (inFd.fd >= 0) {
        ::fcntl(inFd.fd, F_SETFL, ::fcntl(inFd.fd, F_GETFL) | O_NONBLOCK);
        if (input.empty()) inFd.reset();
    }
    char buffer[4096];
    while (outFd.fd >= 0) {
        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = pollfd{outFd.fd, POLLIN, 0};
        if (inFd.fd >= 0) fds[count++] = pollfd{inFd.fd, POLLOUT, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (count == 2 && fds[1].revents != 0) {
            ssize_t n = ::write(inFd.fd, input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<size_t>(n);
            if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) inFd.reset();
        }
        if (fds[0].revents != 0) {
            ssize_t n = ::read(outFd.fd, buffer, sizeof buffer);
            if (n > 0)
                collected.append(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                outFd.reset();
        }
    }
    inFd.reset();
    return collected;
}

RunResult spawnAndCollect(const std::vector<std::string>& args, const Plan& plan) {
    if (args.empty()) return {};
    Fd inRead, inWrite, outRead, outWrite;
    if (plan.in == Stream::pipe && !makePipe(inRead, inWrite)) return {};
    if (!makePipe(outRead, outWrite)) return {};

    Actions actions;
    auto* fa = &actions.actions;
    if (plan.in == Stream::pipe) posix_spawn_file_actions_adddup2(fa, inRead.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(fa, outWrite.fd, STDOUT_FILENO);
    if (plan.err == Stream::output)
        posix_spawn_file_actions_adddup2(fa, outWrite.fd, STDERR_FILENO);
    else if (plan.err == Stream::devNull)
        posix_spawn_file_actions_addopen(fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // The pipes are close-on-exec, so the tool keeps only its standard streams, and a tool run
    // at the same time on another thread never holds this one's pipes open.

    pid_t pid = -1;
    const int failed = spawnClean(pid, args[0], args, fa, plan.newSession);
    inRead.reset();
    outWrite.reset();
    if (failed != 0) return {};

    std::string out = exchange(inWrite, plan.input, outRead);
    RunResult result;
    result.status = waitFor(pid);
    result.out = text::sanitized(out);
    return result;
}

}  // namespace

RunResult run(const std::vector<std::string>& args, const std::optional<std::string>& input, bool quiet,
              bool errors) {
    Plan plan;
    if (input) {
        plan.in = Stream::pipe;
        plan.input = *input;
    }
    plan.err = errors ? Stream::output : quiet ? Stream::devNull : Stream::inherit;
    return spawnAndCollect(args, plan);
}

RunResult runFeeding(const std::vector<std::string>& args, const std::vector<std::string>& secrets) {
    Plan plan;
    plan.in = Stream::pipe;
    plan.err = Stream::output;
    plan.newSession = true;
    for (const auto& secret : secrets) plan.input += secret + "\n";
    RunResult result = spawnAndCollect(args, plan);
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        std::string blanked;
        size_t from = 0;
        for (size_t at; (at = result.out.find(secret, from)) != std::string::npos; from = at + secret.size())
            blanked.append(result.out, from, at - from).append("...");
        blanked.append(result.out, from, std::string::npos);
        result.out = std::move(blanked);
    }
    return result;
}

int32_t runInteractive(const std::vector<std::string>& args) {
    if (args.empty()) return notStarted;
    std::cout.flush();
    std::fflush(stdout);
    pid_t pid = -1;
    if (spawnClean(pid, args[0], args, nullptr) != 0) return notStarted;
    return waitFor(pid);
}

std::string lastLine(const std::string& out) { return ProcessRunner::lastLine(out); }

}  // namespace quindle::Setup
