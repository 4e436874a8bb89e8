/*
 * Lays out a small file tree in a sandbox, runs the built daemon on it as a child process, and
 * ends that child by signal. pid_ carries the child's state between the methods: it is positive
 * while a child may still need reaping, and goes back to -1 once waitpid has collected it. A start
 * counts as done only when a request over the socket is answered, not when the process exists.
 */
#include "SimulatedMac.h"

#include <chrono>
#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Patience.h"
#include "TestPaths.h"
#include "services/SocketClient.h"

namespace quindle::test {

namespace {

/// The protected user: this test's own account, or nobody's when the test runs as root (root is
/// never the protected user).
uid_t protectedUID() { return ::getuid() == 0 ? 65534 : ::getuid(); }

}  // namespace

std::string SimulatedMac::daemonProgram() { return std::string(binDir()) + "/src/quindled/quindled"; }

SimulatedMac::SimulatedMac() {
    root_.write("private/etc/passwd",
                "tester:*:" + std::to_string(protectedUID()) + ":20::/Users/tester:/bin/zsh\n");
    root_.write("Library/quindle/settings.json",
                R"({ "me" : "tester", "trial" : true, "dnsProxy" : false, "safeSearch" : false, "blocklist" : false })");
    std::filesystem::create_directories(root_ / "Library/quindle/state");
    std::filesystem::create_symlink(daemonProgram(), root_ / "Library/quindle/quindled");
}

SimulatedMac::~SimulatedMac() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool SimulatedMac::start() {
    const std::string err = (root_ / "stderr").string();
    const std::string program = daemonProgram();
    const std::string rootPath = this->rootPath();
    const std::string socket = socketPath();
    std::filesystem::create_directories(std::filesystem::path(socket).parent_path());
    pid_ = ::fork();
    if (pid_ == 0) {
        int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(fd, 2);
        ::setenv("QUINDLE_SIM_ROOT", rootPath.c_str(), 1);
        ::setenv("QUINDLE_SOCKET", socket.c_str(), 1);
        // Unset first, set after: a name in both lists ends up set, and environment_ can also
        // replace the two variables set above.
        for (const auto& name : unset_) ::unsetenv(name.c_str());
        for (const auto& [name, value] : environment_) ::setenv(name.c_str(), value.c_str(), 1);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(92);
    }
    if (pid_ < 0) return false;
    return daemonAnswers(socket, {"version"}, [this] {
        if (::waitpid(pid_, nullptr, WNOHANG) != pid_) return false;
        // Once collected, the child must not be signalled by stop or the destructor, as its id may
        // be reused.
        pid_ = -1;
        return true;
    });
}

bool SimulatedMac::stop() {
    if (pid_ <= 0) return true;
    ::kill(pid_, SIGTERM);
    // On a timeout pid_ is kept, so the destructor still kills and reaps the child.
    if (!within([&] { return ::waitpid(pid_, nullptr, WNOHANG) == pid_; })) return false;
    pid_ = -1;
    return true;
}

bool daemonAnswers(const std::string& socket, const std::vector<std::string>& request, const std::function<bool()>& ended) {
    bool answered = false;
    within([&] {
        // Until the socket file exists there is nothing to connect to; after that, NotRunning just
        // means another try.
        if (std::filesystem::exists(socket)) {
            try {
                UnixSocketClient::send(request, socket, patience);
                answered = true;
            } catch (const UnixSocketClient::NotRunning&) {
            }
        }
        return answered || (ended && ended());
    });
    // The wait also ends when the daemon has ended, so its own result would not tell an answer
    // from an early exit.
    return answered;
}

std::string SimulatedMac::diagnostics() const {
    return "stderr: " + root_.read("stderr") + "\nlog: " + root_.read("Library/quindle/quindle.log");
}

}  // namespace quindle::test
