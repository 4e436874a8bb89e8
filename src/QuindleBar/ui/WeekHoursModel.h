#pragma once
// What the week strip, the hours row and the week-hours editor decide, without a window: the bars
// of a day, the row's words, and the editor's state (the day shown, ticked days, the keyboard
// cursor, a drag in progress, the last week it wrote) with every edit it makes.
//
//   WeekHoursModel editor(week, saved, [&](const Week& w) { draft.hours = w; });
//   editor.press(9 * 44 + 3);      // a drag that starts at 04:30 ...
//   editor.dragTo(12 * 44);        // ... and paints down to 06:00
//   editor.endDrag();
//   editor.tick(1);                // Tuesday takes the day's hours
//
// Slots are the day's 48 half hours; slot i covers the minutes 30 i to 30 i + 30. Any edit
// rewrites the whole edited day on half-hour boundaries, as the core's `WeekEdit` does. No Qt
// here: the core's week has a member named like a Qt keyword, so the core's headers are read with
// that keyword put aside, and this header may follow Qt's.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#pragma push_macro("slots")
#undef slots
#include "changes/WeekEdit.h"
#include "rules/Week.h"
#pragma pop_macro("slots")

namespace quindle::ui {

/// A day's bar, in points from the top of a column `height` high that stands for 1,440 minutes.
struct DayBar {
    double top = 0;
    double height = 0;
    bool operator==(const DayBar&) const = default;
};
/// One bar per range, in the ranges' order, at least `minimum` high.
std::vector<DayBar> dayBars(const std::vector<TimeRange>& ranges, double height, double minimum);

/// The week in words: its lines joined by ". ".
std::string weekWords(const Week& week);

/// The collapsible hours row's state: the bound week, the saved one, open or closed.
struct HoursRowState {
    Week week;
    Week saved;
    std::optional<std::string> hint;
    bool open = false;

    /// The bound week differs from the saved one, day by day and range by range.
    bool changed() const { return week != saved; }
    /// The hint shows only while the row is closed.
    bool hintShown() const { return hint.has_value() && !open; }
    std::string button() const { return open ? "Done" : "Edit hours"; }
    /// The header's accessible label: "Title: " and the week in words.
    std::string accessibleLabel(const std::string& title) const { return title + ": " + weekWords(week); }
    std::string accessibleHint() const { return open ? "Closes the hours" : "Opens the hours to change them"; }
};

class WeekHoursModel {
public:
    static constexpr int slotCount = 48;
    static constexpr double rowHeight = 22;
    static constexpr double areaHeight = 352;
    /// Where the cursor of a closed day stands: 08:00.
    static constexpr int morning = 16;

    /// How the scroll area should follow the cursor.
    struct Scroll {
        int cell = 0;       ///< the hour-label cell to show
        bool top = false;   ///< at the top of the area, or just far enough to be seen
        bool operator==(const Scroll&) const = default;
    };

    /// `assign` receives each new week that differs from the bound one.
    WeekHoursModel(Week week, Week saved, std::function<void(const Week&)> assign = {});

    // ---- reading ----
    const Week& week() const { return week_; }
    const Week& saved() const { return saved_; }
    const WeekEdit& edit() const { return edit_; }
    int day() const { return edit_.day; }
    int cursor() const { return cursor_; }
    bool dragging() const { return stroke_.has_value(); }
    const std::optional<Week>& lastWrite() const { return lastWrite_; }
    /// The current day's 48 flags.
    std::vector<bool> flags() const;
    /// The runs of open slots of the current day, each one block of the grid.
    std::vector<WeekWords::Run> blocks() const;
    /// "09:00 to 09:30"; a run that reaches midnight ends in "24:00".
    static std::string blockText(const WeekWords::Run& run);
    /// The current day's hours: "09:00 to 12:00", or "Closed".
    std::string dayHours() const;
    static std::string dayName(int day);
    std::string previousLabel() const { return "Previous day, " + dayName(edit_.day + 6); }
    std::string nextLabel() const { return "Next day, " + dayName(edit_.day + 1); }
    /// An overview column's accessible label: "Monday: 09:00 to 12:00".
    std::string columnLabel(int day) const;
    /// The grid's accessible label: "Monday's hours".
    std::string gridLabel() const { return dayName(edit_.day) + "'s hours"; }
    /// A slot row's accessible label ("09:30") and value ("Open" or "Closed").
    static std::string slotLabel(int slot);
    std::string slotValue(int slot) const;
    /// "Apply Monday's hours to".
    std::string applyTitle() const { return "Apply " + dayName(edit_.day) + "'s hours to"; }
    /// The other days, in week order, for the checkboxes.
    std::vector<int> otherDays() const;
    bool ticked(int day) const { return edit_.ticked.count(day) > 0; }
    std::optional<std::string> note() const { return edit_.note(week_, saved_); }
    /// The slot under a height in the painting area: truncated, then held in 0...47.
    static int slotAt(double y);

    // ---- editing ----
    /// Inverts one slot of the current day; always writes.
    void flip(int slot);
    /// A drag reaches a height in the painting area (its first change starts the stroke).
    void dragTo(double y);
    void endDrag() { stroke_.reset(); }
    /// Ticks or unticks another day.
    void tick(int day);
    /// Shows a day (wrapped into the week) and forgets the ticks; a new day puts the cursor on
    /// its first open half hour.
    void go(int day);
    enum class Key { up, down, left, right, space };
    void key(Key key);
    /// Puts the cursor on the day's first open half hour (08:00 on a closed day) and asks for the
    /// hour an hour before it at the top.
    void scrollToFirst();
    /// The scroll the last action asked for, once.
    std::optional<Scroll> takeScroll();

    // ---- the binding ----
    /// The bound week changed: the editor's own write passes; any other change forgets the ticks.
    void bound(const Week& week);
    void setSaved(const Week& saved) { saved_ = saved; }

private:
    struct Stroke {
        std::vector<bool> base;
        int anchor = 0;
        bool opening = false;
    };

    void moveCursor(int step);
    void paint(const std::vector<bool>& flags);
    void write(Week next);

    Week week_;
    Week saved_;
    std::function<void(const Week&)> assign_;
    WeekEdit edit_{0};
    std::optional<Week> lastWrite_;
    std::optional<Stroke> stroke_;
    int cursor_ = morning;
    std::optional<Scroll> scroll_;
};

}  // namespace quindle::ui
