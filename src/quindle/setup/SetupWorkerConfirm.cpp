// The worker's operations on the two secrets the Zorivode must hold: the Zorivode account's
// administrator password and FileVault's personal recovery key. `confirmHere` checks a secret the
// Zorivode typed back at this Mac; `fileVaultEnable` and `newRecoveryKey` make a recovery key and
// hand it on. A secret goes into fdesetup's property lists only through their escaping, travels
// to the tools on standard input only, and is never logged.

#include <variant>

#include "base/Text.h"
#include "link/GuardianClientMembership.h"
#include "services/ConfirmHere.h"
#include "services/SocketClient.h"
#include "setup/HandOver.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

namespace {

/// The recovery key as FileVault writes it: no spaces, capitals.
std::string normalKey(const std::string& typed) {
    std::string joined;
    for (char c : typed)
        if (c != ' ') joined += c;
    return text::uppercased(joined);
}

/// Whether FileVault takes the key as this Mac's recovery key.
bool recoveryKeyWorks(const std::string& typed) {
    const std::string list = "<plist version=\"1.0\"><dict><key>Password</key><string>" + Setup::plistEscaped(normalKey(typed)) +
                             "</string></dict></plist>";
    return Setup::run({Setup::macPath("/usr/bin/fdesetup"), "validaterecovery", "-inputplist"}, list, true, false)
               .status == 0;
}

Json inPerson(const Settings& rules, const std::string& password) {
    if (!Setup::accountTakes(rules.guardian, password))
        return failure("That isn't the password. Check each word and try again.");
    std::optional<Reply> reply;
    try {
        reply = UnixSocketClient::send({"handedOver", "password"}, SocketProtocol::defaultPath());
    } catch (const std::exception&) {
        return failure("Quindle didn't take it. Is Quindle running?");
    }
    if (!reply->ok) return failure("Quindle didn't take it: " + reply->text + ". Is Quindle running?");
    Setup::log("Zorivode confirmed the administrator password at this Mac");
    return success("Confirmed. You're a standard user now.");
}

Json handedOver(const Settings& rules, const std::string& kind, const std::string& typed) {
    const bool password = kind == "password";
    const bool right = password ? Setup::accountTakes(rules.guardian, typed) : recoveryKeyWorks(typed);
    if (!right)
        return failure(password ? "That is not the Zorivode password. It must match exactly, spaces and small letters "
                                  "included."
                                : "That key was not accepted. Check each group.");
    if (!rules.guardianService.isSet()) return success("Confirmed on this Mac.");
    try {
        GuardianClient::confirmed(rules.guardianService, kind);
    } catch (const std::exception& e) {
        return failure("It is right, but the service did not take the confirmation: " + std::string(e.what()) +
                       ". Try again in a moment.");
    }
    const std::string what = password ? "password" : "recovery key";
    Setup::log((password ? "Zorivode password" : "recovery key") + std::string(" confirmed by the Zorivode at the Mac"));
    return success("Confirmed: your Zorivode has the " + what + ".");
}

/// The password parameter as typed: spaces around it may be part of it.
std::string typedPassword(const Params& params) {
    auto given = params.find("password");
    return given != params.end() && given->is_string() ? given->get<std::string>() : std::string();
}

/// fdesetup with the account's credentials on standard input; the new key, when it made one.
Json fileVaultKey(const Params& params, bool enable) {
    const std::string refused = enable ? "FileVault was not turned on. Check the password, or do it in System Settings."
                                       : "fdesetup did not complete; the recovery key is unchanged. Check the password.";
    auto rules = settings();
    if (!rules) return failure(notInstalled);
    std::string user = str(params, "user");
    if (user.empty()) user = rules->me;
    if (!acceptableName(user)) return failure(refused);

    std::vector<std::string> args{Setup::macPath("/usr/bin/fdesetup")};
    if (enable)
        args.insert(args.end(), {"enable", "-user", user, "-inputplist", "-outputplist"});
    else
        args.insert(args.end(), {"changerecovery", "-personal", "-user", user, "-inputplist", "-outputplist"});
    const auto made = Setup::run(args, Setup::fdePlist(user, typedPassword(params)), true, false);
    const auto key = made.status == 0 ? Setup::recoveryKey(made.out) : std::nullopt;
    if (!key) return failure(refused);
    return handRecoveryKey(*key, *rules, enable ? "FileVault turned on" : "FileVault recovery key replaced");
}

}  // namespace

Json confirmHere(const Params& params) {
    auto rules = settings();
    if (!rules) return failure(notInstalled);
    const ConfirmHere asked = ConfirmHere::route(params);
    if (const auto* person = std::get_if<ConfirmHere::InPerson>(&asked.value)) return inPerson(*rules, person->password);
    if (const auto* typed = std::get_if<ConfirmHere::HandOver>(&asked.value))
        return handedOver(*rules, typed->kind, typed->typed);
    return failure(params.is_object() && params.contains("password") ? "Type the password your Zorivode was shown."
                                                                     : "Type the password or the recovery key.");
}

Json fileVaultEnable(const Params& params) { return fileVaultKey(params, true); }

Json newRecoveryKey(const Params& params) { return fileVaultKey(params, false); }

Json handRecoveryKey(const std::string& key, const Settings& rules, std::string_view note) {
    if (!rules.guardianService.isSet()) {
        Setup::log(std::string(note) + "; key shown once");
        Json out = success("Done.");
        out["key"] = key;
        return out;
    }
    if (!Setup::queueHandOver("recoveryKey", key, "", "recovery key", false))
        return failure("The key is in force but Quindle did not take it; make another with the daemon running.");
    Setup::log(std::string(note) + "; the recovery key goes to the Zorivode's page");
    return success("Done. The recovery key is on its way to your Zorivode's page.");
}

}  // namespace quindle::SetupWorker
