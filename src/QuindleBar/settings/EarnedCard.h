#pragma once
// The Focus pane's card of earned-time rules: how much focus earns how much time, the most a
// period holds, when the pool starts again, which sessions count and in which hours. It edits a
// draft over the saved rules and registers the page entry "earned"; nothing is sent before Save.
//
//   auto* card = new EarnedCard(*snapshot.earned, edits);
//   card->setInfo(*newer.earned);   // on every snapshot: re-seeds, keeping unsaved edits
//
// The pool sentence always states the saved rules, never the draft.

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

// The core's week has a member named like a Qt keyword: its headers are read with that
// keyword put aside.
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#include "changes/Snapshot.h"
#include "settings/PaneDrafts.h"
#pragma pop_macro("slots")
#include "ui/CountStepper.h"

class QComboBox;
class QLabel;

namespace quindle {

namespace ui {
class DurationPicker;
class HoursRow;
class PageEdits;
class PageEditsRegistration;
}  // namespace ui

class EarnedCard : public QWidget {
public:
    using Draft = RuleEdits::EarnedDraft;

    /// "Focus earns time for news, games. You have 45 min to spend this week, and 1 of 3
    /// sessions have counted today.", or the sentence for no set using earned time.
    static std::string poolSentence(const Snapshot::EarnedInfo& e);

    /// One entry of a picker: what it shows and the value it stands for.
    struct Choice {
        std::string title;
        std::string value;
        bool operator==(const Choice&) const = default;
    };
    /// "Every day", "Every week", "Every month".
    static std::vector<Choice> periods();
    /// The reset-day entries of a period: "Mon" to "Sun" (values 1 to 7) for a week, "day 1" to
    /// "day 28" for a month, none for a day or a period the card does not know.
    static std::vector<Choice> resetDays(const std::string& period);
    /// The picker's width in points: 80 for a week, 90 for a month.
    static int resetWidth(const std::string& period);
    /// Where the picker stands, or absent when no entry holds the value (no selection shown).
    static std::optional<size_t> selected(const std::vector<Choice>& choices, const std::string& value);
    /// The draft with another period, its reset day brought into that period's range (1 to 7,
    /// or 1 to 28) as the saved command would name it, so what shows is what is saved.
    static Draft withPeriod(Draft draft, const std::string& period);

    static constexpr ui::CountRange sessionsRange{1, 20};

    /// Its hours row starts open when `hoursOpen` (a render that asks for expanded views).
    EarnedCard(const Snapshot::EarnedInfo& e, ui::PageEdits& edits, bool hoursOpen = false, QWidget* parent = nullptr);

    /// The saved rules and pool of a newer snapshot; re-seeds when anything in them changed.
    void setInfo(const Snapshot::EarnedInfo& e);
    const Snapshot::EarnedInfo& info() const { return e_; }
    const DraftHolder<Draft>& holder() const { return holder_; }
    /// What the controls show.
    Draft value() const { return holder_.value(); }
    /// What a control does: the whole new draft, then the entry is registered anew.
    void edit(Draft draft);
    /// Back to the saved rules.
    void revert();

    QLabel* sentenceLabel() const { return sentence_; }
    ui::DurationPicker* capPicker() const { return cap_; }
    QComboBox* periodPicker() const { return period_; }
    /// nullptr while the period is a day (or unknown).
    QComboBox* resetPicker() const { return reset_; }
    ui::DurationPicker* gapPicker() const { return gap_; }
    ui::CountStepper* sessionsStepper() const { return sessions_; }
    ui::HoursRow* hoursRow() const { return hours_; }

private:
    void showDraft(const Draft& d);
    void rebuildReset(const Draft& d);
    void publish();

    Snapshot::EarnedInfo e_;
    DraftHolder<Draft> holder_;
    ui::PageEditsRegistration* entry_ = nullptr;
    QLabel* sentence_ = nullptr;
    ui::DurationPicker* focusFor_ = nullptr;
    ui::DurationPicker* earns_ = nullptr;
    ui::DurationPicker* cap_ = nullptr;
    QComboBox* period_ = nullptr;
    QWidget* resetSlot_ = nullptr;
    QComboBox* reset_ = nullptr;
    std::string resetShownFor_;
    ui::DurationPicker* sessionMin_ = nullptr;
    ui::DurationPicker* sessionMax_ = nullptr;
    ui::DurationPicker* gap_ = nullptr;
    ui::CountStepper* sessions_ = nullptr;
    ui::HoursRow* hours_ = nullptr;
};

}  // namespace quindle
