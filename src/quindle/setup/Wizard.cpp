// The wizard's frame: how it gets root and a terminal, what it loads before the first page, the
// introduction, the walk through the pages, and the summary.
#include "setup/Wizard.h"

#include <cstdio>
#include <cstdlib>
#include <variant>

#include <unistd.h>

#include "base/Reply.h"
#include "base/ShellQuote.h"
#include "base/Text.h"
#include "link/GuardianClientMembership.h"
#include "services/AdminDialog.h"
#include "services/SocketClient.h"
#include "setup/MacState.h"
#include "setup/Pages.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"
#include "setup/WizardWalk.h"

namespace quindle::Setup {

namespace wizard {

// Writes the walk's link into settings.json through saveChanges, then takes the link back from
// settings, so walk.link and walk.settings.guardianService agree whether or not the save worked. A
// failed save is reported on screen and returned as false; the walk itself is not stopped.
bool Walk::storeLink() {
    const bool saved = saveChanges(settings, [this](Settings& s) { s.guardianService = link; });
    link = settings.guardianService;
    if (!saved) say("  " + std::string(settingsNotWritten));
    return saved;
}

// Writes by length, since a string_view need not end in a null byte. The flush matters because a
// question has no line break at its end and could otherwise sit in the output buffer while the
// program already waits for input.
void prompt(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// End of input gives the same empty string as a bare Enter. Only the outer spaces and tabs go: "
// two words " comes back as "two words".
std::string answer(std::string_view question) {
    prompt(question);
    return text::trimSpacesTabs(readLine().value_or(""));
}

// What was typed is dropped, and so is end of input, so a pause can't end the walk.
void pause(std::string_view text) {
    prompt(text);
    (void)readLine();
}

void pauseAfterAction() { pause("\nPress Enter to continue."); }
void pauseAfterLine() { pause("Press Enter to continue."); }

// Lowercased as the worker does with addresses it is given, so the same address typed in another
// case is stored and sent in one form.
std::string typedAddress(std::string_view typed) { return text::lowercased(text::trimSpacesTabs(typed)); }

// The worker's own test, its bound included: an address the worker would refuse is never sent
// or stored from the terminal either.
bool isAddress(const std::string& address) { return SetupWorker::looksLikeEmail(address); }

void notAnAddress() { say("  That does not look like an email address."); }

void unreachable(const std::exception& e) { say("  " + serviceFailed(e)); }

}  // namespace wizard

namespace {

using wizard::Walk;

// Used only in messages here; the document itself is read through readSettings and written through
// saveChanges.
constexpr std::string_view settingsPath = "/Library/quindle/settings.json";

constexpr std::string_view introduction =
    "Seven short steps. Nothing changes without a yes, and you can run setup again later for anything skipped. "
    "Steps already done show as green ticks at the top of each page.\n\n"
    "To use quindle you need a Zorivode: a person who holds the administrator rights to this Mac so that you "
    "do not. They do not need to be at this computer; they follow along on a web page. If you would rather "
    "manage this yourself, you can be your own Zorivode: the password still arrives on that page, which keeps "
    "it one step away.\n\n"
    "Nothing here waits for them. Whatever needs your Zorivode is handed to quindle, which tells you (a "
    "notification, and an email) when they have acted; run setup again then and it carries on from where it "
    "stopped.";

/// A tool's standard output, trimmed of white space and line breaks.
std::string toolText(const std::vector<std::string>& args) { return text::trimWhitespace(run(args).out); }

// Takes the label out wherever it stands and trims the rest, because dscl puts a longer value on a
// line of its own: "RealName:\n Mac User\n" becomes "Mac User". The 9 is the length of "RealName:"
// and must change with it.
std::string fullNameOf(const std::string& user) {
    std::string out = run({macPath("/usr/bin/dscl"), ".", "-read", "/Users/" + user, "RealName"}).out;
    for (size_t at; (at = out.find("RealName:")) != std::string::npos;) out.erase(at, 9);
    return text::trimWhitespace(out);
}

/// Brings the service's view of the Member and the Zorivode into the link; says nothing, and a
/// failed call changes nothing.
void refresh(Walk& walk) {
    // A link that is not set has nothing to ask the service about, so the walk starts with what
    // settings.json held.
    if (!walk.link.isSet()) return;
    GuardianClient::Me me;
    try {
        me = GuardianClient::me(walk.link);
    } catch (const std::exception&) {
        return;
    }
    // The two statuses are taken as the service gives them, but an address only when the reply
    // carries one, so an empty reply field doesn't wipe an address already known. The copy in
    // before lets an unchanged link skip the write.
    GuardianLink& link = walk.link;
    const GuardianLink before = link;
    link.status = me.guardianStatus;
    link.memberStatus = me.memberStatus;
    if (!me.memberEmail.empty()) link.memberEmail = me.memberEmail;
    if (!me.guardianEmail.empty()) link.guardianEmail = me.guardianEmail;
    if (link != before) walk.storeLink();
}

void summary(Walk& walk) {
    // Read afresh, since the pages before may have removed, hidden or demoted accounts. The same
    // list and the guest and FileVault answers below serve the screen and the text sent to the
    // service, so both tell the same state.
    const std::vector<Account> list = accounts();
    const std::string& guardian = walk.settings.guardian;
    page(wizard::step::summary, "Summary for the Zorivode to check",
         "Show this to the person holding the password. The Zorivode is hidden by design; any other hidden or "
         "unexpected account is a warning sign.");
    table(list, guardian);
    const bool guest = guestEnabled();
    const bool fileVault = fileVaultOn();
    say(std::string("  guest account: ") + (guest ? "ON" : "off"));
    say(std::string("  FileVault: ") + (fileVault ? "on" : "OFF (quindle can be removed from outside macOS)"));

    std::vector<std::string> admins;
    for (const auto& account : list)
        if (account.admin) admins.push_back(account.name);
    // Both tests are needed: one administrator who is someone else, or no administrator at all,
    // must fall to the warning. With the Zorivode and "spare" as administrators the size is 2, and
    // both names are shown.
    if (admins.size() == 1 && admins.front() == guardian) {
        say("  Only the Zorivode is an administrator. Good.");
    } else {
        say("  Administrators: " + text::join(admins, ", ") + ". Quindle holds only when the Zorivode is the only one.");
    }
    if (walk.settings.trial) {
        say("  Quindle is in TRIAL mode: short timings and your account kept an admin.\n"
            "  Switch to the real rules: set \"trial\" to false in " +
            std::string(settingsPath) + "; the daemon takes it at once.");
    }
    const GuardianLink& link = walk.link;
    // Addresses the service gave reach the terminal with their control characters escaped.
    if (!link.memberEmail.empty())
        say("  You: " + text::escapedControls(link.memberEmail) + (link.memberVerified() ? "" : " (not yet confirmed)"));
    const std::string address = text::escapedControls(link.guardianEmail);
    // Stays "none" for a status other than the three below, even when an address is stored.
    std::string byEmail = "none";
    if (link.isAccepted()) byEmail = address + " (accepted)";
    else if (link.isInvited()) byEmail = address + " (invited)";
    else if (link.status == "declined") byEmail = address + " (declined)";
    say("  Zorivode by email: " + byEmail);

    try {
        Reply reply = UnixSocketClient::send({"waiting"}, SocketProtocol::defaultPath());
        // rfind with position 0 only tests the start of the text: a reply beginning with "Nothing"
        // gives 0 and prints no list, while that word further in does not suppress it.
        if (reply.ok && reply.text.rfind("Nothing", 0) != 0) {
            say("  Waiting on:");
            for (const auto& line : text::split(reply.text, '\n'))
                if (!line.empty()) say("    - " + text::escapedControls(line));
            say("  You get a notification and an email when each clears; run quindle setup then.");
        }
    } catch (const std::exception&) {
        // No daemon to ask: nothing is said about what waits.
    }
    say("\nSetup is finished. Run it again any time; steps already done are skipped.");

    // Only an accepted Zorivode is sent the summary; an invited one is not.
    if (link.isAccepted()) {
        try {
            GuardianClient::summary(link, text::join(summaryLines(list, guardian, guest, fileVault), "\n"));
        } catch (const std::exception&) {
            // The summary on the Zorivode's page is a courtesy; the Mac is set up without it.
        }
    }
    log("setup finished; administrators: " + text::join(admins, ", "));
}

/// The way in without root: the dialog starts the root copy on this same terminal.
int throughDialog(const Entry& entry) {
    // The device's name is needed, not just an open terminal, because the root copy is started by
    // a shell command that must reopen the same terminal by path.
    const char* device = ::isatty(STDIN_FILENO) ? ::ttyname(STDIN_FILENO) : nullptr;
    if (device == nullptr || *device == '\0') {
        say("Setup asks questions and needs a terminal.");
        return 1;
    }
    const std::string path(device);
    say("Setup makes changes only an administrator can. The macOS dialog will ask once\n"
        "for the Zorivode's name and password; the questions then continue here.");
    // Pushes out the text above before the root copy starts writing to the same terminal, so the
    // two don't appear out of order.
    std::fflush(stdout);
    // Input and output both go to this terminal, and errors follow the output. The path is quoted
    // because a shell reads the command.
    const std::string command =
        macPath("/usr/local/bin/quindle") + " setup < " + shellQuoted(path) + " > " + shellQuoted(path) + " 2>&1";
    const AdminDialog::Outcome outcome = AdminDialog::run(
        command, "quindle setup makes the changes only an administrator can.", entry.rootTool,
        [](std::string_view) {}, [] {});
    // Once the root copy has run, its own exit status is the answer, so a refusal inside it is not
    // turned into success here. An outcome that is neither Ran nor Failed is treated as a
    // cancelled dialog.
    if (const auto* ran = std::get_if<AdminDialog::Ran>(&outcome)) return ran->status;
    if (const auto* failed = std::get_if<AdminDialog::Failed>(&outcome)) {
        say(failed->message);
        return 1;
    }
    say("Cancelled at the dialog; nothing was changed.");
    return 1;
}

}  // namespace

int runWizard(const Entry& entry) {
    if (entry.realUid != 0) return throughDialog(entry);
    if (!::isatty(STDIN_FILENO)) {
        say("Setup asks questions and needs a terminal. Run: quindle setup");
        return 1;
    }
    std::optional<Settings> settings = readSettings();
    if (!settings) {
        say("Quindle is not installed (no " + std::string(settingsPath) + "). Run scripts/install.sh first.");
        return 1;
    }
    Walk walk;
    walk.settings = std::move(*settings);
    // A second copy that the pages work on; a change to it reaches settings.json only through
    // storeLink.
    walk.link = walk.settings.guardianService;
    const char* sudoUser = std::getenv("SUDO_USER");
    // sudo sets SUDO_USER to the user who called it. Without it the person is the protected user,
    // and accountsPage then has no change of protected user to offer.
    walk.person = sudoUser != nullptr && *sudoUser != '\0' ? sudoUser : walk.settings.me;

    doneLines.clear();
    page(0, "Handing the keys to a Zorivode", introduction);
    wizard::pause("Press Enter to begin.");

    // Comes before the first page, so an acceptance given since the last run is seen now and its
    // step isn't asked again.
    refresh(walk);
    walk.fullName = fullNameOf(walk.settings.me);
    walk.computerName = toolText({macPath("/usr/sbin/scutil"), "--get", "ComputerName"});

    wizard::memberPage(walk);
    wizard::guardianPage(walk);
    // Read only after the two pages that can change the link. The account pages choose by it
    // between the Zorivode's web page and a hand-over at this screen.
    walk.accepted = walk.link.isAccepted();
    wizard::accountsPage(walk);
    wizard::guestPage(walk);
    wizard::zorivodeAccountPage(walk);
    wizard::fileVaultPage(walk);
    wizard::recoveryKeyPage(walk);  // FileVault asked again: one just turned on leads straight here
    wizard::secureTokenPage(walk);
    wizard::chromePage(walk);
    // Must follow zorivodeAccountPage: it demotes nobody until the Zorivode account is an
    // administrator.
    wizard::otherAdministratorsPage(walk);
    summary(walk);
    return 0;
}

int run() { return runWizard({static_cast<unsigned>(::getuid()), AdminDialog::ownPath()}); }

}  // namespace quindle::Setup
