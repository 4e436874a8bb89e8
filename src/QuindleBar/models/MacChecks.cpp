/*
 * Answers the set-up's questions about this Mac from four sources: platform calls, files below the
 * root prefix, command-line tools and the daemon's socket. Failures along the way collapse into
 * false, an empty value or a fallback, so callers can't tell "no" from "could not find out". The
 * prefix, home, user and clock are fixed at construction; setFreshCheck alone changes state
 * afterwards, and only keyboardFresh reads it.
 */
#include "models/MacChecks.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "ExecutablePath.h"
#include "InputMonitoring.h"
#include "UserDatabase.h"
#include "Workspace.h"
#include "base/Json.h"
#include "base/ProcessRunner.h"
#include "base/Text.h"
#include "services/MacFacts.h"

namespace quindle {

namespace {

/// Every occurrence of `part` taken out of `text`.
std::string without(std::string text, std::string_view part) {
    // The search resumes at the same index because erasing moves the rest of the text there. Text
    // that only forms across a cut stays: taking "ab" out of "aabb" leaves "ab". `part` must not
    // be empty, or the loop would never end.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

}  // namespace

MacChecks::MacChecks(std::string rootPrefix, DaemonConnection daemon, std::string home, std::string user,
                     std::shared_ptr<const Clock> clock)
    : root_(std::move(rootPrefix)),
      daemon_(std::move(daemon)),
      home_(std::move(home)),
      user_(std::move(user)),
      clock_(clock ? std::move(clock) : std::make_shared<SystemClock>()) {}

MacChecks MacChecks::standard(DaemonConnection daemon) {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    const char* home = std::getenv("HOME");
    return MacChecks(root ? root : "", std::move(daemon), home ? home : "", loggedInUser());
}

std::string MacChecks::loggedInUser() {
    // The real user id is looked up first; USER is only an environment variable and may be unset
    // or differ.
    if (auto me = platform::userWithID(::getuid())) return me->name;
    const char* name = std::getenv("USER");
    return name ? name : "";
}

std::optional<Reply> MacChecks::askDaemon(const std::vector<std::string>& words, const DaemonConnection& daemon) {
    // The limit is kept in seconds and converted here: 10 becomes 10000 milliseconds.
    return daemon.ask(words, std::chrono::milliseconds(static_cast<int64_t>(socketLimit * 1000))).reply;
}

void MacChecks::setFreshCheck(std::string program, double limit) {
    freshProgram_ = std::move(program);
    freshLimit_ = limit;
}

bool MacChecks::keyboardGranted() { return platform::InputMonitoring::granted(root_); }

bool MacChecks::chromeInstalled() {
    std::error_code error;
    return std::filesystem::exists(root_ + std::string(MacFacts::chromeApp), error);
}

LocalChecks::Safari MacChecks::safari() {
    // Without a home folder there is no container to look in, so the default result is returned
    // and no file is read.
    if (home_.empty()) return {};
    const auto mark = MacFacts::readSafariMark(home_ + std::string(MacFacts::safariMarkPath), clock_->now());
    return Safari{mark.seen, mark.full, mark.privateBrowsing};
}

bool MacChecks::chromeSeen() {
    auto reply = askDaemon({"seen", "chrome"}, daemon_);
    // No reply, a refusal, an unreadable time and a time that is no longer recent all give false.
    if (!reply || !reply->ok) return false;
    auto at = MacFacts::seenTime(text::trimWhitespace(reply->text));
    return at && MacFacts::recent(*at, clock_->now().secondsSince1970);
}

bool MacChecks::managementAvailable() {
    auto reply = askDaemon({"setup-status"}, daemon_);
    if (!reply || !reply->ok) return false;
    try {
        const Json doc = json::parse(reply->text);
        // Each level is checked for presence and type before it is read.
        // {"me":{"mdm":{"available":true}}} gives true; "available":1 gives false because it isn't
        // a boolean. A reply that doesn't parse ends in the catch.
        const Json* me = doc.is_object() && doc.contains("me") ? &doc["me"] : nullptr;
        if (!me || !me->is_object() || !me->contains("mdm")) return false;
        const Json& mdm = (*me)["mdm"];
        return mdm.is_object() && mdm.contains("available") && mdm["available"].is_boolean() &&
               mdm["available"].get<bool>();
    } catch (const std::exception&) {
        return false;
    }
}

LocalChecks::Profile MacChecks::chromeProfile() {
    switch (MacFacts::chromeProfile(root_)) {
        case MacFacts::ChromeProfile::none: return Profile::notInstalled;
        case MacFacts::ChromeProfile::outdated: return Profile::outOfDate;
        case MacFacts::ChromeProfile::current: return Profile::current;
    }
    // Reached only by a value outside the enumerators. The switch has no default, which lets the
    // compiler warn when an enumerator is added.
    return Profile::notInstalled;
}

bool MacChecks::isAdmin() {
    if (user_.empty()) return false;
    // The exit status carries the answer, 0 for a member. The program path has the root prefix
    // while the first argument keeps the plain path, as in the other tool calls here.
    const auto ran = ProcessRunner::run(root_ + "/usr/sbin/dseditgroup",
                                        {"/usr/sbin/dseditgroup", "-o", "checkmember", "-m", user_, "admin"},
                                        std::nullopt, probeLimit);
    // A tool killed at the limit ends by a signal, never with 0.
    return ran.started && ran.result.status == 0;
}

std::string MacChecks::fullName() {
    auto fromDatabase = [&] {
        auto entry = platform::userNamed(user_);
        return entry ? entry->fullName : std::string();
    };
    if (user_.empty()) return fromDatabase();
    const auto ran = ProcessRunner::run(root_ + "/usr/bin/dscl",
                                        {"/usr/bin/dscl", ".", "-read", "/Users/" + user_, "RealName"},
                                        std::nullopt, probeLimit);
    if (!ran.started) return fromDatabase();
    // dscl puts a value containing spaces on the line after its label, so the label is cut out and
    // the remainder trimmed: "RealName:\n Ann Lee\n" becomes "Ann Lee". An empty remainder falls
    // back to the user database.
    const std::string name = text::trimWhitespace(without(ran.result.out, "RealName:"));
    return name.empty() ? fromDatabase() : name;
}

void MacChecks::openChromeProfile() {
    // The system offers the profile for installation; the person then finds it in the pane.
    ProcessRunner::run(root_ + "/usr/bin/open", {"/usr/bin/open", root_ + std::string(MacFacts::chromeProfileFile)},
                       std::nullopt, probeLimit);
    // Opened after the run above has returned or timed out, and whatever its result, so the
    // profile has been offered before the pane appears.
    platform::Workspace::openURL(std::string(MacFacts::profilesPane));
}

void MacChecks::openChromeExtensions() {
    // Started without waiting, since nothing here depends on the outcome.
    ProcessRunner::start(root_ + "/usr/bin/open", {"/usr/bin/open", "-a", "Google Chrome", "chrome://extensions/"});
}

bool MacChecks::keyboardFresh() {
    // A program set through setFreshCheck wins over this process's own executable. Unlike
    // keyboardGranted, the question goes to a new process.
    const std::string program = freshProgram_ ? *freshProgram_ : platform::executablePath();
    if (program.empty()) return false;
    // The copy answers before it does anything else; one that hangs must not hold the watch.
    const auto ran = ProcessRunner::run(program, {program, keyboardCheckArgument}, std::nullopt, freshLimit_);
    // The time-out is tested separately because a copy that hangs may already have printed
    // something.
    return ran.started && !ran.timedOut && ran.result.out.find("granted") != std::string::npos;
}

void MacChecks::openInputMonitoring() { platform::Workspace::openURL(inputMonitoringPane); }

}  // namespace quindle
