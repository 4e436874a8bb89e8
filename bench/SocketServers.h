#pragma once
// The servers the socket benchmarks measure: the plainest server that speaks the control
// socket's wire (the peer), and the built daemon on a simulated Mac of its own. Either may be
// pinned to one CPU, so that a comparison is thread for thread.

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <thread>
#include <vector>

#include "BenchPaths.h"
#include "Spawn.h"
#include "Pinning.h"
#include "ProcessCpu.h"
#include "services/SocketServer.h"
#include "services/SocketClient.h"

extern char** environ;

namespace quindle::bench {

/// The peer: one thread, one connection after another, a fixed reply.
class PlainServer {
public:
    explicit PlainServer(std::string path, std::optional<int> cpu = std::nullopt) : path_(std::move(path)) {
        ::unlink(path_.c_str());
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        SocketProtocol::bindTo(fd_, path_);
        ::listen(fd_, UnixSocketServer::backlog);
        thread_ = std::thread([this, cpu] {
            pinTo(cpu);
            pthread_getcpuclockid(pthread_self(), &cpuClock_);
            ready_ = true;
            const std::string reply = SocketProtocol::encodeReply(Reply{true, "ok"}) + "\n";
            while (!stopping_) {
                int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0) continue;
                ucred cred{};
                socklen_t length = sizeof cred;
                ::getsockopt(c, SOL_SOCKET, SO_PEERCRED, &cred, &length);
                SocketProtocol::decodeRequest(SocketProtocol::readLine(c));
                SocketProtocol::writeAll(c, reply);
                ::close(c);
            }
        });
        while (!ready_) std::this_thread::yield();
    }
    ~PlainServer() {
        stopping_ = true;
        try {
            UnixSocketClient::send({}, path_);
        } catch (...) {
        }
        thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    double cpuSeconds() const {
        timespec t{};
        clock_gettime(cpuClock_, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }

private:
    std::string path_;
    int fd_ = -1;
    clockid_t cpuClock_{};
    std::atomic<bool> ready_{false}, stopping_{false};
    std::thread thread_;
};

/// "--sites=0,6000": the counts of always-blocked sites a bench runs at, in the order given.
inline std::vector<int> siteCounts(const std::string& list) {
    std::vector<int> counts;
    for (std::stringstream in(list); in.good();) {
        std::string one;
        std::getline(in, one, ',');
        counts.push_back(std::stoi(one));
    }
    return counts;
}

/// "--daemon=LABEL=PATH": another build of the daemon to measure beside this one's; false (and
/// said) when the argument names no label.
inline bool addDaemon(const std::string& spec, std::vector<std::pair<std::string, std::string>>& daemons) {
    const auto eq = spec.find('=');
    if (eq == std::string::npos) {
        std::fprintf(stderr, "--daemon wants LABEL=PATH\n");
        return false;
    }
    daemons.emplace_back(spec.substr(0, eq), spec.substr(eq + 1));
    return true;
}

/// The account that plays the protected user of a SimDaemon's rules: this process's, or nobody's
/// (65534) when run as root, as root is never the protected user.
inline uid_t protectedUid() { return ::getuid() == 0 ? 65534 : ::getuid(); }

/// What a request sent from the protected user's account came back with.
struct Asked {
    double ms = 0;               ///< from sending to the reply, or to giving up
    std::optional<Reply> reply;  ///< absent when none came within the limit
};

/// One request from the protected user's account, the only one whose requests take that user's
/// role: sent from this process, or, run as root, from a child that took the account (the fork is
/// not timed).
inline Asked askAsProtected(const std::string& socket, const std::vector<std::string>& words,
                            std::chrono::milliseconds limit = UnixSocketClient::timeLimit) {
    auto timed = [&] {
        Asked asked;
        const auto begun = std::chrono::steady_clock::now();
        try {
            asked.reply = UnixSocketClient::send(words, socket, limit);
        } catch (const std::exception&) {
        }
        asked.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        return asked;
    };
    if (::getuid() != 0) return timed();
    const uid_t uid = protectedUid();
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        if (::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(90);
        const Asked asked = timed();
        // The time, whether and how it was answered, then the reply's text to the end.
        const char answered[2] = {asked.reply ? '1' : '0', asked.reply && asked.reply->ok ? '1' : '0'};
        const std::string out = std::string(reinterpret_cast<const char*>(&asked.ms), sizeof asked.ms) +
                                std::string(answered, 2) + (asked.reply ? asked.reply->text : std::string());
        SocketProtocol::writeAll(pipe[1], out);
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string in;
    char buffer[65536];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) in.append(buffer, static_cast<size_t>(got));
    ::close(pipe[0]);
    if (child > 0) ::waitpid(child, nullptr, 0);
    Asked asked;
    if (in.size() < sizeof asked.ms + 2) return asked;
    std::memcpy(&asked.ms, in.data(), sizeof asked.ms);
    if (in[sizeof asked.ms] == '1') asked.reply = Reply{in[sizeof asked.ms + 1] == '1', in.substr(sizeof asked.ms + 2)};
    return asked;
}

/// The environment the command-line tool runs in against a simulated Mac's daemon: this process's,
/// with the daemon's socket and root in place of any of its own.
class ToolEnvironment {
public:
    ToolEnvironment(const std::string& socket, const std::string& root) {
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "QUINDLE_", 8) != 0) strings_.emplace_back(*e);
        strings_.push_back("QUINDLE_SOCKET=" + socket);
        strings_.push_back("QUINDLE_SIM_ROOT=" + root);
        for (auto& e : strings_) pointers_.push_back(e.data());
        pointers_.push_back(nullptr);
    }
    ToolEnvironment(const ToolEnvironment&) = delete;
    ToolEnvironment& operator=(const ToolEnvironment&) = delete;
    char** get() { return pointers_.data(); }

private:
    std::vector<std::string> strings_;
    std::vector<char*> pointers_;
};

/// The simulated Mac's tools (tests/standins/mac-tools), built beside the daemon, placed at their
/// Mac paths below `root` as scripts/try places them; false when that did not work.
inline bool placeMacTools(const std::string& root) {
    const std::string program = std::string(quindle::bench::binDir()) + "/tests/quindle-mac-tools";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "install", root.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// A built daemon on a simulated Mac of its own, with the trial rules and nothing on but
/// `sites` always-blocked sites (a person's rules run to thousands) and what `extra` adds to the
/// rules document (members, each after a comma). The Mac has its tools, so the daemon runs what
/// it runs on a Mac, never this machine's.
class SimDaemon {
public:
    SimDaemon(const std::string& binary, const std::string& folder, std::optional<int> cpu = std::nullopt,
              int sites = 0, const std::string& extra = "")
        : root_(folder), socket_(folder + "/q.sock") {
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ + "/Library/quindle/state");
        std::filesystem::create_directories(root_ + "/private/etc");
        write("private/etc/passwd", "tester:*:" + std::to_string(protectedUid()) + ":20::/Users/tester:/bin/zsh\n");
        write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
        std::string always;
        for (int i = 0; i < sites; ++i) always += (i ? ", \"site" : "\"site") + std::to_string(i) + ".example\"";
        write("Library/quindle/settings.json",
              R"({ "me" : "tester", "trial" : true, "dnsProxy" : false, "safeSearch" : false, "blocklist" : false, )"
              R"("alwaysBlocked" : [)" + always + "]" + extra + " }");
        if (!placeMacTools(root_)) {
            std::fprintf(stderr, "the simulated Mac's tools could not be placed below %s\n", root_.c_str());
            std::exit(1);
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            pinTo(cpu);  // every thread of the daemon inherits it
            int fd = ::open((root_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            ::setenv("QUINDLE_SIM_ROOT", root_.c_str(), 1);
            ::setenv("QUINDLE_SOCKET", socket_.c_str(), 1);
            ::execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
            ::_exit(92);
        }
        for (int i = 0; i < 500; ++i) {
            try {
                if (UnixSocketClient::send({"version"}, socket_).ok) return;
            } catch (...) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::fprintf(stderr, "%s did not answer on %s\n", binary.c_str(), socket_.c_str());
        std::exit(1);
    }
    ~SimDaemon() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        std::filesystem::remove_all(root_);
    }
    const std::string& socket() const { return socket_; }
    pid_t pid() const { return pid_; }
    /// User and system time of the whole daemon so far.
    double cpuSeconds() const { return processCpuSeconds(pid_); }
    /// The same to the nanosecond, for the threads still running.
    double cpuSecondsFine() const { return processCpuSecondsFine(pid_); }

private:
    void write(const std::string& relative, const std::string& text) { std::ofstream(root_ + "/" + relative) << text; }
    std::string root_, socket_;
    pid_t pid_ = -1;
};

}  // namespace quindle::bench
