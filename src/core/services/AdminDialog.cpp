#include "services/AdminDialog.h"

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ExecutablePath.h"
#include "base/Text.h"

extern char** environ;

namespace quindle {

namespace {

namespace status = platform::authorizationStatus;
namespace flag = platform::authorizationFlags;

// The root prefix comes from the environment until the Mac adapter's root prefix can be handed in.
std::string rootPrefixFromEnvironment() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    return root ? std::string(root) : std::string();
}

/// Swift's Int32(text): an optional sign and decimal digits, nothing else, in range.
std::optional<int32_t> int32FromText(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// Text for an AppleScript string literal: backslashes doubled first, then quotes escaped.
std::string appleScriptEscaped(std::string_view text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else escaped += c;
    }
    return escaped;
}

void readToEnd(int fd, std::string& into) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        into.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

platform::ExecuteWithPrivileges AdminDialog::executeWithPrivileges() {
    static const platform::ExecuteWithPrivileges launcher = platform::lookUpExecuteWithPrivileges();
    return launcher;
}

std::string AdminDialog::ownPath() { return platform::executablePath(); }

platform::OSStatus AdminDialog::authorize(platform::Authorization& auth, const std::string& why) {
    return auth.copyRights({platform::adminRightName}, {{"prompt", why}},
                           flag::interactionAllowed | flag::extendRights | flag::preAuthorize);
}

AdminDialog::Outcome AdminDialog::run(const std::string& command, const std::string& why, const std::string& tool,
                                      const Output& output, const Tick& tick) {
    auto launch = executeWithPrivileges();
    if (!launch) return runThroughOsascript(command, output, tick);

    platform::OSStatus created = status::success;
    auto auth = platform::Authorization::create(&created);
    if (!auth || created != status::success) return Failed{"The administrator dialog couldn't open."};

    platform::OSStatus answer = authorize(*auth, why);
    if (answer == status::canceled) {
        auth->free(flag::destroyRights);
        return Cancelled{};
    }
    if (answer != status::success) {
        auth->free(flag::destroyRights);
        return Failed{"The administrator dialog didn't give permission (" + std::to_string(answer) + ")."};
    }

    // A subshell, so that an `exit` in the command ends only the subshell and the marker follows.
    std::string line = "(" + command + "); printf '" + std::string(marker) + "%d' $?";
    std::string mode = "run-as-root";
    char* arguments[] = {mode.data(), line.data(), nullptr};
    FILE* pipe = nullptr;
    platform::OSStatus started = launch(*auth, tool.c_str(), flag::defaults, arguments, &pipe);
    if (started != status::success || !pipe) {
        if (pipe) std::fclose(pipe);
        auth->free(flag::destroyRights);
        return Failed{"The command couldn't run as administrator (" + std::to_string(started) + ")."};
    }

    Outcome outcome = collect(::fileno(pipe), marker, output, tick);
    std::fclose(pipe);
    auth->free(flag::destroyRights);
    return outcome;
}

AdminDialog::Outcome AdminDialog::collect(int fd, std::string_view marker, const Output& output, const Tick& tick) {
    auto pass = [&](std::string_view bytes) {
        if (!bytes.empty() && output) output(bytes);
    };
    std::string pending;
    char buffer[readSize];
    for (;;) {
        pollfd wait{fd, POLLIN, 0};
        int ready = ::poll(&wait, 1, tickInterval);
        if (ready < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (ready == 0) {
            if (tick) tick();
            continue;
        }
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));

        auto at = pending.find(marker);
        if (at != std::string::npos) {
            pass(std::string_view(pending).substr(0, at));
            pending.erase(0, at);
        } else if (pending.size() > marker.size()) {
            // The last marker-length bytes may be the start of a marker that is still arriving.
            size_t settled = pending.size() - marker.size();
            pass(std::string_view(pending).substr(0, settled));
            pending.erase(0, settled);
        }
        if (tick) tick();
    }

    // The status follows the last marker: output that happens to hold the marker's bytes itself
    // is passed on, not taken for the status.
    auto at = pending.rfind(marker);
    if (at == std::string::npos) {
        pass(pending);
        return Failed{"The command ended without saying whether it worked."};
    }
    pass(std::string_view(pending).substr(0, at));
    std::string number = text::trimWhitespace(text::sanitized(std::string_view(pending).substr(at + marker.size())));
    return Ran{int32FromText(number).value_or(1)};
}

AdminDialog::Outcome AdminDialog::runThroughOsascript(const std::string& command, const Output& output,
                                                      const Tick& tick) {
    // The scripting tool reports only its own status, and its "do shell script" fails on any
    // status but 0; the command's status therefore comes back behind the marker, as on the main
    // path. The marker is written with an octal escape so the script holds no control byte.
    std::string line = "(" + command + "); printf '\\001quindle-exit=%d' $?";
    std::string script = "do shell script \"" + appleScriptEscaped(line) +
                         "\" with administrator privileges without altering line endings";
    std::string tool = rootPrefixFromEnvironment() + "/usr/bin/osascript";

    int out[2], err[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return Failed{std::string("The administrator dialog couldn't open: ") + std::strerror(errno)};
    if (::pipe2(err, O_CLOEXEC) != 0) {
        int e = errno;
        ::close(out[0]);
        ::close(out[1]);
        return Failed{std::string("The administrator dialog couldn't open: ") + std::strerror(e)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::string name = "osascript", option = "-e";
    char* argv[] = {name.data(), option.data(), script.data(), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return Failed{std::string("The administrator dialog couldn't open: ") + std::strerror(spawned)};
    }

    std::string errors;
    std::thread drain([&] { readToEnd(err[0], errors); });
    Outcome outcome = collect(out[0], marker, output, tick);
    ::close(out[0]);

    int waitStatus = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            waitStatus = 0;
            break;
        }
        if (tick) tick();
        std::this_thread::sleep_for(std::chrono::milliseconds(tickInterval));
    }
    drain.join();
    ::close(err[0]);

    if (std::holds_alternative<Ran>(outcome)) return outcome;
    // Only the dialog's own cancel counts: the scripting tool's error then ends with the number
    // of a cancelled user action, which no shell status can be.
    bool toolFailed = !(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);
    if (toolFailed && text::endsWith(text::trimWhitespace(text::sanitized(errors)), "(-128)")) return Cancelled{};
    return outcome;
}

}  // namespace quindle
