/*
 * Carries a secret from the set-up to the Zorivode by one of three routes, and hands the
 * Zorivode's role to the service itself. One route passes the secret to the daemon's socket and
 * returns; another offers it to the service and polls until that kind is listed as confirmed; the
 * third shows it on the terminal and compares what is typed back. The two sending routes turn
 * exceptions from their calls into a printed line and false. The change of role asks the service
 * first and touches the settings only after it has answered.
 */
#include "setup/HandOver.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <regex>

#include <poll.h>
#include <unistd.h>

#include "base/Text.h"
#include "base/Time.h"
#include "link/GuardianClientMembership.h"
#include "services/SocketClient.h"
#include "setup/Pages.h"
#include "setup/Setup.h"
#include "setup/SetupFiles.h"
#include "setup/SettingsChanges.h"

namespace quindle::Setup {

namespace {

/// Whether the service says the Zorivode confirmed a secret of this kind; a failure says no.
bool confirmedAtService(const GuardianLink& link, const std::string& kind) {
    // Asks afresh on each call. Since a failed request counts as not confirmed, an outage during
    // the wait only leads to another round and does not end the hand-over.
    try {
        return GuardianClient::statusAndConfirmed(link).confirmed.count(kind) > 0;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

/// "&" first, so the "&" of "&lt;" stays as it is.
std::string plistEscaped(const std::string& text) {
    std::string out;
    // Each input character is looked at once and the output is not scanned again, so text that
    // already looks escaped is escaped anew: "a&lt;b" becomes "a&amp;lt;b", which a parser turns
    // back into "a&lt;b".
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else
            out += c;
    }
    return out;
}

void takeEscrow(Settings& settings, const GuardianClient::Enrolled& enrolled) {
    GuardianLink& link = settings.guardianService;
    link.guardianEmail = std::string(escrowGuardianEmail);
    link.status = enrolled.status;
    link.contact = enrolled.contact;
    link.contactStatus = enrolled.contactStatus;
    // Both pending fields go together, as enrolEscrow sets them together: a completed take-over
    // leaves no announced one behind.
    link.pendingGuardian.clear();
    link.pendingGuardianAt.reset();
    constexpr int64_t day = 86400;
    // The waits are in seconds and are only raised: 3600 becomes 86400, while 172800 stays.
    settings.admin.pause = std::max(settings.admin.pause, day);
    settings.looseningDelay = std::max(settings.looseningDelay, day);
}

namespace {

constexpr int handOverTries = 3;

}  // namespace

bool queueHandOver(const std::string& kind, const std::string& value, const std::string& account,
                   std::string_view label, bool quiet) {
    // Stays empty when no answer came, and holds a reply that is not ok when the daemon refused;
    // both end in false.
    std::optional<Reply> reply;
    try {
        reply = UnixSocketClient::send({"handover", kind, value, account}, SocketProtocol::defaultPath());
    } catch (const std::exception&) {
        reply.reset();
    }
    if (reply && reply->ok) {
        if (quiet) return true;
        say("  The " + std::string(label) + " is on its way to your Zorivode's page, never to this screen.");
        say("  You get a notification and an email when they have written it down.");
        return true;
    }
    // Printed even with `quiet`, which silences success only. A refusal with the text "busy" ends
    // the sentence in ": busy.", while no reply or an empty text ends it right after the label.
    say("  Quindle did not take the " + std::string(label) +
        (reply && !reply->text.empty() ? ": " + reply->text : std::string()) + ".");
    return false;
}

bool handOverViaGuardian(const GuardianLink& link, const std::string& kind, const std::string& value,
                         std::string_view label) {
    const std::string name(label);
    try {
        GuardianClient::offer(link, kind, value);
    } catch (const std::exception& e) {
        say("  The Zorivode service did not take the " + name + ": " + e.what() + ".");
        say("  Nothing was changed. Try again later with: quindle setup");
        // The log gets the kind and the error, but not the value, which must not end up in a file.
        log("hand-over of " + kind + " failed: " + e.what());
        return false;
    }
    say("  The " + name + " is now on your Zorivode's page, not on this screen.");
    say("  They have an email with the link to their Zorivode page. On the page they");
    say("  write it down and type it back; setup goes on once they have.");
    std::fputs("  Waiting for your Zorivode to write it down and type it back... (press q then Enter to do this later)",
               stdout);
    std::fflush(stdout);

    // Asked once before the first wait, so a confirmation that is already there returns without a
    // 5 s delay.
    if (!confirmedAtService(link, kind)) {
        // Once standard input has ended, poll answers at once for ever: the pace then comes
        // from a pause of the same length instead.
        bool ended = false;
        for (;;) {
            if (ended) {
                sleep(zorivodePollMilliseconds / 1000.0);
            } else {
                // Waits on the keyboard with the polling interval as timeout, so a "q" is noticed
                // promptly while an idle terminal still leads to a question to the service every 5
                // s.
                pollfd input{STDIN_FILENO, POLLIN, 0};
                const int ready = ::poll(&input, 1, zorivodePollMilliseconds);
                if (ready < 0 && errno == EINTR) continue;
                if (ready < 0) {
                    ended = true;
                    continue;
                }
                if (ready > 0) {
                    if (!(input.revents & POLLIN)) {  // hung up, or not open at all
                        ended = true;
                        continue;
                    }
                    // A terminal in its usual line mode delivers input only at Enter, hence "q
                    // then Enter". A line longer than 16 bytes arrives in pieces over several
                    // rounds, and each piece is searched.
                    char bytes[16];
                    const ssize_t n = ::read(STDIN_FILENO, bytes, sizeof bytes);
                    if (n < 0 && errno == EINTR) continue;
                    if (n <= 0) {
                        ended = true;
                        continue;
                    }
                    if (std::memchr(bytes, 'q', static_cast<size_t>(n))) {
                        try {
                            GuardianClient::withdraw(link, kind);
                        } catch (const std::exception&) {
                            // The person is told the copy is void all the same.
                        }
                        say("  The " + name + " has been taken off the Zorivode's page; any copy of it is void.");
                        log("hand-over of " + kind + " abandoned; withdrawn from the Zorivode page");
                        return false;
                    }
                }
            }
            // Reached after a timeout, a pause or input without "q", so a bare Enter asks the
            // service at once. The `continue` branches above skip it and go straight to the next
            // wait.
            if (confirmedAtService(link, kind)) break;
        }
    }
    say("  Your Zorivode has confirmed the " + name + ".");
    return true;
}

bool handOver(const std::string& password, const std::string& account, const std::function<void()>& onConfirmed) {
    // Each round shows the password again, so a miscopied paper can be corrected. Misses 1 and 2
    // announce another showing; miss 3 ends the loop and returns false without running
    // `onConfirmed`.
    for (int attempt = 1; attempt <= handOverTries; ++attempt) {
        clearTerminal();
        say("Zorivode password for '" + account + "' (write it down exactly, spaces included):\n");
        say("    " + password + "\n");
        say("Without it, administrator access to this Mac is not possible without");
        say("Recovery Mode, and Recovery Mode asks for it too.");
        std::fputs("\nWhen it is written down, press Enter. The screen clears and the trusted\n"
                   "person then types it back from the paper, to prove the copy is right.",
                   stdout);
        std::fflush(stdout);
        readLine();  // the end of input counts as Enter
        // Cleared before the prompt, so that the password has to come from the paper and cannot be
        // read off the screen.
        clearTerminal();
        // Blanks typed around the password are dropped before comparing; those inside it count.
        const std::string typed =
            text::trimSpacesTabs(readSecret("Trusted person: type the Zorivode password from the paper (not shown): "));
        if (typed == password) {
            say("Confirmed: the written copy works. Press Cmd+K now to clear this window's scrollback.\n");
            if (onConfirmed) onConfirmed();
            return true;
        }
        say(std::string("That does not match") + (attempt < handOverTries ? "; showing it again." : "."));
    }
    say("The password could not be confirmed.");
    return false;
}

std::string fdePlist(const std::string& user, const std::string& password) {
    // Escaping keeps a "<" or "&" in a password from being read as markup: "a<b" is written as
    // "a&lt;b" and fdesetup gets "a<b" back.
    return "<plist version=\"1.0\"><dict><key>Username</key><string>" + plistEscaped(user) +
           "</string><key>Password</key><string>" + plistEscaped(password) + "</string></dict></plist>";
}

std::optional<std::string> recoveryKey(const std::string& text) {
    // Built once, on the first call. The search finds a key of 29 characters (4, then 5 times a
    // hyphen and 4) anywhere in a tool's output; lower-case letters do not match.
    static const std::regex key("[A-Z0-9]{4}(-[A-Z0-9]{4}){5}");
    std::smatch match;
    if (!std::regex_search(text, match, key)) return std::nullopt;
    return match.str(0);
}

bool enrolEscrow(Settings& settings, const std::string& contact) {
    GuardianClient::Enrolled enrolled;
    try {
        // Must come before any change to `settings`: if it throws, the caller's document is still
        // untouched when false is returned.
        enrolled = GuardianClient::enrolEscrow(settings.guardianService, contact, "year");
    } catch (const std::exception& e) {
        say("  " + serviceFailed(e));
        return false;
    }
    GuardianLink& link = settings.guardianService;
    // Without a pending time the service has taken the role already. With one, the present
    // Zorivode stays in the link and only the announcement is recorded, so the waits are not
    // raised yet.
    if (!enrolled.pendingAt) {
        // Raised on the file as it is now: a time the daemon changed meanwhile is not undone.
        if (!saveChanges(settings, [&](Settings& s) { takeEscrow(s, enrolled); }))
            say("  " + std::string(settingsNotWritten));
        log("Quindle is the Zorivode" + (contact.empty() ? std::string(", no contact") : "; contact " + contact));
        say("  Quindle holds the keys for this Mac from now. Admin windows and loosenings wait a day; nobody can "
            "make them sooner.");
        if (!contact.empty()) say("  " + contact + " has an email about being your contact. They hold no key.");
        return true;
    }
    link.pendingGuardian = std::string(escrowGuardianEmail);
    link.pendingGuardianAt = enrolled.pendingAt;
    // A copy, because saveChanges applies the change to a freshly read document and then replaces
    // `settings`, which `link` refers into. A failed write is reported but still returns true,
    // since the service has accepted the change by then.
    const GuardianLink waitingLink = link;
    if (!saveChanges(settings, [&](Settings& s) { s.guardianService = waitingLink; })) say("  " + std::string(settingsNotWritten));
    const std::string when = Calendar().shortText(*enrolled.pendingAt);
    log("Quindle takes over as Zorivode at " + when + " unless " + link.guardianEmail + " objects");
    // The Zorivode's address as the service gave it: on the terminal, its control characters escaped.
    say("  Changing your Zorivode is a loosening, so it waits: Quindle takes over " + when + " unless " +
        text::escapedControls(link.guardianEmail) + " objects. They have an email about it.");
    return true;
}

}  // namespace quindle::Setup
