// The small facts the worker's status operations gather. Each answers one question and never
// fails: whatever cannot be found reads as false, none or the empty text.

#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "base/Text.h"
#include "services/Socket.h"
#include "setup/MacState.h"
#include "setup/Setup.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

namespace {

/// The Safari extension's mark, inside its sandbox container in the person's home folder.
constexpr std::string_view safariMark =
    "/Library/Containers/studio.ostrel.quindle.bar.safari/Data/Library/Caches/safari-seen";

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
    return Setup::macPath(home + std::string(safariMark));
}

/// A whole decimal number with an optional fraction, finite; none for anything else.
std::optional<double> number(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> installedVersion() {
    const auto ran =
        Setup::run({Setup::macPath("/Library/quindle/quindle"), "version", "--short"}, std::nullopt, true, false);
    std::string first;
    for (const auto& piece : text::split(ran.out, '\n')) {
        if (piece.empty()) continue;
        first = text::trimWhitespace(piece);
        break;
    }
    if (ran.status != 0 || !finds(R"(^\d+\.\d+(\.\d+)?$)", first)) return std::nullopt;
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
    auto at = number(said.text);
    return at && Setup::now().secondsSince1970 - *at < seenWindow;
}

bool safariExtensionSeen() {
    auto path = safariMarkPath();
    if (!path) return false;
    struct stat st {};
    if (::stat(path->c_str(), &st) != 0) return false;
    const double modified = static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
    // A mark from the future counts as seen.
    return Setup::now().secondsSince1970 - modified < seenWindow;
}

bool safariExtensionFull() {
    auto path = safariMarkPath();
    if (!path) return false;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in.good() && !in.eof()) return false;
    const std::string content = bytes.str();
    return text::isValidUtf8(content) && content.find("full") != std::string::npos;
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
