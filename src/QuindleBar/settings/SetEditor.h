#pragma once
// The lower half of an expanded set card: every rule of one set (strictness, length of an
// opening, how it opens and how much, cooldown, pause, hours, reason) edited into the card's
// draft, which the window's save bar sends; and the set's members, whose additions and removals
// go to the daemon at once, each by its own command.
//
//   auto* editor = new SetEditor(model, card, card.editorSlot());
//   editor->showDraft();   // after the card's draft changed underneath (a seed, a revert)
//   editor->follow();      // on every snapshot
//
// What the editor says and how a choice changes the draft are static functions, for tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "changes/Snapshot.h"
#include "ui/MembersStrip.h"
#include "ui/Segmented.h"
// The drafts bring the week, whose slots() Qt's "slots" keyword would take.
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#include "settings/PaneBindings.h"
#include "settings/PaneDrafts.h"
#pragma pop_macro("slots")

class QLabel;
class QVBoxLayout;

namespace quindle {

class Model;
namespace ui {
class CountStepper;
class DurationPicker;
class HoursRow;
class Row;
class SwitchRow;
}  // namespace ui

class SetEditor : public QWidget {
public:
    /// What the editor edits: the set and the draft of the card it sits in (SetCard).
    class Card {
    public:
        virtual ~Card() = default;
        virtual const Snapshot::SetInfo& set() const = 0;
        /// The draft and what it is seeded from.
        virtual const DraftHolder<RuleEdits::SetDraft>& drafts() const = 0;
        /// The draft's binding: each write registers what the draft sends, then runs `after`.
        virtual DraftBinding<RuleEdits::SetDraft> binding(std::function<void()> after = {}) = 0;
        /// Stores the editor's new values and registers what they send.
        virtual void editDraft(RuleEdits::SetDraft draft) = 0;
    };

    /// What more time waits for: the snapshot's words, or "takes effect later" without one.
    static std::string moreTimeText(const Snapshot* s);
    /// The hint under "Strictness" for the level the draft's numbers make (none: custom).
    static std::string strictnessHint(std::optional<SetLevel> level);
    /// The level picker: Gentle, Patient, Closed at 230, with Custom at 300 while the numbers
    /// match no level; the level's segment (or Custom's, tagged 3) selected.
    struct LevelPicker {
        std::vector<ui::Segmented::Segment> segments;
        int width = 0;
        int selected = 0;
        bool operator==(const LevelPicker&) const = default;
    };
    static constexpr int customTag = 3;
    static LevelPicker levelPicker(const RuleEdits::SetDraft& draft);
    /// The draft after a choice of the level picker; Custom changes nothing.
    static RuleEdits::SetDraft chooseLevel(RuleEdits::SetDraft draft, int tag);
    /// The draft after the reason switch: on takes the saved minimum above 20, else 20; off 0.
    static RuleEdits::SetDraft switchReason(RuleEdits::SetDraft draft, bool on, int64_t savedReasonMin);
    static std::string membersCaption(const std::string& moreTime);
    static std::string howHint(const std::string& moreTime);
    static std::string reasonHint(const std::string& moreTime);
    /// "1 h 30 min to spend"; empty without a snapshot or earned-time information.
    static std::string earnedText(const Snapshot* s);
    /// The strip's six actions for the set: each a "change" command of its own, sent at once.
    static ui::MembersStrip::Actions actions(Model& model, const std::string& name);

    SetEditor(Model& model, Card& card, QWidget* parent = nullptr);

    /// Shows the card's draft in every control.
    void showDraft();
    /// A new snapshot (or a newer saved set): the members and the texts that depend on it.
    void follow();

    ui::MembersStrip* strip() const { return strip_; }
    QLabel* membersCaptionLabel() const { return caption_; }
    ui::Row* strictnessRow() const { return strictness_; }
    ui::Segmented* levels() const { return levels_; }
    ui::DurationPicker* accessPicker() const { return access_; }
    ui::Row* howRow() const { return how_; }
    ui::Segmented* howPicker() const { return howPicker_; }
    /// The fifth row: "Earned time", "Times a day", "Time a day" or "Time a week".
    ui::Row* amountRow() const { return amount_; }
    ui::CountStepper* perDayStepper() const { return perDay_; }
    ui::DurationPicker* budgetPicker() const { return budget_; }
    QLabel* earnedLabel() const { return earned_; }
    ui::DurationPicker* cooldownPicker() const { return cooldown_; }
    ui::DurationPicker* pausePicker() const { return pause_; }
    ui::HoursRow* hoursRow() const { return hours_; }
    ui::SwitchRow* reasonRow() const { return reason_; }

private:
    void build();
    void buildAmount();
    /// The card's draft, shown again in every control after each write.
    DraftBinding<RuleEdits::SetDraft> bound();
    void edit(const std::function<void(RuleEdits::SetDraft&)>& change);
    ui::MembersStrip::Lists lists() const;
    ui::MembersStrip::Removing removing() const;

    Model& model_;
    Card& card_;
    std::string moreTime_;
    /// What the fifth row is drawn for: how the set opens, and the budget's period.
    int amountFor_ = -1;
    QVBoxLayout* column_ = nullptr;
    ui::MembersStrip* strip_ = nullptr;
    QLabel* caption_ = nullptr;
    ui::Row* strictness_ = nullptr;
    ui::Segmented* levels_ = nullptr;
    ui::DurationPicker* access_ = nullptr;
    ui::Row* how_ = nullptr;
    ui::Segmented* howPicker_ = nullptr;
    ui::Row* amount_ = nullptr;
    /// The hairline above the amount's row, made with the editor: where a row made anew takes its place.
    QWidget* amountPlace_ = nullptr;
    ui::CountStepper* perDay_ = nullptr;
    ui::DurationPicker* budget_ = nullptr;
    QLabel* earned_ = nullptr;
    ui::DurationPicker* cooldown_ = nullptr;
    ui::DurationPicker* pause_ = nullptr;
    ui::HoursRow* hours_ = nullptr;
    ui::SwitchRow* reason_ = nullptr;
};

}  // namespace quindle
