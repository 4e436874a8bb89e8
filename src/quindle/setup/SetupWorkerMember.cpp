// The worker's operations that tie the Mac to the web service and record the starting rules:
// the Member, the Zorivode (a person, or the service itself holding the keys) and the starter
// sets. Each reads settings.json afresh, checks its parameters before anything else, calls the
// service, and writes the whole document back once its step has run; a failed call leaves the
// document as it was.

#include <algorithm>

#include "base/Text.h"
#include "link/GuardianClientMembership.h"
#include "link/ServiceReply.h"
#include "rules/StarterSets.h"
#include "setup/HandOver.h"
#include "setup/Setup.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"
#include "setup/SetupWorker.h"

namespace quindle::SetupWorker {

namespace {

/// The least wait, in seconds, of a change of Zorivode while the Zorivode approves loosening,
/// and of administrator windows and loosening while the service holds the keys.
constexpr int64_t sevenDays = 604800;

constexpr std::string_view notAnAddress = "That does not look like an email address.";
constexpr std::string_view confirmFirst = "Your own address must be confirmed first.";

/// The name the service shows for this Mac.
std::string deviceName() {
    const auto said =
        Setup::run({Setup::macPath("/usr/sbin/scutil"), "--get", "ComputerName"}, std::nullopt, true, false);
    const std::string name = text::trimWhitespace(said.out);
    return name.empty() ? "Mac" : name;
}

std::string when(Date date) { return Calendar().shortText(date); }

/// After a failed call: the document goes back as it was read, and the failure is the answer.
Json failedCall(const Settings& asRead, std::string text) {
    Setup::saveSettings(asRead);
    return failure(text);
}

/// Writes the changed document; the answer to give when that failed.
std::optional<Json> notSaved(const Settings& changed) {
    if (Setup::saveSettings(changed)) return std::nullopt;
    return failure(Setup::settingsNotWritten);
}

}  // namespace

// An address is kept in the settings and said back: no longer than the service's own replies may
// carry one, which no mail path exceeds.
bool looksLikeEmail(std::string_view address) {
    return address.size() <= ServiceReply::emailBytes && text::looksLikeEmail(address);
}

Json nameMember(const Params& params) {
    const std::string email = text::lowercased(str(params, "email"));
    const std::string name = str(params, "name");
    if (!looksLikeEmail(email) || name.empty()) return failure("An email address and a name are needed.");
    auto rules = settings();
    if (!rules) return failure(noSettings);

    Settings changed = *rules;
    GuardianLink& link = changed.guardianService;
    try {
        if (!link.isSet()) {
            link = GuardianClient::registerMember(link.baseURL, email, name, deviceName());
        } else {
            GuardianClient::nameMember(link, email, name);
            link.memberEmail = email;
            link.memberStatus = "unverified";
        }
    } catch (const std::exception& e) {
        return failedCall(*rules, Setup::serviceFailed(e));
    }
    if (auto answer = notSaved(changed)) return *answer;
    Setup::log("setup: Member " + email + " named; a code was sent");
    return success("A code is on its way to " + email + ".");
}

Json joinAccount(const Params& params) {
    const std::string token = str(params, "token");
    const std::string email = text::lowercased(str(params, "email"));
    const std::string name = str(params, "name");
    if (token.empty() || email.empty()) return failure("Sign in first.");
    // Kept in the settings as the Member's address and said back: bounded as every other address is.
    if (email.size() > ServiceReply::emailBytes) return failure(notAnAddress);
    auto rules = settings();
    if (!rules) return failure(noSettings);

    Settings changed = *rules;
    try {
        GuardianLink joined = GuardianClient::join(rules->guardianService.baseURL, token, name, deviceName());
        joined.memberEmail = email;
        changed.guardianService = joined;
        changed.stopped = false;
    } catch (const GuardianClient::Refusal& refusal) {
        return failedCall(*rules, refusal.description());
    } catch (const std::exception& e) {
        return failedCall(*rules, Setup::serviceFailed(e));
    }
    if (auto answer = notSaved(changed)) return *answer;
    const GuardianLink& link = changed.guardianService;
    std::string line = "setup: this Mac joined " + email + "'s account";
    if (!link.guardianEmail.empty()) line += "; " + link.guardianEmail + " already looks after them";
    Setup::log(line);
    Json out = success("This Mac is on your account.");
    out["guardianStatus"] = link.status;
    out["guardianEmail"] = link.guardianEmail;
    return out;
}

Json applyStarter(const Params& params) {
    std::optional<StarterSets::Choice> choice;
    if (auto given = params.find("choice"); params.is_object() && given != params.end() && given->is_string()) {
        try {
            choice = StarterSets::Choice::parse(given->get<std::string>());
        } catch (const std::exception&) {
            choice.reset();
        }
    }
    if (!choice) return failure("No choice of sets.");
    auto rules = settings();
    if (!rules) return failure(noSettings);

    const Settings changed = StarterSets::apply(*choice, *rules);
    if (auto answer = notSaved(changed)) return *answer;
    Setup::log("setup: starting sets " + text::join(choice->sets, ", ") + "; " + choice->sentence());
    return success(choice->sentence());
}

Json resendCode(const Params&) {
    auto rules = settings();
    if (!rules || !rules->guardianService.isSet()) return failure("No Member named yet.");
    try {
        GuardianClient::resendCode(rules->guardianService);
    } catch (const std::exception& e) {
        return failure(Setup::serviceFailed(e));
    }
    return success("Sent.");
}

Json verify(const Params& params) {
    const std::string code = str(params, "code");
    auto rules = settings();
    if (!rules) return failure(noSettings);

    Settings changed = *rules;
    GuardianLink& link = changed.guardianService;
    std::string status;
    try {
        status = GuardianClient::verify(link, code);
    } catch (const std::exception& e) {
        // The service's own words: most often that the code was wrong.
        return failedCall(*rules, e.what());
    }
    link.memberStatus = "verified";
    if (!status.empty()) link.status = status;
    if (auto answer = notSaved(changed)) return *answer;
    Setup::log("setup: Member " + link.memberEmail + " confirmed");
    Json out = success("Confirmed: this Mac is yours.");
    out["guardianStatus"] = status;
    return out;
}

Json nameGuardian(const Params& params) {
    const std::string email = text::lowercased(str(params, "email"));
    if (!looksLikeEmail(email)) return failure(notAnAddress);
    auto rules = settings();
    if (!rules) return failure(noSettings);
    if (!rules->guardianService.memberVerified()) return failure(confirmFirst);

    const bool approves = rules->guardianApproves();
    int64_t delay = rules->looseningDelay;
    // While the Zorivode approves loosening, handing their role to someone else waits a week.
    if (approves) delay = std::max(delay, sevenDays);

    Settings changed = *rules;
    GuardianLink& link = changed.guardianService;
    GuardianClient::Named named;
    try {
        named = GuardianClient::nameGuardian(link, email, delay);
    } catch (const std::exception& e) {
        return failedCall(*rules, Setup::serviceFailed(e));
    }

    Json out = Json{{"ok", true}};
    if (named.pendingGuardian.empty()) {
        link.guardianEmail = email;
        link.status = named.status;
        link.pendingGuardian.clear();
        link.pendingGuardianAt.reset();
        if (auto answer = notSaved(changed)) return *answer;
        if (named.status == "accepted") {
            Setup::log("setup: Zorivode " + email + " already looks after this Member; accepted at once");
            out["text"] = email + " is already your Zorivode, so this Mac is theirs from now.";
        } else {
            Setup::log("setup: Zorivode invitation sent to " + email);
            out["text"] = "Sent. You are told when they accept.";
        }
        out["guardianStatus"] = named.status;
        return out;
    }

    link.pendingGuardian = named.pendingGuardian;
    link.pendingGuardianAt = named.pendingGuardianAt;
    if (auto answer = notSaved(changed)) return *answer;
    const std::string at = named.pendingGuardianAt ? when(*named.pendingGuardianAt) : "after the delay";
    const std::string current = link.guardianEmail;
    Setup::log("setup: Zorivode change to " + email + " waits until " + at + " unless " + current + " objects");
    out["guardianStatus"] = link.status;
    out["text"] = approves ? email + " takes over as your Zorivode " + at + ". " + current +
                                 " has an email about it and can approve it sooner."
                           : "Changing your Zorivode is a loosening, so it waits: " + email + " takes over " + at +
                                 " unless " + current + " objects. They have an email about it.";
    return out;
}

Json escrow(const Params& params) {
    const std::string contact = text::lowercased(str(params, "contact"));
    if (!contact.empty() && !looksLikeEmail(contact)) return failure(notAnAddress);
    auto rules = settings();
    if (!rules) return failure(noSettings);
    if (!rules->guardianService.memberVerified()) return failure(confirmFirst);

    Settings changed = *rules;
    GuardianLink& link = changed.guardianService;
    GuardianClient::Enrolled enrolled;
    try {
        enrolled = GuardianClient::enrolEscrow(link, contact, std::string("year"));
    } catch (const std::exception& e) {
        return failedCall(*rules, Setup::serviceFailed(e));
    }

    Json out = Json{{"ok", true}};
    if (!enrolled.pendingAt) {
        Setup::takeEscrow(changed, enrolled);
        if (auto answer = notSaved(changed)) return *answer;
        Setup::log(contact.empty() ? std::string("setup: Quindle is the Zorivode, no contact")
                                   : "setup: Quindle is the Zorivode; contact " + contact);
        std::string text =
            "Quindle holds the keys for this Mac from now. Admin windows and loosenings wait a day; nobody can make "
            "them sooner.";
        if (!contact.empty()) text += " " + contact + " has an email about being your contact.";
        out["guardianStatus"] = enrolled.status;
        out["text"] = text;
        return out;
    }

    link.pendingGuardian = std::string(escrowGuardianEmail);
    link.pendingGuardianAt = enrolled.pendingAt;
    if (auto answer = notSaved(changed)) return *answer;
    const std::string at = when(*enrolled.pendingAt);
    const std::string current = link.guardianEmail;
    Setup::log("setup: Quindle takes over as Zorivode at " + at + " unless " + current + " objects");
    out["guardianStatus"] = link.status;
    out["text"] = "Changing your Zorivode is a loosening, so it waits: Quindle takes over " + at + " unless " +
                  current + " objects. They have an email about it.";
    return out;
}

}  // namespace quindle::SetupWorker
