/*
 * Starts a program as root through the administrator dialog and then trades single JSON lines with
 * it over one pipe. Both constructors go through start, which sets the members only once the
 * helper runs; request then writes a line and collects bytes in a buffer until a full line is
 * there. The lock is held from the write to the answer, so each caller gets the reply to its own
 * request.
 */
#include "services/PrivilegedSession.h"

#include <cerrno>
#include <chrono>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "base/ShellQuote.h"
#include "services/AdminDialog.h"

namespace quindle {

namespace {

namespace status = platform::authorizationStatus;
namespace flag = platform::authorizationFlags;

const char* stopped = "Setup's helper stopped.";

/// Writes all bytes; false when the helper is gone. A helper that went away must end the request,
/// not the program, so a broken pipe is an error here rather than a signal.
bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // send works only on sockets; a descriptor of another kind is written to plainly, and the
        // checks below then judge that result.
        if (n < 0 && errno == ENOTSOCK) n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

PrivilegedSession::PrivilegedSession(const std::string& tool, const std::vector<std::string>& args,
                                     const std::string& why) {
    std::vector<std::string> words{tool};
    words.insert(words.end(), args.begin(), args.end());
    start(tool, {"run-as-root", "exec " + shellLine(words)}, why);
}

PrivilegedSession::PrivilegedSession(const ShellLine& command, const std::string& why) {
    // With -p the shell keeps its effective user even where the real one differs.
    start("/bin/sh", {"-p", "-c", command.line}, why);
}

void PrivilegedSession::start(const std::string& program, std::vector<std::string> args, const std::string& why) {
    // Looked up before the dialog, so nobody is asked for permission that could not be used.
    auto launch = AdminDialog::executeWithPrivileges();
    if (!launch) throw StartError::unavailable();

    platform::OSStatus created = status::success;
    auto auth = platform::Authorization::create(&created);
    if (!auth || created != status::success) throw StartError::failed("The administrator dialog couldn't open.");

    platform::OSStatus answer = AdminDialog::authorize(*auth, why);
    if (answer == status::canceled) {
        // A constructor that throws never reaches the destructor, so each failure from here on
        // must give the rights back itself.
        auth->free(flag::destroyRights);
        throw StartError::cancelled();
    }
    if (answer != status::success) {
        auth->free(flag::destroyRights);
        throw StartError::failed("The administrator dialog didn't give permission (" + std::to_string(answer) + ").");
    }

    // Pointers into args, which must stay unchanged until the launch returns. The list ends in
    // null and leaves out the program, which is passed separately.
    std::vector<char*> arguments;
    for (auto& arg : args) arguments.push_back(arg.data());
    arguments.push_back(nullptr);
    FILE* pipe = nullptr;
    platform::OSStatus started = launch(*auth, program.c_str(), flag::defaults, arguments.data(), &pipe);
    if (started != status::success || !pipe) {
        if (pipe) std::fclose(pipe);
        auth->free(flag::destroyRights);
        throw StartError::failed("Setup's helper couldn't start as administrator (" + std::to_string(started) + ").");
    }
    // The stream owns the descriptor and fd_ only borrows it, so closing the stream is enough.
    // Requests use fd_ directly; buffered stream reads could hold bytes that poll no longer sees.
    pipe_ = pipe;
    fd_ = ::fileno(pipe);
    auth_ = std::move(auth);
}

PrivilegedSession::~PrivilegedSession() {
    if (pipe_) std::fclose(pipe_);
    if (auth_) auth_->free(flag::destroyRights);
}

Json PrivilegedSession::request(const Json& request, double timeout) {
    std::lock_guard<std::mutex> held(lock_);

    // Checked before anything is written, so a bad request leaves the exchange in step.
    if (!request.is_object()) throw JsonError("A request to Setup's helper must be a JSON object.");
    std::string line = json::write(request, json::Style::compact) + "\n";
    if (!writeAll(fd_, line)) throw StartError::failed(stopped);

    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    std::string chunk(readSize, '\0');
    for (;;) {
        auto end = buffer_.find('\n');
        if (end != std::string::npos) {
            std::string answerLine = buffer_.substr(0, end);
            // Taken out before parsing, so an unreadable line isn't met again by the next request.
            buffer_.erase(0, end + 1);
            Json answer = json::parse(answerLine);
            if (!answer.is_object()) throw StartError::failed("Setup's helper sent an answer Quindle couldn't read.");
            return answer;
        }

        pollfd wait{fd_, POLLIN, 0};
        int ready = ::poll(&wait, 1, waitSlice);
        if (ready < 0) {
            if (errno == EINTR) continue;
            throw StartError::failed(stopped);
        }
        // With a timeout of 0.2 seconds and a silent helper, the first slice still runs its full
        // half second before this fails.
        if (ready == 0) {
            // Looked at only after a wait that saw nothing: an answer under way is still taken.
            if (Clock::now() > deadline) throw StartError::failed("Setup's helper didn't respond in time.");
            continue;
        }
        ssize_t n = ::read(fd_, chunk.data(), chunk.size());
        if (n < 0 && errno == EINTR) continue;
        // Zero means the helper closed its end. A hang-up also wakes poll, so this shows without
        // waiting for the deadline.
        if (n <= 0) throw StartError::failed(stopped);
        buffer_.append(chunk.data(), static_cast<size_t>(n));
    }
}

}  // namespace quindle
