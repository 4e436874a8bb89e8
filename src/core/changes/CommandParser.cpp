/*
 * Turns the words of a typed rule command into a SettingsChange, or into a message saying what is
 * wrong with them. parseChange calls parse, which checks the first word against changeCommands and
 * passes the whole list to the reader for that verb, so index 0 is the verb throughout. The
 * readers pick out the other words by position and share small helpers for durations, counts,
 * sites, apps, hours and days. A word that can't be read throws a Fault, which unwinds to
 * parseChange. The rules in force are not consulted here: an unknown set or a clash with another
 * set comes to light when the change is applied.
 */
#include "changes/CommandParser.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "rules/Names.h"
#include "rules/SiteCategories.h"
#include "rules/Week.h"

namespace quindle::CommandParser {

namespace {

using Words = std::vector<std::string>;
using Change = SettingsChange;

// Examples shown in messages and in the usage text.
constexpr std::string_view exampleApp = "com.valvesoftware.steam";
constexpr std::string_view exampleSite = "reddit.com";
// Appears in the usage message alone; no check compares a heartbeat address with it.
constexpr std::string_view heartbeatHost = "hc-ping.com";

// The category names in the set line are written out by hand, not taken from SiteCategories, so a
// change to the catalogue has to be made here as well. The last line lists pending, cancel and
// approve, which are not in changeCommands: parseChange answers them with this help.
const std::vector<std::string>& helpLines() {
    static const std::vector<std::string> lines{
        "Rule changes. Tightening applies at once; loosening waits out the delay.",
        "",
        "  quindle set add <name> [site...]          new set (its sites become blocked); empty is fine",
        "  quindle set remove <name>",
        "  quindle set <name> sites add <site...>",
        "  quindle set <name> sites remove <site...>",
        "  quindle set <name> apps add <bundle id...>  apps closed with the set (" + std::string(exampleApp) + ")",
        "  quindle set <name> apps remove <bundle id...>",
        "  quindle set <name> categories add <social|news|streaming|shopping|dating|games|gambling|sports|forums>",
        "  quindle set <name> categories remove <category...>",
        "  quindle set <name> access <12m>           length of one access",
        "  quindle set <name> per-day <5>",
        "  quindle set <name> cooldown <15m>         shuts every set after an access",
        "  quindle set <name> pause <5m>             wait between asking and opening",
        "  quindle set <name> week mon=09:00-12:00,14:00-17:00 sat=10:00-11:00   different hours by day; a day not named is closed",
        "  quindle set <name> budget <3h> week|day   minutes to spend, in place of the count per day; budget off",
        "  quindle set <name> earned on|off          the set opens on earned time (quindle earned ...) instead of its count or budget",
        "  quindle set <name> level gentle|patient|closed   the four numbers above as one dial",
        "  quindle set <name> reason <20>            a reason of at least 20 characters to open it (none: optional)",
        "  quindle set <name> hours <09:00-12:00> [14:00-17:00 ...]",
        "  quindle set <name> days <mon-fri | weekend | mon wed fri | all>",
        "  quindle always add <site...>              blocked at all times",
        "  quindle always remove <site...>",
        "  quindle always apps add <bundle id...>    apps closed at all times",
        "  quindle always apps remove <bundle id...>",
        "  quindle always categories add <id...>      site categories closed at all times",
        "  quindle always categories remove <id...>",
        "  quindle total <45m | off>                 cap across all sets per day",
        "  quindle admin-rule window <30m> | pause <10m> | per-day <4> | hours ... | days ...",
        "  quindle admin-rule lockout <7d> | reason-min <10>",
        "  quindle delay <72h>                       how long loosening waits",
        "  quindle heartbeat <https://...> | off",
        "  quindle desktop add <user...>             other accounts allowed to log in",
        "  quindle desktop remove <user...>",
        "  quindle earned period day | week <mon> | month <1>   when the earned pool resets",
        "  quindle earned cap <2h>                   the most that can be earned in a period",
        "  quindle earned rate <5m> <1m>             that much focus earns that much",
        "  quindle earned session <25m> <2h>         a session counts from the first, up to the second",
        "  quindle earned gap <5m> | sessions <8>    between sessions, and how many a day count",
        "  quindle earned days ... | hours ... | week ...   when sessions count",
        "  quindle sharing focus-apps on | off      the Zorivode's letter names the apps a focus session was spent in",
        "  quindle shortcut focus-start <name> | off   a Shortcut the menu bar app runs when a focus session starts",
        "  quindle shortcut focus-end <name> | off     and when it ends",
        "  quindle breaks on | off",
        "  quindle breaks every <120m> need <15m>    away this long in every window",
        "  quindle breaks grace <3m> <2m> <1m> | off  finishing-up time when you come straight back after a lock",
        "  quindle breaks warn <5m> | idle <3m>      notice before a lock; idle that counts as away",
        "  quindle dns on | off                      local DNS proxy: subdomains, safe search, block list",
        "  quindle safesearch on | off               Google, Bing, YouTube, DuckDuckGo locked to safe",
        "  quindle blocklist on | off | url <https://...>   maintained adult site list",
        "  quindle allow add <site...>               let a site through the block list (waits)",
        "  quindle allow remove <site...>",
        "  quindle pending | cancel <id> | sudo quindle approve <id>",
    };
    return lines;
}

// Raised inside the parser to end it at the first fault; parseChange turns it into a Message. A
// fault that quotes a typed word quotes it as `text::echoed` gives it: cut short and escaped.
struct Fault {
    std::string text;
};

// Being noreturn lets a reader end in a call to this with no return after it, and lets the callers
// use a pointer or optional straight after the check that would have failed.
[[noreturn]] void fail(std::string text) { throw Fault{std::move(text)}; }

/// The word at `i`, or nothing when the list is shorter.
const std::string* at(const Words& w, size_t i) { return i < w.size() ? &w[i] : nullptr; }

/// Every word from `i` on.
Words from(const Words& w, size_t i) { return i < w.size() ? Words(w.begin() + static_cast<std::ptrdiff_t>(i), w.end()) : Words{}; }

/// A word read in any case.
std::string lower(std::string_view word) { return text::lowercased(word); }

// A missing word gives false, so callers may dereference the pointer once this has passed. They
// then test for "add" alone, because "remove" is the one other word left.
bool isAddOrRemove(const std::string* word) { return word && (*word == "add" || *word == "remove"); }

/// A decimal whole number with an optional sign and nothing else; nothing on overflow.
std::optional<int64_t> wholeNumber(std::string_view s) {
    size_t i = 0;
    bool negative = false;
    // The increment steps past the sign, whichever it is, while the comparison remembers whether
    // it was a minus.
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    // Catches the empty word and a sign with no digits after it, which would otherwise come out as
    // 0.
    if (i == s.size()) return std::nullopt;
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return std::nullopt;
        int digit = s[i] - '0';
        // Tests for overflow before multiplying, since signed overflow is undefined. The maximum
        // ends in 7: with 922337203685477580 read so far, a 7 still fits, but for an 8 the limit
        // drops to 922337203685477579 and the number is refused.
        if (value > (std::numeric_limits<int64_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    // Digits are gathered as a positive value, so negating can't overflow. The price is that the
    // lowest int64_t, whose magnitude is one above the maximum, counts as an overflow.
    return negative ? -value : value;
}

// A missing word and an unreadable one end in the same message, so callers can pass the result of
// at() unchecked. The result is in seconds: 12m gives 720.
int64_t dur(const std::string* word, std::string_view what) {
    std::optional<int64_t> seconds;
    if (word) seconds = parseDuration(*word, 'm');
    if (!seconds) fail("Give " + std::string(what) + " as a duration of up to 10 years, for example 12m, 2h or 7d.");
    return *seconds;
}

// Accepts 0 to 1,000,000 inclusive. A leading plus is allowed, so +5 reads as 5, while -1 parses
// as a number and is then refused by the range.
int64_t count(const std::string* word, std::string_view what) {
    std::optional<int64_t> n;
    if (word && !word->empty()) n = wholeNumber(*word);
    if (!n || *n < 0 || *n > 1'000'000) fail("Give " + std::string(what) + " as a whole number, up to a million.");
    return *n;
}

// Cleans every word before checking any, so validity is judged on the cleaned form and the message
// quotes that form, not the word as typed. Fails on an empty list; a caller for whom no sites is
// acceptable must test for that first.
Words sites(const Words& words) {
    Words cleaned;
    cleaned.reserve(words.size());
    for (const auto& word : words) cleaned.push_back(names::cleanSite(word));
    if (cleaned.empty()) fail("Name at least one site, for example " + std::string(exampleSite) + ".");
    for (const auto& site : cleaned)
        if (!names::validSite(site)) fail("'" + text::echoed(site) + "' is not a valid site name.");
    return cleaned;
}

// Identifiers are lowercased because applying a change compares them exactly: an app added in one
// letter case could not be found again for removal in another.
Words apps(const Words& words) {
    Words lowered;
    lowered.reserve(words.size());
    for (const auto& word : words) lowered.push_back(lower(word));
    if (lowered.empty()) fail("Name at least one app by its bundle identifier, for example " + std::string(exampleApp) + ".");
    for (const auto& app : lowered)
        if (!names::validApp(app)) fail("'" + text::echoed(app) + "' is not a bundle identifier.");
    return lowered;
}

// Ranges are parsed one at a time and kept in the order typed. The first unreadable one ends the
// command; how the ranges fit together is not looked at here.
std::vector<TimeRange> hours(const Words& words) {
    if (words.empty()) fail("Give hours as ranges like 09:00-12:00.");
    std::vector<TimeRange> ranges;
    ranges.reserve(words.size());
    for (const auto& word : words) {
        auto range = TimeRange::parse(word);
        if (!range) fail("'" + text::echoed(word) + "' is not a range like 09:00-12:00.");
        ranges.push_back(*range);
    }
    return ranges;
}

// The parsed days are copied into the container the change uses. Applying the change gathers them
// into a set, so naming a day twice has no further effect.
Change::Days days(const Words& words) {
    auto parsed = Weekday::parse(words);
    if (!parsed) fail("Give days like mon-fri, weekend, or mon wed fri.");
    return Change::Days(parsed->begin(), parsed->end());
}

// The caller supplies the message because an unnamed day means different things: closed for a set
// or the admin rule, not counted for earned time.
Week week(const Words& words, std::string_view fault) {
    auto parsed = Week::parse(words);
    if (!parsed) fail(std::string(fault));
    return *parsed;
}

/// The catalogue's ids in catalogue order, as the category messages list them.
std::string categoryList() {
    Words ids;
    for (const auto& category : SiteCategories::all()) ids.push_back(category.id);
    return text::join(ids, ", ");
}

// Category ids are looked up by exact match, so Games has to become games before the lookup.
Words lowered(const Words& words) {
    Words out;
    out.reserve(words.size());
    for (const auto& word : words) out.push_back(lower(word));
    return out;
}

// Built from setLevel::allCases, so a level added there shows up in this message without an edit
// here.
std::string levelText() {
    std::string out = "level gentle, patient or closed:";
    for (SetLevel level : setLevel::allCases)
        out += "\n  " + std::string(setLevel::rawValue(level)) + ": " + std::string(setLevel::blurb(level));
    return out;
}

// The second word is either add or remove, acting on whole sets, or the name of the set to change.
// In the second form the third word is the field and its arguments start at index 3. The name is
// passed on as typed; applying the change looks it up without regard to letter case.
Change parseSet(const Words& w) {
    if (w.size() < 2) fail(changeHelp());
    if (w[1] == "add") {
        const std::string* name = at(w, 2);
        // The name is checked only when a set is created. Elsewhere a name that fits no set is
        // refused on applying, with an error that quotes it.
        if (!name || !names::validName(*name)) fail("Give the new set a short name, letters and numbers only.");
        Words rest = from(w, 3);
        // A new set may start empty, but sites() fails on an empty list, so it is called only when
        // there are words for it.
        return Change::AddSet{*name, rest.empty() ? Words{} : sites(rest)};
    }
    if (w[1] == "remove") {
        const std::string* name = at(w, 2);
        if (!name) fail("Which set?");
        return Change::RemoveSet{*name};
    }
    const std::string& set = w[1];
    if (w.size() < 3) fail(changeHelp());
    const std::string& field = w[2];
    // Stays null when the command stops at the field; each branch below has to allow for that,
    // directly or through the helper it calls.
    const std::string* arg = at(w, 3);

    if (field == "sites") {
        if (!isAddOrRemove(arg)) fail("sites add <site...> or sites remove <site...>");
        Words list = sites(from(w, 4));
        // Adding is strict about repeats when applied: a site already in the set, or named twice
        // in one command, refuses the whole change. Removing a site the set doesn't hold is simply
        // passed over.
        if (*arg == "add") return Change::AddSites{set, std::move(list)};
        return Change::RemoveSites{set, std::move(list)};
    }
    if (field == "apps") {
        if (!isAddOrRemove(arg)) fail("apps add <bundle id...> or apps remove <bundle id...>");
        Words list = apps(from(w, 4));
        if (*arg == "add") return Change::AddApps{set, std::move(list)};
        return Change::RemoveApps{set, std::move(list)};
    }
    if (field == "categories" || field == "category") {
        const std::string usage = "categories add <category...> or categories remove <category...>";
        if (!arg) fail(usage);
        Words ids = lowered(from(w, 4));
        if (ids.empty()) fail("Name a category: " + categoryList() + ".");
        // Ids are checked for removal too, so a word outside the catalogue is refused here
        // whichever action was asked for.
        for (const auto& id : ids)
            if (!SiteCategories::ids().count(id)) fail("There is no " + text::echoed(id) + " category. Categories: " + categoryList() + ".");
        // The ids are checked before the word that says what to do with them.
        if (!isAddOrRemove(arg)) fail(usage);
        if (*arg == "add") return Change::AddCategories{set, std::move(ids)};
        return Change::RemoveCategories{set, std::move(ids)};
    }
    if (field == "access") return Change::SetAccess{set, dur(arg, "the access length")};
    if (field == "per-day" || field == "perday") return Change::SetPerDay{set, count(arg, "accesses per day")};
    if (field == "cooldown") return Change::SetCooldown{set, dur(arg, "the cooldown")};
    if (field == "pause") return Change::SetPause{set, dur(arg, "the pause")};
    if (field == "hours") return Change::SetHours{set, hours(from(w, 3))};
    if (field == "days") return Change::SetDays{set, days(from(w, 3))};
    if (field == "week")
        return Change::SetWeek{set, week(from(w, 3), "Give the week as a day per word: mon=09:00-12:00,14:00-17:00 "
                                                     "sat=10:00-11:00; a day not named is closed.")};
    // With no period the budget is weekly: "budget 3h" gives 10800 seconds and weekly true, and
    // "budget 3h day" the same seconds with weekly false. For off or none the amount is left unset
    // and a period word is not read.
    if (field == "budget") {
        if (!arg) fail("budget <3h> week|day, or budget off");
        const std::string amount = lower(*arg);
        if (amount == "off" || amount == "none") return Change::SetBudget{set, std::nullopt, false};
        auto seconds = parseDuration(amount, 'm');
        // The limits are in seconds, 60 for a minute and 604800 for seven days, and both ends are
        // accepted.
        if (!seconds || *seconds < 60 || *seconds > 604800)
            fail("Give the budget as a duration, a minute to a week: budget 3h week");
        const std::string period = at(w, 4) ? lower(w[4]) : "week";
        if (period != "week" && period != "weekly" && period != "day" && period != "daily")
            fail("A budget is a week or a day: budget 3h week");
        // Only four words can get this far, so testing the prefix is enough: week and weekly give
        // true, day and daily false.
        return Change::SetBudget{set, *seconds, text::startsWith(period, "week")};
    }
    if (field == "reason") {
        if (!arg) fail("reason <characters> or reason none");
        const std::string word = lower(*arg);
        // These words become a minimum of 0, the same change as "reason 0".
        if (word == "none" || word == "off" || word == "optional") return Change::SetReasonMin{set, 0};
        auto n = wholeNumber(word);
        if (!n || *n < 0 || *n > 500) fail("Give the reason's least length as a number of characters, or none.");
        return Change::SetReasonMin{set, *n};
    }
    if (field == "earned") {
        const std::string word = arg ? lower(*arg) : std::string();
        if (word != "on" && word != "off") fail("earned on | off");
        return Change::SetEarnedOn{set, word == "on"};
    }
    // Only the level is carried in the change; the numbers behind it are looked up when it is
    // applied. A missing or unknown level gets the list of levels as its answer.
    if (field == "level") {
        std::optional<SetLevel> level;
        if (arg) level = setLevel::fromRawValue(lower(*arg));
        if (!level) fail(levelText());
        return Change::SetLevel{set, *level};
    }
    fail("Unknown set field '" + text::echoed(field) + "'.\n" + changeHelp());
}

// The second word decides where the list starts: after apps or categories the action is at index 2
// and the items at 3, while for plain sites the action is at 1 and the items at 2.
Change parseAlways(const Words& w) {
    const std::string usage = "always add <site...> or always remove <site...>";
    const std::string* what = at(w, 1);
    if (!what) fail(usage);
    const std::string* arg = at(w, 2);
    if (*what == "apps") {
        if (!isAddOrRemove(arg)) fail("always apps add <bundle id...> or always apps remove <bundle id...>");
        Words list = apps(from(w, 3));
        if (*arg == "add") return Change::AddAlwaysApps{std::move(list)};
        return Change::RemoveAlwaysApps{std::move(list)};
    }
    if (*what == "categories") {
        // Any id may be named here; applying the change checks it against the catalogue.
        Words ids = lowered(from(w, 3));
        if (!isAddOrRemove(arg) || ids.empty())
            fail("always categories add <id...> or always categories remove <id...>");
        if (*arg == "add") return Change::AddAlwaysCategories{std::move(ids)};
        // Applying a removal doesn't consult the catalogue either; an id that isn't in the list
        // removes nothing.
        return Change::RemoveAlwaysCategories{std::move(ids)};
    }
    if (!isAddOrRemove(what)) fail(usage);
    Words list = sites(from(w, 2));
    if (*what == "add") return Change::AddAlways{std::move(list)};
    return Change::RemoveAlways{std::move(list)};
}

Change parseTotal(const Words& w) {
    const std::string* arg = at(w, 1);
    // No total is an unset value, not 0 seconds. Without this test the word off would go to the
    // duration reader.
    if (arg && (*arg == "off" || *arg == "none")) return Change::SetDailyTotal{std::nullopt};
    return Change::SetDailyTotal{dur(arg, "the daily total")};
}

Change parseAdminRule(const Words& w) {
    if (w.size() < 2) fail(changeHelp());
    const std::string& rule = w[1];
    const std::string* arg = at(w, 2);
    // The change is named for minutes but carries seconds, as the other durations do: 30m is
    // passed on as 1800.
    if (rule == "window" || rule == "minutes") return Change::SetAdminMinutes{dur(arg, "the window length")};
    if (rule == "pause") return Change::SetAdminPause{dur(arg, "the pause")};
    if (rule == "per-day" || rule == "perday") return Change::SetAdminPerDay{count(arg, "windows per day")};
    if (rule == "hours") return Change::SetAdminHours{hours(from(w, 2))};
    if (rule == "days") return Change::SetAdminDays{days(from(w, 2))};
    if (rule == "week")
        return Change::SetAdminWeek{
            week(from(w, 2), "Give the week as a day per word: mon=07:00-21:00 sat=09:00-12:00; a day not named is closed.")};
    if (rule == "lockout") return Change::SetAdminLockout{dur(arg, "the lockout")};
    if (rule == "reason-min") return Change::SetAdminReasonMin{count(arg, "the minimum reason length")};
    fail("Unknown admin rule '" + text::echoed(rule) + "'.\n" + changeHelp());
}

Change parseDelay(const Words& w) {
    const std::string* arg = at(w, 1);
    if (arg) {
        // People type the role's name as often as the settings' word for it.
        const std::string word = lower(*arg);
        if (word == "guardian" || word == "zorivode") return Change::SetGuardianOnly{};
    }
    // Applying this also switches off the guardian-only setting, so giving a duration is how that
    // setting is left again.
    return Change::SetLooseningDelay{dur(arg, "the waiting period")};
}

// Only the scheme of the address is checked; the rest is kept as typed.
Change parseHeartbeat(const Words& w) {
    const std::string* arg = at(w, 1);
    if (!arg) fail("heartbeat <https://" + std::string(heartbeatHost) + "/...> or heartbeat off");
    if (*arg == "off") return Change::SetHeartbeat{""};
    if (!text::startsWith(*arg, "https://")) fail("The heartbeat URL must start with https://");
    return Change::SetHeartbeat{*arg};
}

Change parseDesktop(const Words& w) {
    const std::string usage = "desktop add <user...> or desktop remove <user...>";
    const std::string* what = at(w, 1);
    if (!what) fail(usage);
    Words users = from(w, 2);
    if (users.empty()) fail("Name at least one account, by its short user name.");
    // The names are checked before the add or remove word, so a command wrong in both respects
    // reports the names first. One bad name refuses the whole list.
    for (const auto& user : users)
        if (!names::validUser(user)) fail("Name at least one account, by its short user name.");
    if (!isAddOrRemove(what)) fail(usage);
    if (*what == "add") return Change::AddDesktopUsers{std::move(users)};
    return Change::RemoveDesktopUsers{std::move(users)};
}

Change parseAllow(const Words& w) {
    const std::string* what = at(w, 1);
    if (!isAddOrRemove(what)) fail("allow add <site...> or allow remove <site...>");
    Words list = sites(from(w, 2));
    if (*what == "add") return Change::AddAllowed{std::move(list)};
    return Change::RemoveAllowed{std::move(list)};
}

Change parseEarned(const Words& w) {
    const std::string rule = at(w, 1) ? lower(w[1]) : std::string();
    const std::string* arg = at(w, 2);
    if (rule == "period") {
        std::optional<EarnedSettings::Period> period;
        if (arg) period = EarnedSettings::periodFromRawValue(lower(*arg));
        if (!period) fail("earned period day | week <mon> | month <1>");
        // The value used when no day is given. A day period keeps 1 whatever follows, and applying
        // it stores 1 as well.
        int64_t reset = 1;
        const std::string* day = at(w, 3);
        if (day && *period == EarnedSettings::Period::month) {
            auto n = wholeNumber(*day);
            // Stops at 28 because every month has that day; 29 to 31 would be missing from some
            // months. Applying the change clamps to the same range.
            if (!n || *n < 1 || *n > 28) fail("earned period month <1-28>");
            reset = *n;
        } else if (day && *period == EarnedSettings::Period::week) {
            auto one = Weekday::parse({*day});
            // A word can stand for several days, such as weekend, but a reset needs exactly one,
            // so the size is checked as well as the parse.
            if (!one || one->size() != 1) fail("earned period week <mon>");
            reset = *one->begin();
        }
        return Change::SetEarnedPeriod{*period, reset};
    }
    if (rule == "cap") return Change::SetEarnedCap{dur(arg, "the cap")};
    if (rule == "rate") {
        // Exactly four words: the verb, the rule and two durations. This also makes it sound to
        // take the addresses of w[2] and w[3] below.
        if (w.size() != 4) fail("earned rate <5m> <1m>: that much focus earns that much");
        int64_t focus = dur(&w[2], "the focus");
        return Change::SetEarnedRate{focus, dur(&w[3], "what it earns")};
    }
    if (rule == "session") {
        if (w.size() != 4) fail("earned session <25m> <2h>: the least length, and the most of one that counts");
        int64_t least = dur(&w[2], "the least length");
        // The two lengths are not compared here. "earned session 2h 25m" parses to 7200 and 1500
        // seconds and is refused on applying, because the longest is less than the shortest.
        return Change::SetEarnedSession{least, dur(&w[3], "the most that counts")};
    }
    if (rule == "gap") return Change::SetEarnedGap{dur(arg, "the gap")};
    if (rule == "sessions") return Change::SetEarnedPerDay{count(arg, "sessions a day")};
    if (rule == "days") return Change::SetEarnedDays{days(from(w, 2))};
    if (rule == "hours") return Change::SetEarnedHours{hours(from(w, 2))};
    if (rule == "week")
        return Change::SetEarnedWeek{
            week(from(w, 2), "Give the week as a day per word: mon=09:00-12:00,14:00-17:00; a day not named does not count.")};
    fail("earned period day | week <mon> | month <1> | cap <2h> | rate <5m> <1m> | session <25m> <2h> | gap <5m> | "
         "sessions <8> | days ... | hours ... | week ...");
}

Change parseBreaks(const Words& w) {
    const std::string* what = at(w, 1);
    if (what && (*what == "on" || *what == "off")) return Change::SetBreaks{*what == "on"};
    if (what && *what == "every") {
        // The word need is required between the durations to show which is which: "breaks every
        // 120m need 15m" gives a window of 7200 seconds and a break of 900.
        if (w.size() != 5 || w[3] != "need") fail("breaks every <120m> need <15m>");
        int64_t window = dur(&w[2], "the window");
        return Change::SetBreakRule{window, dur(&w[4], "the break")};
    }
    if (what && *what == "warn") return Change::SetBreakWarn{dur(at(w, 2), "the warning")};
    if (what && *what == "idle") return Change::SetBreakIdle{dur(at(w, 2), "the idle time")};
    if (what && *what == "grace") {
        Words words = from(w, 2);
        // Off is an empty list of steps, and counts only as the sole word. A bare "breaks grace"
        // is not taken as off; it fails at the next check.
        if (words.size() == 1 && (words[0] == "off" || words[0] == "none")) return Change::SetBreakGrace{{}};
        if (words.empty() || words.size() > 3)
            fail("breaks grace <3m> <2m> <1m> (up to three steps), or breaks grace off");
        std::vector<int64_t> steps;
        for (const auto& word : words) steps.push_back(dur(&word, "each grace step"));
        // Runs after all steps have been read, so an unreadable duration is reported ahead of one
        // out of range. The limits are in seconds and inclusive: 5m is 300 and passes, 6m is 360
        // and does not.
        for (int64_t step : steps)
            if (step < 30 || step > 300) fail("Each grace step is between 30s and 5m.");
        return Change::SetBreakGrace{std::move(steps)};
    }
    fail("breaks on | off | every <120m> need <15m> | warn <5m> | idle <3m> | grace <3m> <2m> <1m> | grace off");
}

/// `on` or `off` as the one word after the verb, else the usage line.
bool onOff(const Words& w, std::string_view usage) {
    const std::string* word = at(w, 1);
    if (!word || (*word != "on" && *word != "off")) fail(std::string(usage));
    return *word == "on";
}

Change parseBlocklist(const Words& w) {
    const std::string* what = at(w, 1);
    if (what && *what == "url") {
        // Only a web address may be given in words: a file:// list would let whoever can send a
        // change make the daemon read any file as root. Root can still name a file in the
        // settings document itself.
        const std::string* url = at(w, 2);
        // The same rule, with the same message, is applied again in SettingsChange::applied,
        // because changes also arrive by ways that don't pass through this parser.
        if (!url || !text::startsWith(*url, "https://")) fail(std::string(Change::blocklistURLUsage));
        return Change::SetBlocklistURL{*url};
    }
    // Any word other than url lands here, so an unknown one gets a usage line that names all three
    // forms.
    return Change::SetBlocklist{onOff(w, "blocklist on | off | url <https://...>")};
}

Change parseSharing(const Words& w) {
    if (w.size() == 3 && lower(w[1]) == "focus-apps") {
        const std::string word = lower(w[2]);
        if (word == "on" || word == "off") return Change::SetShareFocusApps{word == "on"};
    }
    fail("sharing focus-apps on | off");
}

Change parseShortcut(const Words& w) {
    const std::string moment = at(w, 1) ? lower(w[1]) : std::string();
    if (moment != "focus-start" && moment != "focus-end")
        fail("shortcut focus-start <name> | off, shortcut focus-end <name> | off");
    // Joining the words lets a name with spaces be typed without quotes: "shortcut focus-start
    // Deep Work" gives "Deep Work".
    std::string name = text::trimSpacesTabs(text::join(from(w, 2), " "));
    // Has to come before off clears the name below; after that, an empty name is the valid way of
    // saying that no Shortcut runs.
    if (name.empty()) fail("Name the Shortcut as it is in the Shortcuts app, or off.");
    const std::string word = lower(name);
    if (word == "off" || word == "none") name.clear();
    // Counts characters, not words; a name cleared by off passes with 0.
    if (text::characterCount(name) > 100) fail("A Shortcut's name is up to 100 characters.");
    return Change::SetFocusShortcut{moment == "focus-start", std::move(name)};
}

Change parse(const Words& w) {
    // The emptiness test must stay first, since w[0] doesn't exist in an empty list. A verb with a
    // branch below but no entry in changeCommands is stopped here and never reaches its branch.
    if (w.empty() || !changeCommands().count(w[0])) fail(changeHelp());
    const std::string& verb = w[0];
    if (verb == "set") return parseSet(w);
    if (verb == "always") return parseAlways(w);
    if (verb == "total") return parseTotal(w);
    if (verb == "admin-rule") return parseAdminRule(w);
    if (verb == "delay") return parseDelay(w);
    if (verb == "heartbeat") return parseHeartbeat(w);
    if (verb == "desktop") return parseDesktop(w);
    if (verb == "allow") return parseAllow(w);
    if (verb == "earned") return parseEarned(w);
    if (verb == "breaks") return parseBreaks(w);
    if (verb == "dns") return Change::SetDNSProxy{onOff(w, "dns on | off")};
    if (verb == "safesearch") return Change::SetSafeSearch{onOff(w, "safesearch on | off")};
    if (verb == "blocklist") return parseBlocklist(w);
    if (verb == "sharing") return parseSharing(w);
    // Reached for shortcut only because the other verbs in changeCommands each have a branch
    // above. A verb added to that set without a branch would be read as a shortcut command.
    return parseShortcut(w);
}

}  // namespace

// Catches only Fault, so anything else thrown, such as running out of memory, passes on to the
// caller. The text is moved out of the exception, which is why it is caught by non-const
// reference.
Result parseChange(const std::vector<std::string>& words) {
    try {
        return parse(words);
    } catch (Fault& fault) {
        return Message(std::move(fault.text));
    }
}

const std::unordered_set<std::string>& changeCommands() {
    static const std::unordered_set<std::string> verbs{
        "set",  "always", "total",      "admin-rule", "delay",  "heartbeat", "desktop",  "breaks",
        "dns",  "safesearch", "blocklist", "allow",   "earned", "sharing",   "shortcut",
    };
    return verbs;
}

// Joined once, on the first call, and kept for the life of the program, so the reference stays
// valid for callers.
const std::string& changeHelp() {
    static const std::string help = text::join(helpLines(), "\n");
    return help;
}

}  // namespace quindle::CommandParser
