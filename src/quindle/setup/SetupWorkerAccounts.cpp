// The worker's operations on the Mac's accounts: who is protected, the guest account, the admin
// group, hiding and deleting accounts, and the Zorivode's administrator account and its password.
//
// Every account name that comes in a request passes `acceptableName` before any tool sees it, and
// the operations that change an existing account look it up among the Mac's login accounts
// first, so root and the system's own accounts are never touched. Passwords made here leave the
// worker only in the reply or to the daemon; none is ever logged.

#include <filesystem>

#include "base/RegularFile.h"
#include "base/Text.h"
#include "engine/Engine.h"
#include "engine/SystemAdapter.h"
#include "rules/Names.h"
#include "services/SocketClient.h"
#include "setup/GuardianAccount.h"
#include "setup/HandOver.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

namespace {

constexpr std::string_view noSuchAccount = "No such account.";
constexpr std::string_view notApproved = "That is not an administrator's name and password.";

/// The login account of that name, looked up afresh; none for root and the system's accounts.
std::optional<Setup::Account> loginAccount(const std::string& name) {
    if (!acceptableName(name) || name == "root") return std::nullopt;
    return Setup::listed(name);
}

/// Whether `loginAccount` would find it, without asking about the account itself.
bool isLoginAccount(const std::string& name) { return acceptableName(name) && name != "root" && Setup::isListed(name); }

/// The daemon's reply, or none when it could not be reached.
std::optional<Reply> tellDaemon(const std::vector<std::string>& words) {
    try {
        return UnixSocketClient::send(words, SocketProtocol::defaultPath());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void quietly(const std::vector<std::string>& args) { Setup::run(args, std::string(), true, false); }

/// The name in the marker a removed Zorivode account left, when there is one.
std::optional<std::string> markedGuardian() {
    const auto bytes = files::readRegular(Setup::macPath(Leaving::guardianMarker), files::noLimit);
    if (!bytes) return std::nullopt;
    return text::trimWhitespace(*bytes);
}

Json changeAdmin(const Params& params, bool admin) {
    const std::string name = str(params, "user");
    const auto changed = adminChanged(name, admin);
    if (!changed) return failure(noSuchAccount);
    if (!*changed) return failure("macOS did not make that change.");
    Setup::log(name + (admin ? " made an administrator" : " made a standard account"));
    return success(admin ? "'" + name + "' is an administrator." : "'" + name + "' is now standard.");
}

}  // namespace

bool acceptableName(const std::string& name) {
    // A name that begins with "-" would read as an option to the tools it is handed to.
    return names::validUser(name) && name.front() != '-';
}

std::optional<bool> adminChanged(const std::string& name, bool admin) {
    if (!isLoginAccount(name)) return std::nullopt;
    return Setup::setAdmin(name, admin);
}

Json protect(const Params& params) {
    const std::string name = str(params, "user");
    if (!isLoginAccount(name)) return failure(noSuchAccount);
    auto rules = settings();
    if (!rules) return failure(noSettings);
    rules->me = name;
    if (!Setup::saveSettings(*rules)) return failure(Setup::settingsNotWritten);
    Setup::log("Quindle now protects " + name);
    return success("Quindle now protects " + name + ".");
}

Json guestOff(const Params&) {
    quietly({Setup::macPath("/usr/sbin/sysadminctl"), "-guestAccount", "off"});
    quietly({Setup::macPath("/usr/bin/defaults"), "write", Setup::macPath("/Library/Preferences/com.apple.loginwindow"),
             "GuestEnabled", "-bool", "false"});
    if (Setup::guestEnabled()) return failure("The guest account is still on.");
    Setup::log("guest account turned off");
    return success("Guest account is off.");
}

Json makeAdmin(const Params& params) { return changeAdmin(params, true); }

Json makeStandard(const Params& params) { return changeAdmin(params, false); }

Json hide(const Params& params) {
    const std::string name = str(params, "user");
    if (!isLoginAccount(name)) return failure(noSuchAccount);
    if (!Setup::hideFromLoginWindow(name)) return failure("Could not hide '" + name + "'.");
    Setup::log(name + " hidden from the login window");
    return success("Hidden. Administrator prompts and sudo still accept it.");
}

Json removeAccount(const Params& params) {
    const std::string name = str(params, "user");
    const std::string adminUser = str(params, "adminUser");
    // The password as typed: surrounding spaces may be part of it.
    std::string adminPassword;
    if (auto given = params.find("adminPassword"); given != params.end() && given->is_string())
        adminPassword = given->get<std::string>();
    if (name.empty() || adminUser.empty() || adminPassword.empty())
        return failure("The account, and an administrator's name and password, are needed.");
    if (!acceptableName(name)) return failure(noSuchAccount);
    if (!acceptableName(adminUser)) return failure(notApproved);
    if (!isLoginAccount(name)) return failure(noSuchAccount);

    // The approval is checked before any process ends: the tool's own check comes only after.
    if (adminUser == "root" || !Setup::listedAdmin(adminUser) || !Setup::accountTakes(adminUser, adminPassword))
        return failure(notApproved);

    quietly({Setup::macPath("/usr/bin/pkill"), "-9", "-u", name});
    const auto said = Setup::runFeeding({Setup::macPath("/usr/sbin/sysadminctl"), "-deleteUser", name, "-adminUser",
                                         adminUser, "-adminPassword", "-"},
                                        {adminPassword});
    if (Setup::isListed(name)) {
        const std::string why = Setup::lastLine(said.out);
        return failure("macOS did not remove it: " + (why.empty() ? std::string("no reason given") : why));
    }
    Setup::log("account " + name + " removed");
    if (markedGuardian() == name) {
        std::error_code ignored;
        std::filesystem::remove(Setup::macPath(Leaving::guardianMarker), ignored);
    }
    return success("'" + name + "' is gone.");
}

Json createGuardian(const Params& params) {
    auto rules = settings();
    if (!rules) return failure(notInstalled);
    const std::string name = rules->guardian;
    if (auto refusal = Setup::guardianNameRefusal(name))
        return failure("The Zorivode account can't be made: " + *refusal + ".");
    // Only whether it is listed matters here; the making reads the list afresh at each step.
    if (Setup::isListed(name)) return failure("The account '" + name + "' already exists.");

    const std::string password = Setup::makePassword(6);
    const bool linked = rules->guardianService.isSet();
    const auto inPersonParam = params.find("inPerson");
    const bool inPerson = inPersonParam != params.end() && inPersonParam->is_boolean() && inPersonParam->get<bool>();
    // Linked, the password goes to the Zorivode's page whoever sits beside the Mac: the Zorivode
    // the service knows is the one who holds it, and it is never shown here. Unlinked, the daemon
    // keeps it only for an in-person hand-over.
    const bool handOverWanted = linked || inPerson;
    const bool wasStopped = rules->stopped;

    const auto beforeAdmin = [&] {
        if (!wasStopped) return;
        auto fresh = settings();
        if (!fresh) return;
        fresh->stopped = false;
        fresh->stoppedGuardian.clear();
        Setup::saveSettings(*fresh);
    };
    const auto handOver = [&] {
        if (!handOverWanted) return true;
        return Setup::queueHandOver("password", password, name, "administrator password", !linked);
    };
    const auto made = Setup::makeGuardian(name, password, beforeAdmin, handOver);

    if (!made.failedAt) {
        const std::string warning =
            made.told ? "" : " Quindle isn't answering yet, so it finishes this when it starts again.";
        if (linked) {
            Setup::log("Zorivode account " + name + " created and its password handed over");
            return success("Created. The password is on its way to your Zorivode's page." + warning);
        }
        Setup::log("Zorivode account " + name + " created; password shown once");
        Json out = success("Created." + warning);
        out["password"] = password;
        return out;
    }
    switch (*made.failedAt) {
        case GuardianAccountStep::handOver:
            return failure("Quindle did not take the password; the account was removed. Is the daemon running?");
        case GuardianAccountStep::makeAdmin:
            return failure(
                "The account was made but macOS would not make it an administrator, so it was removed again.");
        default:
            return failure("macOS didn't make the Zorivode account. What it said: " + made.why + supportSentence());
    }
}

Json newGuardianPassword(const Params&) {
    auto rules = settings();
    if (!rules) return failure(notInstalled);
    if (rules->guardianService.isSet()) return failure("Your Zorivode gets the password on their page.");

    const auto waiting = tellDaemon({"waiting"});
    if (!waiting) return failure("Quindle isn't answering, so this can't be checked now.");
    if (waiting->text.find(Engine::inPersonPasswordLine) == std::string::npos)
        return failure("Your Zorivode has already confirmed the administrator password.");

    const std::string name = rules->guardian;
    const auto account = loginAccount(name);
    if (!account) return failure("The Zorivode account '" + name + "' isn't on this Mac.");

    std::optional<std::string> current;
    if (account->secureToken) {
        const auto held = tellDaemon({"heldHandOver", "password"});
        if (held && held->ok) current = held->text;
    }
    const std::string fresh = Setup::makePassword(6);
    const auto changed = Setup::changePassword(name, fresh, current);
    if (!changed.ok || !Setup::passwordTakes(name, fresh, 10))
        return failure("macOS didn't take the new password" + (changed.why.empty() ? "" : ": " + changed.why) +
                       ". Try again.");
    Setup::queueHandOver("password", fresh, name, "administrator password", true);
    Setup::log("Zorivode account " + name + ": a new password shown to the Zorivode in person");
    Json out = success("");
    out["newPassword"] = fresh;
    return out;
}

Json changeGuardianPassword(const Params& params) {
    auto rules = settings();
    if (!rules) return failure(notInstalled);
    const std::string name = rules->guardian;
    const auto account = loginAccount(name);
    if (!account) return failure("There is no Zorivode account yet.");

    std::optional<std::string> current;
    if (account->secureToken) {
        // The password as typed: surrounding spaces may be part of it.
        std::string typed;
        if (auto given = params.find("current"); given != params.end() && given->is_string())
            typed = given->get<std::string>();
        if (!Setup::accountTakes(name, typed)) return failure("That is not the current Zorivode password.");
        current = typed;
    }
    const std::string fresh = Setup::makePassword(6);
    const auto changed = Setup::changePassword(name, fresh, current);
    if (!changed.ok)
        return failure("macOS refused the change" + (changed.why.empty() ? "" : ": " + changed.why) +
                       ". The old password still works.");
    if (rules->guardianService.isSet()) {
        Setup::queueHandOver("password", fresh, name, "administrator password", false);
        Setup::log("Zorivode password replaced; the new one goes to the Zorivode's page");
        return success("Changed. The new password is on its way to your Zorivode's page; the old one no longer works.");
    }
    Setup::log("Zorivode password replaced; shown once");
    Json out = success("Changed.");
    out["password"] = fresh;
    return out;
}

std::string supportSentence() {
    return ". Try again, and if it says the same, send this to " + std::string(supportAddress) + ".";
}

}  // namespace quindle::SetupWorker
