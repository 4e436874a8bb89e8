/*
 * Runs a program as a child with a given environment and turns its two output streams and its end
 * into a ToolRun. The argument and environment arrays are built before the fork; the child then
 * connects its descriptors, drops its rights if asked and execs, while the parent polls both pipes
 * until each has ended or the deadline passes. Reading both together keeps the child from blocking
 * on one full pipe while the parent waits on the other.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

#include "Patience.h"
#include "TestPaths.h"

namespace quindle::test {

std::string builtTool() {
    return std::string(quindle::test::binDir()) + "/src/quindle/quindle";
}

ToolRun runTool(const std::vector<std::string>& args, const ToolOptions& options) {
    const std::string program = options.program.empty() ? builtTool() : options.program;
    std::vector<std::string> envText;
    for (const auto& [k, v] : options.env) envText.push_back(k + "=" + v);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = open("/dev/null", 0);
        // Standard input is empty, so a tool that reads gets the end of file instead of waiting on
        // the test runner's terminal.
        if (devnull >= 0) dup2(devnull, 0);
        if (options.asUser >= 0 && geteuid() == 0) {
            // The user id is changed last because setuid gives up the right to change the groups.
            // Status 126 marks a failed drop and 127 a failed exec.
            if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.asUser)) != 0 ||
                setuid(static_cast<uid_t>(options.asUser)) != 0) {
                _exit(126);
            }
        }
        execve(program.c_str(), argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);

    ToolRun run;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    while (open > 0) {
        // The time left is worked out anew each round, so a child that keeps printing a little
        // cannot stretch the deadline.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            killed = true;
            break;
        }
        if (poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                // poll skips a negative descriptor, and the clean-up below uses the same mark to
                // avoid closing it twice.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? run.out : run.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) {
        run.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        // For example, SIGKILL is signal 9 and gives 137.
        run.status = 128 + WTERMSIG(wstatus);
    }
    if (killed) run.err += "\n[killed after 20 seconds]";
    return run;
}

}  // namespace quindle::test
