#include "setup/SetupWorker.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <iostream>
#include <limits>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "base/WriteAll.h"
#include "rules/SetupSession.h"
#include "setup/Setup.h"

namespace quindle::SetupWorker {

Limits limits;

namespace {

/// Where replies go: standard output until `serve` or `statusMode` moves them to a private copy.
int replyFd = STDOUT_FILENO;

using Operation = Json (*)(const Params&);

/// The operations in the order they are matched. The operations of the account, confirmation,
/// FileVault, browser, installation and stopping steps take their places as they are built.
const std::vector<std::pair<std::string_view, Operation>>& table() {
    static const std::vector<std::pair<std::string_view, Operation>> operations{
        {"ping", ping},
        {"status", status},
        {"install", installOp},
        {"accounts", accounts},
        {"guestOff", guestOff},
        {"protect", protect},
        {"me", me},
        {"confirmHere", confirmHere},
        {"nameMember", nameMember},
        {"joinAccount", joinAccount},
        {"applyStarter", applyStarter},
        {"resendCode", resendCode},
        {"verify", verify},
        {"nameGuardian", nameGuardian},
        {"escrow", escrow},
        {"createGuardian", createGuardian},
        {"newGuardianPassword", newGuardianPassword},
        {"changeGuardianPassword", changeGuardianPassword},
        {"makeAdmin", makeAdmin},
        {"makeStandard", makeStandard},
        {"hide", hide},
        {"removeAccount", removeAccount},
        {"fileVaultEnable", fileVaultEnable},
        {"newRecoveryKey", newRecoveryKey},
        {"chrome", chrome},
        {"openSafariExtensions", openSafariExtensions},
        {"openExtensions", openExtensions},
        {"openProfile", openProfile},
        {"summary", summary},
        {"installApp", installApp},
        {"stopNow", stopNow},
        {"uninstall", uninstall},
    };
    return operations;
}

bool readOnly(const std::string& op) { return SetupSession::readOnly.count(op) != 0; }

/// The idle watchdog: ends the process once no changing operation has finished for longer than
/// the idle limit. It only reads the stamp, so a changing operation is never cut off.
void watch() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::duration<double>(limits.wake));
        if (Setup::now() - lastChange().get() > limits.idle) std::_Exit(0);
    }
}

/// One line of standard input, line end removed; none at the end of input. `tooLong`: the line
/// passed `maxRequestLine`, and only its start was kept (the rest is read and dropped).
std::optional<std::string> requestLine(std::istream& in, bool& tooLong) {
    std::string line;
    tooLong = false;
    bool any = false;
    for (char c; in.get(c);) {
        any = true;
        if (c == '\n') return line;
        if (line.size() == maxRequestLine) {
            tooLong = true;
            in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
            return line;
        }
        line += c;
    }
    if (!any) return std::nullopt;
    return line;
}

/// The request's operation and parameters; none for a line that is no request.
std::optional<std::pair<std::string, Json>> request(const std::string& line) {
    // The reader stops at a NUL as at the end of the text; whatever stands after the object
    // (white space aside) makes the line something other than one request.
    if (line.find('\0') != std::string::npos) return std::nullopt;
    Json parsed;
    try {
        parsed = json::parse(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!parsed.is_object()) return std::nullopt;
    auto op = parsed.find("op");
    if (op == parsed.end() || !op->is_string()) return std::nullopt;
    return std::make_pair(op->get<std::string>(), std::move(parsed));
}

}  // namespace

RepliesOnly::RepliesOnly() {
    std::cout.flush();
    std::fflush(stdout);
    const int copy = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return;  // replies stay on standard output as it is
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(copy);
        return;
    }
    replyFd = copy;
}

RepliesOnly::~RepliesOnly() {
    if (replyFd == STDOUT_FILENO) return;
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(replyFd, STDOUT_FILENO);
    ::close(replyFd);
    replyFd = STDOUT_FILENO;
}

Date Stamp::get() const {
    std::lock_guard<std::mutex> hold(lock_);
    return value_;
}

void Stamp::set(Date value) {
    std::lock_guard<std::mutex> hold(lock_);
    value_ = value;
}

Stamp& lastChange() {
    static Stamp stamp(Setup::now());
    return stamp;
}

bool finds(std::string_view pattern, std::string_view text) {
    UErrorCode error = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, error));
    if (U_FAILURE(error) || !compiled) return false;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, error));
    if (U_FAILURE(error) || !matcher) return false;
    const bool found = matcher->find(error);
    return U_SUCCESS(error) && found;
}

Json failure(std::string_view text) { return Json{{"ok", false}, {"text", std::string(text)}}; }

Json success(std::string_view text) { return Json{{"ok", true}, {"text", std::string(text)}}; }

Setup::RunResult tool(std::vector<std::string> args) {
    args[0] = Setup::macPath(args[0]);
    return Setup::run(args, std::string(), true, true);
}

std::optional<Settings> settings() {
    const auto bytes = files::readRegular(Setup::macPath("/Library/quindle/settings.json"), files::noLimit);
    if (!bytes) return std::nullopt;
    try {
        return Settings::parse(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string replyLine(const Json& reply) {
    try {
        return json::write(reply, json::Style::compact);
    } catch (const std::exception&) {
        return R"({"ok":false,"text":"bad reply"})";
    }
}

// A reader that went away takes nothing more; the worker reads on until its input ends.
void reply(const Json& reply) { writeAll(replyFd, replyLine(reply) + "\n"); }

Json handle(const std::string& op, const Params& params) {
    for (const auto& [name, operation] : table()) {
        if (name != op) continue;
        try {
            return operation(params);
        } catch (const std::exception& e) {
            // Operations answer their own failures; this only keeps one that slipped through
            // from ending the worker.
            return failure(e.what());
        }
    }
    // The name is echoed, never obeyed: cut short and escaped, however long or odd it came.
    return failure("unknown operation " + text::echoed(op));
}

int serve() {
    if (::getuid() != 0) {
        reply(failure("not root"));
        return 1;
    }
    RepliesOnly repliesOnly;
    lastChange().set(Setup::now());
    std::thread(watch).detach();

    bool tooLong = false;
    while (auto line = requestLine(std::cin, tooLong)) {
        auto asked = tooLong ? std::nullopt : request(*line);
        if (!asked) {
            reply(failure("bad request"));
            continue;
        }
        const auto& [op, params] = *asked;
        if (op == "quit") {
            reply(Json{{"ok", true}});
            return 0;
        }
        const bool changing = !readOnly(op);
        if (changing) lastChange().set(Stamp::distantFuture);
        reply(handle(op, params));
        if (changing) lastChange().set(Setup::now());
    }
    return 0;
}

int statusMode() {
    if (::getuid() != 0) {
        writeAll(STDOUT_FILENO, "{\"ok\":false,\"text\":\"not root\"}\n");
        return 1;
    }
    RepliesOnly repliesOnly;
    Json document = Json::object();
    document["ok"] = true;
    document["status"] = handle("status", Json::object());
    Json listed = handle("accounts", Json::object());
    document["accounts"] = listed.contains("accounts") ? listed["accounts"] : Json::array();
    document["me"] = handle("me", Json::object());
    try {
        writeAll(replyFd, json::write(document, json::Style::compact) + "\n");
    } catch (const std::exception&) {
        // Nothing at all is better than half a document.
    }
    return 0;
}

}  // namespace quindle::SetupWorker
