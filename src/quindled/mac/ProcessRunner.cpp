/*
 * Runs a child program, optionally feeds its standard input, collects its standard output and
 * holds it to a time limit. The calling thread spawns the child and polls for its exit, while one
 * detached thread drains the output pipe and another writes the input, so a full pipe in one
 * direction cannot stall the other. Caller and reader share a DataBox: the reader publishes the
 * bytes by setting `done`, and the caller sets `abandoned` when it stops waiting. Past the limit
 * the child gets SIGTERM, then SIGKILL after a grace period.
 */
#include "mac/ProcessRunner.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Text.h"

extern char** environ;

namespace quindle {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(s); }

/// Shared by a run and its output reader. The reader owns the descriptor and closes it itself,
/// so a run that gives up early never closes a descriptor another thread is still reading.
struct DataBox {
    int fd = -1;
    std::string data;
    std::atomic<bool> done{false};       ///< set (release) after `data` is complete
    std::atomic<bool> abandoned{false};  ///< the run has returned; stop reading
};

// Polls in 50 ms slices rather than blocking in read, so `abandoned` is noticed even while some
// process holds the write end open and stays silent.
void readOutput(const std::shared_ptr<DataBox>& box) {
    char buffer[65536];
    std::string data;
    while (!box->abandoned.load(std::memory_order_relaxed)) {
        pollfd p{box->fd, POLLIN, 0};
        int ready = ::poll(&p, 1, 50);
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        ssize_t n = ::read(box->fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            break;
        }
        if (n == 0) break;
        data.append(buffer, static_cast<size_t>(n));
    }
    ::close(box->fd);
    // Moved in before the release store, so a caller that sees `done` also sees the bytes whole.
    box->data = std::move(data);
    box->done.store(true, std::memory_order_release);
}

/// Feeds the child's standard input and closes it. A child that exits without reading makes the
/// write fail with EPIPE instead of raising SIGPIPE in the daemon.
void writeInput(int fd, const std::string& input) {
    sigset_t pipeOnly;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeOnly, nullptr);
    const char* p = input.data();
    size_t left = input.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

// True once there is nothing left to wait for. After that the pid may be reused, so it must not be
// signalled again.
bool reap(pid_t pid, int& status, bool block) {
    for (;;) {
        pid_t r = ::waitpid(pid, &status, block ? 0 : WNOHANG);
        if (r == pid) return true;
        if (r < 0 && errno == EINTR) continue;
        // 0: still running. Any other error means the child is not ours to wait for any more.
        if (r < 0) {
            status = 0;
            return true;
        }
        return false;
    }
}

// Exit code 3 gives 3; death by SIGKILL gives the bare signal number 9, the same value as a plain
// exit with 9.
int32_t statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
}

}  // namespace

ProcessRunner::Outcome ProcessRunner::run(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::optional<std::string>& input,
                                          double timeout) {
    Outcome outcome;
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0)) {
        outcome.launchError = std::strerror(errno);
        for (int fd : {out[0], out[1], in[0], in[1]})
            if (fd >= 0) ::close(fd);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Without input the child inherits the daemon's own standard input.
    if (input) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);

    // The daemon ignores SIGPIPE and its threads may block signals; the child starts clean.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // `args` becomes argv as it stands, so its first element is the name the child sees for
    // itself, not its first argument.
    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int err = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);

    ::close(out[1]);
    // With the child's read end closed here too, a write after the child has gone fails with EPIPE
    // instead of filling the pipe and blocking.
    if (input) ::close(in[0]);
    if (err != 0) {
        outcome.launchError = std::strerror(err);
        ::close(out[0]);
        if (input) ::close(in[1]);
        return outcome;
    }
    outcome.started = true;

    auto box = std::make_shared<DataBox>();
    box->fd = out[0];
    try {
        std::thread([box] { readOutput(box); }).detach();
    } catch (const std::system_error&) {
        ::close(box->fd);
        box->done.store(true, std::memory_order_release);
    }
    if (input) {
        try {
            // The text is copied, as this thread may outlive the call and the caller's string.
            std::thread([fd = in[1], text = *input] { writeInput(fd, text); }).detach();
        } catch (const std::system_error&) {
            ::close(in[1]);
        }
    }

    const auto deadline =
        SteadyClock::now() + std::chrono::duration_cast<SteadyClock::duration>(seconds(timeout));
    int raw = 0;
    bool exited = reap(pid, raw, false);
    while (!exited && SteadyClock::now() < deadline) {
        // Shortened near the end so the requested sleep stays within the limit: with 0.02 s left,
        // an interval of 0.05 s becomes 0.02 s.
        auto step = std::min<SteadyClock::duration>(
            std::chrono::duration_cast<SteadyClock::duration>(seconds(pollBeforeLimit)),
            deadline - SteadyClock::now());
        std::this_thread::sleep_for(step);
        exited = reap(pid, raw, false);
    }
    // The child is still unreaped here, so its pid cannot have been reused. The signals go to it
    // alone, not to its descendants.
    if (!exited) {
        ::kill(pid, SIGTERM);
        const auto termAt = SteadyClock::now();
        exited = reap(pid, raw, false);
        while (!exited && SteadyClock::now() - termAt < seconds(killGrace)) {
            std::this_thread::sleep_for(seconds(pollAfterLimit));
            exited = reap(pid, raw, false);
        }
        if (!exited) {
            ::kill(pid, SIGKILL);
            reap(pid, raw, true);
        }
    }

    // Counted from the limit, not from the exit: with a limit of 10 s and a grace of 2 s, a child
    // that ends after 1 s but leaves a descendant holding the pipe keeps this waiting until second
    // 12.
    const auto outputDeadline =
        deadline + std::chrono::duration_cast<SteadyClock::duration>(seconds(killGrace));
    while (!box->done.load(std::memory_order_acquire) && SteadyClock::now() < outputDeadline)
        std::this_thread::sleep_for(seconds(pollAfterLimit));

    outcome.result.status = statusOf(raw);
    // `data` may be read only once `done` is seen. Otherwise no partial output is handed over, and
    // the reader stops at its next look at `abandoned`.
    if (box->done.load(std::memory_order_acquire))
        outcome.result.out = text::sanitized(box->data);
    else
        box->abandoned.store(true, std::memory_order_relaxed);
    return outcome;
}

}  // namespace quindle
