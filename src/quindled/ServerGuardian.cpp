// The Zorivode link sync: keeps the link in the rules in step with the service's view of this
// install, puts waiting secrets on the Zorivode's page, and finishes, replaces or keeps each of
// them. A cycle decides on the server queue, talks to the service on the background pool with a
// copy of the link, and applies the reply back on the server queue; what it then takes off the
// page is withdrawn on the background pool too, and the cycle ends once that is done.

#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Daemon.h"
#include "Server.h"
#include "SettingsLoading.h"
#include "base/Text.h"
#include "link/GuardianClientMembership.h"
#include "link/LocalPasswords.h"
#include "rules/Week.h"
#include "services/OwnPassword.h"

namespace quindle {

namespace {

/// Seconds between cycles: while the Zorivode is invited, while something else waits on the
/// Zorivode, and otherwise.
constexpr double invitedInterval = 15;
constexpr double waitingInterval = 60;
constexpr double idleInterval = 600;
/// An administrator password on the page this long without being written down is replaced.
constexpr double replaceUnwrittenAfter = 172800;

const std::string passwordKind = "password";

/// The kind's name in texts.
std::string kindName(const std::string& kind) {
    return kind == passwordKind ? "administrator password" : "recovery key";
}

/// The install's state as the service sees it; absent when the call fails or the reply does not
/// say where the Zorivode stands (an empty object, an array, a page of HTML all read as `{}`),
/// which would otherwise read as a Zorivode who is nothing at all.
std::optional<GuardianClient::Me> readState(const GuardianLink& link) {
    try {
        GuardianClient::Me me = GuardianClient::me(link);
        if (!me.guardianStatus.empty()) return me;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

/// The account takes `password` now that it was set (with `old`, or outright without it).
bool setAndCheck(const std::string& account, const std::string& password, const std::optional<std::string>& old) {
    return !LocalPasswords::set(account, password, old) && LocalPasswords::works(account, password);
}

}  // namespace

void Server::syncGuardian() {
    // 1. Copy the link; nothing without a registered link, in a simulated run, or mid-cycle.
    const GuardianLink link = engine.settings().guardianService;
    if (!link.isSet() || options_.simulated || guardianSyncing) return;

    // 2-3. Pacing, counted from the start of the previous cycle.
    const std::vector<HandOver> handOvers = engine.handOvers();
    const bool waits = !handOvers.empty() || link.isInvited() || (!link.memberEmail.empty() && !link.memberVerified());
    const double interval = link.isInvited() ? invitedInterval : waits ? waitingInterval : idleInterval;
    const Date at = now();
    if (at - lastGuardianCheck < interval) return;

    // 4-5.
    lastGuardianCheck = at;
    guardianSyncing = true;
    std::vector<HandOver> unoffered;
    for (const auto& handOver : handOvers)
        if (!handOver.offeredAt) unoffered.push_back(handOver);

    // 6. The network phase works on copies only and hands its result back to the queue; the
    // server may be gone by then, and the result is dropped.
    std::weak_ptr<int> alive = alive_;
    inBackground([this, alive, link, unoffered = std::move(unoffered)] {
        if (alive.expired()) return;
        std::optional<GuardianClient::Me> reply = readState(link);
        std::set<std::string> offered;
        if (reply && reply->guardianStatus == "accepted") {
            for (const auto& handOver : unoffered) {
                try {
                    GuardianClient::offer(link, handOver.kind, handOver.value);
                    offered.insert(handOver.kind);
                } catch (const std::exception&) {
                }
            }
            if (!offered.empty()) {
                if (auto again = readState(link)) reply = std::move(again);
            }
        }
        queue.async([this, alive, reply = std::move(reply), link, offered = std::move(offered)] {
            auto holding = alive.lock();
            if (!holding) return;
            applyGuardian(reply, link, offered);
        });
    });
}

void Server::applyGuardian(const std::optional<GuardianClient::Me>& reply, const GuardianLink& link,
                           const std::set<std::string>& offered) {
    // 1. No reply changes nothing, not even the hand-overs.
    if (!reply) {
        guardianSyncing = false;
        return;
    }
    const GuardianClient::Me& me = *reply;
    const GuardianLink before = engine.settings().guardianService;
    const bool wasEscrow = before.isEscrow();

    // 2. The reply's view, taken into a working copy of the rules, with a note per change.
    Settings working = engine.settings();
    GuardianLink& next = working.guardianService;
    std::vector<std::string> notes;
    // Every text of the reply reaches the log through `loggable`: the notes are logged as one line.
    const auto said = [](const std::string& text) { return Engine::loggable(text); };
    if (!me.guardianEmail.empty() && me.guardianEmail != next.guardianEmail) {
        next.guardianEmail = me.guardianEmail;
        notes.push_back("Zorivode " + said(me.guardianEmail));
    }
    if (me.guardianStatus != next.status) {
        next.status = me.guardianStatus;
        notes.push_back("Zorivode " + said(me.guardianEmail) + " " + said(me.guardianStatus));
        if (me.guardianStatus == "accepted")
            system.notify(me.guardianEmail + " accepted being your Zorivode. Open Setup in the Quindle menu to continue.");
        else if (me.guardianStatus == "declined")
            system.notify(me.guardianEmail +
                          " declined to be your Zorivode. Open Setup in the Quindle menu to ask someone else.");
    }
    if (me.pendingGuardian != next.pendingGuardian || me.pendingGuardianAt != next.pendingGuardianAt) {
        next.pendingGuardian = me.pendingGuardian;
        next.pendingGuardianAt = me.pendingGuardianAt;
        notes.push_back(me.pendingGuardian.empty() ? "the change of Zorivode is off"
                                                   : "Zorivode change to " + said(me.pendingGuardian) + " waiting");
    }
    if (!me.memberEmail.empty() && me.memberEmail != next.memberEmail) {
        next.memberEmail = me.memberEmail;
        notes.push_back("Member " + said(me.memberEmail));
    }
    if (me.contact != next.contact || me.contactStatus != next.contactStatus) {
        next.contact = me.contact;
        next.contactStatus = me.contactStatus;
        if (me.escrow)
            notes.push_back(me.contact.empty() ? "no contact"
                                               : "contact " + said(me.contact) + " " + said(me.contactStatus));
    }
    if (me.escrow) {
        // Only delays the rules can hold: one beyond the longest a person can set would make
        // every later save of the rules fail, and a negative one means nothing.
        std::map<std::string, int64_t> delays;
        for (const auto& [kind, seconds] : me.escrowDelays) {
            if (seconds >= 0 && seconds <= maxDuration) {
                delays[kind] = seconds;
            } else if (escrowDelaysIgnored.insert(kind).second) {
                system.log(Daemon::stamp() + "  the service's escrow delay for " + said(kind) + " (" +
                           std::to_string(seconds) + " s) is out of range; ignored");
            }
        }
        if (delays != next.escrowDelays) {
            next.escrowDelays = std::move(delays);
            notes.push_back(std::string("escrow delays ") + (next.escrowDelays.empty() ? "default" : "from the service"));
        }
    }

    // 3. From a person to the service: the Mac keeps what waited for the person. A secret is let
    // go of only once the Mac is seen to hold it; one the adapter would not keep stays a
    // hand-over, else it would be lost with the list. The one who still knows the password is
    // the Zorivode before this reply, not the service the reply names.
    std::vector<std::string> withdrawals;
    if (!wasEscrow && me.escrow && me.guardianStatus == "accepted") {
        std::vector<HandOver> stays;
        for (const auto& handOver : engine.handOvers()) {
            system.holdSecret(handOver.kind, handOver.value);
            const auto held = system.heldSecrets();
            const auto found = held.find(handOver.kind);
            if (found == held.end() || found->second != handOver.value) {
                system.log(Daemon::stamp() + "  the " + kindName(handOver.kind) +
                           " could not be held on this Mac; it stays a hand-over");
                stays.push_back(handOver);
                continue;
            }
            withdrawals.push_back(handOver.kind);
            system.log(Daemon::stamp() + "  the " + kindName(handOver.kind) +
                       " was not written down; Quindle holds it now");
        }
        engine.setHandOvers(std::move(stays));
        if (!system.heldSecrets().count(passwordKind)) {
            system.log(Daemon::stamp() + "  Quindle is the Zorivode now; " + said(before.guardianEmail) +
                       " still knows the administrator password");
            system.notify("Quindle is now your Zorivode. Your previous Zorivode still knows the administrator "
                          "password, so change it with their help in Setup, under Zorivode account.");
        }
    }

    // 4. From the service to a person: what the Mac held goes to the new Zorivode's page.
    if (wasEscrow && !me.escrow && me.guardianStatus == "accepted" && !me.guardianEmail.empty() &&
        me.guardianEmail != escrowGuardianEmail) {
        auto handOvers = engine.handOvers();
        for (const auto& [kind, value] : system.heldSecrets()) {
            bool waiting = false;
            for (const auto& handOver : handOvers) waiting = waiting || handOver.kind == kind;
            if (waiting) continue;
            HandOver added;
            added.kind = kind;
            added.value = value;
            added.account = kind == passwordKind ? working.guardian : std::string();
            added.createdAt = now();
            handOvers.push_back(std::move(added));
            system.log(Daemon::stamp() + "  the held " + kindName(kind) + " goes to " + said(me.guardianEmail) +
                       "'s page");
        }
        engine.setHandOvers(std::move(handOvers));
        lastGuardianCheck = distantPast;
    }

    // 5. The member's status; "none" alone is saved quietly, without settings.json or a log line.
    // A reply that does not say it leaves it as it was.
    if (!me.memberStatus.empty() && me.memberStatus != next.memberStatus) {
        next.memberStatus = me.memberStatus;
        if (me.memberStatus != "none") {
            notes.push_back("Member " + said(me.memberEmail) + " " + said(me.memberStatus));
        } else if (notes.empty()) {
            engine.takeSettingsQuietly(working);
            try {
                RealSystem::atomicWrite(lastGoodPath(), working.json(), 0600);
            } catch (const std::exception&) {
            }
            RealSystem::setGuardianLink(next);
        }
    }

    // 6. Anything noted goes through the engine; otherwise the working copy is dropped.
    if (!notes.empty()) engine.applySettingsFromDaemon(working, text::join(notes, "; "));

    // 7-8. The withdrawals wait for the service off the server queue; the cycle ends when they
    // are done, so the next cycle's offers never cross them.
    for (auto& kind : passHandOvers(me, link, offered)) withdrawals.push_back(std::move(kind));
    persist();
    if (withdrawals.empty()) {
        guardianSyncing = false;
        return;
    }
    std::weak_ptr<int> alive = alive_;
    inBackground([this, alive, link, withdrawals = std::move(withdrawals)] {
        for (const auto& kind : withdrawals) {
            if (alive.expired()) return;
            try {
                GuardianClient::withdraw(link, kind);
            } catch (const std::exception&) {
            }
        }
        queue.async([this, alive] {
            if (alive.lock()) guardianSyncing = false;
        });
    });
}

std::vector<std::string> Server::passHandOvers(const GuardianClient::Me& me, const GuardianLink& link,
                                               const std::set<std::string>& offered) {
    const Date at = now();
    std::vector<std::string> withdrawals;
    std::vector<HandOver> kept;
    for (HandOver handOver : engine.handOvers()) {
        const std::string name = kindName(handOver.kind);
        const bool isPassword = handOver.kind == passwordKind && !handOver.account.empty();
        const bool deferred = handOver.deferred.value_or(false);

        // 1. Offered now.
        if (offered.count(handOver.kind)) {
            handOver.offeredAt = at;
            system.log(Daemon::stamp() + "  the " + name + " is on the Zorivode's page");
        }

        // 2. The Zorivode chose a password of their own on the page. A deferred value is not
        // the account's password yet, so it cannot prove the change: that one is set outright.
        if (isPassword && handOver.offeredAt && me.ownPassword) {
            bool ok = false;
            std::string result;
            try {
                const std::string chosen = OwnPassword::decrypt(handOver.value, me.ownPassword->salt,
                                                                me.ownPassword->iv, me.ownPassword->ciphertext);
                const std::optional<std::string> old = deferred ? std::nullopt : std::optional(handOver.value);
                ok = setAndCheck(handOver.account, chosen, old);
                result = ok ? "in force" : "macOS did not take the new password";
            } catch (const OwnPassword::Problem& problem) {
                result = problem.what();
            }
            inBackground([link, ok, result] {
                try {
                    GuardianClient::ownPasswordResult(link, ok, result);
                } catch (const std::exception&) {
                }
            });
            if (ok) {
                system.forgetHeld(passwordKind);
                system.log(Daemon::stamp() + "  the Zorivode set a password of their own for " + handOver.account +
                           "; it is in force");
                system.notify("Your Zorivode set the administrator password. It's now the only key to your Mac.");
                continue;
            }
            system.log(Daemon::stamp() + "  the Zorivode's own password was not set: " + result);
        }

        // 3. Written down: the Mac lets go of it.
        if (handOver.offeredAt && me.confirmed.count(handOver.kind) && !me.offered.count(handOver.kind)) {
            if (deferred && isPassword) {
                const bool ok = setAndCheck(handOver.account, handOver.value, std::nullopt);
                system.log(Daemon::stamp() + "  the new administrator password for " + handOver.account + " " +
                           (ok ? "is in force" : "was not taken by macOS"));
                if (!ok) {
                    kept.push_back(std::move(handOver));
                    continue;
                }
            }
            system.forgetHeld(handOver.kind);
            system.log(Daemon::stamp() + "  the Zorivode has written down the " + name);
            system.notify("Your Zorivode wrote down the " + name + "." +
                          (handOver.kind == passwordKind ? " It's now the only key to your Mac." : ""));
            continue;
        }

        // 4. Not written down in two days: a new password goes to the page in its place.
        if (isPassword && handOver.offeredAt && at - *handOver.offeredAt > replaceUnwrittenAfter) {
            const std::string fresh = system.makePassword();
            if (!deferred && LocalPasswords::set(handOver.account, fresh, handOver.value)) {
                kept.push_back(std::move(handOver));
                continue;
            }
            withdrawals.push_back(passwordKind);
            handOver.value = fresh;
            handOver.offeredAt.reset();
            system.log(Daemon::stamp() +
                       "  the administrator password was not written down in two days; a new one goes to the page");
            lastGuardianCheck = distantPast;
        }

        // 5.
        kept.push_back(std::move(handOver));
    }
    engine.setHandOvers(std::move(kept));
    return withdrawals;
}

}  // namespace quindle
