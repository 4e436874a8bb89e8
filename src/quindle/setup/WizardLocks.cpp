// Steps 4 to 6 of the wizard close the routes around macOS: FileVault with a recovery key only
// the Zorivode holds, a secure token for the Zorivode, and the Chrome profile that keeps the
// extension installed. A recovery key goes to the Zorivode's page when the Zorivode has accepted;
// without a link it is printed once for a trusted person, the screen is cleared, and they type it
// back. A key printed here is never stored.
#include <cstdio>
#include <filesystem>

#include "setup/GuardianAccount.h"
#include "setup/HandOver.h"
#include "setup/MacState.h"
#include "setup/Pages.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/WizardWalk.h"

namespace quindle::Setup::wizard {

namespace {

constexpr std::string_view keyLabel = "recovery key";
/// The Chrome wait: a look every two seconds, five minutes at most.
constexpr int profileLooks = 150;
// 150 looks with 2.0 seconds after each make 300 seconds, the five minutes named on the screen. A
// change to either number needs the wording in chromePage changed with it.
constexpr double profileLookSeconds = 2.0;

std::string fdesetup() { return macPath("/usr/bin/fdesetup"); }

std::string passwordPrompt(const Walk& walk) { return "Password for " + walk.person + " (not shown): "; }

/// Clears the screen and its scroll-back, so the written key is no longer in view.
void clearScreen() {
    clearTerminal();
    run({macPath("/usr/bin/clear")});
    std::fflush(stdout);
}

/// After a key was printed by fdesetup itself: clears the screen and has the trusted person type
/// the key back; whether fdesetup accepted it.
bool keyTypedBack() {
    // The Enter keeps the key on the screen until it has been copied. Clearing has to come before
    // validaterecovery: with the key still in view, typing it back would prove nothing about the
    // paper.
    prompt("\nWhen the key is written down, press Enter to clear the screen and check it.");
    (void)readLine();
    clearScreen();
    say("Trusted person: type the recovery key from the paper when asked.");
    return runInteractive({fdesetup(), "validaterecovery"}) == 0;
}

/// Runs fdesetup with the person's credentials on its standard input; the new key it printed.
std::optional<std::string> keyFromFdesetup(const Walk& walk, std::vector<std::string> args) {
    const std::string password = readSecret(passwordPrompt(walk));
    // Callers pass only the verb and its options; `args` is taken by value so that the tool's path
    // can be put in front.
    args.insert(args.begin(), fdesetup());
    // The password travels in the plist on standard input, which -inputplist makes fdesetup read,
    // so it is not among the arguments that other processes can list. The output is captured in
    // `made` for recoveryKey to search, where the interactive route leaves it on the terminal.
    const RunResult made = run(args, fdePlist(walk.person, password));
    // Absent covers two cases: a non-zero exit, and a zero exit whose output holds no key that
    // recoveryKey finds.
    return made.status == 0 ? recoveryKey(made.out) : std::nullopt;
}

// Both FileVault pages end here when a link exists but nobody has accepted yet. No fdesetup
// command has changed anything by then, so FileVault and its key stay as they are until a later
// run.
void waitingForTheZorivode() {
    say("  This waits for your Zorivode to accept; the recovery key goes to their page.");
    pauseAfterLine();
}

constexpr std::string_view notTurnedOn =
    "FileVault was not turned on. It can be done later, or in System Settings > Privacy & Security.";

}  // namespace

void fileVaultPage(Walk& walk) {
    // recoveryKeyPage has the opposite guard, so for an unchanged state just one of the two pages
    // shows.
    if (fileVaultOn()) return;
    page(step::disk, "FileVault",
         "FileVault is OFF. Without it the startup disk can be unlocked from Recovery Mode or an external startup "
         "disk with no password at all, and quindle removed from outside macOS. With it, every such route needs a "
         "user's password or the recovery key.\n\nTurning it on asks for your password, prints a recovery key for "
         "the trusted person to keep, and starts encrypting after a restart.");
    // Three states, tested in this order: accepted, where the key is captured and queued; a link
    // still waiting, where nothing is done; no link, where the key is printed for paper. An
    // accepted link also counts as set, so testing `link.isSet()` first would send it to the
    // waiting branch.
    if (walk.accepted) {
        if (!ask("Turn FileVault on now?", true)) return;
        const auto key = keyFromFdesetup(walk, {"enable", "-user", walk.person, "-inputplist", "-outputplist"});
        if (!key) {
            say(notTurnedOn);
        } else if (queueHandOver("recoveryKey", *key, "", keyLabel, false)) {
            log("FileVault turned on; the recovery key goes to the Zorivode's page");
            say("FileVault starts encrypting after the next restart.");
        } else {
            // fdesetup has already succeeded here, so FileVault stays on without a handed-over
            // key. Once fileVaultOn() reports it, a later run skips this page and makes the
            // replacement in recoveryKeyPage.
            say("  FileVault is on but the key was not handed over; run setup again to make a new one.");
        }
        pauseAfterAction();
        return;
    }
    if (walk.link.isSet()) {
        waitingForTheZorivode();
        return;
    }
    if (!ask("Turn FileVault on now?", true)) return;
    say("The trusted person should be ready to write the key down; look away when it appears.");
    if (ask("Ready?", false)) {
        // Run on the terminal, fdesetup asks for the password and prints the key itself, so
        // neither passes through this process. That is why the copy can only be checked by having
        // it typed back.
        if (runInteractive({fdesetup(), "enable", "-user", walk.person}) != 0) {
            say(notTurnedOn);
        } else if (keyTypedBack()) {
            say("Confirmed. FileVault starts encrypting after the next restart. Press Cmd+K to clear the scrollback.");
            log("FileVault turned on; recovery key handed over and confirmed");
        } else {
            say("That key was not accepted. Run setup again and make a new one with the FileVault step.");
            log("FileVault turned on; the written key failed validation");
        }
    }
    pauseAfterAction();
}

void recoveryKeyPage(Walk& walk) {
    if (!fileVaultOn()) return;
    page(step::disk, "FileVault recovery key",
         "FileVault is on. Its recovery key can reset any password on this Mac, including the Zorivode's, so it "
         "must be out of your reach too: hand it to the Zorivode, or make a new one now (the old one stops working) "
         "and hand that over.\n\nMaking a new one needs the password of your own account, '" +
             walk.person +
             "'. You type it; the key is printed for the trusted person to write down while you look away, and they "
             "type it back to prove the copy.\n\n(Apple Account password reset only reaches the account signed in to "
             "iCloud, so never sign the Zorivode in.)");
    // Sorted out before the question, so past this point the link is either accepted or not set,
    // and the branches below need no third case.
    if (walk.link.isSet() && !walk.accepted) {
        waitingForTheZorivode();
        return;
    }
    if (!ask("Make a new FileVault recovery key now, for the Zorivode to keep?", false)) return;
    if (walk.accepted) {
        // Success puts the new key in force at once and ends the old one. A hand-over that fails
        // afterwards cannot fall back on the old key; only another replacement helps.
        const auto key = keyFromFdesetup(
            walk, {"changerecovery", "-personal", "-user", walk.person, "-inputplist", "-outputplist"});
        if (!key) {
            say("  fdesetup did not complete; the recovery key is unchanged.");
        } else if (queueHandOver("recoveryKey", *key, "", keyLabel, false)) {
            log("FileVault recovery key replaced; it goes to the Zorivode's page");
        } else {
            say("  The new key is in force but was not handed over; run setup again to make another.");
        }
        pauseAfterAction();
        return;
    }
    // The last point at which the old key can be kept: a no returns before fdesetup runs.
    if (!ask("Ready?", false)) return;
    if (runInteractive({fdesetup(), "changerecovery", "-personal", "-user", walk.person}) != 0) {
        say("fdesetup did not complete; the recovery key is unchanged. It can be done later.");
    } else if (keyTypedBack()) {
        say("Confirmed: the written key is valid. Press Cmd+K to clear the scrollback.");
        log("FileVault recovery key replaced, handed over and confirmed");
    } else {
        // The replacement succeeded before the check, so a failed check says something about the
        // typed copy only and does not bring the old key back.
        say("That key was not accepted. The new key is still in force, so if the copy is\n"
            "wrong, run setup again and make another.");
        log("FileVault recovery key replaced; the written copy failed validation");
    }
    pauseAfterAction();
}

void secureTokenPage(Walk& walk) {
    const std::string& name = walk.settings.guardian;
    // No such account on this Mac means there is nothing to grant a token to, and the page is left
    // out without a word.
    const auto zorivode = listed(name);
    if (!zorivode) return;
    if (zorivode->secureToken) {
        done(step::disk, "A secure token for the Zorivode", "The Zorivode has a secure token");
        return;
    }
    page(step::disk, "A secure token for the Zorivode",
         "The Zorivode has no secure token. That only matters for unlocking FileVault at startup and for changing "
         "startup security; sudo and admin prompts work without it. Granting one needs your own password and the "
         "Zorivode's, each typed by its owner.");
    if (!ask("Grant the Zorivode a secure token now?", false)) return;
    const std::string mine = readSecret(passwordPrompt(walk));
    const std::string theirs = readSecret("Zorivode password, typed by the trusted person (not shown): ");
    // A "-" in each password place keeps both passwords out of the argument list; runFeeding
    // supplies them to the tool instead.
    const RunResult granted =
        runFeeding({macPath("/usr/sbin/sysadminctl"), "-secureTokenOn", name, "-password", "-", "-adminUser",
                    walk.person, "-adminPassword", "-"},
                   {mine, theirs});
    if (granted.status == 0) {
        say("  Done.");
        log("Zorivode granted a secure token");
    } else {
        say("  That did not work; it can be done later from the Zorivode's own login.");
    }
    pauseAfterAction();
}

void chromePage(Walk&) {
    if (chromeProfileInstalled()) {
        done(step::lastRoutes, "Chrome", "Chrome lockdown profile installed");
        return;
    }
    // With an error code, `exists` does not throw: a path that cannot be examined reads as a
    // missing file, and no page is shown.
    std::error_code ec;
    if (!std::filesystem::exists(macPath(chromeProfileFile), ec)) {
        if (chromeProfileInstalled()) done(step::lastRoutes, "Chrome", "Chrome lockdown profile installed");
        return;
    }
    page(step::lastRoutes, "Chrome",
         "The Chrome profile is not installed. It keeps the quindle extension installed (so it cannot be removed "
         "from inside Chrome), turns off incognito and guest mode, and keeps Chrome's name lookups on this Mac's "
         "resolver. It names no site itself.\n\nmacOS installs profiles only through System Settings. Setup opens it "
         "there and gives you a temporary administrator to sign in with at the prompt, so the Zorivode's password is "
         "not needed. The temporary account is removed straight after.");
    if (!ask("Open the profile in System Settings now?", true)) return;
    // The whole wait runs inside the callback because the temporary account is only needed, and
    // only promised, until the installation is over. An empty name leaves out the sign-in lines
    // but not the opening or the wait.
    withTemporaryAdmin([](const std::string& name, const std::string& password) {
        (void)openChromeProfile();  // nobody at the screen: nothing is opened, the wait still runs
        if (!name.empty()) {
            say("");
            say("  At the System Settings prompt, sign in as:");
            say("    name:      " + name);
            say("    password:  " + password);
            say("");
        }
        say("  Waiting for it to be installed (up to five minutes)...");
        // The state is read before each sleep, so a profile that is already there ends the loop at
        // once.
        for (int look = 0; look < profileLooks && !chromeProfileInstalled(); ++look) sleep(profileLookSeconds);
        // Read once more after the loop, which also catches an installation during the last sleep.
        if (chromeProfileInstalled()) {
            say("  Installed. Quindle's extension appears in Chrome's toolbar within a minute.");
            log("Chrome lockdown profile installed");
        } else {
            say("  Not installed yet. It stays in System Settings > General > Device Management until it is.");
        }
    });
    pauseAfterAction();
}

}  // namespace quindle::Setup::wizard
