// `quindle admin show` and `quindle shell`: the temporary administrator of an open administrator
// window, handed to the person at the Mac once they have proved their presence in the dialog.
#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Commands.h"
#include "base/Text.h"
#include "base/WriteAll.h"

extern char** environ;

namespace quindle::cli {

namespace {

/// The text's lines, empty ones left out.
std::vector<std::string> nonEmptyLines(const std::string& text) {
    std::vector<std::string> lines;
    for (auto& line : text::split(text, '\n')) {
        if (!line.empty()) lines.push_back(std::move(line));
    }
    return lines;
}

std::string removingEvery(std::string text, std::string_view part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

/// A started tool: its process and the writing end of the pipe that is its standard input.
struct Fed {
    pid_t pid = -1;
    int pipe = -1;
};

/// Starts `tool` with a pipe as its standard input; a pipe of -1 when it cannot be started.
Fed startFedBy(const std::string& tool) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    std::string name = tool.substr(tool.rfind('/') + 1);
    char* argv[] = {name.data(), nullptr};
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[0]);
    if (spawned != 0) {
        ::close(ends[1]);
        return {};
    }
    return {pid, ends[1]};
}

/// Waits for a started tool to end, so that nothing it does (writing a file, say) outlasts the
/// command that started it; whether it ended of itself with status 0.
bool reap(pid_t pid) {
    int status = 0;
    pid_t ended = -1;
    while ((ended = ::waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
    }
    return ended == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

std::shared_ptr<AdminRight::Grant> CommandLine::adminGrant(const std::string& why) {
    auto outcome = AdminRight::obtain(why);
    if (auto* granted = std::get_if<AdminRight::Granted>(&outcome)) return granted->grant;
    if (auto* failed = std::get_if<AdminRight::Failed>(&outcome)) {
        out_ << failed->message << '\n';
    } else {
        out_ << "Cancelled. The password is shown only after the dialog.\n";
    }
    throw Ended{1};
}

void CommandLine::copyPassword(const std::string& replyText) {
    for (const auto& line : nonEmptyLines(replyText)) {
        if (!text::startsWith(line, "Password:")) continue;
        const Fed pbcopy = startFedBy(env_.rootPrefix + "/usr/bin/pbcopy");
        if (pbcopy.pipe < 0) return;
        // pbcopy takes the end of its input as the end of the text, then finishes.
        const int failed =
            writeAll(pbcopy.pipe, text::trimBlanks(std::string_view(line).substr(std::string_view("Password:").size())));
        ::close(pbcopy.pipe);
        // Said only when pbcopy took it all: the password is on the screen either way.
        if (reap(pbcopy.pid) && failed == 0) out_ << "The password is on the clipboard.\n";
        return;
    }
}

int CommandLine::adminShow() {
    auto grant = adminGrant("Quindle shows the temporary administrator's password.");
    Reply reply = relay_.send({"admin", "show", grant->token});
    out_ << reply.text << '\n';
    if (!reply.ok) return 1;
    copyPassword(reply.text);
    return 0;
}

int CommandLine::shell() {
    auto grant = adminGrant("Quindle shows the temporary administrator's password for a shell.");
    Reply reply = relay_.send({"admin", "show", grant->token});
    // The token has done its work; the right ends here rather than outliving the process in su.
    grant.reset();
    out_ << reply.text << '\n';
    if (!reply.ok) return 1;

    auto lines = nonEmptyLines(reply.text);
    std::string account = lines.empty() ? std::string() : text::trimBlanks(removingEvery(lines.front(), "Account:"));
    // An empty name is no account to log in as, whatever su would make of it.
    if (account.empty()) {
        out_ << "Could not start su.\n";
        return 1;
    }
    copyPassword(reply.text);
    out_ << "\nPaste the password at the prompt. Type exit when you are done.\n";
    out_.flush();
    // The name is the daemon's text: "--" keeps one that begins with "-" from reading as an option.
    if (env_.replaceProcess) env_.replaceProcess(env_.rootPrefix + "/usr/bin/su", {"su", "-l", "--", account});
    out_ << "Could not start su.\n";
    return 1;
}

}  // namespace quindle::cli
