// Leaving: the request to stop protecting, its wait and its cancel, the stop itself, and the
// upkeep of a Mac whose protection has stopped.
//
// Protection ends only after a wait that the Zorivode hears about and can deny, unless the Mac was
// never really protected or root (the Zorivode's password) asks for it at once. The stop hands the
// Mac back through the adapter and keeps nothing of the runtime state but the DNS bookkeeping,
// which the daemon needs to give the network services their own resolvers back.

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "rules/Week.h"

namespace quindle {

namespace {

bool has(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

Reply refused(std::string_view text) { return Reply{false, std::string(text)}; }

constexpr std::string_view kNothingWaits = "Quindle isn't set to stop protecting your Mac.";
constexpr std::string_view kNeedsPassword =
    "Stopping at once needs your Zorivode's password. Without it, it takes effect after the waiting period.";
constexpr std::string_view kNobodySooner = "With Quindle as your Zorivode, nobody can make it sooner.";
constexpr std::string_view kNotAccepted =
    "Your new Zorivode hasn't accepted yet. Stopping needs your Zorivode's password until they do.";

}  // namespace

Reply Engine::leave(const std::vector<std::string>& words, Date requestTime, Requester who) {
    const GuardianLink& link = settings.guardianService;

    if (!words.empty() && words.front() == "cancel") {
        if (!state.leaveAt) return refused(kNothingWaits);
        state.leaveAt.reset();
        state.leaveAtCount.reset();
        state.leaveRequestedAt.reset();
        state.leaveUninstall.reset();
        log("stopping protection cancelled");
        system.beat("/log?msg=leave-cancelled");
        return Reply{true, "Cancelled. Quindle keeps protecting your Mac."};
    }

    const bool uninstall = has(words, "uninstall");

    if (has(words, "now")) {
        if (userMayHoldRoot()) return refused(heldBackWhy(notWhileAdmin));
        if (who != Requester::root && !neverProtected()) return refused(kNeedsPassword);
        // The service promised the member's contact a wait; not even root shortens it.
        if (link.isEscrow()) return refused(kNobodySooner);
        return stopProtecting(requestTime, uninstall);
    }

    if (neverProtected()) {
        if (userMayHoldRoot()) return refused(heldBackWhy(notWhileAdmin));
        return stopProtecting(requestTime, uninstall);
    }

    if (!link.isAccepted()) return refused(kNotAccepted);

    if (state.leaveAt)
        return Reply{true, "Quindle already stops protecting your Mac at " +
                               when(waitEnd(*state.leaveAt, state.leaveAtCount)) + "."};

    // Accepted from here on: either the service is the Zorivode, or a person is.
    const bool service = link.isEscrow();
    const bool contact = service && link.contactActive();
    const int64_t wait = service ? link.delay(contact ? "leaveWithContact" : "leave") : settings.exitDelay();
    const Date at = requestTime + static_cast<double>(wait);
    state.leaveRequestedAt = requestTime;
    state.leaveAt = at;
    state.leaveAtCount = countAfter(static_cast<double>(wait));
    if (uninstall)
        state.leaveUninstall = true;
    else
        state.leaveUninstall.reset();

    std::string tail;
    if (!service)
        tail = " unless " + loggable(link.guardianEmail) + " denies it, or sooner if they approve it";
    else if (contact)
        tail = " unless " + loggable(link.contact) + " denies it";
    log(std::string("stopping protection requested") + (uninstall ? ", then uninstalling" : "") +
        "; it takes effect at " + when(at) + tail);
    system.beat("/log?msg=leave-requested");

    std::string notice;
    if (!service)
        notice = " " + link.guardianEmail +
                 (settings.guardianApproves() ? " is notified and can approve it sooner."
                                              : " is notified and can approve it now or deny it.");
    else if (contact)
        notice = " " + link.contact + " is notified and can deny it before then. Nobody can make it sooner.";
    else
        notice = " Nobody can make it sooner.";

    return Reply{true, "Quindle stops protecting your Mac at " + when(at) + ", in " + durationText(wait) +
                           ". You'll be an administrator again and the Zorivode account is removed." +
                           (uninstall ? " Then quindle uninstalls." : " The app stays, so you can sign in again.") +
                           notice + " Your rules stay on your account."};
}

bool Engine::leaveDue(Date requestTime) {
    // Nothing that loosens falls due while a window is open: the window's checks come first.
    if (!state.leaveAt || adminOn() || !waitOver(*state.leaveAt, state.leaveAtCount, requestTime)) return false;
    const bool uninstall = state.leaveUninstall.value_or(false);
    // A stop the disk cannot keep waits, its request with it, and is tried at the next step.
    if (settings.guardianService.isAccepted()) return stopProtecting(requestTime, uninstall).ok;
    state.leaveAt.reset();
    state.leaveAtCount.reset();
    state.leaveUninstall.reset();
    // The Zorivode changed (or the link went) while the request waited. Stopping now would skip
    // the new Zorivode, so the request lapses; the user is told, since they are counting on it.
    state.leaveRequestedAt.reset();
    log("stopping protection lapsed: the Zorivode hasn't accepted; Quindle keeps protecting this Mac");
    system.notify(
        "Quindle didn't stop protecting your Mac because your Zorivode hasn't accepted. Stopping needs your "
        "Zorivode's password until they do.");
    return false;
}

Reply Engine::stopProtecting(Date, bool uninstall) {
    // The adapter hands back the Mac as it was set up, not as the signed-out rules describe it.
    const std::string me = settings.me;
    const std::string guardian = settings.guardian;
    const std::string tempAdmin = settings.tempAdmin;
    const GuardianLink link = settings.guardianService;
    State was = state;

    // Kept before any of it is done: the Mac handed back (its management and the Zorivode's
    // account released) cannot be taken back, so a stop the disk cannot keep is not begun, and
    // one begun is never answered as not saved nor found undone after a restart.
    if (auto why = keepStop()) {
        if (!stopUnkeptSaid) log("stopping protection could not be saved (" + *why + "); nothing of it was done");
        stopUnkeptSaid = true;
        return refused(*why == "the disk is full" ? "Quindle couldn't save this: the disk is full."
                                                  : "Quindle couldn't save this (" + *why + ").");
    }
    stopUnkeptSaid = false;
    log(std::string("protection stopped: no rules, no Zorivode and no account on this Mac now") +
        (uninstall ? "; quindle uninstalls" : ""));

    std::swap(state, was);
    thawAll();
    std::swap(state, was);
    if (was.adminOpen || was.adminUID != 0) system.deleteTempAdmin(tempAdmin, was.adminUID);
    system.record(Event{now, Event::Kind::looseningApplied, std::nullopt, std::nullopt,
                        uninstall ? "Quindle stopped protecting the Mac and uninstalls"
                                  : "Quindle stopped protecting the Mac"});
    applyHosts();
    system.stopProtecting(me, guardian, link, uninstall);
    // The rights are given back before the adapter returns; only the admin group read back says
    // they came: a directory that refuses the change (a full volume) must not be said to have
    // taken it.
    const bool adminAgain = !me.empty() && system.admins().count(me) > 0;
    const std::string stopped = "Quindle has stopped protecting your Mac";
    const std::string kept = ", but your administrator rights were not given back.";

    if (uninstall) {
        const std::string text = stopped + " and is uninstalling" + (adminAgain ? ". You're an administrator again." : kept);
        system.notify(text);
        return Reply{true, text};
    }
    if (!adminAgain) {
        system.notify(stopped + kept);
        return Reply{true, stopped + kept + " You can sign in again from Setup."};
    }
    system.notify(stopped + ". You're an administrator again.");
    return Reply{true, stopped + ". You're an administrator again, and you can sign in again from Setup."};
}

std::optional<std::string> Engine::keepStop() {
    const State was = state;
    const Settings rules = settings;
    const bool changedWas = settingsChanged;
    const std::optional<std::string> unwrittenWas = unwrittenSettings;
    State fresh;
    fresh.dnsSaved = state.dnsSaved;
    fresh.dnsUpstreams = state.dnsUpstreams;
    state = std::move(fresh);
    replaceSettings(withEscrowFloors(Settings::signedOut(rules)));
    settingsChanged = true;
    unwrittenSettings.reset();
    // A stop that is not kept leaves every file as it was, in the tick as in a request: the
    // fresh state written before the rules failed is taken back without another write, which a
    // full volume may not allow, and a kill before room returns still finds the request waiting.
    const std::function<bool()> putFilesBack = holdFiles ? holdFiles() : nullptr;
    // The state first: on its own it leaves the Mac protected. The signed-out rules, which say it
    // is not, last.
    std::optional<std::string> why = keepState ? keepState() : std::nullopt;
    if (!why) {
        try {
            if (!system.writeSettings(settings.json()))
                why = system.settingsFull() ? "the disk is full" : "settings.json could not be written";
        } catch (const JsonError&) {
            why = "the rules could not be written down";
        }
    }
    if (!why) return std::nullopt;
    state = was;
    replaceSettings(rules);
    settingsChanged = changedWas;
    unwrittenSettings = unwrittenWas;
    if (putFilesBack) putFilesBack();
    return why;
}

bool Engine::neverProtected() const {
    if (settings.guardianService.isAccepted()) return false;
    if (settings.stopped) return true;
    // The Zorivode's account went while the Mac was protected, which does not unprotect it.
    if (state.guardianLostAt) return false;
    const std::string& guardian = settings.guardian;
    return !(system.admins().count(guardian) && system.accounts().count(guardian));
}

bool Engine::rootSpeaksForGuardian() const {
    if (userMayHoldRoot()) return false;
    // While the Zorivode's account is gone no root is the Zorivode, whoever else administers the
    // Mac: an account of the Zorivode's name made since is not theirs.
    if (state.guardianLostAt && !settings.trial && !settings.stopped) return false;
    // A rehearsal keeps the user an administrator by design, and a Mac that is not protected has
    // no Zorivode whose words could be taken.
    if (settings.trial || settings.stopped || neverProtected()) return true;
    return system.admins().count(settings.me) == 0;
}

bool Engine::giveUserAdminBack(const std::string& failed) {
    system.setAdmin(settings.me, true);
    // Only the group read back says the rights came: a directory that refuses the change (a full
    // volume) would otherwise be said to take it at every pass.
    if (system.admins().count(settings.me)) {
        userAdminRefused = false;
        return true;
    }
    if (!userAdminRefused) log(failed);
    userAdminRefused = true;
    return false;
}

void Engine::keepStopped() {
    const std::string& me = settings.me;
    const std::set<std::string> admins = system.admins();
    if (!me.empty() && !admins.count(me) &&
        giveUserAdminBack(me + " could not be made an administrator again: the admin group does not take it; "
                               "Quindle tries again"))
        log(me + " made an administrator again: Quindle isn't protecting this Mac");
    const std::string& former = settings.stoppedGuardian;
    if (former.empty() || former == me) return;
    if (!system.accounts().count(former) || !admins.count(former)) return;
    // The Mac must keep an administrator: the former Zorivode stays one until the user is.
    if (!system.admins().count(me)) return;
    system.setAdmin(former, false);
    log("the old Zorivode account " + former + " taken out of the admin group: Quindle isn't protecting this Mac");
}

void Engine::applySettingsFromDaemon(const Settings& next, const std::string& note) {
    // The sync steps run between ticks: the log line carries the present, not the last tick.
    now = clock_.now();
    applySettings(next, note);
}

}  // namespace quindle
