#pragma once
// The collapsible row of the settings panes through which the user changes a week: closed, a
// header with the title, "Changed" while the week differs from the saved one, the hours in words,
// an optional hint, the week strip, "Edit hours" and a chevron; open, the week-hours editor under
// it. It edits the page's draft through `changed` and sends nothing itself.
//
//   auto* hours = new HoursRow("Admin hours", std::nullopt, draft.adminHours, saved.adminHours,
//                              [&](const Week& w) { draft.adminHours = w; });
//   hours->setWeek(saved.adminHours);   // after a revert: "Changed" goes
//
// A row starts closed, or open while a render asks for expanded views.

#include "ui/WeekHoursModel.h"

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

class QAbstractButton;
class QLabel;
class QVariantAnimation;

namespace quindle::ui {

class WeekHoursEditor;
class WeekStrip;

class HoursRow : public QWidget {
public:
    /// How long opening and closing take.
    static constexpr int animationMs = 180;

    /// Starts closed, or open when `open` (a render that asks for expanded views).
    HoursRow(std::string title, std::optional<std::string> hint, Week week, Week saved,
             std::function<void(const Week&)> changed, bool open = false, QWidget* parent = nullptr);

    /// The bound week changed outside the row (a revert, a new snapshot).
    void setWeek(const Week& week);
    void setSaved(const Week& saved);
    const HoursRowState& state() const { return state_; }
    bool isOpen() const { return state_.open; }
    /// What a click on the header does.
    void toggle();

    QAbstractButton* header() const { return header_; }
    QLabel* changedLabel() const { return changed_; }
    QLabel* wordsLabel() const { return words_; }
    /// nullptr without a hint.
    QLabel* hintLabel() const { return hint_; }
    QLabel* buttonLabel() const { return button_; }
    WeekStrip* strip() const { return strip_; }
    /// The editor while the row is open, else nullptr.
    WeekHoursEditor* editor() const { return editor_; }
    /// The chevron's turn in degrees: 0 closed, 180 open, between while it moves.
    double chevronTurn() const { return turn_; }

private:
    void edited(const Week& week);
    void refresh();

    std::string title_;
    HoursRowState state_;
    std::function<void(const Week&)> changedCallback_;
    QAbstractButton* header_ = nullptr;
    QLabel* changed_ = nullptr;
    QLabel* words_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* button_ = nullptr;
    WeekStrip* strip_ = nullptr;
    QWidget* chevron_ = nullptr;
    QWidget* openPart_ = nullptr;
    WeekHoursEditor* editor_ = nullptr;
    QVariantAnimation* turning_ = nullptr;
    double turn_ = 0;
};

}  // namespace quindle::ui
