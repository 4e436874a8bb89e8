#pragma once
// The view in which the user sees and changes the open hours of one week: on the left a week
// overview of seven day columns with the week in words, on the right the pane of one day with its
// arrows, a scrolling grid of 48 half-hour rows painted open or closed with the mouse or the keys,
// and checkboxes that copy the day's hours to other days. Its only output is each new week it
// hands to `assign`; the host keeps the week and tells the editor of every change to it.
//
//   auto* editor = new WeekHoursEditor(draft.hours, saved.hours, "Hours", std::nullopt, false,
//                                      [&](const Week& w) { draft.hours = w; });
//   editor->setWeek(draft.hours);   // after any change of the draft, its own included
//
// Everything it decides is `WeekHoursModel`'s; the widget draws it and passes the mouse and the
// keys on.

#include "ui/WeekHoursModel.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace quindle::ui {

class WeekHoursEditor : public QWidget {
public:
    static constexpr int overviewWidth = 250, columnsHeight = 280, paneMinimum = 300, labelsWidth = 52;

    WeekHoursEditor(Week week, Week saved, std::string title, std::optional<std::string> hint, bool heading,
                    std::function<void(const Week&)> assign, QWidget* parent = nullptr);

    /// The bound week changed (the editor's own write included).
    void setWeek(const Week& week);
    void setSaved(const Week& saved);
    const WeekHoursModel& model() const { return model_; }

    // The parts, for tests and for the host's layout.
    QAbstractButton* column(int day) const { return columns_[static_cast<size_t>(day)]; }
    QAbstractButton* previousButton() const { return previous_; }
    QAbstractButton* nextButton() const { return next_; }
    QLabel* dayTitle() const { return dayTitle_; }
    QLabel* dayHoursLabel() const { return dayHours_; }
    QScrollArea* scrollArea() const { return scroll_; }
    /// The grid that takes the drag and the keys (the scroll area's content).
    QWidget* grid() const { return grid_; }
    /// The accessibility element of a slot row.
    QWidget* slotRow(int slot) const { return slotRows_[static_cast<size_t>(slot)]; }
    /// The checkbox of another day; nullptr for the day shown.
    QCheckBox* checkbox(int day) const;
    /// The note under the checkboxes; hidden when there is none.
    QLabel* noteLabel() const { return note_; }
    QWidget* noteRow() const { return noteRow_; }

    // What the grid passes on.
    void dragTo(double y);
    void endDrag();
    /// Whether the key was one of the grid's.
    bool key(int qtKey);
    void flip(int slot);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void go(int day);
    void tick(int day);
    void refresh();
    void rebuildChecks();
    void follow();

    WeekHoursModel model_;
    std::function<void(const Week&)> assign_;
    bool shown_ = false;
    int checksDay_ = -1;
    std::vector<QAbstractButton*> columns_;
    QAbstractButton* previous_ = nullptr;
    QAbstractButton* next_ = nullptr;
    QLabel* dayTitle_ = nullptr;
    QLabel* dayHours_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<QWidget*> slotRows_;
    QWidget* checks_ = nullptr;
    QLabel* applyTitle_ = nullptr;
    std::vector<std::pair<int, QCheckBox*>> boxes_;
    QWidget* noteRow_ = nullptr;
    QLabel* note_ = nullptr;
    QVBoxLayout* summaryColumn_ = nullptr;
    std::vector<QLabel*> summary_;
};

}  // namespace quindle::ui
