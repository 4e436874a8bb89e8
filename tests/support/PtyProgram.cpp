/*
 * Runs a program on a pseudo-terminal of its own, so a test can type to it and wait for what it
 * prints. The constructor forks and executes it; type() writes to the master side, and pump() is
 * the one place that reads that side, appending to output_. expectAny() searches output_ from
 * mark_ on and moves mark_ past its find, so successive waits consume the output in order.
 * finish() reads until the terminal closes or time is up, then reaps the child and keeps the
 * result in status_, which stays negative until then.
 */
#include "PtyProgram.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern char** environ;

namespace quindle::test {

namespace {

// Follows the shell's convention: an exit code as it is, a death by signal as 128 plus its number,
// so SIGTERM (15) gives 143.
int exitStatus(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return -1;
}

}  // namespace

PtyProgram::PtyProgram(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment) {
    if (args.empty()) {
        ADD_FAILURE() << "PtyProgram: no program";
        return;
    }
    // O_CLOEXEC keeps the master out of the executed program, which would otherwise hold both
    // sides of its own terminal.
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char slave[256] = {};
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, slave, sizeof slave) != 0) {
        ADD_FAILURE() << "PtyProgram: no pseudo-terminal: " << std::strerror(errno);
        return;
    }

    // Everything the child needs is built before the fork: between fork and exec only
    // async-signal-safe calls may run, since other threads of the test may hold locks.
    std::map<std::string, std::string> merged;
    for (char** e = environ; e && *e; ++e) {
        std::string_view entry(*e);
        const size_t eq = entry.find('=');
        if (eq != std::string_view::npos) merged[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
    }
    for (const auto& [name, value] : environment) merged[name] = value;
    std::vector<std::string> envText;
    for (const auto& [name, value] : merged) envText.push_back(name + "=" + value);
    // Pointers are taken only once envText is complete, since a growing vector would move the
    // strings they point into.
    std::vector<char*> envp;
    for (auto& entry : envText) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argText(args);
    std::vector<char*> argv;
    for (auto& arg : argText) argv.push_back(arg.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) {
        ADD_FAILURE() << "PtyProgram: fork: " << std::strerror(errno);
        return;
    }
    if (pid_ == 0) {
        ::setsid();
        // The child leads a new session by now, without which it could not take the slave as its
        // controlling terminal.
        const int terminal = ::open(slave, O_RDWR);
        if (terminal < 0) ::_exit(126);
        ::ioctl(terminal, TIOCSCTTY, 0);
        ::dup2(terminal, 0);
        ::dup2(terminal, 1);
        ::dup2(terminal, 2);
        if (terminal > 2) ::close(terminal);
        // The program starts as from a shell: no blocked signals, broken pipes end it.
        sigset_t none;
        // A blocked mask and ignored signals survive exec, so both are reset here.
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        ::sigaction(SIGPIPE, &standard, nullptr);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
}

PtyProgram::~PtyProgram() {
    // WNOHANG gives 0 only while the child still runs; one that has ended is reaped by this same
    // call and needs no kill.
    if (pid_ > 0 && status_ < 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
}

void PtyProgram::type(std::string_view bytes) {
    while (!bytes.empty() && master_ >= 0) {
        ssize_t n = ::write(master_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ADD_FAILURE() << "PtyProgram: typing failed: " << std::strerror(errno);
            return;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
}

void PtyProgram::endInput() {
    termios settings{};
    char eof = 4;  // Ctrl-D
    // Typing the terminal's own end-of-file character leaves the master open for reading output.
    // In canonical mode it ends the input only at the start of a line; after unfinished text it
    // just hands that text over.
    if (::tcgetattr(master_, &settings) == 0 && settings.c_cc[VEOF]) eof = static_cast<char>(settings.c_cc[VEOF]);
    type(std::string_view(&eof, 1));
}

void PtyProgram::signal(int number) {
    // Once reaped, the process number may belong to another process, so nothing is sent then.
    if (pid_ > 0 && status_ < 0) ::kill(pid_, number);
}

// True means more may still come, whether bytes arrived or the time ran out; callers check the
// clock themselves.
bool PtyProgram::pump(Clock::time_point until) {
    if (closed_ || master_ < 0) return false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        pollfd terminal{master_, POLLIN, 0};
        // A deadline already past is raised to 0, because a negative timeout would make poll()
        // wait forever.
        const int ready = ::poll(&terminal, 1, static_cast<int>(std::max<long long>(left, 0)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return ready == 0;
        char bytes[4096];
        const ssize_t n = ::read(master_, bytes, sizeof bytes);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // EIO: every copy of the terminal's other side is closed
            closed_ = true;
            return false;
        }
        output_.append(bytes, static_cast<size_t>(n));
        return true;
    }
}

bool PtyProgram::expect(std::string_view text, std::chrono::milliseconds wait) {
    return expectAny({text}, wait) == 0;
}

int PtyProgram::expectAny(const std::vector<std::string_view>& texts, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    for (bool open = true;;) {
        // The earliest of the texts wins, so answers follow the program's own order.
        int found = -1;
        size_t foundAt = std::string::npos;
        for (size_t i = 0; i < texts.size(); ++i) {
            const size_t at = output_.find(texts[i], mark_);
            // With "no, yes" unread and the texts {"yes", "no"}, "no" at 0 beats "yes" at 4: the
            // result is 1 and mark_ moves on by 2. At equal positions the text listed first wins.
            if (at < foundAt) {
                found = static_cast<int>(i);
                foundAt = at;
            }
        }
        if (found >= 0) {
            mark_ = foundAt + texts[static_cast<size_t>(found)].size();
            return found;
        }
        // What came with the terminal's closing has been looked at once more above.
        if (!open || Clock::now() >= until) return -1;
        open = pump(until);
    }
}

bool PtyProgram::echoes() const {
    termios settings{};
    return ::tcgetattr(master_, &settings) == 0 && (settings.c_lflag & ECHO) != 0;
}

bool PtyProgram::waitForEcho(bool on, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    // A change of echo alone gives poll() nothing to wake on, so the setting is looked at again
    // after at most 5 ms.
    while (echoes() != on) {
        if (Clock::now() >= until) return false;
        // Keep reading meanwhile, so a program that prints a lot does not block on a full terminal.
        pump(std::min(until, Clock::now() + std::chrono::milliseconds(5)));
    }
    return true;
}

// Shows the input the program left unread by reading the slave as a next program would. In
// canonical mode, with nothing left over, that is just the line feed typed here.
std::string PtyProgram::nextReaderGets() {
    char name[256] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) return "(no terminal)";
    const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (terminal < 0) return "(no terminal)";
    type("\n");
    std::string got;
    // The line typed makes the terminal readable, however late the kernel hands it over.
    pollfd ready{terminal, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(patience.count())) > 0) {
        char buffer[512];
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0) got.assign(buffer, static_cast<size_t>(n));
    }
    ::close(terminal);
    return got;
}

int PtyProgram::finish(std::chrono::milliseconds wait) {
    if (pid_ <= 0) return -1;
    if (status_ >= 0) return status_;
    const auto until = Clock::now() + wait;
    while (!closed_ && Clock::now() < until) pump(until);
    // The terminal can close before the process has ended, so its exit is polled for separately,
    // up to the same deadline.
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = exitStatus(raw);
            return status_;
        }
        if (done < 0 && errno != EINTR) return -1;
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    // The call that ran out of time returns -1, while later calls return the stored 137 (128 + 9).
    status_ = 128 + SIGKILL;
    return -1;
}

}  // namespace quindle::test
