/*
 * Turns a week into drawable bars and words, and holds the editing state behind the hours grid.
 * Flips and drags build a full row of flags and pass it to paint, ticks go through the edit's
 * toggle, and both end in write, which stores the new week and hands it to the assign callback.
 * Changes from outside come in through bound. Cursor moves and day changes leave a scroll request
 * that stays until takeScroll collects it or a newer one replaces it.
 */
#include "ui/WeekHoursModel.h"

#include <algorithm>
#include <cmath>

#include "base/Text.h"

// The application's precompiled header brings Qt in first, whose "slots" keyword would take the
// week's own member of that name; nothing here declares a Qt slot.
#undef slots

namespace quindle::ui {

std::vector<DayBar> dayBars(const std::vector<TimeRange>& ranges, double height, double minimum) {
    std::vector<DayBar> out;
    for (const auto& range : ranges) {
        // A range out of the day's bounds (a hand-edited file) is drawn held inside the column.
        const double start = static_cast<double>(std::clamp<int64_t>(range.start, 0, 1440));
        const double end = static_cast<double>(std::clamp<int64_t>(range.end, 0, 1440));
        // In a column 34 high, 540 to 720 gives top 12.75 and height 4.25. A range that ends
        // before it starts counts as zero long and still gets the minimum height.
        out.push_back({height * start / 1440, std::max(height * std::max(end - start, 0.0) / 1440, minimum)});
    }
    return out;
}

std::string weekWords(const Week& week) { return text::join(WeekWords::lines(week), ". "); }

WeekHoursModel::WeekHoursModel(Week week, Week saved, std::function<void(const Week&)> assign)
    : week_(std::move(week)), saved_(std::move(saved)), assign_(std::move(assign)) {}

// The row is returned by value, so callers may change it freely before handing it to paint.
std::vector<bool> WeekHoursModel::flags() const { return week_.slots()[static_cast<size_t>(edit_.day)]; }

std::vector<WeekWords::Run> WeekHoursModel::blocks() const { return WeekWords::runs(flags()); }

std::string WeekHoursModel::blockText(const WeekWords::Run& run) {
    return WeekWords::time(run.start * 30) + " to " + WeekWords::time((run.start + run.count) * 30);
}

// The editor counts days from 0 and the week is indexed from 1, hence the added 1.
std::string WeekHoursModel::dayHours() const { return WeekWords::hours(week_[edit_.day + 1]); }

// In C++ the remainder of a negative number is negative, so 7 is added and the remainder taken
// again: -1 becomes 6, and 7 becomes 0.
std::string WeekHoursModel::dayName(int day) { return WeekWords::full[static_cast<size_t>(((day % 7) + 7) % 7)]; }

std::string WeekHoursModel::columnLabel(int day) const {
    return dayName(day) + ": " + WeekWords::hours(week_[((day % 7) + 7) % 7 + 1]);
}

std::string WeekHoursModel::slotLabel(int slot) { return WeekWords::time(static_cast<int64_t>(slot) * 30); }

std::string WeekHoursModel::slotValue(int slot) const {
    const auto f = flags();
    return slot >= 0 && slot < slotCount && f[static_cast<size_t>(slot)] ? "Open" : "Closed";
}

std::vector<int> WeekHoursModel::otherDays() const {
    std::vector<int> out;
    for (int d = 0; d < 7; ++d)
        if (d != edit_.day) out.push_back(d);
    return out;
}

int WeekHoursModel::slotAt(double y) {
    if (!std::isfinite(y) || y < 0) return 0;
    // The limit is applied while the value is still a double, since casting a huge one to int
    // would be undefined. A height of 50 gives 50 / 22 = 2.27, so slot 2.
    return static_cast<int>(std::min(std::trunc(y / rowHeight), static_cast<double>(slotCount - 1)));
}

void WeekHoursModel::flip(int slot) {
    if (slot < 0 || slot >= slotCount) return;
    auto f = flags();
    f[static_cast<size_t>(slot)] = !f[static_cast<size_t>(slot)];
    paint(f);
}

void WeekHoursModel::dragTo(double y) {
    const int s = slotAt(y);
    if (!stroke_) {
        // The first call of a stroke fixes the row, the anchor and the direction: starting on a
        // closed slot opens, starting on an open one closes.
        auto base = flags();
        const bool opening = !base[static_cast<size_t>(s)];
        stroke_ = Stroke{std::move(base), s, opening};
    }
    // Each move repaints from the row as it was at the start, so dragging back undoes the excess:
    // from 18 to 22 and back to 20, slots 21 and 22 regain their old state.
    auto row = stroke_->base;
    for (int i = std::min(stroke_->anchor, s); i <= std::max(stroke_->anchor, s); ++i)
        row[static_cast<size_t>(i)] = stroke_->opening;
    cursor_ = s;
    // Moves within the same slot change nothing and must not write again.
    if (row != flags()) paint(row);
}

void WeekHoursModel::tick(int day) {
    if (day < 0 || day > 6 || day == edit_.day) return;
    // The toggle works on a copy because write compares the result with the week still held.
    Week next = week_;
    edit_.toggle(day, next, saved_);
    write(std::move(next));
}

void WeekHoursModel::go(int day) {
    const int before = edit_.day;
    edit_.go(day);
    // Compared after the move, since the day asked for is wrapped; landing on the same day leaves
    // cursor and scroll alone.
    if (edit_.day != before) scrollToFirst();
}

void WeekHoursModel::key(Key key) {
    switch (key) {
        case Key::up: moveCursor(-1); break;
        case Key::down: moveCursor(1); break;
        case Key::left: go(edit_.day - 1); break;
        case Key::right: go(edit_.day + 1); break;
        case Key::space: flip(cursor_); break;
    }
}

void WeekHoursModel::moveCursor(int step) {
    cursor_ = std::clamp(cursor_ + step, 0, slotCount - 1);
    scroll_ = Scroll{cursor_, false};
}

void WeekHoursModel::scrollToFirst() {
    const auto f = flags();
    const auto first = std::find(f.begin(), f.end(), true);
    int target = morning;
    if (first != f.end()) {
        cursor_ = static_cast<int>(first - f.begin());
        // Two slots are the hour of lead. A day open from slot 1 gives -1, which is raised to 0
        // below.
        target = cursor_ - 2;
    } else {
        cursor_ = morning;
    }
    scroll_ = Scroll{std::max(0, target), true};
}

std::optional<WeekHoursModel::Scroll> WeekHoursModel::takeScroll() {
    auto out = scroll_;
    scroll_.reset();
    return out;
}

void WeekHoursModel::bound(const Week& week) {
    // An echo of the editor's own write equals the week already held and stops here, so the ticks
    // survive it.
    if (week == week_) return;
    week_ = week;
    if (lastWrite_ && *lastWrite_ == week) return;
    edit_.forgetTicks();
    lastWrite_ = week;
}

void WeekHoursModel::paint(const std::vector<bool>& flags) {
    Week next = week_;
    edit_.paint(flags, next);
    write(std::move(next));
}

void WeekHoursModel::write(Week next) {
    lastWrite_ = next;
    if (next == week_) return;
    // Stored before the callback runs, so a callback that calls bound with this week finds it
    // equal.
    week_ = std::move(next);
    if (assign_) assign_(week_);
}

}  // namespace quindle::ui
