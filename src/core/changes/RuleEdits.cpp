/*
 * Turns an edit of the rules into the command words that bring it about. A draft is built from a
 * `Snapshot`, a copy of it is changed, and `commands` compares the two and gives one word list per
 * difference, or none when nothing differs. Where a draft has `problem`, it returns the first
 * fault found as a sentence to show. If the rules move on during an edit, `rebased` carries the
 * changed fields onto a draft of the newer state, which then serves as the new `from`. The results
 * are plain values; nothing is sent or stored here.
 */
#include "changes/RuleEdits.h"

#include <algorithm>
#include <utility>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "rules/Names.h"

namespace quindle::RuleEdits {

namespace {

// Shown in the messages of `sites`: a well-known discussion site and a page under it.
constexpr std::string_view exampleSite = "reddit.com";
constexpr std::string_view examplePage = "reddit.com/r/news";

std::string onOff(bool value) { return value ? "on" : "off"; }

// Works on a copy of the prefix, so one list can begin several commands.
Words joined(const Words& prefix, std::initializer_list<std::string> rest) {
    Words out = prefix;
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

Words joined(const Words& prefix, const std::string& verb, const Words& rest) {
    Words out = prefix;
    out.push_back(verb);
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

/// One "HH:MM-HH:MM" word split at every "-": exactly two readable times, start before end.
std::optional<TimeRange> rangeWord(std::string_view piece) {
    auto parts = text::split(piece, '-');
    // A lone "09:00" gives one part and "09:00-10:00-11:00" three; both are refused.
    if (parts.size() != 2) return std::nullopt;
    auto start = TimeRange::minutes(parts[0]);
    auto end = TimeRange::minutes(parts[1]);
    // Start must come before end, so a range across midnight such as 22:00-06:00 is refused, and
    // so is an empty one such as 09:00-09:00.
    if (!start || !end || *start >= *end) return std::nullopt;
    return TimeRange{*start, *end};
}

/// Splits at any of the separators, dropping empty pieces.
std::vector<std::string> pieces(std::string_view s, std::string_view separators) {
    std::vector<std::string> out;
    std::string current;
    for (char c : s) {
        if (separators.find(c) != std::string_view::npos) {
            if (!current.empty()) out.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is emptied before the next piece
            // is gathered.
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    // The last piece has no separator behind it, so the loop leaves it here to be added.
    if (!current.empty()) out.push_back(std::move(current));
    return out;
}

std::string dayName(int day) {
    // Days count from 1 and the names from 0. The clamp keeps the index within 0 to 6, so 0 reads
    // as day 1 and 9 as day 7.
    return text::asciiLower(Weekday::names[static_cast<size_t>(std::clamp(day, 1, 7) - 1)]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Words

std::string word(int64_t seconds) {
    // The largest unit that divides the length exactly wins, so nothing is rounded: 86400 gives
    // "1d", 90000 "25h", 5400 "90m" and 90 "90s". Days and hours need at least one whole unit,
    // which is why 0 becomes "0m" and not "0d".
    if (seconds >= 86400 && seconds % 86400 == 0) return std::to_string(seconds / 86400) + "d";
    if (seconds >= 3600 && seconds % 3600 == 0) return std::to_string(seconds / 3600) + "h";
    if (seconds % 60 == 0) return std::to_string(seconds / 60) + "m";
    return std::to_string(seconds) + "s";
}

Words daysWords(const std::set<int>& days) {
    // The short forms stand for exactly these sets. Monday to Saturday matches none of them and is
    // written as six names, in ascending order because the set is sorted. Numbers outside 1 to 7
    // are dropped, and an empty set gives no words.
    if (days == std::set<int>{1, 2, 3, 4, 5, 6, 7}) return {"all"};
    if (days == std::set<int>{1, 2, 3, 4, 5}) return {"mon-fri"};
    if (days == std::set<int>{6, 7}) return {"weekend"};
    Words out;
    for (int day : days)
        if (day >= 1 && day <= 7) out.push_back(dayName(day));
    return out;
}

Words hoursWords(const std::vector<TimeRange>& ranges) {
    Words out;
    out.reserve(ranges.size());
    for (const auto& range : ranges) out.push_back(range.text());
    return out;
}

std::vector<TimeRange> parseHours(std::string_view text) {
    std::vector<TimeRange> out;
    // A piece that is not a readable range is skipped without notice, so the readable ones around
    // it still count.
    for (const auto& piece : pieces(text, " "))
        if (auto range = rangeWord(piece)) out.push_back(*range);
    return out;
}

std::set<int> parseDays(std::string_view text) {
    // Unlike the hours, days are all or nothing: when the parse gives no value, the result is the
    // empty set.
    return Weekday::parse(pieces(text, " ")).value_or(std::set<int>{});
}

Week week(const std::optional<Snapshot::WeekRows>& days, std::string_view hours, std::string_view daysText) {
    // The rows count only when there are exactly seven, one for each day. Otherwise the week is
    // built from the two texts, which give one list of hours shared by the named days.
    if (!days || days->size() != 7) return Week::fromDaysHours(parseDays(daysText), parseHours(hours));
    std::vector<std::vector<TimeRange>> lists;
    lists.reserve(7);
    for (const auto& day : *days) {
        // The list is added before its words are read, so a day with no readable range keeps its
        // place as an empty list and later days do not shift.
        auto& list = lists.emplace_back();
        for (const auto& w : day)
            if (auto range = rangeWord(w)) list.push_back(*range);
    }
    return Week::fromDays(std::move(lists));
}

std::variant<std::vector<std::string>, Message> sites(std::string_view typed) {
    std::vector<std::string> out;
    // Lower case comes first, so spellings that differ only in capitals meet as one site below.
    // Spaces, commas and line feeds all separate, in any number.
    for (const auto& piece : pieces(text::lowercased(typed), " ,\n")) {
        std::string site = names::cleanSite(piece);
        // The first bad site ends the whole reading; the good ones before it are not returned.
        if (!names::validSite(site))
            return Message("'" + text::echoed(site) + "' is not a site name or a page under one, like " + std::string(examplePage) + ".");
        // Duplicates are looked for after cleaning, so two spellings that clean to the same site
        // count once, at the place of the first.
        if (std::find(out.begin(), out.end(), site) == out.end()) out.push_back(std::move(site));
    }
    // Reached by empty input and by input made of separators alone.
    if (out.empty()) return Message("Name at least one site, such as " + std::string(exampleSite) + ".");
    return out;
}

// ---------------------------------------------------------------------------------------------
// Set drafts

SetDraft::SetDraft(std::string name, int64_t access, int64_t perDay, int64_t cooldown, int64_t pause, Week week,
                   int64_t reasonMin, std::optional<int64_t> budget, bool budgetWeekly, bool earned)
    : name(std::move(name)),
      access(access),
      perDay(perDay),
      cooldown(cooldown),
      pause(pause),
      week(std::move(week)),
      reasonMin(reasonMin),
      budget(budget),
      budgetWeekly(budgetWeekly),
      earned(earned) {}

// `RuleEdits::week` is written in full because inside the class the plain name `week` means the
// member.
SetDraft::SetDraft(const Snapshot::SetInfo& info)
    : SetDraft(info.name, info.access, info.perDay, info.cooldown, info.pause,
               RuleEdits::week(info.week, info.hours, info.days), info.reasonMin, info.budget, info.budgetWeekly,
               info.earned) {}

// Worked out from the four numbers on each call and not stored, so it cannot fall out of step with
// them. `commands` relies on it being empty when the numbers fit no level.
std::optional<SetLevel> SetDraft::level() const { return setLevel::of(access, perDay, cooldown, pause); }

void SetDraft::set(SetLevel level) {
    // As the daemon applies it: closing keeps the set's own length, cooldown and pause, so the
    // dial turned to closed sends no number the user did not touch.
    if (level == SetLevel::closed) {
        perDay = 0;
        return;
    }
    // Any other level replaces all four numbers, including those the user had already changed.
    access = setLevel::access(level);
    perDay = setLevel::perDay(level);
    cooldown = setLevel::cooldown(level);
    pause = setLevel::pause(level);
}

// The choice as a number: 0 for neither, 1 for a daily budget, 2 for a weekly one, 3 for earned
// time. Earned time is tested first, so a set that has it reads as 3 even if a budget is also
// present. `setHow` takes the same numbers.
int SetDraft::how() const {
    if (earned) return 3;
    if (!budget) return 0;
    return budgetWeekly ? 2 : 1;
}

void SetDraft::setHow(int value) {
    earned = value == 3;
    if (value == 1 || value == 2) {
        // An existing amount survives a switch between day and week: 3600 a day becomes 3600 a
        // week. Only a set without a budget gets a starting amount, 45 minutes for a day or 3
        // hours for a week.
        if (!budget) budget = value == 1 ? 2700 : 10800;
        budgetWeekly = value == 2;
    } else {
        // The amount is forgotten here, so going from 1 to 0 and back to 1 starts again at 2700.
        budget.reset();
        budgetWeekly = false;
    }
}

std::optional<std::string> SetDraft::problem() const {
    // The order of the tests decides which sentence is shown when several apply. A count of 0
    // passes, since that is how a closed set is kept.
    if (access < 60) return "Open for at least a minute.";
    if (perDay < 0 || perDay > 99) return "Times a day: 0 to 99.";
    if (week.isEmpty()) return "Open it on at least one day.";
    if (budget && *budget < 60) return "A budget needs at least a minute.";
    return std::nullopt;
}

std::vector<Words> commands(const SetDraft& from, const SetDraft& to) {
    std::vector<Words> out;
    // The set is addressed by the name it had when the edit began.
    const Words set = {"set", from.name};
    const auto oldLevel = from.level();
    const auto newLevel = to.level();

    auto numbers = [&] {
        if (to.access != from.access) out.push_back(joined(set, {"access", word(to.access)}));
        if (to.perDay != from.perDay) out.push_back(joined(set, {"per-day", std::to_string(to.perDay)}));
        if (to.cooldown != from.cooldown) out.push_back(joined(set, {"cooldown", word(to.cooldown)}));
        if (to.pause != from.pause) out.push_back(joined(set, {"pause", word(to.pause)}));
    };
    // One level word replaces up to four number commands. If the new numbers fit no level, or the
    // level is the same as before, each changed number goes by itself.
    if (newLevel && newLevel != oldLevel) {
        out.push_back(joined(set, {"level", std::string(setLevel::rawValue(*newLevel))}));
        // A count of 0 reads as closed whatever the other numbers are, and the level change
        // sets the count alone: numbers the user changed in the same edit follow it, so what
        // they typed is what is saved.
        if (*newLevel == SetLevel::closed) {
            // Going from 600 s and 3 times a day to 900 s and 0 times gives "level closed", then
            // "access 15m". The count is not repeated, as closing already sets it.
            if (to.access != from.access) out.push_back(joined(set, {"access", word(to.access)}));
            if (to.cooldown != from.cooldown) out.push_back(joined(set, {"cooldown", word(to.cooldown)}));
            if (to.pause != from.pause) out.push_back(joined(set, {"pause", word(to.pause)}));
        }
    } else {
        numbers();
    }

    for (auto& words : weekCommands(set, from.week, to.week)) out.push_back(std::move(words));

    // Amount and period travel in one command, so a change of either sends both: 2700 a day to
    // 10800 a week gives "budget 3h week". If neither side has a budget, a differing period flag
    // sends nothing.
    if (to.budget && (!from.budget || *to.budget != *from.budget || to.budgetWeekly != from.budgetWeekly))
        out.push_back(joined(set, {"budget", word(*to.budget), to.budgetWeekly ? "week" : "day"}));
    else if (!to.budget && from.budget)
        out.push_back(joined(set, {"budget", "off"}));

    if (to.reasonMin != from.reasonMin)
        out.push_back(joined(set, {"reason", to.reasonMin == 0 ? "none" : std::to_string(to.reasonMin)}));
    // Earned time follows the budget words: changing a daily budget to earned time gives "budget
    // off", then "earned on".
    if (to.earned != from.earned) out.push_back(joined(set, {"earned", onOff(to.earned)}));
    return out;
}

std::vector<Words> weekCommands(const Words& prefix, const Week& from, const Week& to) {
    if (from == to) return {};
    const auto uniform = to.uniform();
    // A week with the same hours on all its open days can be sent as separate hours and days. One
    // that is uniform but has no hours has nothing to put after "hours", so it goes whole.
    if (uniform && !uniform->second.empty()) {
        std::vector<Words> out;
        const auto& [days, ranges] = *uniform;
        // Each half is sent only if it differs. Widening mon-fri to all seven days with the same
        // hours sends just "days all". If the old week was not uniform there is nothing to compare
        // with, so both halves go.
        const auto old = from.uniform();
        if (!(old && hoursWords(old->second) == hoursWords(ranges)))
            out.push_back(joined(prefix, "hours", hoursWords(ranges)));
        if (!(old && old->first == days)) out.push_back(joined(prefix, "days", daysWords(days)));
        return out;
    }
    // Days with differing hours cannot be put as one list of hours, so the whole week is sent.
    return {joined(prefix, "week", to.words())};
}

// ---------------------------------------------------------------------------------------------
// Administrator rules

AdminDraft::AdminDraft(const Snapshot::Admin& admin)
    : minutes(admin.minutes), pause(admin.pause), perDay(admin.perDay), week(RuleEdits::week(admin.week, admin.hours, admin.days)) {}

std::optional<std::string> AdminDraft::problem() const {
    // The limits for time, count and week are those of `SetDraft::problem`; the pause is not
    // checked.
    if (minutes < 60) return "An admin window needs at least a minute.";
    if (perDay < 0 || perDay > 99) return "Windows per day: 0 to 99.";
    if (week.isEmpty()) return "Open it on at least one day.";
    return std::nullopt;
}

std::vector<Words> commands(const AdminDraft& from, const AdminDraft& to) {
    std::vector<Words> out;
    if (to.minutes != from.minutes) out.push_back({"admin-rule", "window", word(to.minutes)});
    if (to.pause != from.pause) out.push_back({"admin-rule", "pause", word(to.pause)});
    if (to.perDay != from.perDay) out.push_back({"admin-rule", "per-day", std::to_string(to.perDay)});
    // With this one-word prefix the week changes read "admin-rule hours ...", "admin-rule days
    // ..." or "admin-rule week ...".
    for (auto& words : weekCommands({"admin-rule"}, from.week, to.week)) out.push_back(std::move(words));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Breaks

BreaksDraft::BreaksDraft(const Snapshot::Breaks& breaks)
    : enabled(breaks.enabled),
      window(breaks.window),
      required(breaks.required),
      warn(breaks.warn),
      idle(breaks.idle),
      grace(breaks.grace) {}

std::optional<std::string> BreaksDraft::problem() const {
    // A break exactly as long as its window passes.
    if (window < required) return "The break can't be longer than the time it's measured in.";
    // Both bounds are inclusive, so 30 and 300 pass and 29 does not. An empty list passes too, and
    // `commands` sends it as "off".
    bool stepsOK = grace.size() <= 3 && std::all_of(grace.begin(), grace.end(), [](int64_t s) { return s >= 30 && s <= 300; });
    if (!stepsOK) return "Up to three grace steps, each between 30 s and 5 min.";
    return std::nullopt;
}

std::vector<Words> commands(const BreaksDraft& from, const BreaksDraft& to) {
    std::vector<Words> out;
    if (to.enabled != from.enabled) out.push_back({"breaks", onOff(to.enabled)});
    // The command carries both lengths, so changing one sends the other along unchanged.
    if (to.window != from.window || to.required != from.required)
        out.push_back({"breaks", "every", word(to.window), "need", word(to.required)});
    if (to.warn != from.warn) out.push_back({"breaks", "warn", word(to.warn)});
    if (to.idle != from.idle) out.push_back({"breaks", "idle", word(to.idle)});
    if (to.grace != from.grace) {
        Words words = {"breaks", "grace"};
        // Without this word an empty list would leave the command with no argument. A list of 60
        // and 120 gives "breaks grace 1m 2m".
        if (to.grace.empty()) words.push_back("off");
        for (int64_t step : to.grace) words.push_back(word(step));
        out.push_back(std::move(words));
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Earned time

EarnedDraft::EarnedDraft(const Snapshot::EarnedInfo& info)
    : period(info.period),
      resetDay(info.resetDay),
      cap(info.cap),
      focusFor(info.focusFor),
      earns(info.earns),
      sessionMin(info.sessionMin),
      sessionMax(info.sessionMax),
      gap(info.gap),
      perDay(info.perDay),
      week(RuleEdits::week(info.week, info.hours, info.days)) {}

std::optional<std::string> EarnedDraft::problem() const {
    if (sessionMax < sessionMin) return "A session's shortest length can't be more than its longest.";
    // Equal values pass: they earn minute for minute. Focus of 3600 that earns 900 is a quarter of
    // that.
    if (earns > focusFor) return "A minute of focus can't earn more than a minute.";
    return std::nullopt;
}

std::vector<Words> commands(const EarnedDraft& from, const EarnedDraft& to) {
    std::vector<Words> out;
    // The reset day has no command of its own, so a change to it sends the period again. A week
    // takes a day name and a month a number; any other period is sent without a day.
    if (to.period != from.period || to.resetDay != from.resetDay) {
        Words words = {"earned", "period", to.period};
        // The clamp works on the 64-bit value before the cast, so a huge number cannot wrap round
        // into a day that looks valid.
        if (to.period == "week")
            words.push_back(dayName(static_cast<int>(std::clamp<int64_t>(to.resetDay, 1, 7))));
        else if (to.period == "month")
            words.push_back(std::to_string(to.resetDay));
        out.push_back(std::move(words));
    }
    if (to.cap != from.cap) out.push_back({"earned", "cap", word(to.cap)});
    // Rate and session length are pairs like the lengths of a break: if one half changes, both are
    // sent.
    if (to.focusFor != from.focusFor || to.earns != from.earns)
        out.push_back({"earned", "rate", word(to.focusFor), word(to.earns)});
    if (to.sessionMin != from.sessionMin || to.sessionMax != from.sessionMax)
        out.push_back({"earned", "session", word(to.sessionMin), word(to.sessionMax)});
    if (to.gap != from.gap) out.push_back({"earned", "gap", word(to.gap)});
    if (to.perDay != from.perDay) out.push_back({"earned", "sessions", std::to_string(to.perDay)});
    // The earned-time week always goes whole.
    if (to.week != from.week) out.push_back(joined({"earned"}, "week", to.week.words()));
    return out;
}

// ---------------------------------------------------------------------------------------------
// Blocking and waiting

BlockingDraft::BlockingDraft(const Snapshot& snapshot)
    : dns(snapshot.dns), safeSearch(snapshot.safeSearch), blocklist(snapshot.blocklist) {}

namespace {

/// The edited value where the user changed it from `from`, else the new base's.
template <class T>
T kept(const T& edited, const T& from, const T& onto) {
    // From 600 edited to 900, with the new base at 1200, gives 900; left at 600 it gives 1200. A
    // value changed and then put back counts as untouched.
    return edited != from ? edited : onto;
}

}  // namespace

// Starting from `onto` keeps its name and anything the user did not touch, so `commands(onto,
// result)` holds just the user's own changes.
SetDraft SetDraft::rebased(const SetDraft& from, const SetDraft& onto) const {
    SetDraft out = onto;
    out.access = kept(access, from.access, onto.access);
    out.perDay = kept(perDay, from.perDay, onto.perDay);
    out.cooldown = kept(cooldown, from.cooldown, onto.cooldown);
    out.pause = kept(pause, from.pause, onto.pause);
    out.week = kept(week, from.week, onto.week);
    out.reasonMin = kept(reasonMin, from.reasonMin, onto.reasonMin);
    // These three are one choice and move together. Take 2700 a day edited to 2700 a week while
    // the new base has 3600 a day: the result is 2700 a week, where merging field by field would
    // give 3600 a week, which nobody chose.
    if (budget != from.budget || budgetWeekly != from.budgetWeekly || earned != from.earned) {
        out.budget = budget;
        out.budgetWeekly = budgetWeekly;
        out.earned = earned;
    }
    return out;
}

AdminDraft AdminDraft::rebased(const AdminDraft& from, const AdminDraft& onto) const {
    // This draft starts from defaults and not from `onto`, so a field added later must also be
    // merged here or its new value is lost.
    AdminDraft out;
    out.minutes = kept(minutes, from.minutes, onto.minutes);
    out.pause = kept(pause, from.pause, onto.pause);
    out.perDay = kept(perDay, from.perDay, onto.perDay);
    out.week = kept(week, from.week, onto.week);
    return out;
}

BreaksDraft BreaksDraft::rebased(const BreaksDraft& from, const BreaksDraft& onto) const {
    // Fields are merged singly, so the result can break a rule both inputs kept. If the user
    // raises `required` to 1800 and the new base has a `window` of 1200, `problem` refuses the
    // result; ask it again after rebasing.
    BreaksDraft out;
    out.enabled = kept(enabled, from.enabled, onto.enabled);
    out.window = kept(window, from.window, onto.window);
    out.required = kept(required, from.required, onto.required);
    out.warn = kept(warn, from.warn, onto.warn);
    out.idle = kept(idle, from.idle, onto.idle);
    out.grace = kept(grace, from.grace, onto.grace);
    return out;
}

EarnedDraft EarnedDraft::rebased(const EarnedDraft& from, const EarnedDraft& onto) const {
    EarnedDraft out = onto;
    // What a reset day means depends on its period: 15 suits a month but is no weekday. A change
    // to either takes both from the edit.
    if (period != from.period || resetDay != from.resetDay) {
        out.period = period;
        out.resetDay = resetDay;
    }
    out.cap = kept(cap, from.cap, onto.cap);
    out.focusFor = kept(focusFor, from.focusFor, onto.focusFor);
    out.earns = kept(earns, from.earns, onto.earns);
    out.sessionMin = kept(sessionMin, from.sessionMin, onto.sessionMin);
    out.sessionMax = kept(sessionMax, from.sessionMax, onto.sessionMax);
    out.gap = kept(gap, from.gap, onto.gap);
    out.perDay = kept(perDay, from.perDay, onto.perDay);
    out.week = kept(week, from.week, onto.week);
    return out;
}

BlockingDraft BlockingDraft::rebased(const BlockingDraft& from, const BlockingDraft& onto) const {
    // The braces fill the draft by position, so this order must stay in step with its declaration.
    return {dns != from.dns ? dns : onto.dns, safeSearch != from.safeSearch ? safeSearch : onto.safeSearch,
            blocklist != from.blocklist ? blocklist : onto.blocklist};
}

std::vector<Words> commands(const BlockingDraft& from, const BlockingDraft& to) {
    std::vector<Words> out;
    if (to.dns != from.dns) out.push_back({"dns", onOff(to.dns)});
    if (to.safeSearch != from.safeSearch) out.push_back({"safesearch", onOff(to.safeSearch)});
    if (to.blocklist != from.blocklist) out.push_back({"blocklist", onOff(to.blocklist)});
    return out;
}

WaitingDraft::WaitingDraft(const Snapshot& snapshot)
    : looseningDelay(snapshot.looseningDelay),
      guardianOnly(snapshot.guardianOnly),
      available(snapshot.guardianOnlyAvailable) {}

WaitingDraft WaitingDraft::rebased(const WaitingDraft& from, const WaitingDraft& onto) const {
    // Availability is a fact of the newer state and not something edited, so it comes from `onto`
    // without a comparison.
    return {looseningDelay != from.looseningDelay ? looseningDelay : onto.looseningDelay,
            guardianOnly != from.guardianOnly ? guardianOnly : onto.guardianOnly, onto.available};
}

std::vector<Words> commands(const WaitingDraft& from, const WaitingDraft& to) {
    // Guardian approval takes the place of the delay, so while it is on a changed delay is not
    // sent; turning it on sends a single command.
    if (from.available && to.guardianOnly) {
        if (from.guardianOnly) return {};
        return {{"delay", "guardian"}};
    }
    // Any delay change also ends Zorivode-only approval, so turning it off is sent as the delay.
    if (from.available && from.guardianOnly) return {{"delay", word(to.looseningDelay)}};
    // Without availability the guardian flags are ignored on both sides and only the delay counts.
    if (to.looseningDelay != from.looseningDelay) return {{"delay", word(to.looseningDelay)}};
    return {};
}

}  // namespace quindle::RuleEdits
