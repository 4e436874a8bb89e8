#pragma once
// The one control for the durations of the rules: a menu of sensible durations that always holds
// the bound value, a divider and "Other", which shows a small field for any duration in the rules'
// short form ("12m, 2h, 7d"). It edits a number of seconds and sends nothing; the pane that owns
// the value turns it into command words when the user saves.
//
//   auto* picker = new DurationPicker(draft.delay, RuleEdits::longDurations,
//                                     [&](int64_t s) { draft.delay = s; });
//
// What the menu lists and what a choice or a typed text does is `DurationChoice`, a plain model
// that tests drive without a window; the widget shows it.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui/Binding.h"

class QComboBox;
class QLineEdit;

namespace quindle::ui {

class DurationChoice {
public:
    /// The tag of "Other"; a duration is never negative, so it meets no option.
    static constexpr int64_t otherTag = -1;

    /// One menu item: a duration, the divider, or "Other".
    struct Item {
        std::string title;  ///< "10 min", "" for the divider, "Other"
        int64_t tag = 0;    ///< the duration, or `otherTag` (the divider carries `otherTag` too)
        bool divider = false;
        bool operator==(const Item&) const = default;
    };

    DurationChoice(int64_t seconds, std::vector<int64_t> choices);

    /// The choices united with the value, without repeats, ascending.
    static std::vector<int64_t> options(const std::vector<int64_t>& choices, int64_t seconds);
    std::vector<int64_t> options() const { return options(choices_, seconds_); }
    std::vector<Item> items() const;
    /// `otherTag` while the field is shown, else the value.
    int64_t selection() const { return other_ ? otherTag : seconds_; }

    /// The menu's choice: "Other" shows the field with the value in command form and keeps the
    /// value; a duration hides the field and becomes the value. Whether the value changed.
    bool select(int64_t tag);
    /// The field's text, read as a duration with minutes as the bare unit; only 1 second or more
    /// is taken. Whether the value changed. A text that does not read leaves everything but the
    /// text as it was.
    bool type(const std::string& text);
    /// A new bound value from outside (the field stays as it is).
    void setSeconds(int64_t seconds) { seconds_ = seconds; }

    int64_t seconds() const { return seconds_; }
    bool other() const { return other_; }
    const std::string& custom() const { return custom_; }

private:
    int64_t seconds_;
    std::vector<int64_t> choices_;
    std::string custom_;
    bool other_ = false;
};

class DurationPicker : public QWidget {
public:
    static constexpr int menuWidth = 130, fieldWidth = 90;

    DurationPicker(int64_t seconds, std::vector<int64_t> choices, std::function<void(int64_t)> changed,
                   QWidget* parent = nullptr);
    /// Reads and writes its value through `value`.
    DurationPicker(Binding<int64_t> value, std::vector<int64_t> choices, QWidget* parent = nullptr);

    /// Shows another bound value without calling back.
    void setSeconds(int64_t seconds);
    /// Shows the bound value again, without calling back.
    void pull();
    const DurationChoice& choice() const { return choice_; }
    QComboBox* menu() const { return menu_; }
    QLineEdit* field() const { return field_; }

private:
    void rebuild();
    void chosen(int index);
    void typed(const QString& text);

    DurationChoice choice_;
    std::function<void(int64_t)> changed_;
    std::function<int64_t()> read_;
    QComboBox* menu_;
    QLineEdit* field_;
};

}  // namespace quindle::ui
