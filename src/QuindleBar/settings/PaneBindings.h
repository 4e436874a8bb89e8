#pragma once
// How the settings panes' controls reach what they change, one way for every pane.
//
// Rule values go into the pane's draft and wait for Save. A control is bound to one field of it:
//
//   DraftBinding<RuleEdits::AdminDraft> rules(holder, [this] { publish(); });
//   auto* length = new ui::DurationPicker(rules.field(&RuleEdits::AdminDraft::minutes), shortChoices);
//
// Reading a field reads the draft, or, before the pane seeded it, the saved values made into a
// draft on the spot (never stored); writing a field stores the whole draft with that one field
// changed. So the first edit of an unseeded pane keeps every other saved value as it is.
//
// List members act at once: `memberWords` are the words of each list editor's command, and
// `memberActions` hands them to the model, one command per callback.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The drafts bring the week, whose slots() Qt's "slots" keyword would take.
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#include "changes/Snapshot.h"
#include "settings/PaneDrafts.h"
#pragma pop_macro("slots")
#include "ui/Binding.h"
#include "ui/MembersStrip.h"

namespace quindle {

class Model;

/// The two-way binding of a pane's whole draft, over the pane's draft holder.
template <class Draft>
class DraftBinding {
public:
    /// `changed` runs after each write (the pane publishes its commands, redraws what depends).
    DraftBinding(DraftHolder<Draft>& holder, std::function<void()> changed = {})
        : holder_(&holder), changed_(std::move(changed)) {}

    /// The draft, else the saved values as a draft.
    Draft get() const { return holder_->value(); }
    /// Stores the whole draft; the values it was seeded from stay as they are.
    void set(Draft draft) const {
        holder_->edit(std::move(draft));
        if (changed_) changed_();
    }

    /// One field of the draft, for a control.
    template <class T>
    ui::Binding<T> field(T Draft::*member) const {
        return {[self = *this, member] { return self.get().*member; },
                [self = *this, member](T value) {
                    Draft d = self.get();
                    d.*member = std::move(value);
                    self.set(std::move(d));
                }};
    }
    /// A computed field of the draft, read and written through its accessors.
    template <class T>
    ui::Binding<T> field(T (Draft::*read)() const, void (Draft::*write)(T)) const {
        return {[self = *this, read] { return (self.get().*read)(); },
                [self = *this, write](T value) {
                    Draft d = self.get();
                    (d.*write)(std::move(value));
                    self.set(std::move(d));
                }};
    }

private:
    DraftHolder<Draft>* holder_;
    std::function<void()> changed_;
};

/// Each pane's saved rules as its draft type: what a pane shows before its first edit and what
/// its edits are measured against.
namespace savedDraft {
RuleEdits::WaitingDraft changes(const Snapshot& s);
RuleEdits::BlockingDraft blocking(const Snapshot& s);
RuleEdits::BreaksDraft breaks(const Snapshot& s);
RuleEdits::AdminDraft admin(const Snapshot& s);
RuleEdits::EarnedDraft earned(const Snapshot::EarnedInfo& e);
/// The set as asked (its entry in `latest`'s asked sets), else the set itself; `latest` may be
/// null when the model has no snapshot.
RuleEdits::SetDraft set(const Snapshot* latest, const Snapshot::SetInfo& set);
/// The entry of `latest`'s asked sets named `name`; none without a snapshot or such an entry.
std::optional<Snapshot::SetInfo> asked(const Snapshot* latest, const std::string& name);
}  // namespace savedDraft

/// Whose members a list editor changes: the always-blocked lists, the never-blocked sites, or
/// the lists of the set named `set`.
struct MembersOf {
    enum class Owner { always, allow, set };
    Owner owner = Owner::always;
    std::string set;
    static MembersOf always() { return {Owner::always, {}}; }
    static MembersOf allow() { return {Owner::allow, {}}; }
    static MembersOf named(std::string name) { return {Owner::set, std::move(name)}; }
};
enum class MemberList { sites, apps, categories };
enum class MemberChange { add, remove };

/// The words after "change" that add or remove `members` of one list; members go as given, as
/// trailing words.
RuleEdits::Words memberWords(const MembersOf& of, MemberList list, MemberChange change,
                             const std::vector<std::string>& members);
/// The list editors' callbacks of `of`: each sends one "change" command through the model.
ui::MembersStrip::Actions memberActions(Model& model, const MembersOf& of);

/// The Zorivode pane's links: each row's title and the page of the service it opens.
struct ServiceLink {
    const char* title;
    const char* path;
};
inline constexpr ServiceLink yourPageLink{"Your page", "/member/signin"};
inline constexpr ServiceLink roleLink{"What a Zorivode does", "/guardian/role"};

}  // namespace quindle
