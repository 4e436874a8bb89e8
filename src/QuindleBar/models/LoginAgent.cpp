/*
 * Moves the menu bar from this process to launchd's instance of the agent. A hand-over first
 * checks that this copy is the installed one and not already launchd's, then asks launchd whether
 * the agent is loaded, starts a detached shell that waits and runs the matching launchctl command,
 * and schedules this process's exit. The note on disk is the only state that crosses the restart:
 * leaveNote must run before the hand-over, and the next instance takes the note and compares
 * versions before announcing anything.
 */
#include "models/LoginAgent.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <system_error>
#include <utility>

#include <unistd.h>

#include "SystemLog.h"
#include "base/ShellQuote.h"
#include "base/Text.h"
#include "base/Version.h"
#include "ground/Bundle.h"
#include "ground/LaunchSeams.h"
#include "ground/SteadyClock.h"
#include "models/ProfilePrompt.h"
#include "ui/Alert.h"

namespace quindle {

namespace fs = std::filesystem;

LoginAgent::Options LoginAgent::Options::standard(ProfilePrompt* prompt, std::shared_ptr<ProcessSeams> process) {
    Options options;
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    options.rootPrefix = root ? root : "";
    options.bundlePath = Bundle::main().path().string();
    const char* home = std::getenv("HOME");
    options.home = home ? home : "";
    options.userID = ::getuid();
    options.processID = static_cast<int32_t>(::getpid());
    options.version = std::string(Version::current);
    options.prompt = prompt;
    options.process = std::move(process);
    return options;
}

LoginAgent::LoginAgent(Options options) : options_(std::move(options)) {
    // An empty std::function throws when called, so the default goes in here and handOverAndQuit
    // can call the starter unchecked.
    if (!options_.start) options_.start = ProcessRunner::start;
}

std::string LoginAgent::target() const { return "gui/" + std::to_string(options_.userID) + "/" + std::string(label); }

// Joined as strings because `note` begins with a slash: the path operator / would treat it as
// absolute and drop the home folder.
fs::path LoginAgent::notePath() const { return options_.home.string() + std::string(note); }

RunResult LoginAgent::launchctl(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{std::string(launchctlTool)};
    argv.insert(argv.end(), args.begin(), args.end());
    // Nothing on its standard input, so it never waits there.
    const auto ran = ProcessRunner::run(options_.rootPrefix + std::string(launchctlTool), argv, std::string(),
                                        launchctlLimit, true);
    // Failing to start and running out of time both become status 1, so callers need only compare
    // the status with 0.
    if (!ran.started || ran.timedOut) return RunResult{1, ""};
    return ran.result;
}

bool LoginAgent::reportsProcess(std::string_view output, int32_t pid) {
    constexpr std::string_view key = "pid = ";
    for (const std::string& raw : text::split(output, '\n')) {
        const std::string line = text::trimSpacesTabs(raw);
        if (!text::startsWith(line, key)) continue;
        const std::string rest = text::trimSpacesTabs(std::string_view(line).substr(key.size()));
        const auto number = text::signedInteger(rest);
        // The range is checked before the comparison with a 32-bit pid. A line whose number is
        // unreadable or too large is skipped and the search goes on, whereas the first valid
        // number ends it: "pid = x" followed by "pid = 412" is decided by 412.
        if (!number || *number < std::numeric_limits<int32_t>::min() || *number > std::numeric_limits<int32_t>::max())
            continue;
        return *number == pid;
    }
    return false;
}

bool LoginAgent::runsUs() const {
    const RunResult printed = launchctl({"print", target()});
    return printed.status == 0 && reportsProcess(printed.out, options_.processID);
}

bool LoginAgent::wanted() const {
    const std::string& root = options_.rootPrefix;
    // An exact string comparison, so a copy started from any other folder never hands over. The
    // cheap checks come first because runsUs may block for launchctl's whole limit.
    if (options_.bundlePath != root + std::string(installedApp)) return false;
    // With an error code, exists doesn't throw; a path that can't be examined counts as absent and
    // the answer is no.
    std::error_code error;
    if (!fs::exists(root + std::string(agentPlist), error)) return false;
    if (!fs::exists(root + std::string(installedDaemon), error)) return false;
    return !runsUs();
}

std::string LoginAgent::handOverLine(bool loaded) const {
    const std::string& root = options_.rootPrefix;
    const std::string tool = shellQuoted(root + std::string(launchctlTool));
    // A loaded agent is killed and restarted by kickstart -k. Otherwise enable comes first, since
    // launchd refuses to bootstrap a disabled service. For user 501 the target is
    // gui/501/studio.ostrel.quindle.bar, while bootstrap takes the bare domain gui/501 and the
    // plist.
    const std::string command =
        loaded ? tool + " kickstart -k " + target()
               : tool + " enable " + target() + "; " + tool + " bootstrap gui/" + std::to_string(options_.userID) + " " +
                     shellQuoted(root + std::string(agentPlist));
    // The 1.5 seconds outlast `quitDelay` (0.2), so this copy has its exit behind it when launchd
    // starts the other. In the bootstrap form || binds only to the last command: a failed enable
    // alone causes no retry.
    return "sleep 1.5; " + command + " || (sleep 2; " + command + ")";
}

bool LoginAgent::handOverAndQuit() {
    if (!wanted()) return false;
    // Asks launchd again after wanted(), this time only whether the agent is known at all. Two
    // calls of up to 5 seconds each can hold the calling thread for about 10.
    const bool loaded = launchctl({"print", target()}).status == 0;
    const std::string program = options_.rootPrefix + std::string(shell);
    // Returning before the exit is scheduled keeps this copy running when no shell is there to
    // start its successor.
    if (!options_.start(program, {std::string(shell), "-c", handOverLine(loaded)}).started) return false;
    std::string note = "quindle: handing the menu bar to launchd (";
    note += loaded ? "kickstart)" : "bootstrap)";
    platform::SystemLog::write(note);
    // The callback holds its own share of `process` and doesn't touch this object.
    clock().wakeAt(clock().now() + quitDelay, [process = options_.process] {
        if (process) process->exit(0);
    });
    return true;
}

void LoginAgent::leaveNote() const {
    const fs::path file = notePath();
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << options_.version;
}

bool LoginAgent::takeNote() const {
    const fs::path file = notePath();
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    // One byte more than the version tells a longer note apart; a note of any size is read no further.
    std::string bytes(options_.version.size() + 1, '\0');
    // A note shorter than the buffer sets the stream's eof and fail bits, which is the normal
    // case, so only bad() counts as an error. For version "1.4.0" the buffer has 6 bytes: a
    // matching note yields 5, a longer one 6 and thus a mismatch.
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) return false;
    bytes.resize(static_cast<size_t>(in.gcount()));
    // Removed before the comparison, so a note from another version is used up too and can't be
    // matched at a later start.
    fs::remove(file, error);
    return bytes == options_.version;
}

ui::Alert LoginAgent::announcement(const std::string& version) {
    ui::Alert alert;
    alert.title = "Installation complete";
    alert.detail = "Quindle " + version + " is installed and running. Your settings haven't changed.";
    alert.actions = {{"OK"}};
    alert.cancel.clear();
    return alert;
}

void LoginAgent::sayInstalled(std::function<void()> done) const {
    // Gives both paths below something callable. The prompt is captured as a plain pointer and
    // must outlive the alert.
    if (!done) done = [] {};
    ui::showAlert(announcement(options_.version), nullptr, [prompt = options_.prompt, done](const std::optional<std::string>&) {
        if (prompt) return prompt->maybeAsk(done);
        done();
    });
}

}  // namespace quindle
