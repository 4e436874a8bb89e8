#include "setup/OnSignal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace quindle::Setup {

namespace {

constexpr std::array<int, 3> endingSignals{SIGINT, SIGTERM, SIGHUP};

/// The write end the handler wakes the clean-up thread through; -1 until the first guard.
volatile sig_atomic_t wakeFd = -1;
/// Set by the handler: a clean-up is on its way, so no Unbroken step may begin before it.
volatile sig_atomic_t noted = 0;

extern "C" void noteSignal(int number) {
    const int saved = errno;
    noted = 1;
    const auto byte = static_cast<unsigned char>(number);
    // Non-blocking: a signal that finds the pipe full is one more held signal, nothing lost.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &byte, 1);
    errno = saved;
}

struct Terminal {
    int fd = -1;
    termios saved{};
};

/// What a signal undoes now. Made once and never destroyed, so the clean-up thread can use it
/// while the process ends.
struct Registry {
    std::mutex lock;
    /// Told when a noted signal found nothing to undo, so steps may begin again.
    std::condition_variable passed;
    unsigned long next = 1;
    std::vector<std::pair<unsigned long, std::function<void()>>> undos;
    std::vector<std::pair<unsigned long, Terminal>> terminals;
    bool handling = false;
    std::array<struct sigaction, endingSignals.size()> before{};
    int readFd = -1;
    bool started = false;
};

Registry& registry() {
    static auto* made = new Registry;
    return *made;
}

/// Work a signal's undo must not meet half done.
std::recursive_mutex& steps() {
    static auto* made = new std::recursive_mutex;
    return *made;
}

void cleanUp(int number) {
    Registry& r = registry();
    std::vector<std::function<void()>> undos;
    std::vector<Terminal> terminals;
    {
        // Waits for a step in progress; held until the process ends, so no new one begins.
        steps().lock();
        std::lock_guard<std::mutex> hold(r.lock);
        if (!r.handling) {
            // The last guard went between the signal and this thread: the signal does what it
            // did before, as it would have without the guards.
            noted = 0;
            r.passed.notify_all();
            steps().unlock();
            ::kill(::getpid(), number);
            return;
        }
        for (auto it = r.undos.rbegin(); it != r.undos.rend(); ++it) undos.push_back(it->second);
        for (auto it = r.terminals.rbegin(); it != r.terminals.rend(); ++it) terminals.push_back(it->second);
    }
    // The interrupted line (a prompt, perhaps) is not where the clean-up's words belong.
    std::fputs("\n", stdout);
    std::fflush(stdout);
    for (const auto& undo : undos) {
        try {
            undo();
        } catch (...) {
            // The other undos still run.
        }
    }
    // The oldest saved settings are applied last: they are what the terminal had first. What was
    // typed and not read yet (half a password, perhaps) is thrown away with them, or the shell
    // would read it next, in the clear. TCSAFLUSH alone empties only the line being edited: keys
    // the terminal has taken but not yet passed to it would follow, echoed, once the settings are
    // back, so the input is thrown away first, while the echo is still off.
    const TerminalCalls& calls = terminalCalls();
    for (const auto& terminal : terminals) {
        calls.flush(terminal.fd, TCIFLUSH);
        calls.apply(terminal.fd, TCSAFLUSH, &terminal.saved);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(128 + number);
}

void watch(int readFd) {
    for (;;) {
        unsigned char byte = 0;
        const ssize_t n = ::read(readFd, &byte, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        cleanUp(byte);
    }
}

/// Called with the registry locked.
void startOnce(Registry& r) {
    if (r.started) return;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return;
    ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    try {
        std::thread(watch, ends[0]).detach();
    } catch (const std::system_error&) {
        ::close(ends[0]);
        ::close(ends[1]);
        return;
    }
    r.readFd = ends[0];
    wakeFd = ends[1];
    r.started = true;
}

/// Called with the registry locked, after a guard was added or taken away.
void settle(Registry& r) {
    const bool wanted = r.started && (!r.undos.empty() || !r.terminals.empty());
    if (wanted == r.handling) return;
    if (wanted) {
        struct sigaction action {};
        action.sa_handler = noteSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        for (int number : endingSignals) sigaddset(&action.sa_mask, number);
        for (size_t i = 0; i < endingSignals.size(); ++i) ::sigaction(endingSignals[i], &action, &r.before[i]);
    } else {
        for (size_t i = 0; i < endingSignals.size(); ++i) ::sigaction(endingSignals[i], &r.before[i], nullptr);
    }
    r.handling = wanted;
}

template <typename Entry>
unsigned long add(std::vector<std::pair<unsigned long, Entry>> Registry::*list, Entry entry) {
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    startOnce(r);
    const unsigned long id = r.next++;
    (r.*list).emplace_back(id, std::move(entry));
    settle(r);
    return id;
}

template <typename Entry>
void remove(std::vector<std::pair<unsigned long, Entry>> Registry::*list, unsigned long id) {
    if (id == 0) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto& entries = r.*list;
    entries.erase(std::remove_if(entries.begin(), entries.end(), [id](const auto& e) { return e.first == id; }),
                  entries.end());
    settle(r);
}

}  // namespace

TerminalCalls& terminalCalls() {
    static TerminalCalls calls;
    return calls;
}

OnSignal::OnSignal(std::function<void()> undo) : id_(add(&Registry::undos, std::move(undo))) {}

OnSignal::~OnSignal() { end(); }

void OnSignal::end() {
    remove(&Registry::undos, id_);
    id_ = 0;
}

KeptTerminal::KeptTerminal(int fd, const termios& saved) : id_(add(&Registry::terminals, Terminal{fd, saved})) {}

KeptTerminal::~KeptTerminal() { remove(&Registry::terminals, id_); }

namespace {
/// How many Unbroken this thread holds: only the outermost waits for a noted signal.
thread_local int held = 0;
}  // namespace

Unbroken::Unbroken() {
    steps().lock();
    if (held++ > 0) return;
    // A signal noted before this step could begin is cleaned up first: a step that began now
    // could finish what the clean-up is meant to undo (and the clean-up never lets go once it
    // has begun, since the process ends with it).
    while (noted) {
        steps().unlock();
        {
            Registry& r = registry();
            std::unique_lock<std::mutex> hold(r.lock);
            r.passed.wait(hold, [] { return !noted; });
        }
        steps().lock();
    }
}

Unbroken::~Unbroken() {
    --held;
    steps().unlock();
}

}  // namespace quindle::Setup
