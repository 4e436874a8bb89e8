// Step 1 of the wizard: the Member (a name and an address, confirmed by an emailed code) and
// the Zorivode (a person invited by email, or the service itself).
#include <algorithm>

#include "base/Text.h"
#include "base/Time.h"
#include "link/GuardianClientMembership.h"
#include "setup/HandOver.h"
#include "setup/Pages.h"
#include "setup/SetupFiles.h"
#include "setup/WizardWalk.h"

namespace quindle::Setup::wizard {

namespace {

constexpr int codeAttempts = 5;
constexpr size_t longestName = 60;
constexpr int64_t week = 604800;

/// Name and address, then the registration (or the new address of a registered Mac). False
/// when nothing was sent.
bool nameTheMember(Walk& walk) {
    const std::string suggested = walk.fullName.empty() ? walk.settings.me : walk.fullName;
    const std::string typedName = answer("Your name [" + suggested + "]: ");
    // Enter alone takes the suggestion as it stands; only a typed name is cut to `longestName`.
    const std::string name = typedName.empty() ? suggested : text::prefixCharacters(typedName, longestName);
    prompt("Your email address: ");
    // End of input counts as an empty line. The empty address then fails isAddress, so the method
    // returns before the service is called or the link touched.
    const std::string address = typedAddress(readLine().value_or(""));
    if (!isAddress(address)) {
        notAnAddress();
        return false;
    }
    try {
        // A Mac without a link is registered, and the link that comes back replaces the whole
        // working copy; only `baseURL` is used from the old one. A registered Mac keeps its link
        // and changes just the address and its status.
        if (!walk.link.isSet()) {
            const std::string device = walk.computerName.empty() ? "Mac" : walk.computerName;
            walk.link = GuardianClient::registerMember(walk.link.baseURL, address, name, device);
        } else {
            GuardianClient::nameMember(walk.link, address, name);
            // Reached only if nameMember did not throw, so a failed call leaves the old address
            // and status in place. The new address starts as unverified, until askForTheCode gets
            // a code accepted.
            walk.link.memberEmail = address;
            walk.link.memberStatus = "unverified";
        }
    } catch (const std::exception& e) {
        unreachable(e);
        return false;
    }
    walk.storeLink();
    log("Member " + address + " named; a code was sent");
    say("  A code is on its way to " + address + ".");
    return true;
}

void askForTheCode(Walk& walk) {
    // memberPage comes here even when nameTheMember returned false. After a failed first
    // registration the link is unset and there is nothing to ask; after a failed change of address
    // the old address is still in the link, and its code can be typed.
    if (!walk.link.isSet() || walk.link.memberEmail.empty()) return;
    for (int attempt = 1; attempt <= codeAttempts; ++attempt) {
        const std::string code = answer("The code from the email (or Enter to do this later): ");
        if (code.empty()) {
            say("  Later, then. Run quindle setup when you have it.");
            return;
        }
        std::string status;
        try {
            status = GuardianClient::verify(walk.link, code);
        } catch (const std::exception& e) {
            // Every exception uses up an attempt, whether the code was refused or the call failed.
            // Attempts 1 to 4 end with "Try again."; after the fifth the loop runs out and the
            // member status stays as it was.
            say("  " + std::string(e.what()) + (attempt < codeAttempts ? ". Try again." : "."));
            continue;
        }
        walk.link.memberStatus = "verified";
        // An empty status keeps the one the link already has, so confirming the address does not
        // blank it.
        if (!status.empty()) walk.link.status = status;
        walk.storeLink();
        log("Member " + walk.link.memberEmail + " confirmed");
        say("  Confirmed: this Mac is yours.");
        return;
    }
}

/// A person as the Zorivode.
void nameAPerson(Walk& walk) {
    prompt("Zorivode's email address: ");
    const std::string address = typedAddress(readLine().value_or(""));
    if (!isAddress(address)) {
        notAnAddress();
        return;
    }
    const int64_t delay = zorivodeChangeDelay(walk.settings);
    GuardianClient::Named named;
    try {
        // The delay goes with every call, but the answer decides whether it matters: an empty
        // `pendingGuardian` means the address is in place now, anything else that the change
        // waits.
        named = GuardianClient::nameGuardian(walk.link, address, delay);
    } catch (const std::exception& e) {
        unreachable(e);
        return;
    }
    GuardianLink& link = walk.link;
    if (named.pendingGuardian.empty()) {
        link.guardianEmail = address;
        link.status = named.status;
        // Clears what an earlier waiting change left behind, or the link would name a new Zorivode
        // and a pending one together.
        link.pendingGuardian.clear();
        link.pendingGuardianAt.reset();
        walk.storeLink();
        if (named.status == "accepted") {
            log("Zorivode " + address + " already looks after this Member; accepted at once");
            say("  " + address + " is already your Zorivode, so this Mac is theirs from now. Nothing to wait for.");
        } else {
            log("Zorivode invitation sent to " + address);
            say("  Sent. You do not need to wait: a notification and an email tell you when they accept.");
        }
        return;
    }
    // `guardianEmail` is left alone: the present Zorivode stays in place while the change waits,
    // and is the one who can object to it or approve it.
    link.pendingGuardian = named.pendingGuardian;
    link.pendingGuardianAt = named.pendingGuardianAt;
    // The address the service gave, shown on the terminal: its control characters only escaped.
    const std::string current = text::escapedControls(link.guardianEmail);
    walk.storeLink();
    const std::string when =
        named.pendingGuardianAt ? Calendar().shortText(*named.pendingGuardianAt) : std::string("after the delay");
    log("Zorivode change to " + address + " waits until " + when + " unless " + current + " objects");
    // Only the wording differs here; the delay was fixed before the call. Without approval the
    // change goes through unless there is an objection, with approval it can also be brought
    // forward.
    if (!walk.settings.guardianApproves()) {
        say("  Changing your Zorivode is a loosening, so it waits: " + address + " takes over " + when + " unless " +
            current + " objects. They have an email about it.");
    } else {
        say("  " + address + " takes over as your Zorivode " + when + ". " + current +
            " has an email about it and can approve it sooner.");
    }
}

/// The service as the Zorivode, with a contact person or none.
void nameTheService(Walk& walk) {
    prompt("A contact's email address, or Enter for none: ");
    const std::string contact = typedAddress(readLine().value_or(""));
    // An empty contact is a valid answer meaning none, so only a non-empty one has to look like an
    // address.
    if (!contact.empty() && !isAddress(contact)) {
        notAnAddress();
        return;
    }
    // The enrolment saves into the file read afresh; the walk goes on from what it saved.
    Settings settings = walk.settings;
    // The enrolment works on a copy that carries the working link. If enrolEscrow returns false
    // the copy is dropped, and `walk` keeps both its settings and its link.
    settings.guardianService = walk.link;
    if (enrolEscrow(settings, contact)) {
        walk.settings = std::move(settings);
        // Taken again from the saved settings, because pages read `walk.link` and would otherwise
        // go on with the link from before the enrolment.
        walk.link = walk.settings.guardianService;
    }
}

}  // namespace

int64_t zorivodeChangeDelay(const Settings& settings) {
    // In seconds: with approval needed, a loosening delay of 86400 (a day) becomes 604800, while
    // 1209600 (two weeks) stays. Without approval the day stays a day.
    return settings.guardianApproves() ? std::max(settings.looseningDelay, week) : settings.looseningDelay;
}

void memberPage(Walk& walk) {
    GuardianLink& link = walk.link;
    // The address as the service last gave it: on the terminal, its control characters escaped.
    const std::string address = text::escapedControls(link.memberEmail);
    if (link.memberVerified()) {
        done(step::member, "You", address + ", confirmed");
        return;
    }
    const std::string text =
        link.memberEmail.empty()
            ? "quindle is for you, the Member. Your email address is how your Macs are known as yours, and where "
              "you hear when your Zorivode has acted. A Zorivode who has accepted you once looks after every Mac "
              "you set up with it.\n\nEnter your name as your Zorivode will see it, and your address. A six-digit "
              "code comes by email; type it here. There is no password: your own page at " +
                  std::string(serviceWebAddress) + " signs you in by emailed link, and it never shows a key."
            : "A code was sent to " + address + " but has not been typed in yet. Type it now, or ask for a "
              "fresh one.";
    page(step::member, "You", text);

    bool newAddress = link.memberEmail.empty();
    if (!newAddress) {
        newAddress = ask("Use a different address than " + address + "?", false);
        // A fresh code is offered only when the address stays, since a new address gets its code
        // through nameTheMember. A failed resend does not end the page; the code is still asked
        // for below.
        if (!newAddress && ask("Send a fresh code to " + address + "?", true)) {
            try {
                GuardianClient::resendCode(link);
                say("  Sent.");
            } catch (const std::exception& e) {
                unreachable(e);
            }
        }
    }
    if (newAddress) nameTheMember(walk);
    askForTheCode(walk);
    pauseAfterAction();
}

void guardianPage(Walk& walk) {
    GuardianLink& link = walk.link;
    // Addresses as the service last gave them: on the terminal, their control characters escaped.
    const std::string guardian = text::escapedControls(link.guardianEmail);
    if (link.isEscrow()) {
        done(step::guardian, "Your Zorivode",
             "Quindle holds the keys" +
                 (link.contactActive() ? "; contact " + text::escapedControls(link.contact) : std::string(", no contact")));
        return;
    }
    if (link.isAccepted()) {
        done(step::guardian, "Your Zorivode", guardian + " has accepted");
        return;
    }
    // Comes after the two finished states, so a Mac whose keys are already held is not sent back
    // to its address. Past this check the Member is confirmed, which the naming below relies on.
    if (!link.memberVerified()) {
        page(step::guardian, "Your Zorivode",
             "Your Zorivode is named once your own address is confirmed. Run setup again when you have the code.");
        pauseAfterLine();
        return;
    }
    std::string text;
    if (link.isInvited()) {
        text = guardian + " was invited but has not accepted yet. They have an email with a link to their "
               "Zorivode page at " + std::string(serviceWebAddress) + ". You do not need to wait: you get a "
               "notification and an email when they accept, and setup carries on from there. Or invite someone "
               "else.";
    } else if (link.status == "declined") {
        text = guardian + " declined. Ask someone else.";
    } else {
        text = "Enter your Zorivode's email address. If they already look after you, this Mac is theirs at once. If "
               "they have a Zorivode account, they accept with one click. Otherwise they get one email with a link; "
               "on that page they read what the role involves, create their account and accept. Nothing waits "
               "here: you are told when they have.";
    }
    page(step::guardian, "Your Zorivode", text);
    // Asked only while an invitation is open. After a refusal, or with nobody named, the page goes
    // straight to the choice.
    if (link.isInvited() && !ask("Invite a different Zorivode?", false)) {
        pauseAfterAction();
        return;
    }
    say("");
    say("  1. A person you choose holds the keys and decides your requests.");
    say("  2. Quindle itself holds them. Nobody to ask: an admin window");
    say("     starts a day after you ask, a loosened rule applies a day later, and a");
    say("     contact you name can say no in that day. Nobody can make it sooner.");
    // Anything but exactly "2" means a person, including Enter and the end of input. nameAPerson
    // still needs a valid address, so an empty answer here sends nothing by itself.
    if (answer("Who holds the keys? [1/2] ") == "2") {
        nameTheService(walk);
    } else {
        nameAPerson(walk);
    }
    pauseAfterAction();
}

}  // namespace quindle::Setup::wizard
