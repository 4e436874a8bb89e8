#include "base/ProcessRunner.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/Text.h"

extern char** environ;

namespace quindle {

namespace {

using SteadyClock = std::chrono::steady_clock;

std::chrono::duration<double> seconds(double s) { return std::chrono::duration<double>(s); }

bool reap(pid_t pid, int& status, bool block);

/// A descriptor that is readable once the child has ended, or -1 where the system has none (the
/// wait then falls back to short sleeps).
int openProcessHandle(pid_t pid) {
#ifdef SYS_pidfd_open
    long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd >= 0) {
        ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(fd);
    }
#else
    (void)pid;
#endif
    return -1;
}

/// The child's standard output, read as it comes in the same poll that waits for the child's end,
/// so a chatty child never blocks on a full pipe and no thread sleeps between looks.
struct Waiter {
    pid_t pid;
    int processFD;  ///< -1: none
    int outFD;      ///< -1 once the output reached its end
    std::string data;

    /// Waits until the child ended (true) or `until` passed (false), reading output meanwhile.
    /// `sleepStep` is the look interval when there is no process handle.
    bool childEnds(int& raw, SteadyClock::time_point until, double sleepStep) {
        for (;;) {
            if (reap(pid, raw, false)) return true;
            auto now = SteadyClock::now();
            if (now >= until) return false;
            auto left = until - now;
            if (processFD < 0) left = std::min<SteadyClock::duration>(left, toDuration(sleepStep));
            waitFor(left, processFD);
        }
    }

    /// Reads on until the output's end or `until`; true when the end was reached.
    bool outputEnds(SteadyClock::time_point until) {
        while (outFD >= 0) {
            auto now = SteadyClock::now();
            if (now >= until) return false;
            waitFor(until - now, -1);
        }
        return true;
    }

    void waitFor(SteadyClock::duration left, int alsoFD) {
        pollfd fds[2];
        nfds_t count = 0;
        if (outFD >= 0) fds[count++] = pollfd{outFD, POLLIN, 0};
        if (alsoFD >= 0) fds[count++] = pollfd{alsoFD, POLLIN, 0};
        // Round up, so a wait never ends just short of its deadline and spins.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        int ready = ::poll(fds, count, static_cast<int>(std::min<long long>(ms, 60000)));
        if (ready <= 0 || outFD < 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[65536];
        ssize_t n = ::read(outFD, buffer, sizeof buffer);
        if (n > 0) {
            data.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
            ::close(outFD);
            outFD = -1;
        }
    }

    static SteadyClock::duration toDuration(double s) {
        return std::chrono::duration_cast<SteadyClock::duration>(seconds(s));
    }
};

/// Feeds the child's standard input and closes it. A child that exits without reading makes the
/// write fail with EPIPE instead of raising SIGPIPE in the caller.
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

int32_t statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return WTERMSIG(raw);
    return raw;
}

}  // namespace

int spawnClean(pid_t& pid, const std::string& program, const std::vector<std::string>& args,
               const posix_spawn_file_actions_t* actions, bool newSession) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const int err = ::posix_spawn(&pid, program.c_str(), actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    return err;
}

ProcessRunner::Started ProcessRunner::start(const std::string& program, const std::vector<std::string>& args) {
    Started started;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

    pid_t pid = -1;
    const int err = spawnClean(pid, program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        started.launchError = std::strerror(err);
        return started;
    }
    started.started = true;
    started.pid = pid;
    // Only this child is waited for, so the runs that wait for their own children are not
    // disturbed (a handler for every child's end would take theirs too).
    try {
        std::thread([pid] {
            int raw = 0;
            reap(pid, raw, true);
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the child is left to be collected when this process ends.
    }
    return started;
}

ProcessRunner::Outcome ProcessRunner::run(const std::string& program,
                                          const std::vector<std::string>& args,
                                          const std::optional<std::string>& input,
                                          double timeout, bool joinErrors) {
    Outcome outcome;
    int out[2] = {-1, -1};
    int in[2] = {-1, -1};
    if (::pipe2(out, O_CLOEXEC) != 0 || (input && ::pipe2(in, O_CLOEXEC) != 0)) {
        outcome.launchErrno = errno;
        outcome.launchError = std::strerror(errno);
        for (int fd : {out[0], out[1], in[0], in[1]})
            if (fd >= 0) ::close(fd);
        return outcome;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (joinErrors)
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    if (input) posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);

    pid_t pid = -1;
    const int err = spawnClean(pid, program, args, &actions);
    posix_spawn_file_actions_destroy(&actions);

    ::close(out[1]);
    if (input) ::close(in[0]);
    if (err != 0) {
        outcome.launchErrno = err;
        outcome.launchError = std::strerror(err);
        ::close(out[0]);
        if (input) ::close(in[1]);
        return outcome;
    }
    outcome.started = true;

    Waiter waiter{pid, openProcessHandle(pid), out[0], {}};
    if (input) {
        try {
            std::thread([fd = in[1], text = *input] { writeInput(fd, text); }).detach();
        } catch (const std::system_error&) {
            ::close(in[1]);
        }
    }

    const auto deadline = SteadyClock::now() + Waiter::toDuration(timeout);
    int raw = 0;
    bool exited = waiter.childEnds(raw, deadline, pollBeforeLimit);
    if (!exited) {
        outcome.timedOut = true;
        ::kill(pid, SIGTERM);
        exited = waiter.childEnds(raw, SteadyClock::now() + Waiter::toDuration(killGrace), pollAfterLimit);
        if (!exited) {
            ::kill(pid, SIGKILL);
            reap(pid, raw, true);
        }
    }
    if (waiter.processFD >= 0) ::close(waiter.processFD);

    // A grandchild may hold the output open; its last bytes are waited for only so long.
    bool outputEnded = waiter.outputEnds(deadline + Waiter::toDuration(killGrace));
    if (waiter.outFD >= 0) ::close(waiter.outFD);

    outcome.result.status = statusOf(raw);
    if (outputEnded) outcome.result.out = text::sanitized(waiter.data);
    return outcome;
}

std::string ProcessRunner::overTime(const std::string& program, double timeout) {
    const std::string name = program.substr(program.find_last_of('/') + 1);
    char amount[32];
    std::snprintf(amount, sizeof amount, "%g", timeout);
    return name + " didn't finish within " + amount + (timeout == 1 ? " second." : " seconds.");
}

std::string ProcessRunner::lastLine(const std::string& out) {
    std::string last;
    for (const auto& line : text::split(out, '\n')) {
        std::string trimmed = text::trimWhitespace(line);
        if (!trimmed.empty()) last = std::move(trimmed);
    }
    return last;
}

}  // namespace quindle
