#pragma once
// The last block of the Sets pane: the daily total, the most time all sets together may be open
// in a day, or none. The user's change is an override over the saved value, kept in the window's
// store as the page entry "total" until Save; a new saved value drops it.
//
//   auto* card = new DailyTotalCard(model, snapshot, edits);
//   card->setSnapshot(newer);          // on every snapshot
//   DailyTotalCard::commands(2700, std::nullopt)   // {{"total", "45m"}}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The rules' headers come before Qt's, whose "slots" keyword would take the week's method.
#include "changes/RuleEdits.h"
#include "changes/Snapshot.h"
#include "settings/PaneDrafts.h"

#include <QWidget>

namespace quindle {

namespace ui {
class DurationPicker;
class PageEdits;
class PageEditsRegistration;
class Row;
class RowDivider;
class SwitchRow;
}  // namespace ui

class DailyTotalCard : public QWidget {
public:
    /// Seconds a day, or none for no daily total.
    using Total = std::optional<int64_t>;

    /// The switch's detail, ending "Used today: " and the time used.
    static std::string detail(int64_t totalUsed);
    /// None when the value on screen is the saved one; else "total" and the value's word, or "off".
    static std::vector<RuleEdits::Words> commands(const Total& shown, const Total& saved);

    DailyTotalCard(const Snapshot& s, ui::PageEdits& edits, QWidget* parent = nullptr);

    /// The newer snapshot: its use today, and a changed saved total drops the edit.
    void setSnapshot(const Snapshot& s);
    /// What the card shows: the override when there is one, else the saved total.
    Total shown() const { return total_.value(); }
    bool edited() const { return total_.override().has_value(); }

    /// The switch: on takes the saved total or one hour, off takes "off".
    void setOn(bool on);
    /// A duration chosen in the picker.
    void choose(int64_t seconds);

    ui::SwitchRow* switchRow() const { return switch_; }
    /// The "Most a day" row; hidden while the total is off.
    ui::Row* mostRow() const { return most_; }
    ui::DurationPicker* picker() const { return picker_; }

private:
    void refresh();

    OverrideHolder<Total> total_;
    int64_t used_ = 0;
    ui::PageEditsRegistration* registration_ = nullptr;
    ui::SwitchRow* switch_ = nullptr;
    ui::RowDivider* divider_ = nullptr;
    ui::Row* most_ = nullptr;
    ui::DurationPicker* picker_ = nullptr;
};

}  // namespace quindle
