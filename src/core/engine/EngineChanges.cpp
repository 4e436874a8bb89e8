// Deciding a request to change the rules: what applies at once (anything at least as strict,
// anything the Zorivode asks for, a new set's first settings) and what must wait in the queue.
// What happens to a waiting change afterwards lives in EnginePending.cpp.

#include <string>
#include <variant>
#include <vector>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "changes/CommandParser.h"
#include "changes/Strictness.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

// Puts several changes on one line, parted by semicolons, so that a reply can quote them inside a
// sentence.
std::string descriptions(const std::vector<SettingsChange>& changes) {
    std::vector<std::string> lines;
    for (const SettingsChange& c : changes) lines.push_back(c.description());
    return text::join(lines, "; ");
}

}  // namespace

// Judges the whole settings as they would stand after a change, not the change itself, so a change
// to some other rule is refused too while either delay would be under its floor. A delay equal to
// its floor passes, and nullopt means no objection.
std::optional<std::string> Engine::escrowRefusal(const Settings& after) {
    const GuardianLink& link = after.guardianService;
    if (!link.isEscrow()) return std::nullopt;
    const int64_t adminFloor = link.delay("admin");
    const int64_t looseningFloor = link.delay("loosening");
    if (after.admin.pause < adminFloor)
        return "With Quindle as your Zorivode, the admin pause is at least " + durationText(adminFloor) + ".";
    if (after.looseningDelay < looseningFloor)
        return "With Quindle as your Zorivode, a change that relaxes a rule takes at least " +
               durationText(looseningFloor) + " to take effect.";
    return std::nullopt;
}

// The fields whose waiting changes give way to a change by the Zorivode. A change to
// "set:news:budget" also yields "set:news:perDay" and "set:news:earned"; a key of another shape
// stays as it is and adds nothing.
std::set<std::string> Engine::guardianFields(const SettingsChange& change) {
    std::set<std::string> keys = change.fields();
    // Names are gathered first, so that the set of keys does not grow while the loop walks it.
    std::vector<std::string> names;
    for (const std::string& key : keys) {
        std::vector<std::string> parts = text::split(key, ':');
        if (parts.size() == 3 && parts[0] == "set" &&
            (parts[2] == "perDay" || parts[2] == "budget" || parts[2] == "earned"))
            names.push_back(parts[1]);
    }
    // The count, the budget and the earned flag limit the same openings together.
    for (const std::string& name : names)
        for (const char* field : {"perDay", "budget", "earned"}) keys.insert("set:" + name + ":" + field);
    return keys;
}

// The checks run from refusals to immediate changes to the queue, and the first that fits answers.
// Their order matters: the later branches rely on the earlier ones having returned, so whatever
// reaches the queue comes from a sender other than root and is neither stricter nor within a new
// set's grace.
Reply Engine::change(const std::vector<std::string>& words, Date requestTime, Requester who) {
    // A root change applies at once, however loose: while the user may still be root, it waits.
    if (who == Requester::root ? userMayHoldRoot() : adminOn())
        return {false, std::string(heldBackWhy("Rules can't change while admin is on. Turn admin off first."))};

    CommandParser::Result parsed = CommandParser::parseChange(words);
    if (const Message* fault = std::get_if<Message>(&parsed)) return {false, fault->text};
    const SettingsChange& change = std::get<SettingsChange>(parsed);
    const std::string desc = change.description();

    if (const auto* remove = std::get_if<SettingsChange::RemoveSet>(&change.value); remove && who != Requester::root)
        return {false, "Only your Zorivode can remove a set. You can empty " + text::echoed(remove->name) +
                           ", or set it to stay closed."};

    // The change is tried on a copy. A change that throws leaves the rules in force untouched, and
    // the tests below can compare both versions.
    Settings next;
    try {
        next = change.applied(settings);
    } catch (const std::exception& error) {
        return {false, std::string("Couldn't save: ") + error.what()};
    }

    // Asking for the rule in force withdraws a waiting change: with a limit of 3 in force and 5
    // queued, asking for 3 drops the 5. This also answers root.
    if (next == settings) {
        std::vector<SettingsChange> dropped = dropPending(change.fields(), "cancelled, back to the rule in force");
        if (!dropped.empty())
            return {true, "Cancelled: " + descriptions(dropped) + ". Your rules stay as they are."};
        return {true, "No change. Your rules already say that."};
    }

    // Stands before every branch that applies or queues, so the floors bind root and new sets as
    // well.
    if (auto refusal = escrowRefusal(next)) return {false, *refusal};

    // Adding a set takes this path for root too. The stamp on createdAt starts the grace that the
    // new-set branch below measures.
    if (const auto* add = std::get_if<SettingsChange::AddSet>(&change.value)) {
        if (auto at = next.index(add->name)) next.sets[*at].createdAt = requestTime;
        applySettings(next, "set " + add->name + " added: " + desc);
        return {true, "Saved: " + desc + "\nFor the next 15 min you can change its rules freely. After that, a change "
                      "that relaxes them takes effect in " + durationText(settings.looseningDelay) + "."};
    }

    if (who == Requester::root) {
        guardianChangedSinceShare = true;
        // Dropped by the wider field list: a queued budget change would otherwise still apply
        // after the Zorivode has changed the same set's perDay.
        dropPending(guardianFields(change), "replaced by the Zorivode's change");
        // Decided before applySettings, while settings still holds the old rules to compare with.
        const Event::Kind kind =
            Strictness::isTighter(next, settings) ? Event::Kind::ruleTightened : Event::Kind::looseningApplied;
        applySettings(next, "changed by the Zorivode: " + desc);
        system.record(Event{now, kind, std::nullopt, std::nullopt, "by the Zorivode: " + desc});
        return {true, "Saved by the Zorivode: " + desc};
    }

    if (Strictness::isTighter(next, settings)) {
        dropPending(change.fields(), "replaced by a stricter change");
        applySettings(next, "rule tightened: " + desc);
        system.record(Event{now, Event::Kind::ruleTightened, std::nullopt, std::nullopt, desc});
        return {true, "Saved: " + desc};
    }

    // Within the grace even a looser change applies at once. A set without createdAt has no grace,
    // the exact end of the grace is already outside it, and a change after which the set no longer
    // exists under that name goes on to the queue.
    if (std::optional<std::string> name = change.setName()) {
        std::optional<SiteSet> current = settings.set(*name);
        if (current && current->createdAt && requestTime < *current->createdAt + newSetGrace && next.set(*name)) {
            dropPending(change.fields(), "replaced while the set is new");
            applySettings(next, "new set " + *name + " configured: " + desc);
            return {true, "Saved: " + desc};
        }
    }

    // A repeated request keeps its first end. Asked at 10:00 with an hour's delay and again at
    // 10:30, it still applies at 11:00; without this loop the newer request would replace it and
    // wait the full hour afresh.
    for (const QueuedChange& queued : state.queue) {
        if (!(queued.change == change)) continue;
        // Both must hold: once the Zorivode's approval is switched off in the settings, the reply
        // names a time even for a change queued under it.
        if (queued.waitsForGuardian.value_or(false) && settings.guardianApproves())
            return {true, "Already sent to your Zorivode: " + desc + "."};
        return {true, "Already pending: " + desc + ". It takes effect at " +
                          when(waitEnd(queued.appliesAt, queued.appliesAtCount)) + "."};
    }

    // A looser change waits; what waited on the same rules gives way to it.
    const bool replaces = !dropPending(change.fields(), "replaced by a newer change").empty();
    const int64_t id = state.nextChangeID++;
    // The delay in force now, also when the change itself shortens it.
    const int64_t delay = settings.looseningDelay;
    QueuedChange queued;
    queued.id = id;
    queued.change = change;
    queued.requestedAt = requestTime;
    // The end is kept twice, as a date and as a count on the wait clock, and both are filled in
    // even when the change waits for approval.
    queued.appliesAt = requestTime + static_cast<double>(delay);
    queued.appliesAtCount = countAfter(static_cast<double>(delay));
    const bool forGuardian = settings.guardianApproves();
    if (forGuardian) queued.waitsForGuardian = true;
    state.queue.push_back(queued);

    const std::string number = "#" + std::to_string(id);
    if (forGuardian)
        log("loosening queued (" + number + "): " + desc + ", waiting for the Zorivode");
    else
        log("loosening queued (" + number + "): " + desc + ", applies " + when(queued.appliesAt));
    system.record(Event{now, Event::Kind::looseningQueued, std::nullopt, std::nullopt, desc});
    system.beat("/log?msg=loosening-queued");

    const std::string replacesText = replaces ? " This replaces your earlier request." : "";
    const std::string cancelLine = "To cancel it: quindle cancel " + std::to_string(id);
    if (forGuardian)
        return {true, "Sent to your Zorivode: " + desc + ". It takes effect when they approve it." + replacesText +
                          "\n" + cancelLine};
    const std::string notified =
        settings.guardianService.isSet() ? "Your Zorivode is notified and can approve it sooner. " : "";
    return {true, "Pending: " + desc + "." + replacesText + " It takes effect in " + durationText(delay) + ", at " +
                      when(queued.appliesAt) + ".\n" + notified + cancelLine};
}

}  // namespace quindle
