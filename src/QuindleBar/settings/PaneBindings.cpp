/*
 * Turns saved rules into drafts and list edits into commands. The draft functions copy values out
 * of a snapshot; a set's draft first looks for its asked version. On the other side, the callbacks
 * of a members strip build their words with one shared function and hand them to the model at
 * once, without passing through a draft.
 */
#include "settings/PaneBindings.h"

#include "ground/Model.h"

namespace quindle {

namespace savedDraft {

RuleEdits::WaitingDraft changes(const Snapshot& s) { return RuleEdits::WaitingDraft(s); }
RuleEdits::BlockingDraft blocking(const Snapshot& s) { return RuleEdits::BlockingDraft(s); }
RuleEdits::BreaksDraft breaks(const Snapshot& s) { return RuleEdits::BreaksDraft(s.breaks); }
RuleEdits::AdminDraft admin(const Snapshot& s) { return RuleEdits::AdminDraft(s.admin); }
RuleEdits::EarnedDraft earned(const Snapshot::EarnedInfo& e) { return RuleEdits::EarnedDraft(e); }

// Compares names exactly and returns a copy of the first match, so the result doesn't depend on
// the snapshot staying alive.
std::optional<Snapshot::SetInfo> asked(const Snapshot* latest, const std::string& name) {
    if (!latest) return std::nullopt;
    for (const auto& set : latest->askedSets)
        if (set.name == name) return set;
    return std::nullopt;
}

// The asked entry wins over the `set` passed in, which serves as the fallback when there is no
// snapshot or no entry of that name.
RuleEdits::SetDraft set(const Snapshot* latest, const Snapshot::SetInfo& set) {
    if (auto a = asked(latest, set.name)) return RuleEdits::SetDraft(*a);
    return RuleEdits::SetDraft(set);
}

}  // namespace savedDraft

// Words go owner, list, verb, members. Adding the app "Chess" to the set "Games" gives: set,
// Games, apps, add, Chess. Removing an always-blocked site leaves the list out: always, remove,
// then the site.
RuleEdits::Words memberWords(const MembersOf& of, MemberList list, MemberChange change,
                             const std::vector<std::string>& members) {
    RuleEdits::Words words;
    switch (of.owner) {
    case MembersOf::Owner::always: words = {"always"}; break;
    case MembersOf::Owner::allow: words = {"allow"}; break;
    case MembersOf::Owner::set: words = {"set", of.set}; break;
    }
    // The set's lists are all named; the always-blocked sites are the list's own members.
    if (of.owner == MembersOf::Owner::set || list != MemberList::sites) {
        switch (list) {
        case MemberList::sites: words.push_back("sites"); break;
        case MemberList::apps: words.push_back("apps"); break;
        case MemberList::categories: words.push_back("categories"); break;
        }
    }
    words.push_back(change == MemberChange::add ? "add" : "remove");
    words.insert(words.end(), members.begin(), members.end());
    return words;
}

ui::MembersStrip::Actions memberActions(Model& m, const MembersOf& of) {
    // The callbacks run long after this call, so they hold `of` by value; the model is held by
    // reference and must outlive them.
    auto one = [&m, of](MemberList list, MemberChange change) {
        return [&m, of, list, change](const std::string& member) { m.change(memberWords(of, list, change, {member})); };
    };
    ui::MembersStrip::Actions a;
    // Sites arrive as a batch and go out in a single command, unlike the other callbacks, which
    // take one member each.
    a.addSites = [&m, of](std::vector<std::string> sites) {
        m.change(memberWords(of, MemberList::sites, MemberChange::add, sites));
    };
    a.removeSite = one(MemberList::sites, MemberChange::remove);
    a.addApp = one(MemberList::apps, MemberChange::add);
    a.removeApp = one(MemberList::apps, MemberChange::remove);
    a.addCategory = one(MemberList::categories, MemberChange::add);
    a.removeCategory = one(MemberList::categories, MemberChange::remove);
    return a;
}

}  // namespace quindle
