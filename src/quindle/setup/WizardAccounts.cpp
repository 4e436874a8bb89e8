// Steps 2 and 3 of the wizard: every account shown and spare ones offered for removal, the
// protected user confirmed, the guest account off, one hidden Zorivode administrator whose
// password only its keeper knows, and every other administrator made a standard account.
#include <algorithm>

#include "base/Text.h"
#include "link/GuardianClientMembership.h"
#include "setup/GuardianAccount.h"
#include "setup/HandOver.h"
#include "setup/Pages.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/WizardWalk.h"

namespace quindle::Setup::wizard {

namespace {

// The page text in makeTheAccount says "six words", so the two must change together.
constexpr int passwordWords = 6;
constexpr int currentPasswordTries = 3;
constexpr std::string_view adminLabel = "administrator password";

// The pointer leads into the caller's list, so it holds only while that list is neither changed
// nor replaced. A name not found gives null.
const Account* named(const std::vector<Account>& list, const std::string& name) {
    auto it = std::find_if(list.begin(), list.end(), [&](const Account& a) { return a.name == name; });
    return it == list.end() ? nullptr : &*it;
}

// Copies the names out in the list's order, so the result stays good when the list is read again
// or an account is removed.
std::vector<std::string> namesWhere(const std::vector<Account>& list, const std::function<bool(const Account&)>& test) {
    std::vector<std::string> out;
    for (const auto& account : list)
        if (test(account)) out.push_back(account.name);
    return out;
}

/// Makes the missing Zorivode account and hands its password over.
void makeTheAccount(Walk& walk, const std::string& name) {
    page(step::guardianAccount, "The Zorivode account",
         "There is no Zorivode account on this Mac yet. It is the one account that stays an administrator. Its "
         "password is the only standing key to this Mac, so a trusted person holds it, or it is split across places "
         "you cannot reach quickly. You must not know it.\n\nThe password is six words, shown once while you look "
         "away; the trusted person writes it down and types it back to prove the copy. Then the screen is cleared. "
         "The account is hidden from the login window: it is an administration role, not a login.");
    // Three cases are told apart here. A link without acceptance stops the step, as the password
    // would have no one to go to. An accepted Zorivode gets the account made without further
    // questions. With no link set, the hand-over happens at this screen, and both questions below
    // must be answered yes.
    if (walk.link.isSet() && !walk.accepted) {
        say("  This step waits for your Zorivode to accept. Nothing to do now.");
        pauseAfterLine();
        return;
    }
    if (!walk.accepted) {
        if (!ask("Create the Zorivode account '" + name + "' now?", true)) return;
        if (!ask("Is the trusted person ready and are you looking away?", false)) return;
    }
    const std::string password = makePassword(passwordWords);
    const bool accepted = walk.accepted;
    constexpr std::string_view removed = "  The Zorivode account was removed. Run setup again when you're ready.";
    // The hand-over runs as a step inside makeGuardian, and its false answer ends as a failure at
    // handOver. An account whose password nobody confirmed is therefore not kept.
    const GuardianOutcome outcome = makeGuardian(
        name, password, [] {},
        [&] {
            // Accepted: the daemon keeps it for the Zorivode's page; the password travels only
            // inside the request, never as an argument.
            return accepted ? queueHandOver("password", password, name, adminLabel, false)
                            : handOver(password, name, [] {});
        },
        [removed] { say(removed); });
    // failedAt is empty on success, and an empty optional equals no step, so success passes both
    // tests and reaches the last branch. Failure at the hand-over is told apart because the
    // account had been made by then and was removed again.
    if (outcome.failedAt == GuardianAccountStep::handOver) {
        say(removed);
    } else if (outcome.failedAt) {
        say("  macOS didn't make the Zorivode account, so nothing changed. What it said: " + outcome.why);
    } else {
        log("Zorivode account " + name + " created and its password handed over");
        // The account stands even when the daemon could not be told; this adds a line and undoes
        // nothing.
        if (!outcome.told) say("  Quindle isn't answering yet, so it finishes this when it starts again.");
    }
    pauseAfterAction();
}

/// The current password of an account with a secure token, typed by the Zorivode: at most
/// three tries; none when it was not given.
std::optional<std::string> currentPassword(const std::string& name) {
    say("");
    say("  '" + name + "' has a secure token, so macOS changes its password only when");
    say("  the current one is given. The Zorivode types it here; it is not shown.");
    if (!ask("Can the Zorivode type the current password now?", true)) {
        say("  Then the password stays as it is. Run setup again with the Zorivode present.");
        return std::nullopt;
    }
    // Each entry is tried against the account before it is returned, so a caller never gets a
    // password that accountTakes refused. Wrong entries 1 and 2 print "try again"; the third
    // prints the shorter line, the loop ends and none is returned.
    for (int attempt = 1; attempt <= currentPasswordTries; ++attempt) {
        const std::string typed = readSecret("Zorivode: current password for '" + name + "' (not shown): ");
        if (accountTakes(name, typed)) return typed;
        say(attempt < currentPasswordTries ? "  That is not the current password; try again."
                                           : "  That is not the current password.");
    }
    say("  Without it the password cannot be changed. Nothing was altered.");
    return std::nullopt;
}

/// A new password for the existing account, handed over before it replaces the old one.
void replacePassword(Walk& walk, const Account& account) {
    const std::string& name = account.name;
    // Stays empty for an account without a secure token, and changePassword is then called without
    // a current password.
    std::optional<std::string> current;
    if (account.secureToken) {
        // Settled before a new password is made, so that the trusted person isn't given one that
        // macOS would then refuse to set.
        current = currentPassword(name);
        if (!current) return;
    }
    // Asked only when the password will appear on this screen; with an accepted Zorivode it goes
    // to their page instead.
    if (!walk.accepted && !ask("Is the trusted person ready and are you looking away?", false)) return;
    const std::string fresh = makePassword(passwordWords);
    say("  The current password stays in force until the new one is confirmed.");
    // The hand-over comes before the change on purpose. If it fails, the old password is still in
    // force and its keeper can still use it; in the other order an unconfirmed copy could leave
    // nobody with a working password.
    const bool handed = walk.accepted ? handOverViaGuardian(walk.link, "password", fresh, adminLabel)
                                      : handOver(fresh, name, [] {});
    if (!handed) {
        say("  Not confirmed, so the password was not changed; the old one still works.");
        return;
    }
    const AccountResult changed = changePassword(name, fresh, current);
    if (changed.ok) {
        log("Zorivode password replaced and handed over");
        say("  Swapped in. The old password no longer works.");
        return;
    }
    // The log gets only the last line of what macOS said, or "no message" when there was none,
    // while the screen gets all of it.
    const std::string last = lastLine(changed.why);
    log("Zorivode password change failed: " + (last.empty() ? std::string("no message") : last));
    say("  macOS refused the change" + (changed.why.empty() ? std::string() : ": " + changed.why) + ".");
    say("  The old password still works. Nothing was altered.");
    // Only this path put a copy on the Zorivode's page; a hand-over at the terminal leaves nothing
    // there to withdraw.
    if (walk.accepted) {
        try {
            GuardianClient::withdraw(walk.link, "password");
        } catch (const std::exception&) {
            // The copy on the page is void either way: the password it shows was never set.
        }
        say("  The new one has been taken off the Zorivode's page; the copy of it is void.");
    }
}

/// The Zorivode account exists: made an administrator, hidden, and given a new password on request.
void keepTheAccount(Walk& walk, const Account& account) {
    const std::string& name = account.name;
    // Chosen by the same flag that replacePassword tests, so the page promises the way the
    // password will really go. Change both together.
    const std::string ending =
        walk.accepted ? "The new password goes to your Zorivode's page at " + std::string(serviceWebAddress) +
                            ", never to this screen. They write it down and type it back there; only then does it "
                            "replace the old one."
                      : std::string("It is shown once for the trusted person to write down and type back; only then "
                                    "does it replace the old one.");
    page(step::guardianAccount, "The Zorivode account",
         "'" + name + "' exists" + (account.admin ? " and is an administrator" : " but is NOT an administrator") +
             ".\n\nIf you have seen the Zorivode password yourself, hand over a new one now. " + ending);
    // A refusal by the person or by macOS doesn't end the page. It does hold back
    // otherAdministratorsPage, which reads the accounts again and demotes nobody while this one is
    // not an administrator.
    if (!account.admin && ask("Make '" + name + "' an administrator?", true)) {
        if (setAdmin(name, true)) {
            log(name + " made an administrator");
        } else {
            say("  macOS did not make '" + name + "' an administrator; it can be done later.");
        }
    }
    // account was read before the page was shown and isn't updated by the steps here, so each
    // question rests on the state found at the start.
    if (!account.hidden && ask("Hide '" + name + "' from the login window? It never needs to log in.", true)) {
        if (hideFromLoginWindow(name)) {
            log(name + " hidden from the login window");
            say("  Hidden. Administrator prompts and sudo still accept it.");
        } else {
            say("  That did not work; it can be done later.");
        }
    }
    // A no leaves at once. After a yes the pause follows even when replacePassword gave up early,
    // so that its message can be read before the next page.
    if (!ask("Give the Zorivode a new password?", false)) return;
    replacePassword(walk, account);
    pauseAfterAction();
}

}  // namespace

void accountsPage(Walk& walk) {
    std::vector<Account> list = accounts();
    // A copy, not a reference, because the save further down changes settings.me.
    const std::string me = walk.settings.me;
    const std::string& guardian = walk.settings.guardian;
    page(step::accounts, "Accounts on this Mac",
         "quindle protects the account '" + me +
             "'. These are all the accounts on this Mac. The Zorivode is hidden from the login window by design: it "
             "is an administration role, not someone who logs in. Any other hidden or unexpected account is a "
             "warning sign and should be known to the Zorivode.");
    table(list, guardian);
    say("");
    // The Zorivode is left out since it is hidden by design; what remains is the warning sign the
    // page speaks of.
    const auto hidden = namesWhere(list, [&](const Account& a) { return a.hidden && a.name != guardian; });
    if (!hidden.empty()) say("  Hidden, and not the Zorivode: " + text::join(hidden, ", "));
    // Administrators are left out here and dealt with in otherAdministratorsPage, once the
    // Zorivode account has had its turn. The protected user and the Zorivode are not offered for
    // removal.
    const auto others =
        namesWhere(list, [&](const Account& a) { return a.name != me && a.name != guardian && !a.admin; });
    if (!others.empty()) {
        say("  Other accounts: " + text::join(others, ", ") + ". Keep the ones people use.");
        bool removed = false;
        // offerRemoval must stand to the left of ||. The other way round, the first removal would
        // make removed true and the remaining accounts would never be asked about.
        for (const auto& name : others) removed = offerRemoval(name) || removed;
        if (removed) list = accounts();
    }

    const std::string& person = walk.person;
    // Checked against the list as it is after removals: a person whose account has just been
    // removed, or who isn't an account here, can't be made the protected user.
    if (person == me || !named(list, person)) {
        pauseAfterLine();
        return;
    }
    if (ask("Should quindle protect '" + person + "' instead of '" + me + "'?", false)) {
        // otherAdministratorsPage goes by settings.me, so after this change the earlier protected
        // user, if an administrator, can be offered for removal there.
        if (saveChanges(walk.settings, [&](Settings& s) { s.me = person; })) {
            log("Quindle now protects " + person);
            say("  Done. The daemon picks that up within seconds.");
        } else {
            say("  " + std::string(settingsNotWritten));
        }
    }
}

void guestPage(Walk&) {
    if (!guestEnabled()) {
        done(step::accounts, "The guest account", "Guest account is off");
        return;
    }
    page(step::accounts, "The guest account",
         "The guest account is on. A guest session has none of Quindle's protection and leaves no trace.");
    if (!ask("Turn the guest account off?", true)) return;
    // The results of both commands are dropped; asking guestEnabled again afterwards decides what
    // is said and logged.
    run({macPath("/usr/sbin/sysadminctl"), "-guestAccount", "off"});
    run({macPath("/usr/bin/defaults"), "write", macPath("/Library/Preferences/com.apple.loginwindow"), "GuestEnabled",
         "-bool", "false"});
    // Judged by the login window's own setting, which is what a guest meets.
    if (guestEnabled()) {
        say("  macOS did not turn the guest account off; it can be done in System Settings > Users & Groups.");
    } else {
        log("guest account turned off");
        say("  Guest account is off.");
    }
    pauseAfterAction();
}

void zorivodeAccountPage(Walk& walk) {
    const std::string name = walk.settings.guardian;
    // Chosen by whether the account exists, not by its rights: one that exists as a standard
    // account goes to keepTheAccount, which offers to make it an administrator.
    if (const auto account = listed(name)) {
        keepTheAccount(walk, *account);
    } else {
        makeTheAccount(walk, name);
    }
}

void otherAdministratorsPage(Walk& walk) {
    // Read again because the pages before may have created, promoted or removed accounts. The
    // pointer below leads into this list, so the list must stay unchanged while it is used.
    const std::vector<Account> list = accounts();
    const std::string& guardian = walk.settings.guardian;
    const Account* zorivode = named(list, guardian);
    const auto admins = namesWhere(list, [&](const Account& a) { return a.admin && a.name != guardian; });
    if (admins.empty()) return;
    // Keeps the Mac from losing its last administrator. If the Zorivode is missing or is a
    // standard account, nobody is demoted or removed on this page.
    if (zorivode == nullptr || !zorivode->admin) {
        page(step::lastRoutes, "Other administrators",
             "Other administrators (" + text::join(admins, ", ") +
                 ") stay as they are until a Zorivode administrator exists.");
        pauseAfterLine();
        return;
    }
    page(step::lastRoutes, "Other administrators",
         "Administrators other than the Zorivode: " + text::join(admins, ", ") +
             ". For Quindle to hold, each should become a standard account. One that nobody uses, such as a spare "
             "made for testing, can be removed altogether.");
    // A removed account goes straight to the next name; one that was kept is asked about a second
    // time, for demotion. With "spare" and the protected user in the list, "spare" can get both
    // questions and the protected user only the second.
    for (const auto& name : admins) {
        // The protected user is never offered for removal, only made standard.
        if (name != walk.settings.me && offerRemoval(name)) continue;
        if (!ask("Make '" + name + "' a standard account?", true)) continue;
        // The answer of setAdmin decides what is logged, so a refused change is reported as still
        // an administrator and the loop goes on to the next name.
        if (setAdmin(name, false)) {
            log(name + " made a standard account");
            say("  '" + name + "' is now standard.");
        } else {
            say("  macOS did not make '" + name + "' standard; it is still an administrator.");
        }
    }
    pauseAfterAction();
}

}  // namespace quindle::Setup::wizard
