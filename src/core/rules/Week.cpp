/*
 * Turns the text and JSON forms of durations, hour ranges, day words and weeks into plain values
 * and back, and does the set arithmetic on weeks. Text is parsed bottom up: a week word is split
 * into a day word and ranges, a range into two clock times, and a clock time into integers, with a
 * failure at any level ending the whole parse empty. The functions here that build a Week go
 * through fromDays, which leaves seven lists sorted by start. Later steps read days through
 * operator[], numbered from 1, while the lists themselves are indexed from 0.
 */
#include "rules/Week.h"

#include <algorithm>
#include <limits>

#include "base/Text.h"

namespace quindle {

namespace {

// A decimal integer with an optional leading sign and nothing else: no blanks, no decimal point,
// no grouping, ASCII digits only. Out of 64-bit range reads as nothing.
std::optional<int64_t> parseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    // A lone sign ends here, and a second sign, as in "+-5", fails the digit test below.
    if (s.empty()) return std::nullopt;
    // Accumulate on the negative side so that the smallest value is reachable.
    int64_t value = 0;
    constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        int digit = c - '0';
        // Tests before multiplying, since signed overflow is undefined. Division truncates toward
        // zero, so with value at -922337203685477580 a digit of 8 still passes and lands exactly
        // on the lowest value, while a 9 is refused.
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        // The lowest value has no positive counterpart in 64 bits, so negating it would overflow.
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

const std::vector<TimeRange>& emptyDay() {
    // Static because operator[] hands out a reference to it, which must outlive the call.
    static const std::vector<TimeRange> empty;
    return empty;
}

// Orders by start alone, and being stable it keeps ranges with equal starts in the order given.
// Overlapping ranges are neither merged nor dropped.
void sortDay(std::vector<TimeRange>& day) {
    std::stable_sort(day.begin(), day.end(), [](const TimeRange& a, const TimeRange& b) { return a.start < b.start; });
}

std::string rangesText(const std::vector<TimeRange>& ranges, std::string_view sep) {
    std::vector<std::string> parts;
    parts.reserve(ranges.size());
    for (const auto& r : ranges) parts.push_back(r.text());
    return text::join(parts, sep);
}

}  // namespace

// ---- Durations ----

std::optional<int64_t> parseDuration(std::string_view input, char defaultUnit) {
    std::string s = text::trimBlanks(text::lowercased(input));
    if (s.empty()) return std::nullopt;
    char unit = defaultUnit;
    // One trailing letter overrides the default unit: "2H" is lowercased, loses its h and becomes
    // 2 * 3600 = 7200. A bare "h" leaves no digits and "2 h" leaves a trailing blank, so
    // parseInteger refuses both.
    if (std::string_view("smhd").find(s.back()) != std::string_view::npos) {
        unit = s.back();
        s.pop_back();
    }
    auto number = parseInteger(s);
    if (!number || *number < 0) return std::nullopt;
    int64_t factor = 0;
    switch (unit) {
        case 's': factor = 1; break;
        case 'm': factor = 60; break;
        case 'h': factor = 3600; break;
        case 'd': factor = 86400; break;
        default: return std::nullopt;
    }
    int64_t seconds = 0;
    // The product is checked for overflow first, because a wrapped result could slip under the
    // limit tested next. "3660d" gives exactly maxDuration and is accepted; "3661d" is not.
    if (__builtin_mul_overflow(*number, factor, &seconds)) return std::nullopt;
    if (seconds > maxDuration) return std::nullopt;
    return seconds;
}

std::string durationText(int64_t seconds) {
    // Uses the largest unit that divides the time exactly, so 172800 gives "2 days" but 90000
    // gives "25 hours". What fits neither days nor hours is rounded up to whole minutes: 61 gives
    // "2 min".
    if (seconds >= 86400 && seconds % 86400 == 0) {
        int64_t n = seconds / 86400;
        return n == 1 ? "1 day" : std::to_string(n) + " days";
    }
    if (seconds >= 3600 && seconds % 3600 == 0) {
        int64_t n = seconds / 3600;
        return n == 1 ? "1 hour" : std::to_string(n) + " hours";
    }
    // Widened so that values near the 64-bit limit cannot overflow while rounding up.
    auto minutes = static_cast<int64_t>((static_cast<__int128>(seconds) + 59) / 60);
    return std::to_string(minutes) + " min";
}

std::string durationTextWithSeconds(int64_t seconds) {
    if (seconds > 0 && seconds < 60) return std::to_string(seconds) + " s";
    return durationText(seconds);
}

// ---- Hour ranges ----

std::optional<int64_t> TimeRange::minutes(std::string_view s) {
    auto pieces = text::split(s, ':');
    if (pieces.size() != 2 || pieces[0].empty() || pieces[1].empty()) return std::nullopt;
    auto hour = parseInteger(pieces[0]);
    auto minute = parseInteger(pieces[1]);
    if (!hour || !minute) return std::nullopt;
    if (*hour < 0 || *hour > 24 || *minute < 0 || *minute > 59) return std::nullopt;
    int64_t total = *hour * 60 + *minute;
    // Hour 24 passes the check above with any minute, so this leaves only 24:00: "24:30" would be
    // 1470.
    if (total > 1440) return std::nullopt;
    return total;
}

std::optional<TimeRange> TimeRange::parse(std::string_view s) {
    auto pieces = text::split(s, '-');
    if (pieces.size() != 2) return std::nullopt;
    auto start = minutes(pieces[0]);
    auto end = minutes(pieces[1]);
    // A span past midnight cannot be one range: "22:00-06:00" is 1320 to 360 and is refused. It
    // has to be given as a range ending at 24:00 and another on the next day starting at 00:00.
    if (!start || !end || *start >= *end) return std::nullopt;
    return TimeRange{*start, *end};
}

std::string TimeRange::text() const {
    return text::format("%02lld:%02lld-%02lld:%02lld", static_cast<long long>(start / 60),
                        static_cast<long long>(start % 60), static_cast<long long>(end / 60),
                        static_cast<long long>(end % 60));
}

Json toJson(const TimeRange& r) { return Json{{"start", r.start}, {"end", r.end}}; }

// Takes both numbers as stored, without the order and bounds checks of parse, so code working on
// decoded ranges cannot assume that start comes before end.
void decode(const Json& j, TimeRange& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    TimeRange range;
    range.start = r.require<int64_t>("start");
    range.end = r.require<int64_t>("end");
    out = range;
}

// ---- Day words ----

const std::array<std::string, 7> Weekday::names = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

std::optional<int> Weekday::one(std::string_view word) {
    // A word that reads as a number is settled here: "8" is refused without trying the names. The
    // prefixes are lowercase, and both parsers that call this lowercase their words first.
    if (auto n = parseInteger(word)) {
        if (*n >= 1 && *n <= 7) return static_cast<int>(*n);
        return std::nullopt;
    }
    static constexpr std::string_view prefixes[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
    for (int i = 0; i < 7; ++i)
        if (text::startsWith(word, prefixes[i])) return i + 1;
    return std::nullopt;
}

std::optional<std::set<int>> Weekday::parse(const std::vector<std::string>& words) {
    std::set<int> days;
    for (const auto& original : words) {
        std::string word = text::lowercased(original);
        if (word == "all" || word == "daily" || word == "every" || word == "everyday") {
            for (int d = 1; d <= 7; ++d) days.insert(d);
        } else if (word == "day" || word == "days") {
            // Filler, so that "every day" works as two words. On its own it adds nothing, and the
            // empty set is refused at the end.
            continue;
        } else if (word == "weekdays") {
            for (int d = 1; d <= 5; ++d) days.insert(d);
        } else if (word == "weekend" || word == "weekends") {
            days.insert(6);
            days.insert(7);
        } else if (word.find('-') != std::string::npos) {
            std::vector<std::string> ends;
            // Empty pieces are dropped before counting, so "mon-" has one end and fails, while
            // "mon--fri" still has two.
            for (auto& piece : text::split(word, '-'))
                if (!piece.empty()) ends.push_back(std::move(piece));
            if (ends.size() != 2) return std::nullopt;
            auto first = one(ends[0]);
            auto last = one(ends[1]);
            if (!first || !last) return std::nullopt;
            if (*first <= *last) {
                for (int d = *first; d <= *last; ++d) days.insert(d);
            } else {
                // The span wraps around the end of the week: "fri-mon" adds 5, 6, 7 and then 1.
                for (int d = *first; d <= 7; ++d) days.insert(d);
                for (int d = 1; d <= *last; ++d) days.insert(d);
            }
        } else {
            auto day = one(word);
            if (!day) return std::nullopt;
            days.insert(*day);
        }
    }
    if (days.empty()) return std::nullopt;
    return days;
}

std::string Weekday::text(const std::set<int>& days) {
    std::vector<std::string> parts;
    for (int d : days)
        if (d >= 1 && d <= 7) parts.push_back(names[static_cast<size_t>(d - 1)]);
    if (parts.size() == 7) return "every day";
    // Five distinct valid days without 6 and 7 can only be 1 to 5.
    if (parts.size() == 5 && !days.count(6) && !days.count(7)) return "Mon-Fri";
    return text::join(parts, " ");
}

// ---- Weeks ----

Week Week::fromDays(std::vector<std::vector<TimeRange>> days) {
    Week week;
    // A new week already holds seven empty lists, so missing days stay closed, and lists past the
    // seventh are ignored.
    for (size_t i = 0; i < 7 && i < days.size(); ++i) {
        week.days[i] = std::move(days[i]);
        sortDay(week.days[i]);
    }
    return week;
}

Week Week::fromDaysHours(const std::set<int>& days, const std::vector<TimeRange>& hours) {
    std::vector<std::vector<TimeRange>> lists(7);
    for (int d = 1; d <= 7; ++d)
        if (days.count(d)) lists[static_cast<size_t>(d - 1)] = hours;
    return fromDays(std::move(lists));
}

Week Week::fromSlots(const std::vector<std::vector<bool>>& slots) {
    std::vector<std::vector<TimeRange>> lists(7);
    for (size_t day = 0; day < 7 && day < slots.size(); ++day) {
        const auto& row = slots[day];
        // 48 half hours fill the day; a longer row would give ranges beyond minute 1440.
        size_t n = std::min<size_t>(row.size(), 48);
        size_t i = 0;
        while (i < n) {
            if (!row[i]) {
                ++i;
                continue;
            }
            // The run covers flags first to i - 1, so i is already the exclusive end: flags 18 to
            // 23 give 540 to 720, which is 09:00-12:00.
            size_t first = i;
            while (i < n && row[i]) ++i;
            lists[day].push_back(TimeRange{static_cast<int64_t>(30 * first), static_cast<int64_t>(30 * i)});
        }
    }
    return fromDays(std::move(lists));
}

std::optional<Week> Week::parse(const std::vector<std::string>& words) {
    if (words.empty()) return std::nullopt;
    std::vector<std::vector<TimeRange>> lists(7);
    for (const auto& original : words) {
        std::string word = text::lowercased(original);
        size_t eq = word.find('=');
        if (eq == std::string::npos) return std::nullopt;
        std::string_view dayWord = std::string_view(word).substr(0, eq);
        // One day per word: "mon-fri" would otherwise read as Monday by its first letters and
        // quietly close the other days the person meant to open.
        if (dayWord.find('-') != std::string_view::npos) return std::nullopt;
        auto day = Weekday::one(dayWord);
        if (!day) return std::nullopt;
        std::vector<TimeRange> ranges;
        for (const auto& piece : text::split(std::string_view(word).substr(eq + 1), ',')) {
            // Nothing after the equals sign means a closed day. words() writes closed days this
            // way, as in "sun=", so its output can be read back.
            if (piece.empty()) continue;
            auto range = TimeRange::parse(piece);
            if (!range) return std::nullopt;
            ranges.push_back(*range);
        }
        // A later word for the same day replaces the earlier one instead of adding to it, and days
        // not named stay closed.
        lists[static_cast<size_t>(*day - 1)] = std::move(ranges);
    }
    return fromDays(std::move(lists));
}

std::vector<std::string> Week::words() const {
    std::vector<std::string> out;
    for (int d = 1; d <= 7; ++d)
        out.push_back(text::asciiLower(Weekday::names[static_cast<size_t>(d - 1)]) + "=" + rangesText((*this)[d], ","));
    return out;
}

std::string Week::text() const {
    if (isEmpty()) return "never";
    struct Group {
        std::set<int> days;
        int last = 0;
        const std::vector<TimeRange>* ranges = nullptr;
    };
    std::vector<Group> groups;
    for (int d = 1; d <= 7; ++d) {
        const auto& ranges = (*this)[d];
        if (ranges.empty()) continue;
        // Only neighbouring days with identical ranges share a group, and a closed day between
        // them breaks the run. Equal hours from Monday to Friday and others on Saturday give
        // "Mon-Fri 09:00-17:00; Sat 10:00-12:00".
        if (!groups.empty() && groups.back().last == d - 1 && *groups.back().ranges == ranges) {
            groups.back().days.insert(d);
            groups.back().last = d;
        } else {
            // Keeps a pointer into this week's own lists, which stay unchanged while the text is
            // built.
            groups.push_back(Group{{d}, d, &ranges});
        }
    }
    std::vector<std::string> parts;
    for (const auto& g : groups) parts.push_back(Weekday::text(g.days) + " " + rangesText(*g.ranges, " "));
    return text::join(parts, "; ");
}

std::vector<std::vector<bool>> Week::slots() const {
    std::vector<std::vector<bool>> rows(7, std::vector<bool>(48, false));
    for (int d = 1; d <= 7; ++d) {
        for (const auto& r : (*this)[d]) {
            // A slot is set when a range touches any part of it, so 09:10-09:40 sets slots 18 and
            // 19. Passing the result to fromSlots can therefore widen the hours, here to
            // 09:00-10:00.
            for (int64_t i = 0; i < 48; ++i)
                if (r.start < 30 * (i + 1) && 30 * i < r.end) rows[static_cast<size_t>(d - 1)][static_cast<size_t>(i)] = true;
        }
    }
    return rows;
}

std::optional<std::pair<std::set<int>, std::vector<TimeRange>>> Week::uniform() const {
    std::set<int> open = openDays();
    // A week that never opens counts as uniform and returns an empty pair, so an empty optional
    // means only that open days differ.
    if (open.empty()) return std::make_pair(std::set<int>{}, std::vector<TimeRange>{});
    const auto& shared = (*this)[*open.begin()];
    for (int d : open)
        if ((*this)[d] != shared) return std::nullopt;
    return std::make_pair(open, shared);
}

std::set<int> Week::openDays() const {
    std::set<int> open;
    for (int d = 1; d <= 7; ++d)
        if (!(*this)[d].empty()) open.insert(d);
    return open;
}

bool Week::isEmpty() const {
    for (const auto& day : days)
        if (!day.empty()) return false;
    return true;
}

const std::vector<TimeRange>& Week::operator[](int day) const {
    int clamped = std::clamp(day, 1, 7);
    auto index = static_cast<size_t>(clamped - 1);
    // The days member is public and may hold fewer than seven lists; a missing day reads as
    // closed.
    return index < days.size() ? days[index] : emptyDay();
}

bool Week::isSubset(const Week& other) const {
    for (int d = 1; d <= 7; ++d) {
        // The other day's open minutes as disjoint spans, so each range is checked against one.
        std::vector<TimeRange> cover;
        for (const auto& r : other[d])
            if (r.start < r.end) cover.push_back(r);
        // Merging compares each range with the last span only, which works only when starts
        // ascend.
        std::sort(cover.begin(), cover.end());
        std::vector<TimeRange> merged;
        for (const auto& r : cover) {
            // Touching ranges join too: 09:00-12:00 and 12:00-14:00 become one span, so
            // 11:00-13:00 counts as inside. The larger end is kept because a range may lie wholly
            // within the span before it.
            if (!merged.empty() && r.start <= merged.back().end)
                merged.back().end = std::max(merged.back().end, r.end);
            else
                merged.push_back(r);
        }
        for (const auto& r : (*this)[d]) {
            if (r.start >= r.end) continue;  // covers no minute
            bool inside = std::any_of(merged.begin(), merged.end(),
                                      [&](const TimeRange& m) { return m.start <= r.start && r.end <= m.end; });
            if (!inside) return false;
        }
    }
    return true;
}

// Overlaps every pair of ranges on the same day: 09:00-12:00 with 10:00-14:00 leaves 10:00-12:00.
// Ranges that merely touch give start equal to end and are left out.
Week Week::intersection(const Week& other) const {
    std::vector<std::vector<TimeRange>> lists(7);
    for (int d = 1; d <= 7; ++d) {
        for (const auto& a : (*this)[d]) {
            for (const auto& b : other[d]) {
                int64_t start = std::max(a.start, b.start);
                int64_t end = std::min(a.end, b.end);
                if (start < end) lists[static_cast<size_t>(d - 1)].push_back(TimeRange{start, end});
            }
        }
    }
    return fromDays(std::move(lists));
}

Json toJson(const Week& w) {
    Json days = Json::array();
    for (const auto& day : w.days) {
        Json list = Json::array();
        for (const auto& r : day) list.push_back(toJson(r));
        days.push_back(std::move(list));
    }
    return Json{{"days", std::move(days)}};
}

void decode(const Json& j, Week& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Normalised on reading so that every operation can count on seven sorted days, whatever an
    // outside edit of the file left there.
    out = Week::fromDays(r.require<std::vector<std::vector<TimeRange>>>("days"));
}

}  // namespace quindle

namespace std {

size_t hash<quindle::TimeRange>::operator()(const quindle::TimeRange& r) const noexcept {
    // The start's hash is shifted into the mix, so start and end do not play interchangeable
    // parts.
    size_t h = std::hash<int64_t>{}(r.start);
    return h ^ (std::hash<int64_t>{}(r.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

size_t hash<quindle::Week>::operator()(const quindle::Week& w) const noexcept {
    size_t h = 0;
    auto mix = [&h](size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    for (const auto& day : w.days) {
        // Mixing in each length marks where a day ends; otherwise the same range on Monday or on
        // Tuesday would hash alike. Equal weeks hash equally, since only the lists that equality
        // compares are used.
        mix(day.size());
        for (const auto& r : day) mix(std::hash<quindle::TimeRange>{}(r));
    }
    return h;
}

}  // namespace std
