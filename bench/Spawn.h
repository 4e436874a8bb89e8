#pragma once
// A program run as a whole process, as a person's shell runs it: spawned, its output thrown away,
// waited for with a blocking waitpid.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

namespace quindle::bench {

/// Runs `args` in `env` and waits for it; false when it could not be started.
inline bool spawnAndWait(const std::vector<std::string>& args, char** env) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int err = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return true;
}

/// Microseconds `args` takes to run as a whole process in `env`.
inline double runMicros(const std::vector<std::string>& args, char** env) {
    const auto start = std::chrono::steady_clock::now();
    spawnAndWait(args, env);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace quindle::bench
