#pragma once
// The two ways a rule pane keeps its unsaved edits, shared by every pane.
//
// A draft holder keeps the values on screen (`draft`) and the saved values they were last seeded
// from (`seededFrom`); the saved values of the current snapshot (`base`) come from the pane each
// time. Seeding again when the saved values change keeps every field the user changed and lets
// every other field follow the new saved value, so Save never asks again for a change the daemon
// dropped or the Zorivode cancelled underneath.
//
//   DraftHolder<RuleEdits::AdminDraft> admin([&] { return RuleEdits::AdminDraft(model.snap()->admin); });
//   admin.seed();                           // on show and whenever the saved rules change
//   admin.edit(changed);                    // from the controls
//   registration->update(admin.commands(), admin.problem());
//
// An override holder keeps one edited setting over its saved value and drops it when the saved
// value changes.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "changes/RuleEdits.h"

namespace quindle {

template <class Draft>
class DraftHolder {
public:
    using Commands = std::vector<RuleEdits::Words>;

    explicit DraftHolder(std::function<Draft()> base) : base_(std::move(base)) {}

    const std::optional<Draft>& draft() const { return draft_; }
    const std::optional<Draft>& seededFrom() const { return seededFrom_; }
    /// The saved values of the current snapshot; never stored.
    Draft base() const { return base_(); }
    /// What the controls show: the draft, else the base.
    Draft value() const { return draft_ ? *draft_ : base(); }
    /// The user's new values, stored whole.
    void edit(Draft draft) { draft_ = std::move(draft); }

    /// Seeds from the current snapshot: without an edit the draft becomes the base; with one it is
    /// rebased field by field onto the base.
    void seed() {
        Draft now = base();
        if (!draft_ || !seededFrom_ || *draft_ == *seededFrom_) draft_ = now;
        else draft_ = draft_->rebased(*seededFrom_, now);
        seededFrom_ = std::move(now);
    }

    /// The commands that turn the saved values into the draft; none before the first seed.
    Commands commands() const { return draft_ ? RuleEdits::commands(base(), *draft_) : Commands{}; }

    /// The draft's own fault; none for drafts that cannot have one.
    std::optional<std::string> problem() const {
        if constexpr (requires(const Draft& d) { d.problem(); }) {
            if (draft_) return draft_->problem();
        }
        return std::nullopt;
    }

    /// Back to the saved values.
    void revert() {
        Draft now = base();
        draft_ = now;
        seededFrom_ = std::move(now);
    }

private:
    std::function<Draft()> base_;
    std::optional<Draft> draft_;
    std::optional<Draft> seededFrom_;
};

template <class Value>
class OverrideHolder {
public:
    /// Starts watching the saved value it overrides.
    explicit OverrideHolder(Value saved) : saved_(std::move(saved)) {}

    const std::optional<Value>& override() const { return override_; }
    const Value& saved() const { return saved_; }
    /// What the control shows: the override, else the saved value.
    const Value& value() const { return override_ ? *override_ : saved_; }
    /// Whether the value on screen differs from the saved one.
    bool edited() const { return override_ && *override_ != saved_; }

    void set(Value value) { override_ = std::move(value); }
    void revert() { override_.reset(); }

    /// Told of the saved value of each snapshot: when it changed, the override is dropped.
    void watch(const Value& saved) {
        if (saved == saved_) return;
        saved_ = saved;
        override_.reset();
    }

private:
    Value saved_;
    std::optional<Value> override_;
};

}  // namespace quindle
