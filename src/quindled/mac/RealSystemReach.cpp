// The real Mac's reach outside: signs of life and notes for the Zorivode and the user's own
// heartbeat address, installed configuration profiles, browser marks, and the two stopping
// steps that release device management and remove the Zorivode's account.

#include <cctype>
#include <chrono>
#include <filesystem>
#include <memory>
#include <system_error>
#include <thread>

#include <sys/stat.h>

#include <curl/curl.h>

#include "Console.h"
#include "UserDatabase.h"
#include "base/Text.h"
#include "mac/RealSystem.h"
#include "services/AdminGroup.h"
#include "services/MacFacts.h"

namespace quindle {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProfiles = "/usr/bin/profiles";
constexpr std::string_view kPkill = "/usr/bin/pkill";
constexpr std::string_view kDscl = "/usr/bin/dscl";
constexpr std::string_view kPwpolicy = "/usr/bin/pwpolicy";
constexpr std::string_view kChromeProfile = MacFacts::chromeProfileIdentifier;
constexpr std::string_view kChromeManaged = "studio.ostrel.quindle.chrome.managed";
constexpr std::string_view kManagement = "studio.ostrel.quindle.mdm";
constexpr std::string_view kSafariSeen = MacFacts::safariMarkPath;
// The trailing space belongs to the prefix: "/unguarded safari" reaches beat's own branch with the
// note "safari", while a bare "/unguarded" passes as an ordinary note.
constexpr std::string_view kUnguarded = "/unguarded ";
// A change to the profiles can go unnoticed by profileList for this long. Polling every 5 seconds,
// releaseManagement therefore gets a fresh listing about every fourth time.
constexpr double kProfilesCacheSeconds = 20;
constexpr double kReleaseWait = 180;
constexpr double kReleasePoll = 5;

std::vector<std::string> args(std::initializer_list<std::string_view> words) {
    return std::vector<std::string>(words.begin(), words.end());
}

/// The plain identifier of the hand-installed profile, followed by white space or the end.
bool listsPlainChromeProfile(std::string_view out) {
    // A hit inside a longer identifier, followed by a dot or a letter, does not count; the search
    // then goes on one character further.
    for (size_t at = out.find(kChromeProfile); at != std::string_view::npos;
         at = out.find(kChromeProfile, at + 1)) {
        const size_t after = at + kChromeProfile.size();
        if (after == out.size() || std::isspace(static_cast<unsigned char>(out[after]))) return true;
    }
    return false;
}

/// The address to send to: the heartbeat address followed by the path, when that is an https
/// address curl can read.
std::optional<std::string> heartbeatAddress(const std::string& path) {
    const std::string base = RealSystem::heartbeatURL();
    if (!text::startsWith(base, "https://")) return std::nullopt;
    const std::string url = base + path;
    // Parsed just to learn whether curl accepts the address; the handle is freed on return and the
    // string itself is handed on.
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    return url;
}

// Claiming every byte keeps the transfer going, since curl aborts when fewer are taken. Without a
// callback curl would print the answer to standard output.
size_t discard(char*, size_t size, size_t count, void*) { return size * count; }

void sendOverHTTPS(const std::string& method, const std::string& url, const std::string& body, double timeout) {
    // The thread is detached and can outlive the caller, so it holds copies of all four values.
    // The result of the transfer is dropped.
    std::thread([method, url, body, timeout] {
        static std::once_flag once;
        // Several sends can start at once, and curl's global setup is not thread-safe everywhere;
        // the others wait here until the first has done it.
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) return;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        // Seconds become whole milliseconds, 10 giving 10000. A timeout under a millisecond would
        // be cut to 0, which curl takes as no limit.
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, discard);
        if (method == "POST") {
            curl_easy_setopt(curl.get(), CURLOPT_POST, 1L);
            // The size has to be set before COPYPOSTFIELDS, which copies that many bytes at once;
            // without it curl would stop at the first zero byte.
            curl_easy_setopt(curl.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(curl.get(), CURLOPT_COPYPOSTFIELDS, body.c_str());
        }
        curl_easy_perform(curl.get());
    }).detach();
}

// Without a usable https address nothing is sent and the caller is not told. A heartbeatSender,
// when set, replaces curl and runs on the caller's own thread.
void toHeartbeat(const std::string& method, const std::string& path, const std::string& body, double timeout) {
    auto url = heartbeatAddress(path);
    if (!url) return;
    if (RealSystem::heartbeatSender)
        RealSystem::heartbeatSender(method, *url, body, timeout);
    else
        sendOverHTTPS(method, *url, body, timeout);
}

/// Runs a service call in the background; nobody waits for it and its failures are its own.
template <typename Call>
void inBackground(Call call) {
    std::thread([call = std::move(call)] {
        // An exception leaving a thread's function would end the whole daemon through
        // std::terminate.
        try {
            call();
        } catch (...) {
        }
    }).detach();
}

}  // namespace

// One sign can go two ways: to the service when a link is set, and to the heartbeat address. An
// empty path is a ping; "/fail" becomes the kind "tamper"; other paths go as a "note" with their
// slash kept.
void RealSystem::beat(const std::string& path) {
    const GuardianLink link = guardianLink();
    if (link.isSet()) {
        const ServiceCalls calls = service;
        if (path.empty()) {
            if (calls.ping) inBackground([calls, link] { calls.ping(link); });
        } else if (calls.event) {
            std::string kind = "note", note = path;
            if (path == "/fail") {
                kind = "tamper";
                note = "tampering reported";
            } else if (text::startsWith(path, kUnguarded)) {
                kind = "unguarded";
                note = path.substr(kUnguarded.size());
            }
            inBackground([calls, link, kind, note] { calls.event(link, kind, note); });
        }
    }
    // This kind is for the link alone and never reaches the heartbeat address, even when no link
    // is set.
    if (text::startsWith(path, kUnguarded)) return;
    toHeartbeat("GET", path, {}, 10);
}

void RealSystem::post(const std::string& path, const std::string& body) {
    const GuardianLink link = guardianLink();
    const ServiceCalls calls = service;
    // Statistics go to the linked service or nowhere; the heartbeat address gets every other path.
    if (path == "/stats") {
        if (link.isSet() && calls.stats) inBackground([calls, link, body] { calls.stats(link, body); });
        return;
    }
    if (link.isSet() && calls.report) inBackground([calls, link, body] { calls.report(link, body); });
    toHeartbeat("POST", path, body, 15);
}

std::optional<Date> RealSystem::extensionSeen(const std::string& browser) {
    if (browser == "chrome") return chromeSeenAt();
    auto owner = platform::consoleOwner();
    // On macOS ids below 500 belong to the system. With root (0) owning the console at the login
    // window there is no user whose mark could be read.
    if (!owner || *owner <= 499) return std::nullopt;
    auto user = platform::userWithID(*owner);
    if (!user || user->home.empty()) return std::nullopt;
    struct stat st {};
    const std::string mark = this->path(user->home + std::string(kSafariSeen));
    if (::stat(mark.c_str(), &st) != 0) return std::nullopt;
    // The mark's modification time is the sign of life, its content is not read: 1700000000 s and
    // 500000000 ns give 1700000000.5.
    return Date::since1970(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9);
}

// Any occurrence counts here, so a longer identifier beginning the same way does too. Asking can
// also change the Mac, as profileList may remove the hand-installed copy.
bool RealSystem::chromeProfileInstalled() { return profileList().find(kChromeProfile) != std::string::npos; }

bool RealSystem::managementInstalled() { return profileList().find(kManagement) != std::string::npos; }

std::string RealSystem::profileList() {
    {
        std::lock_guard<std::mutex> hold(profilesLock);
        if (profilesCache && clock().now() - profilesCache->at < kProfilesCacheSeconds) return profilesCache->out;
    }
    // The listing itself runs outside the lock: the stopping work and the server queue may both
    // list at once, and each stores what it saw.
    std::string out = run(args({kProfiles, "list", "-all"})).out;
    if (out.find(kChromeManaged) != std::string::npos && listsPlainChromeProfile(out)) {
        run(args({kProfiles, "remove", "-identifier", kChromeProfile}));
        log(stamp() + "  management installed the Chrome profile; the copy installed by hand was removed");
        // Listed again so that the cache does not keep showing the copy just removed.
        out = run(args({kProfiles, "list", "-all"})).out;
    }
    std::lock_guard<std::mutex> hold(profilesLock);
    profilesCache = Profiles{clock().now(), out};
    return out;
}

// Blocks its caller while the service takes the profile away, up to kReleaseWait plus the calls
// themselves, and removes the profile locally if it is still listed afterwards.
void RealSystem::releaseManagement(const GuardianLink& link) {
    if (profileList().find(kManagement) == std::string::npos) return;
    std::string status = "unknown";
    if (link.isSet() && service.releaseManagement) {
        std::optional<ManagementRelease> released;
        try {
            released = service.releaseManagement(link);
        } catch (...) {
        }
        // Without a link, after an exception or when the Mac is not enrolled there is nothing to
        // wait for, and the status stays "unknown".
        if (released && released->enrolled) {
            const Date deadline = clock().now() + kReleaseWait;
            while (profileList().find(kManagement) != std::string::npos && clock().now() < deadline)
                pause(kReleasePoll);
            std::optional<std::string> answer;
            try {
                if (service.releaseStatus) answer = service.releaseStatus(link);
            } catch (...) {
            }
            // The status asked for after the wait is newer than the one that came with the
            // release, which serves when no answer comes.
            status = answer ? *answer : released->lockClear;
        }
    }
    if (profileList().find(kManagement) != std::string::npos)
        run(args({kProfiles, "remove", "-identifier", kManagement}), std::nullopt, 30);
    log(stamp() + "  device management removed; Recovery Lock: " + status);
    // An "unknown" status warns the user as well.
    if (status != "cleared" && status != "none")
        notify("Recovery Lock may still be on this Mac. Your Zorivode has its password.");
}

// Returns true when the account could not be deleted and stays behind disabled, false when it is
// gone or the name was refused.
bool RealSystem::removeGuardianAccount(const std::string& name) {
    // The name becomes part of a path that is removed with everything in it; an empty one would
    // make that "/Users/" itself.
    if (name.empty() || !usableName(name) || !accounts().count(name)) return false;
    const std::string record = "/Users/" + name;
    run(args({kPkill, "-9", "-u", name}));
    run(AdminGroup::groupEdit(name, false));
    run(args({kDscl, ".", "-delete", record}));
    run(AdminGroup::groupEdit(name, false));

    bool stays = false;
    // Whether the deletion worked is judged by looking for the account again, and the home folder
    // goes only once the account has.
    if (!accounts().count(name)) {
        std::error_code ignored;
        fs::remove_all(path(record), ignored);
    } else {
        run(args({kPwpolicy, "-u", name, "-disableuser"}));
        // A shell that exits at once ends a login in the terminal.
        run(args({kDscl, ".", "-create", record, "UserShell", "/usr/bin/false"}));
        run(args({kDscl, ".", "-create", record, "IsHidden", "1"}));
        const std::string marker = path(Leaving::guardianMarker);
        std::error_code ignored;
        const fs::path folder = fs::path(marker).parent_path();
        // True only when a folder was newly made, so the mode of an existing one is left alone.
        if (fs::create_directories(folder, ignored)) ::chmod(folder.c_str(), 0755);
        atomicWrite(marker, name, 0644);
        stays = true;
    }
    run(AdminGroup::flushCache());
    return stays;
}

void RealSystem::pause(double seconds) {
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace quindle
