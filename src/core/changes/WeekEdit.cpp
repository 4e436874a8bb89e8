/*
 * Turns a week's hours into phrases for people and half-hour flags into time ranges, and copies
 * one edited day's hours onto other days. Painting and toggling unpack the week into seven lists,
 * change some of them and rebuild the whole week through Week::fromDays. The editor holds no week
 * itself: callers pass in the edited week and, where a comparison or fallback needs it, the saved
 * one. Day indexes here start at 0 but Week is indexed from 1, hence the day + 1 in lookups.
 */
#include "changes/WeekEdit.h"

#include <algorithm>

#include "base/Text.h"

namespace quindle {

namespace WeekWords {

const std::vector<std::string> full = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

std::string time(int64_t minutes) {
    return text::format("%02lld:%02lld", static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
}

std::string hours(const std::vector<TimeRange>& ranges) {
    if (ranges.empty()) return "Closed";
    std::vector<std::string> parts;
    for (const auto& range : ranges) parts.push_back(time(range.start) + " to " + time(range.end));
    return text::join(parts, ", ");
}

// Needs ascending days without repeats: seven entries count as the whole week, and a run grows
// only while the next day is exactly one higher. {0, 1, 2, 5, 6} gives one range for 0 to 2, then
// 5 and 6 singly.
std::string days(const std::vector<int>& days) {
    if (days.size() == 7) return "Every day";
    auto name = [](int day) { return Weekday::names[static_cast<size_t>(std::clamp(day, 0, 6))]; };
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < days.size()) {
        size_t end = i;
        while (end + 1 < days.size() && days[end + 1] == days[end] + 1) ++end;
        if (end - i + 1 >= 3) {
            parts.push_back(name(days[i]) + " to " + name(days[end]));
            i = end + 1;
        } else {
            // In a run of two only the first day is written here; the next pass starts again at
            // the second.
            parts.push_back(name(days[i]));
            ++i;
        }
    }
    return text::join(parts, ", ");
}

std::vector<std::string> lines(const Week& week) {
    std::vector<std::pair<std::string, std::vector<int>>> groups;
    for (int day = 0; day < 7; ++day) {
        std::string text = hours(week[day + 1]);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == text; });
        if (group == groups.end())
            groups.push_back({std::move(text), {day}});
        else
            group->second.push_back(day);
    }
    std::vector<std::string> out;
    for (const auto& [text, members] : groups) out.push_back(days(members) + ": " + text);
    return out;
}

std::string list(const std::vector<std::string>& items) {
    if (items.empty()) return "";
    if (items.size() == 1) return items.front();
    std::vector<std::string> head(items.begin(), items.end() - 1);
    return text::join(head, ", ") + " and " + items.back();
}

std::vector<Run> runs(const std::vector<bool>& flags) {
    std::vector<Run> out;
    std::optional<int64_t> start;
    // Goes one step past the last flag, which reads as off, so that a run reaching the end is
    // closed too: {false, true, true} yields start 1, count 2 at i = 3.
    for (size_t i = 0; i <= flags.size(); ++i) {
        bool on = i < flags.size() && flags[i];
        const auto index = static_cast<int64_t>(i);
        if (on && !start) start = index;
        if (!on && start) {
            out.push_back({*start, index - *start});
            start.reset();
        }
    }
    return out;
}

std::vector<TimeRange> ranges(const std::vector<bool>& flags) {
    std::vector<TimeRange> out;
    // The end is exclusive: flags 18 to 23 give 540 to 720, which is 09:00 to 12:00.
    for (const auto& run : runs(flags)) out.push_back({run.start * 30, (run.start + run.count) * 30});
    return out;
}

}  // namespace WeekWords

namespace {

std::vector<std::vector<TimeRange>> lists(const Week& week) {
    std::vector<std::vector<TimeRange>> out;
    for (int day = 1; day <= 7; ++day) out.push_back(week[day]);
    return out;
}

}  // namespace

WeekEdit::WeekEdit(int day) : day(std::clamp(day, 0, 6)) {}

// Leaves the kept hours alone, so unticking after painting still restores what the day had when it
// was ticked.
void WeekEdit::paint(const std::vector<bool>& flags, Week& week) const {
    auto hours = WeekWords::ranges(flags);
    auto copy = lists(week);
    copy[static_cast<size_t>(day)] = hours;
    for (int other : ticked)
        if (other >= 0 && other <= 6) copy[static_cast<size_t>(other)] = hours;
    week = Week::fromDays(std::move(copy));
}

void WeekEdit::toggle(int other, Week& week, const Week& saved) {
    if (other < 0 || other > 6 || other == day) return;
    auto copy = lists(week);
    auto& list = copy[static_cast<size_t>(other)];
    if (ticked.erase(other) > 0) {
        auto keptList = kept.find(other);
        if (keptList != kept.end()) {
            list = std::move(keptList->second);
            kept.erase(keptList);
        } else {
            // A ticked day with no kept entry falls back to its saved hours.
            list = saved[other + 1];
        }
    } else {
        ticked.insert(other);
        // Must come before the next line, which overwrites the list being kept.
        kept[other] = list;
        list = copy[static_cast<size_t>(day)];
    }
    week = Week::fromDays(std::move(copy));
}

void WeekEdit::go(int target) {
    // The second step handles negative targets, whose remainder is negative: -1 becomes 6, and 7
    // becomes 0.
    day = ((target % 7) + 7) % 7;
    forgetTicks();
}

void WeekEdit::forgetTicks() {
    ticked.clear();
    kept.clear();
}

// Compares against the saved week because ticked days in the edited one normally already carry the
// current day's hours.
std::vector<int> WeekEdit::differing(const Week& week, const Week& saved) const {
    std::vector<int> out;
    const auto& current = week[day + 1];
    for (int other : ticked)
        if (other >= 0 && other <= 6 && saved[other + 1] != current) out.push_back(other);
    return out;
}

std::optional<std::string> WeekEdit::note(const Week& week, const Week& saved) const {
    std::vector<std::string> names;
    for (int other : differing(week, saved)) names.push_back(WeekWords::full[static_cast<size_t>(other)]);
    if (names.empty()) return std::nullopt;
    const bool one = names.size() == 1;
    return WeekWords::list(names) + (one ? " has" : " have") + " different hours now. Saving gives " +
           (one ? "it" : "them") + " " + WeekWords::full[static_cast<size_t>(day)] + "'s.";
}

}  // namespace quindle
