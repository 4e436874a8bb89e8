// Rules from the member account's other Macs. They pass the same line as every change made here:
// whatever is at least as strict applies at once, whatever relaxes waits. A relaxing document is
// not picked apart rule by rule: its stricter part applies now, and the document waits whole, so
// that when it lands it lands as the account has it.

#include "engine/Engine.h"

#include <string>

#include "base/Text.h"
#include "changes/Change.h"
#include "changes/Strictness.h"

namespace quindle {

void Engine::dropAccountRules(const std::function<bool(int64_t revision)>& test) {
    std::vector<QueuedChange> kept;
    for (QueuedChange& queued : state.queue) {
        const auto* rules = std::get_if<SettingsChange::AccountRules>(&queued.change.value);
        if (rules && test(rules->revision)) {
            log("change #" + std::to_string(queued.id) + " replaced by newer rules: " + queued.change.description());
            continue;
        }
        kept.push_back(std::move(queued));
    }
    state.queue = std::move(kept);
}

Engine::AccountRulesOutcome Engine::takeAccountRules(const RulesDoc& doc, int64_t revision, const std::string& device,
                                                     Date requestTime) {
    now = requestTime;
    // The name comes from the service and goes into log lines and the pending list.
    const std::string name = device.empty() ? "another device" : loggable(device);
    const std::string from = name + " (revision " + std::to_string(revision) + ")";
    dropAccountRules([revision](int64_t queued) { return queued < revision; });

    // Whatever happens, this Mac then holds the account's revision, so it is not fetched again.
    Settings kept = settings;
    kept.rulesRevision = revision;

    Settings candidate = settings.applying(doc);
    candidate.rulesRevision = revision;
    if (std::vector<std::string> problems = candidate.problems(); !problems.empty()) {
        applySettings(kept, "rules from " + from + " refused: " + text::join(problems, "; "));
        return {AccountRulesOutcome::Refused{problems}};
    }
    if (Strictness::isTighter(withEscrowFloors(candidate), settings)) {
        applySettings(candidate, "rules from " + from);
        return {AccountRulesOutcome::Applied{}};
    }

    // The stricter part never switches off the Zorivode's say over loosening: that is this Mac's own.
    RulesDoc stricterPart = settings.rulesDoc().stricter(doc);
    stricterPart.guardianOnly = settings.guardianOnly ? std::optional<bool>(true) : std::nullopt;
    Settings part = settings.applying(stricterPart);
    part.rulesRevision = revision;
    if (!part.problems().empty() || !Strictness::isTighter(withEscrowFloors(part), settings)) part = kept;
    applySettings(part, "the stricter part of the rules from " + from);

    SettingsChange change = SettingsChange::AccountRules{doc, revision, name, settings.rulesDoc()};
    dropPending({"account"}, "replaced by newer rules");
    const std::string desc = change.description();
    // The delay of the rules now in force, with the service's floor when it is the Zorivode.
    const int64_t delay = settings.looseningDelay;
    QueuedChange queued;
    queued.id = state.nextChangeID++;
    queued.change = std::move(change);
    queued.requestedAt = requestTime;
    queued.appliesAt = requestTime + static_cast<double>(delay);
    queued.appliesAtCount = countAfter(static_cast<double>(delay));
    if (settings.guardianApproves()) queued.waitsForGuardian = true;
    state.queue.push_back(queued);

    log("loosening queued (#" + std::to_string(queued.id) + "): " + desc + ", applies " + when(queued.appliesAt));
    system.record(Event{requestTime, Event::Kind::looseningQueued, std::nullopt, std::nullopt, desc});
    system.beat("/log?msg=loosening-queued");
    return {AccountRulesOutcome::Queued{queued.id, queued.appliesAt}};
}

}  // namespace quindle
