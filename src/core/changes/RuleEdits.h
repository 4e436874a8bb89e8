#pragma once
// The drafts behind the rule panes of the settings window.
//
// A pane never changes the rules itself. It makes a draft from the last status snapshot (its
// base), lets the user edit a copy, and on saving sends the command words that turn the base
// into the edited draft, one `change` request per word list:
//
//   auto base = RuleEdits::SetDraft(snapshot.sets[0]);
//   auto edited = base;
//   edited.perDay = 3;
//   if (!edited.problem())
//       for (auto& words : RuleEdits::commands(base, edited)) send("change", words);
//
// An empty list of word lists means there is nothing to save. The drafts never judge whether a
// change tightens or loosens a rule: the daemon's grammar, validation and strictness test do.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Message.h"
#include "changes/Snapshot.h"
#include "rules/SetLevel.h"
#include "rules/Week.h"

namespace quindle::RuleEdits {

using Words = std::vector<std::string>;

/// One set's rules as its pane edits them.
struct SetDraft {
    std::string name;  ///< the command words name the set by the old draft's name
    int64_t access = 0;    ///< seconds
    int64_t perDay = 0;
    int64_t cooldown = 0;  ///< seconds
    int64_t pause = 0;     ///< seconds
    Week week;
    int64_t reasonMin = 0;  ///< characters; 0 asks no reason
    std::optional<int64_t> budget;  ///< seconds
    bool budgetWeekly = false;
    bool earned = false;

    SetDraft() = default;
    SetDraft(std::string name, int64_t access, int64_t perDay, int64_t cooldown, int64_t pause, Week week,
             int64_t reasonMin, std::optional<int64_t> budget, bool budgetWeekly, bool earned);
    explicit SetDraft(const Snapshot::SetInfo& info);

    /// The level the four numbers make; a count of 0 is always closed.
    std::optional<SetLevel> level() const;
    /// Writes the level's four numbers and nothing else; closed writes the count of 0 alone.
    void set(SetLevel level);
    /// How the set opens: 0 a count a day, 1 a daily budget, 2 a weekly budget, 3 earned time.
    int how() const;
    void setHow(int how);

    std::optional<std::string> problem() const;

    /// This edited draft moved from the base `from` onto the newer base `onto`: what the user
    /// changed stays, everything else follows the new base.
    /// The budget, its period and the earned flag say together how the set opens, so they
    /// move as one; the name always comes from the new base.
    SetDraft rebased(const SetDraft& from, const SetDraft& onto) const;

    bool operator==(const SetDraft&) const = default;
};

/// The administrator-window rules.
struct AdminDraft {
    int64_t minutes = 0;  ///< seconds, the length of one window
    int64_t pause = 0;    ///< seconds
    int64_t perDay = 0;
    Week week;

    AdminDraft() = default;
    explicit AdminDraft(const Snapshot::Admin& admin);

    std::optional<std::string> problem() const;

    /// This edited draft moved from the base `from` onto the newer base `onto`: what the user
    /// changed stays, everything else follows the new base.
    AdminDraft rebased(const AdminDraft& from, const AdminDraft& onto) const;

    bool operator==(const AdminDraft&) const = default;
};

struct BreaksDraft {
    bool enabled = false;
    int64_t window = 0;    ///< seconds in which a break is measured
    int64_t required = 0;  ///< seconds of break needed in each window
    int64_t warn = 0;
    int64_t idle = 0;
    std::vector<int64_t> grace;

    BreaksDraft() = default;
    explicit BreaksDraft(const Snapshot::Breaks& breaks);

    std::optional<std::string> problem() const;

    /// This edited draft moved from the base `from` onto the newer base `onto`: what the user
    /// changed stays, everything else follows the new base.
    BreaksDraft rebased(const BreaksDraft& from, const BreaksDraft& onto) const;

    bool operator==(const BreaksDraft&) const = default;
};

struct EarnedDraft {
    std::string period;  ///< "day", "week" or "month"
    int64_t resetDay = 0;  ///< weekday 1 (Monday) to 7, or day of the month
    int64_t cap = 0;
    int64_t focusFor = 0;
    int64_t earns = 0;
    int64_t sessionMin = 0;
    int64_t sessionMax = 0;
    int64_t gap = 0;
    int64_t perDay = 0;
    Week week;

    EarnedDraft() = default;
    explicit EarnedDraft(const Snapshot::EarnedInfo& info);

    std::optional<std::string> problem() const;

    /// This edited draft moved from the base `from` onto the newer base `onto`: what the user
    /// changed stays, everything else follows the new base.
    /// The period and its reset day move as one: a day number means nothing in another period.
    EarnedDraft rebased(const EarnedDraft& from, const EarnedDraft& onto) const;

    bool operator==(const EarnedDraft&) const = default;
};

struct BlockingDraft {
    bool dns = false;
    bool safeSearch = false;
    bool blocklist = false;

    BlockingDraft() = default;
    BlockingDraft(bool dns, bool safeSearch, bool blocklist) : dns(dns), safeSearch(safeSearch), blocklist(blocklist) {}
    explicit BlockingDraft(const Snapshot& snapshot);

    /// This edited draft moved from the base `from` onto the newer base `onto`: what the user
    /// changed stays, everything else follows the new base.
    BlockingDraft rebased(const BlockingDraft& from, const BlockingDraft& onto) const;

    bool operator==(const BlockingDraft&) const = default;
};

struct WaitingDraft {
    int64_t looseningDelay = 0;  ///< seconds
    bool guardianOnly = false;
    bool available = false;  ///< Zorivode-only approval can be chosen; fixed when made

    WaitingDraft() = default;
    WaitingDraft(int64_t looseningDelay, bool guardianOnly, bool available)
        : looseningDelay(looseningDelay), guardianOnly(guardianOnly), available(available) {}
    explicit WaitingDraft(const Snapshot& snapshot);

    /// As BlockingDraft::rebased; `available` always comes from the new base.
    WaitingDraft rebased(const WaitingDraft& from, const WaitingDraft& onto) const;

    bool showsSwitch() const { return available; }
    bool showsDelay() const { return !(available && guardianOnly); }
    bool paused() const { return guardianOnly && !available; }

    bool operator==(const WaitingDraft&) const = default;
};

/// Choices offered by duration pickers: one minute to one day, and half an hour to seven days.
inline constexpr int64_t shortDurations[] = {60,   120,  300,   600,   900,   1200,  1800,  2700, 3600,
                                             5400, 7200, 10800, 14400, 21600, 28800, 43200, 86400};
inline constexpr int64_t longDurations[] = {1800,  3600,  7200,  10800,  14400,  21600,
                                            28800, 43200, 86400, 172800, 259200, 604800};

// The word lists that turn the old draft into the new; empty when they are equal.
std::vector<Words> commands(const SetDraft& from, const SetDraft& to);
std::vector<Words> commands(const AdminDraft& from, const AdminDraft& to);
std::vector<Words> commands(const BreaksDraft& from, const BreaksDraft& to);
std::vector<Words> commands(const EarnedDraft& from, const EarnedDraft& to);
std::vector<Words> commands(const BlockingDraft& from, const BlockingDraft& to);
std::vector<Words> commands(const WaitingDraft& from, const WaitingDraft& to);

/// A week change after `prefix`: hours and days when the new week is uniform, else the whole week.
std::vector<Words> weekCommands(const Words& prefix, const Week& from, const Week& to);

/// Seconds as one word: "1d", "2h", "90m", "0m", "90s".
std::string word(int64_t seconds);
/// Day numbers 1 (Monday) to 7 as words: "all", "mon-fri", "weekend" or one name per day.
Words daysWords(const std::set<int>& days);
/// One "HH:MM-HH:MM" word per range.
Words hoursWords(const std::vector<TimeRange>& ranges);

/// The readable ranges of a text of range words, in the text's order; the rest is skipped.
std::vector<TimeRange> parseHours(std::string_view text);
/// The days a text of day words names, or none.
std::set<int> parseDays(std::string_view text);
/// The week of seven lists of range words when there are seven, else of the hours and days texts.
Week week(const std::optional<Snapshot::WeekRows>& days, std::string_view hours, std::string_view daysText);

/// The site names typed into a sheet, cleaned, each once, in order; or why they can't be taken.
std::variant<std::vector<std::string>, Message> sites(std::string_view text);

}  // namespace quindle::RuleEdits
