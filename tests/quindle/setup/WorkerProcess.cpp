/*
 * Starts a child program with its standard streams on three pipes and talks to it a line at a
 * time. `ask` writes one line of JSON and takes the next line of output as the answer. Both output
 * pipes are read only in `pump`, which fills the buffers that `line` and `rest` take from; a
 * descriptor of -1 means closed. Once `running` has reaped the child its status is kept, and no
 * signal goes to that pid again.
 */
#include "WorkerProcess.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quindle::test {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because `poll` would take a negative timeout as waiting for ever.
int millisecondsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& argv, const Environment& env, int asUser) {
    std::vector<std::string> envText;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // Pointers are taken only once `envText` is complete, since a growing vector would move its
    // strings.
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int in[2], out[2], err[2];
    // Without close-on-exec the child would keep a write end of its own input and never see it
    // end.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (asUser >= 0 && ::geteuid() == 0) {
            // The user goes last: after giving up root the process could no longer change its
            // groups.
            if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(asUser)) != 0 ||
                ::setuid(static_cast<uid_t>(asUser)) != 0)
                ::_exit(126);
        }
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    in_ = in[1];
    out_ = out[0];
    errFd_ = err[0];
}

WorkerProcess::~WorkerProcess() {
    closeInput();
    // An unreaped child is killed without a grace period, then waited for so that no zombie stays.
    if (!status_ && pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int raw = 0;
        ::waitpid(pid_, &raw, 0);
    }
    if (out_ >= 0) ::close(out_);
    if (errFd_ >= 0) ::close(errFd_);
}

bool WorkerProcess::send(const std::string& text) {
    if (in_ < 0) return false;
    std::string bytes = text + "\n";
    std::string_view left = bytes;
    while (!left.empty()) {
        ssize_t n = ::write(in_, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        left.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

void WorkerProcess::closeInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Tells whether standard output is still open, not whether anything arrived: a timeout also gives
// true.
bool WorkerProcess::pump(std::chrono::milliseconds limit) {
    if (out_ < 0 && errFd_ < 0) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(limit.count())) <= 0) return out_ >= 0;
    for (int i = 0; i < 2; ++i) {
        if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        char buffer[4096];
        ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        int& fd = i == 0 ? out_ : errFd_;
        if (n <= 0) {
            ::close(fd);
            fd = -1;
        } else {
            (i == 0 ? outBuffer_ : err_).append(buffer, static_cast<size_t>(n));
        }
    }
    return out_ >= 0;
}

std::optional<std::string> WorkerProcess::line(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // The buffer is searched before the clock, so a line already read is returned even with a
        // limit of zero. From "a\nb" it returns "a" and keeps "b".
        if (auto end = outBuffer_.find('\n'); end != std::string::npos) {
            std::string text = outBuffer_.substr(0, end);
            outBuffer_.erase(0, end + 1);
            return text;
        }
        if (Clock::now() >= deadline) return std::nullopt;
        if (!pump(std::chrono::milliseconds(millisecondsLeft(deadline))) && outBuffer_.find('\n') == std::string::npos)
            return std::nullopt;
    }
}

// Null stands for a failed write, no line in time or a line that isn't JSON.
Json WorkerProcess::ask(const Json& request) {
    if (!send(json::write(request, json::Style::compact))) return nullptr;
    auto text = line();
    if (!text) return nullptr;
    try {
        return json::parse(*text);
    } catch (const std::exception&) {
        return nullptr;
    }
}

std::string WorkerProcess::rest(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (pump(std::chrono::milliseconds(millisecondsLeft(deadline))) && Clock::now() < deadline) {
    }
    std::string text = std::move(outBuffer_);
    outBuffer_.clear();
    return text;
}

void WorkerProcess::signal(int number) {
    if (!status_ && pid_ > 0) ::kill(pid_, number);
}

bool WorkerProcess::signalPending() const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    // The mask is hexadecimal, so any digit but 0 after the seven-character label means a pending
    // signal: "0000000000000200" gives true.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("ShdPnd:", 0) == 0) return line.find_first_not_of("0\t ", 7) != std::string::npos;
    return false;
}

bool WorkerProcess::running() {
    if (status_) return false;
    int raw = 0;
    pid_t done = ::waitpid(pid_, &raw, WNOHANG);
    if (done != pid_) return true;
    // Death by a signal becomes 128 plus its number, so SIGKILL (9) gives 137.
    status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return false;
}

std::optional<int> WorkerProcess::wait(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (running()) {
        if (Clock::now() >= deadline) return std::nullopt;
        // Keeps the pipes drained meanwhile, so the worker cannot block on a full one.
        pump(std::chrono::milliseconds(std::min(20, millisecondsLeft(deadline))));
        // With both pipes closed `pump` returns at once, and the loop would spin without this
        // pause.
        if (out_ < 0 && errFd_ < 0) ::usleep(10000);
    }
    return status_;
}

}  // namespace quindle::test
