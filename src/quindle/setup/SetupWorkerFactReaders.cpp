// The small facts the worker's status operations gather. Each answers one question and never
// fails: whatever cannot be found reads as false, none or the empty text.

#include <sys/stat.h>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "services/MacFacts.h"
#include "services/SocketClient.h"
#include "setup/MacState.h"
#include "setup/Setup.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

namespace {

/// Every occurrence of `part` taken out of `text`.
std::string without(std::string text, std::string_view part) {
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
    return text;
}

/// The full path of the Safari mark of the person at the screen; none at the login window or
/// when they cannot be found.
std::optional<std::string> safariMarkPath() {
    const auto user = Setup::consoleUser();
    if (!user) return std::nullopt;
    // The directory's home folder, not the user database's: that is the one the container is in.
    const auto read =
        Setup::run({Setup::macPath("/usr/bin/dscl"), ".", "-read", "/Users/" + user->name, "NFSHomeDirectory"},
                   std::nullopt, true, false);
    const std::string home = text::trimWhitespace(without(read.out, "NFSHomeDirectory:"));
    return Setup::macPath(home + std::string(MacFacts::safariMarkPath));
}

}  // namespace

std::optional<std::string> installedVersion() {
    const auto ran =
        Setup::run({Setup::macPath("/Library/quindle/quindle"), "version", "--short"}, std::nullopt, true, false);
    const std::string first = MacFacts::firstLine(ran.out);
    if (ran.status != 0 || !MacFacts::isVersion(first)) return std::nullopt;
    return first;
}

Json linkInfo(const Settings& settings) {
    const GuardianLink& link = settings.guardianService;
    return Json{
        {"memberEmail", link.memberEmail},
        {"memberStatus", link.memberStatus},
        {"guardianEmail", link.guardianEmail},
        {"guardianStatus", link.status},
        {"me", settings.me},
        {"guardian", settings.guardian},
        {"linked", link.isSet()},
    };
}

bool chromeExtensionSeen() {
    Reply said;
    try {
        said = UnixSocketClient::send({"seen", "chrome"}, SocketProtocol::defaultPath());
    } catch (const std::exception&) {
        return false;
    }
    if (!said.ok) return false;
    auto at = MacFacts::seenTime(said.text);
    return at && MacFacts::recent(*at, Setup::now().secondsSince1970);
}

bool safariExtensionSeen() {
    auto path = safariMarkPath();
    return path && MacFacts::readSafariMark(*path, Setup::now()).seen;
}

bool safariExtensionFull() {
    auto path = safariMarkPath();
    if (!path) return false;
    // The person's own file, read as root: a FIFO, a device or a huge file there reads as no mark.
    const auto content = files::readRegular(*path, MacFacts::safariMarkBytes);
    return content && text::isValidUtf8(*content) && MacFacts::safariMarkWords(*content).full;
}

std::string str(const Params& params, std::string_view key) {
    if (!params.is_object()) return {};
    auto value = params.find(std::string(key));
    if (value == params.end() || !value->is_string()) return {};
    return text::trimWhitespace(value->get<std::string>());
}

std::vector<std::string> heldKinds(const std::vector<std::string>& kinds) {
    std::vector<std::string> present;
    for (const auto& kind : kinds) {
        struct stat st {};
        if (::stat(Setup::macPath("/Library/quindle/held/" + kind).c_str(), &st) == 0) present.push_back(kind);
    }
    return present;
}

}  // namespace quindle::SetupWorker
