#include "Commands.h"

#include "ChromeHost.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>
#include <vector>

#include <unistd.h>

#include "Borrowed.h"
#include "Doctor.h"
#include "Help.h"
#include "PasswordCheck.h"
#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "base/Version.h"
#include "services/AdminDialog.h"
#include "services/ReleaseCheck.h"
#include "setup/SetupWorker.h"

namespace quindle::cli {

namespace {

/// Commands whose words go to the daemon exactly as typed.
const std::set<std::string>& relayedAsTyped() {
    static const std::set<std::string> words{
        "open", "close", "rules", "pending", "cancel", "approve", "unlock",
        "report", "focus", "snapshot", "waiting", "leave", "codes",
    };
    return words;
}

/// Whether the words after `leave` are a form it has: none, `cancel` first (whatever follows,
/// the daemon only calls the request off), or `now` and `uninstall` each at most once. The daemon
/// would take any other word for a plain `leave`, and a slip of the keyboard must not start the
/// end of protection.
bool leaveForm(const std::vector<std::string>& args) {
    const std::vector<std::string> words(args.begin() + 1, args.end());
    if (!words.empty() && words.front() == "cancel") return true;
    std::set<std::string> seen;
    for (const auto& word : words)
        if ((word != "now" && word != "uninstall") || !seen.insert(word).second) return false;
    return true;
}

/// A file's bytes; empty when it cannot be read. Bytes that are no UTF-8 stay: what shows
/// them writes each as U+FFFD, so one bad byte hides no line.
std::string readText(const std::string& path) { return files::readRegular(path, files::noLimit).value_or(""); }

}  // namespace

Surroundings Surroundings::ofProcess() {
    Surroundings s;
    s.out = &std::cout;
    s.realUid = ::getuid();
    if (const char* root = std::getenv("QUINDLE_SIM_ROOT")) s.rootPrefix = root;
    s.openDefaults = [] { return platform::UserDefaults::suite(CommandLine::defaultsSuite); };
    s.appVersion = [](const std::string& app) { return ReleaseCheck::version(app); };
    s.err = &std::cerr;
    std::error_code ec;
    s.currentFolder = std::filesystem::current_path(ec).string();
    s.adminTool = [] { return AdminDialog::ownPath(); };
    s.replaceProcess = [](const std::string& path, const std::vector<std::string>& argv) {
        std::vector<char*> vector;
        for (const auto& word : argv) vector.push_back(const_cast<char*>(word.c_str()));
        vector.push_back(nullptr);
        // Whatever was printed must reach the terminal before the process becomes another.
        std::cout.flush();
        ::execv(path.c_str(), vector.data());
    };
    return s;
}

CommandLine::CommandLine(std::vector<std::string> arguments, std::string programPath, Relay& relay,
                         Surroundings surroundings)
    : args_(std::move(arguments)),
      cmd_(args_.empty() ? std::string("status") : args_.front()),
      programPath_(std::move(programPath)),
      relay_(relay),
      env_(std::move(surroundings)),
      out_(env_.out != nullptr ? *env_.out : std::cout),
      err_(env_.err != nullptr ? *env_.err : std::cerr) {}

std::string CommandLine::logPath() const {
    return env_.rootPrefix + "/Library/quindle/quindle.log";
}

std::string CommandLine::recordingsFolder() const {
    return env_.rootPrefix + "/private/var/log/quindle-sudo";
}

int CommandLine::run() {
    int status = 1;
    try {
        status = dispatch();
    } catch (const Ended& ended) {
        status = ended.status;
    }
    out_.flush();
    return status;
}

// The order matters: the first entry whose word matches decides, and words are compared exactly
// (case included).
int CommandLine::dispatch() {
    const std::string& c = cmd_;
    if (c == "help" || c == "-h") return printHelp();
    if (c == "version" || c == "--version") return version();
    if (c == "setup-worker") return SetupWorker::serve();
    if (c == "setup-status") return SetupWorker::statusMode();
    if (c == "setup") return setupWizard();
    if (c == "guardian") return guardian();
    if (c == "chrome-host" || text::startsWith(c, "chrome-extension://")) return ChromeHost::serve();
    // The doctor and password check follow, in that order.
    if (c == "doctor") {
        Doctor doctor({&out_, env_.realUid == 0, [this](const auto& words) { return relay_.ask(words); }});
        return doctor.run();
    }
    if (c == "password-check") return PasswordCheck::run(PasswordCheck::Surroundings::ofProcess(out_, env_.realUid));
    if (c == "log") return log();
    if (c == "recordings") return recordings();
    if (c == "shell") return shell();
    if (c == "admin") {
        if (args_.size() == 2 && args_[1] == "show") return adminShow();
        return relay_.relay(verbWithOneWord());
    }
    if (changeCommands().count(c) != 0) {
        std::vector<std::string> words{"change"};
        words.insert(words.end(), args_.begin(), args_.end());
        return relay_.relay(words);
    }
    if (c == "status") return status();
    if (c == "leave" && !leaveForm(args_)) return unknownLeave();
    if (relayedAsTyped().count(c) != 0) return relay_.relay(args_);
    if (c == "freeze") return relay_.relay(verbWithOneWord());
    return unknown();
}

std::vector<std::string> CommandLine::verbWithOneWord() const {
    std::vector<std::string> words{args_.front()};
    if (args_.size() >= 2) {
        words.push_back(text::join(std::vector<std::string>(args_.begin() + 1, args_.end()), " "));
    }
    return words;
}

int CommandLine::status() {
    auto defaults = env_.openDefaults ? env_.openDefaults() : std::nullopt;
    // The words go as typed: none at all when the tool was started bare, which the daemon
    // answers as status.
    Reply reply = relay_.send(args_);
    // The guide comes once per user, after the daemon answered; root never sees it.
    if (env_.realUid != 0 && (!defaults || !defaults->boolean(guideShownKey))) {
        out_ << guide() << '\n';
        if (defaults) defaults->setBoolean(guideShownKey, true);
    }
    out_ << text::escapedForTerminal(reply.text) << "\n\nHelp: quindle help\n";
    return reply.ok ? 0 : 1;
}

int CommandLine::printHelp() {
    out_ << guide() << '\n' << help() << '\n';
    return 0;
}

int CommandLine::version() {
    out_ << Version::current << '\n';
    if (args_.size() >= 2 && args_[1] == "--short") return 0;
    // Asked directly: a daemon that is down makes the report say so instead of ending it.
    VersionFacts facts;
    facts.programPath = programPath_;
    if (auto reply = relay_.ask({"version"}); reply && reply->ok) {
        facts.daemon = text::trimWhitespace(reply->text);
    }
    if (env_.appVersion) {
        facts.app = env_.appVersion(env_.rootPrefix + "/Applications/quindle.app").value_or("");
    }
    out_ << versionReport(facts);
    return 0;
}

int CommandLine::log() {
    // Lines written before the log escaped and cut what it quotes may still hold a terminal's
    // commands or run for megabytes: each is shown as the log writes its lines now.
    std::vector<std::string> shown;
    for (const auto& line : text::split(lastLines(readText(logPath())), '\n')) shown.push_back(text::logLine(line));
    out_ << text::join(shown, "\n") << '\n';
    return 0;
}

int CommandLine::unknownLeave() {
    // Shown, not obeyed: the words as one, cut short and escaped, however many were typed.
    const std::string words = text::join(std::vector<std::string>(args_.begin() + 1, args_.end()), " ");
    out_ << "quindle leave does not take '" << text::echoed(words) << "'. Nothing was asked of Quindle.\n\n"
         << leaveUsage();
    return 1;
}

int CommandLine::unknown() {
    // The word is shown, not obeyed: cut short and escaped, whatever was typed or pasted.
    out_ << "Unknown command: " << text::echoed(cmd_) << "\n\n" << help() << '\n';
    return 1;
}

}  // namespace quindle::cli
