// The worker's operations through which the set-up window learns the state of the Mac and of its
// link to the web service, and the closing summary. All but `chrome` only read, so they do not
// keep the worker alive.

#include <algorithm>

#include <sys/stat.h>
#include <unistd.h>

#include "base/Text.h"
#include "base/Version.h"
#include "link/GuardianClientMembership.h"
#include "services/SocketClient.h"
#include "setup/MacState.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

namespace {

// Hands back what the command printed and drops its exit status, so a command that fails and one
// that prints nothing look alike to the caller; `me` accepts that for the full name, which then
// reads as empty.
std::string quietOutput(const std::vector<std::string>& args) {
    return Setup::run(args, std::nullopt, true, false).out;
}

/// The daemon's reply; none when it cannot be reached.
std::optional<Reply> askDaemon(const std::vector<std::string>& words) {
    // Turning the exception into none lets `status` report "not running" and `summary` report
    // nothing waiting, instead of the whole operation failing because the daemon is down.
    try {
        return UnixSocketClient::send(words, SocketProtocol::defaultPath());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

Json accountObject(const Setup::Account& a) {
    return Json{{"name", a.name},   {"uid", a.uid},       {"fullName", a.fullName},
                {"admin", a.admin}, {"hidden", a.hidden}, {"secureToken", a.secureToken}};
}

// A std::set iterates in ascending order without duplicates, so copying it is enough: recoveryKey
// and password come out as ["password","recoveryKey"].
std::vector<std::string> sortedKinds(const std::set<std::string>& kinds) { return {kinds.begin(), kinds.end()}; }

}  // namespace

// Needs neither settings nor daemon, so it answers before anything is installed. The uid is the
// real user id, 0 when the worker runs as root.
Json ping(const Params&) {
    return Json{{"ok", true}, {"uid", static_cast<int64_t>(::getuid())}, {"version", std::string(Version::current)}};
}

// Builds the reply in two stages: first the facts that hold without settings, then those that
// depend on the guardian's name and the link.
Json status(const Params&) {
    struct stat st {};
    Json out{
        {"ok", true},
        {"installed", ::stat(Setup::macPath("/Library/quindle/quindled").c_str(), &st) == 0},
    };
    auto said = askDaemon({"status"});
    // Both are needed: a daemon that replies but with `ok` false counts as not running, just like
    // one that cannot be reached.
    out["running"] = said && said->ok;
    out["version"] = installedVersion().value_or("");
    auto rules = settings();
    // Without settings the reply stops at ok, installed, running and version, still with `ok`
    // true; a reader must expect the later keys to be absent.
    if (!rules) return out;

    out.update(linkInfo(*rules));
    const auto all = Setup::accounts();
    // Matched by exact account name. The iterator is compared with end() before `guardian->admin`
    // is read, so a guardian whose account is gone gives false for both keys.
    auto guardian = std::find_if(all.begin(), all.end(), [&](const auto& a) { return a.name == rules->guardian; });
    out["guardianExists"] = guardian != all.end();
    out["guardianAdmin"] = guardian != all.end() && guardian->admin;
    Json others = Json::array();
    // With administrators "guardian" and "anna" and a standard account "ben", and "guardian" named
    // in the settings, this gives ["anna"].
    for (const auto& a : all)
        if (a.admin && a.name != rules->guardian) others.push_back(a.name);
    out["otherAdmins"] = others;
    out["fileVault"] = Setup::fileVaultOn();
    out["guest"] = Setup::guestEnabled();
    out["chrome"] = Setup::chromeProfileInstalled();
    out["extensionSeen"] = chromeExtensionSeen();
    out["safariSeen"] = safariExtensionSeen();
    out["safariFull"] = safariExtensionFull();
    return out;
}

// Works before installation too: without settings the guardian's name falls back to "guardian",
// while the accounts are listed the same way.
Json accounts(const Params&) {
    auto rules = settings();
    Json list = Json::array();
    for (const auto& a : Setup::accounts()) list.push_back(accountObject(a));
    return Json{{"ok", true}, {"guardian", rules ? rules->guardian : std::string("guardian")}, {"accounts", list}};
}

// Refreshes the link from the web service when there is one, saves it if it changed, and then
// answers from the refreshed link together with facts found on this Mac.
Json me(const Params&) {
    auto rules = settings();
    if (!rules) return failure(notInstalled);

    // These values stand in the reply when there is no link or the service cannot be asked, so the
    // keys are present either way.
    Json mdm{{"available", false}, {"enrolled", false}, {"recoveryLock", ""}, {"why", ""}};
    Json otherMacs = Json::array(), confirmed = Json::array(), offered = Json::array();
    // A working copy: the service's answer goes into `link`, while `rules` keeps what was read
    // from the settings, for the comparison and the fallback below.
    GuardianLink link = rules->guardianService;
    if (link.isSet()) {
        try {
            const GuardianClient::Me said = GuardianClient::me(link);
            mdm = Json{{"available", said.mdmAvailable},
                       {"enrolled", said.mdmEnrolled},
                       {"recoveryLock", said.recoveryLock},
                       {"why", said.recoveryLockWhy}};
            otherMacs = said.otherMacs;
            confirmed = sortedKinds(said.confirmed);
            offered = sortedKinds(said.offered);
            // Unlike the two addresses, the statuses, the pending guardian and the contact are
            // taken as they come, so the service can also clear them.
            link.status = said.guardianStatus;
            link.memberStatus = said.memberStatus;
            // The service may not know an address that this Mac does; it never blanks one.
            if (!said.memberEmail.empty()) link.memberEmail = said.memberEmail;
            if (!said.guardianEmail.empty()) link.guardianEmail = said.guardianEmail;
            link.pendingGuardian = said.pendingGuardian;
            link.pendingGuardianAt = said.pendingGuardianAt;
            link.contact = said.contact;
            link.contactStatus = said.contactStatus;
            // Saved just when the answer differs from the stored link, so asking again with
            // nothing new writes nothing. The whole settings are copied first, which keeps the
            // fields outside the link as they were.
            if (link != rules->guardianService) {
                Settings changed = *rules;
                changed.guardianService = link;
                Setup::saveSettings(changed);
            }
        } catch (const std::exception&) {
            // Unreachable: the reply is built from what this Mac knows.
            link = rules->guardianService;
        }
    }

    // Filled from the settings as read at the start, so `linked`, `me` and `guardian` describe
    // those; the two addresses and two statuses are overwritten further down with the refreshed
    // values.
    Json out = linkInfo(*rules);
    out["ok"] = true;
    out["escrow"] = link.isEscrow();
    out["contact"] = link.contact;
    out["contactStatus"] = link.contactStatus;
    out["held"] = heldKinds({"password", "recoveryKey"});
    out["escrowDelays"] = Json{{"admin", EscrowDelays::admin},
                               {"loosening", EscrowDelays::loosening},
                               {"guardianChange", EscrowDelays::guardianChange}};
    out["memberEmail"] = link.memberEmail;
    out["memberStatus"] = link.memberStatus;
    out["guardianEmail"] = link.guardianEmail;
    out["guardianStatus"] = link.status;
    out["pendingGuardian"] = link.pendingGuardian;
    // The date is optional; without one the key is the empty text, not null.
    out["pendingGuardianAt"] = link.pendingGuardianAt ? Calendar().shortText(*link.pendingGuardianAt) : std::string();
    const std::string realName =
        quietOutput({Setup::macPath("/usr/bin/dscl"), ".", "-read", "/Users/" + rules->me, "RealName"});
    // dscl prints the attribute's label before the value, and puts a value with spaces on the next
    // line. Removing the 9 characters of "RealName:" and trimming turns "RealName:\n Ann
    // Example\n" into "Ann Example".
    std::string fullName = realName;
    for (size_t at = fullName.find("RealName:"); at != std::string::npos; at = fullName.find("RealName:", at))
        fullName.erase(at, 9);
    out["fullName"] = text::trimWhitespace(fullName);
    out["otherMacs"] = otherMacs;
    out["confirmed"] = confirmed;
    out["offered"] = offered;
    out["mdm"] = mdm;
    return out;
}

Json chrome(const Params&) {
    return Json{{"ok", true}, {"installed", Setup::chromeProfileInstalled()}, {"extensionSeen", chromeExtensionSeen()}};
}

Json summary(const Params&) {
    auto rules = settings();
    if (!rules) return failure(notInstalled);

    // Read once, so the administrators' names and the summary lines describe the same set of
    // accounts.
    const std::vector<Setup::Account> list = Setup::accounts();
    std::vector<std::string> admins;
    for (const auto& a : list)
        if (a.admin) admins.push_back(a.name);
    const std::vector<std::string> lines =
        Setup::summaryLines(list, rules->guardian, Setup::guestEnabled(), Setup::fileVaultOn());

    if (rules->guardianService.isAccepted()) {
        try {
            GuardianClient::summary(rules->guardianService, text::join(lines, "\n"));
        } catch (const std::exception&) {
            // The summary is a courtesy to the Zorivode; the set-up is finished without it.
        }
    }
    Setup::log("setup finished; administrators: " + text::join(admins, ", "));

    auto said = askDaemon({"waiting"});
    const std::string waitingText = said ? said->text : std::string();
    Json waiting = Json::array();
    // A reply that begins with "Nothing" means an empty list. Otherwise each non-empty line is an
    // entry: "a\n\nb\n" gives ["a","b"]. An unreachable daemon leaves the text empty, which also
    // yields no entries.
    if (!text::startsWith(waitingText, "Nothing")) {
        for (const auto& line : text::split(waitingText, '\n'))
            if (!line.empty()) waiting.push_back(line);
    }
    // The comparison of whole lists makes `onlyGuardianAdmin` true for exactly one administrator
    // with the guardian's name; no administrator, or a second one, makes it false.
    return Json{{"ok", true},
                {"lines", lines},
                {"onlyGuardianAdmin", admins == std::vector<std::string>{rules->guardian}},
                {"waiting", waiting}};
}

}  // namespace quindle::SetupWorker
