#pragma once
// One root process kept alive for a series of requests: the administrator dialog is shown once,
// then many privileged steps go through the same helper.
//
// The helper is our command-line tool, started with administrator rights in its root-command
// mode, whose shell replaces itself with the tool in the mode asked for:
//
//   tool run-as-root "exec '/path/to/quindle' 'setup-worker'"
//
// Over the two-way pipe the session and the helper then speak JSON lines, strictly in turn:
//
//   -> {"op":"status"}\n
//   <- {"ok":true,"text":"..."}\n
//
// One request object out, one answer object back; the helper writes nothing else. Secrets travel
// only inside requests: the tool's arguments are visible to every user of the Mac.

#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Authorization.h"
#include "base/Json.h"

namespace quindle {

class PrivilegedSession {
public:
    /// Why the session could not start, or why a request failed.
    class StartError : public std::runtime_error {
    public:
        enum class Kind { failed, cancelled, unavailable };

        static StartError failed(const std::string& sentence) { return StartError(Kind::failed, sentence); }
        static StartError cancelled() { return StartError(Kind::cancelled, "The administrator dialog was cancelled."); }
        static StartError unavailable() {
            return StartError(Kind::unavailable, "The administrator dialog isn't available on this version of macOS.");
        }

        Kind kind() const { return kind_; }

    private:
        StartError(Kind kind, const std::string& description) : std::runtime_error(description), kind_(kind) {}
        Kind kind_;
    };

    /// Reads from the helper take at most this many bytes at once.
    static constexpr size_t readSize = 65536;
    /// Waits on the helper are slices of this many milliseconds.
    static constexpr int waitSlice = 500;

    /// Shows the administrator dialog with `why` and starts `tool` with `args` as root. Blocks
    /// while the dialog is up. Throws StartError.
    PrivilegedSession(const std::string& tool, const std::vector<std::string>& args, const std::string& why);

    /// A command line for the system's shell, which then becomes the helper's two ends.
    struct ShellLine {
        std::string line;
    };
    /// As above, but what starts as root is the system's shell with the line (kept as root: the
    /// shell does not drop the rights it was started with). For a helper that has to be put where
    /// only root can change it, and checked there, before it runs.
    PrivilegedSession(const ShellLine& command, const std::string& why);
    /// Closes the pipe, so the helper sees its input end, and destroys the rights.
    ~PrivilegedSession();

    PrivilegedSession(const PrivilegedSession&) = delete;
    PrivilegedSession& operator=(const PrivilegedSession&) = delete;

    /// Sends one request object and returns the helper's answer object. Waits about `timeout`
    /// seconds at most (an answer may still be taken up to half a second after it). Throws
    /// StartError (failed) with the helper's trouble, or JsonError when the request can't be
    /// written or the answer is not JSON. Requests from several threads run one after another.
    Json request(const Json& request, double timeout);

private:
    void start(const std::string& program, std::vector<std::string> args, const std::string& why);

    FILE* pipe_ = nullptr;
    int fd_ = -1;
    std::unique_ptr<platform::Authorization> auth_;
    std::mutex lock_;
    std::string buffer_;  ///< bytes from the helper not yet taken
};

}  // namespace quindle
