/*
 * Answers the set-up card's questions from three sources: paths below the root prefix, the mark
 * file in the home folder, and single requests over the daemon's socket. Trouble on the way, such
 * as an unreadable mark, a failed request or a reply of the wrong shape, becomes the plain "no"
 * answer and not an exception. The Chrome profile's state is a fixed answer.
 */
#include "shell/MacChecks.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "InputMonitoring.h"
#include "base/Json.h"
#include "base/Text.h"
#include "base/Time.h"
#include "services/Socket.h"
#include "shell/AppSeams.h"

namespace quindle {

namespace {

// An empty result means that sending threw; a refusal comes back as a reply whose `ok` is false,
// so callers test both.
std::optional<Reply> askDaemon(const std::vector<std::string>& words, const std::string& socket) {
    try {
        return UnixSocketClient::send(words, socket);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

MacChecks::MacChecks(std::string rootPrefix, std::string socketPath, std::string home)
    : root_(std::move(rootPrefix)), socket_(std::move(socketPath)), home_(std::move(home)) {}

MacChecks MacChecks::standard() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    const char* home = std::getenv("HOME");
    return MacChecks(root ? root : "", SocketProtocol::defaultPath(), home ? home : "");
}

bool MacChecks::keyboardGranted() { return platform::InputMonitoring::granted(root_); }

bool MacChecks::chromeInstalled() {
    // With the error code given, `exists` reports trouble as false and does not throw.
    std::error_code error;
    return std::filesystem::exists(root_ + "/Applications/Google Chrome.app", error);
}

LocalChecks::Safari MacChecks::safari() {
    Safari out;
    if (home_.empty()) return out;
    const std::filesystem::path mark = home_ + safariMark;
    std::error_code error;
    const auto written = std::filesystem::last_write_time(mark, error);
    if (error) return out;
    const auto age = std::chrono::duration<double>(std::filesystem::file_time_type::clock::now() - written).count();
    // A mark written two hours ago has an age of 7200 and counts as seen; at exactly 86400 it no
    // longer does.
    out.seen = age < recent;
    std::ifstream in(mark);
    std::string first, second;
    in >> first >> second;
    // "full private" sets both answers to true. A missing or different second word leaves
    // `privateBrowsing` as it was made.
    out.everySite = first == "full";
    if (second == "private") out.privateBrowsing = true;
    else if (second == "noprivate") out.privateBrowsing = false;
    return out;
}

bool MacChecks::chromeSeen() {
    auto reply = askDaemon({"seen", "chrome"}, socket_);
    if (!reply || !reply->ok) return false;
    // The reply is a whole number of seconds since 1970; other text counts as not seen.
    auto at = text::signedInteger(text::trimWhitespace(reply->text));
    if (!at) return false;
    return SystemClock().now() - Date::since1970(double(*at)) < recent;
}

bool MacChecks::managementAvailable() {
    auto reply = askDaemon({"setup-status"}, socket_);
    if (!reply || !reply->ok) return false;
    try {
        // Each level is tested before it is read, and text that does not parse ends in the catch
        // below.
        const Json doc = json::parse(reply->text);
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
    // The profile's installed version is the set-up model's to read; until it is built, the card
    // claims nothing about it.
    sayNotBuilt("the Chrome profile's check");
    return Profile::current;
}

}  // namespace quindle
