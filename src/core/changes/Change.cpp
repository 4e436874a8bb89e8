/*
 * Turns one change into its JSON, its keys, its sentence for people and its simpler parts. A
 * compile-time form per case holds the JSON name, the key rule and the payload members; writing
 * and reading both walk that one member list, so the two directions agree on names and order. The
 * public methods visit the variant and hand the held case to an overload or template in the
 * unnamed namespace. Splitting builds on the rest: it compares a change's fields with the given
 * keys and, on a partial match, sorts the parts by their own fields. No mutable state is shared,
 * so calls may come in any order.
 */
#include "changes/Change.h"

#include <array>
#include <string_view>
#include <tuple>
#include <utility>

#include "base/Text.h"

namespace quindle {

namespace {

using SC = SettingsChange;

// ---- The form of each case: its name, its key and its payload members in writing order ----

/// How a case's key is made: none, "set:" + the set + ":" + word, or the word alone.
struct KeyRule {
    // `set` belongs only on a case that names a set: keyOf dereferences the set name without a
    // check, so the rule on any other case would read an empty optional.
    enum class Kind { none, set, fixed };
    Kind kind = Kind::none;
    // The last piece of a `set` key, the whole of a `fixed` key, and left empty for `none`.
    std::string_view word;
};
// A case with this rule has no slot and an empty field set, so split puts it outside whatever the
// keys are. setHeartbeat and setFocusShortcut use it besides the adding and removing cases, while
// removeSet does have a key.
constexpr KeyRule noKey{};
// The set's name is joined in later by keyOf, since it is known only from the change itself; here
// just the last word is fixed.
constexpr KeyRule setKey(std::string_view word) { return {KeyRule::Kind::set, word}; }
// Two cases may share a word on purpose of the key scheme: setLooseningDelay and setGuardianOnly
// both give "delay", and setAdminHours and setAdminWeek both give "admin:hours", so either one
// occupies the same slot as the other.
constexpr KeyRule key(std::string_view word) { return {KeyRule::Kind::fixed, word}; }

// Ties a JSON key to a pointer to the struct field it stands for. The field type is part of the
// template, which is why a form keeps its members in a tuple and not in an array.
template <class C, class T>
struct Member {
    std::string_view key;
    T C::*field;
};
// Lets the form lines leave out the case and field types, as both are deduced from the pointer.
template <class C, class T>
constexpr Member<C, T> member(std::string_view key, T C::*field) {
    return {key, field};
}

// Declared without a body, so a case in the variant that has no form line below fails to compile
// instead of going missing from the JSON.
template <class C>
struct Form;

// One line per case: the JSON case member, the key, then the payload members in the order in
// which they are written and read.
#define QUINDLE_CHANGE_FORM(Type, caseName, keyRule, ...)                   \
    template <>                                                             \
    struct Form<SC::Type> {                                                 \
        using C = SC::Type;                                                 \
        static constexpr std::string_view name = caseName;                  \
        static constexpr KeyRule keyRule_ = keyRule;                        \
        static constexpr auto members = std::make_tuple(__VA_ARGS__);       \
    };

// The quoted names are the stored form: decode refuses a change written under a case name that is
// no longer listed here. `C` in the member lists is the alias the macro puts inside each form. A
// case may have no members at all, as setGuardianOnly, and then its tuple is empty and its payload
// is {}.
QUINDLE_CHANGE_FORM(AddSet, "addSet", noKey, member("name", &C::name), member("sites", &C::sites))
QUINDLE_CHANGE_FORM(RemoveSet, "removeSet", setKey("remove"), member("name", &C::name))
QUINDLE_CHANGE_FORM(AddSites, "addSites", noKey, member("set", &C::set), member("sites", &C::sites))
QUINDLE_CHANGE_FORM(RemoveSites, "removeSites", noKey, member("set", &C::set), member("sites", &C::sites))
QUINDLE_CHANGE_FORM(SetAccess, "setAccess", setKey("access"), member("set", &C::set), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetPerDay, "setPerDay", setKey("perDay"), member("set", &C::set), member("count", &C::count))
QUINDLE_CHANGE_FORM(SetCooldown, "setCooldown", setKey("cooldown"), member("set", &C::set), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetPause, "setPause", setKey("pause"), member("set", &C::set), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetHours, "setHours", setKey("hours"), member("set", &C::set), member("hours", &C::hours))
QUINDLE_CHANGE_FORM(SetDays, "setDays", setKey("days"), member("set", &C::set), member("days", &C::days))
QUINDLE_CHANGE_FORM(SetReasonMin, "setReasonMin", setKey("reason"), member("set", &C::set), member("count", &C::count))
QUINDLE_CHANGE_FORM(SetLevel, "setLevel", setKey("level"), member("set", &C::set), member("level", &C::level))
QUINDLE_CHANGE_FORM(SetWeek, "setWeek", setKey("hours"), member("set", &C::set), member("week", &C::week))
QUINDLE_CHANGE_FORM(SetAdminWeek, "setAdminWeek", key("admin:hours"), member("week", &C::week))
QUINDLE_CHANGE_FORM(SetBudget, "setBudget", setKey("budget"), member("set", &C::set), member("seconds", &C::seconds),
                    member("weekly", &C::weekly))
QUINDLE_CHANGE_FORM(AddAlways, "addAlways", noKey, member("sites", &C::sites))
QUINDLE_CHANGE_FORM(RemoveAlways, "removeAlways", noKey, member("sites", &C::sites))
QUINDLE_CHANGE_FORM(AddApps, "addApps", noKey, member("set", &C::set), member("apps", &C::apps))
QUINDLE_CHANGE_FORM(RemoveApps, "removeApps", noKey, member("set", &C::set), member("apps", &C::apps))
QUINDLE_CHANGE_FORM(AddAlwaysApps, "addAlwaysApps", noKey, member("apps", &C::apps))
QUINDLE_CHANGE_FORM(RemoveAlwaysApps, "removeAlwaysApps", noKey, member("apps", &C::apps))
QUINDLE_CHANGE_FORM(AddAlwaysCategories, "addAlwaysCategories", noKey, member("categories", &C::categories))
QUINDLE_CHANGE_FORM(RemoveAlwaysCategories, "removeAlwaysCategories", noKey, member("categories", &C::categories))
QUINDLE_CHANGE_FORM(AddCategories, "addCategories", noKey, member("set", &C::set), member("categories", &C::categories))
QUINDLE_CHANGE_FORM(RemoveCategories, "removeCategories", noKey, member("set", &C::set),
                    member("categories", &C::categories))
QUINDLE_CHANGE_FORM(SetDailyTotal, "setDailyTotal", key("total"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetAdminMinutes, "setAdminMinutes", key("admin:minutes"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetAdminPause, "setAdminPause", key("admin:pause"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetAdminPerDay, "setAdminPerDay", key("admin:perDay"), member("count", &C::count))
QUINDLE_CHANGE_FORM(SetAdminHours, "setAdminHours", key("admin:hours"), member("hours", &C::hours))
QUINDLE_CHANGE_FORM(SetAdminDays, "setAdminDays", key("admin:days"), member("days", &C::days))
QUINDLE_CHANGE_FORM(SetAdminLockout, "setAdminLockout", key("admin:lockout"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetAdminReasonMin, "setAdminReasonMin", key("admin:reason"), member("count", &C::count))
QUINDLE_CHANGE_FORM(SetLooseningDelay, "setLooseningDelay", key("delay"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetGuardianOnly, "setGuardianOnly", key("delay"))
QUINDLE_CHANGE_FORM(SetHeartbeat, "setHeartbeat", noKey, member("url", &C::url))
QUINDLE_CHANGE_FORM(AddDesktopUsers, "addDesktopUsers", noKey, member("users", &C::users))
QUINDLE_CHANGE_FORM(RemoveDesktopUsers, "removeDesktopUsers", noKey, member("users", &C::users))
QUINDLE_CHANGE_FORM(SetEarnedOn, "setEarnedOn", setKey("earned"), member("set", &C::set), member("on", &C::on))
QUINDLE_CHANGE_FORM(SetEarnedPeriod, "setEarnedPeriod", key("earned:period"), member("period", &C::period),
                    member("reset", &C::reset))
QUINDLE_CHANGE_FORM(SetEarnedCap, "setEarnedCap", key("earned:cap"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetEarnedRate, "setEarnedRate", key("earned:rate"), member("focus", &C::focus),
                    member("earns", &C::earns))
QUINDLE_CHANGE_FORM(SetEarnedSession, "setEarnedSession", key("earned:session"), member("min", &C::min),
                    member("max", &C::max))
QUINDLE_CHANGE_FORM(SetEarnedGap, "setEarnedGap", key("earned:gap"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetEarnedPerDay, "setEarnedPerDay", key("earned:perDay"), member("count", &C::count))
QUINDLE_CHANGE_FORM(SetEarnedDays, "setEarnedDays", key("earned:days"), member("days", &C::days))
QUINDLE_CHANGE_FORM(SetEarnedHours, "setEarnedHours", key("earned:hours"), member("hours", &C::hours))
QUINDLE_CHANGE_FORM(SetEarnedWeek, "setEarnedWeek", key("earned:hours"), member("week", &C::week))
QUINDLE_CHANGE_FORM(SetBreaks, "setBreaks", key("breaks:enabled"), member("enabled", &C::enabled))
QUINDLE_CHANGE_FORM(SetBreakRule, "setBreakRule", key("breaks:rule"), member("window", &C::window),
                    member("required", &C::required))
QUINDLE_CHANGE_FORM(SetBreakWarn, "setBreakWarn", key("breaks:warn"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetBreakIdle, "setBreakIdle", key("breaks:idle"), member("seconds", &C::seconds))
QUINDLE_CHANGE_FORM(SetBreakGrace, "setBreakGrace", key("breaks:grace"), member("steps", &C::steps))
QUINDLE_CHANGE_FORM(SetDNSProxy, "setDNSProxy", key("blocking:dns"), member("enabled", &C::enabled))
QUINDLE_CHANGE_FORM(SetSafeSearch, "setSafeSearch", key("blocking:safesearch"), member("enabled", &C::enabled))
QUINDLE_CHANGE_FORM(SetShareFocusApps, "setShareFocusApps", key("focus:share"), member("on", &C::on))
QUINDLE_CHANGE_FORM(SetFocusShortcut, "setFocusShortcut", noKey, member("atStart", &C::atStart),
                    member("name", &C::name))
QUINDLE_CHANGE_FORM(SetBlocklist, "setBlocklist", key("blocking:blocklist"), member("enabled", &C::enabled))
QUINDLE_CHANGE_FORM(SetBlocklistURL, "setBlocklistURL", key("blocking:blocklistURL"), member("url", &C::url))
QUINDLE_CHANGE_FORM(AddAllowed, "addAllowed", noKey, member("sites", &C::sites))
QUINDLE_CHANGE_FORM(RemoveAllowed, "removeAllowed", noKey, member("sites", &C::sites))
QUINDLE_CHANGE_FORM(AccountRules, "accountRules", key("account"), member("doc", &C::doc),
                    member("revision", &C::revision), member("device", &C::device), member("base", &C::base))

#undef QUINDLE_CHANGE_FORM

// ---- Words for people ----

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
    return text::join(items, separator);
}

// Ranges keep the order of the change; nothing is sorted or merged here, so the line shows what
// was asked for.
std::string hoursText(const std::vector<TimeRange>& hours) {
    std::vector<std::string> words;
    words.reserve(hours.size());
    for (const auto& r : hours) words.push_back(r.text());
    return text::join(words, " ");
}

// Only the days 1 to 7 have names; a change may hold others until validation refuses them.
std::string daysText(const SC::Days& days) {
    std::set<int> named;
    // The range test sees the full 64-bit number before the cast. With a 32-bit int, 4294967297
    // would otherwise wrap to 1 and be shown as Monday. Days {1, 9} show only the name of day 1.
    for (int64_t day : days)
        if (day >= 1 && day <= 7) named.insert(static_cast<int>(day));
    return Weekday::text(named);
}

// The noun follows the count, one item giving "app" and any other number, zero included, "apps".
std::string apps(const std::vector<std::string>& list) {
    return std::string(list.size() == 1 ? "app " : "apps ") + joined(list, " ");
}

// Here the noun comes last, so the callers put "the" in front: two entries a and b read "the a, b
// categories", a single one "the a category".
std::string categories(const std::vector<std::string>& list) {
    return joined(list, ", ") + (list.size() == 1 ? " category" : " categories");
}

std::string dur(int64_t seconds) { return durationTextWithSeconds(seconds); }
std::string num(int64_t number) { return std::to_string(number); }

// The describe overloads have no catch-all template, so a new case without its own sentence stops
// the build at SettingsChange::description.
std::string describe(const SC::AddSet& c) {
    // A set made empty has nothing to come after "with".
    if (c.sites.empty()) return "add set " + c.name;
    return "add set " + c.name + " with " + joined(c.sites, " ");
}
std::string describe(const SC::RemoveSet& c) { return "remove set " + c.name; }
std::string describe(const SC::AddSites& c) { return "add " + joined(c.sites, " ") + " to set " + c.set; }
std::string describe(const SC::RemoveSites& c) { return "remove " + joined(c.sites, " ") + " from set " + c.set; }
std::string describe(const SC::SetAccess& c) { return "set " + c.set + ": access " + dur(c.seconds); }
std::string describe(const SC::SetPerDay& c) { return "set " + c.set + ": " + num(c.count) + " per day"; }
std::string describe(const SC::SetCooldown& c) { return "set " + c.set + ": cooldown " + dur(c.seconds); }
std::string describe(const SC::SetPause& c) { return "set " + c.set + ": pause " + dur(c.seconds); }
std::string describe(const SC::SetHours& c) { return "set " + c.set + ": hours " + hoursText(c.hours); }
std::string describe(const SC::SetDays& c) { return "set " + c.set + ": days " + daysText(c.days); }
// Zero is a meaning of its own, no reason required, and would read oddly as "at least 0
// characters".
std::string describe(const SC::SetReasonMin& c) {
    if (c.count == 0) return "set " + c.set + ": no reason needed to open it";
    return "set " + c.set + ": a reason of at least " + num(c.count) + " characters to open it";
}
std::string describe(const SC::SetLevel& c) {
    return "set " + c.set + ": " + std::string(setLevel::rawValue(c.level)) + " (" + std::string(setLevel::blurb(c.level)) + ")";
}
std::string describe(const SC::SetWeek& c) { return "set " + c.set + ": open " + c.week.text(); }
std::string describe(const SC::SetAdminWeek& c) { return "admin available " + c.week.text(); }
// Tests whether a budget is present, not whether it is above zero: a budget of 0 seconds still
// reads as a budget. `weekly` has no say in the sentence when there is none.
std::string describe(const SC::SetBudget& c) {
    if (!c.seconds) return "set " + c.set + ": no budget, the count per day rules";
    return "set " + c.set + ": budget " + dur(*c.seconds) + " a " + (c.weekly ? "week" : "day");
}
std::string describe(const SC::AddAlways& c) { return "always block " + joined(c.sites, " "); }
std::string describe(const SC::RemoveAlways& c) { return "stop always blocking " + joined(c.sites, " "); }
std::string describe(const SC::AddApps& c) { return "add " + apps(c.apps) + " to set " + c.set; }
std::string describe(const SC::RemoveApps& c) { return "remove " + apps(c.apps) + " from set " + c.set; }
std::string describe(const SC::AddAlwaysApps& c) { return "always close " + apps(c.apps); }
std::string describe(const SC::RemoveAlwaysApps& c) { return "stop always closing " + apps(c.apps); }
std::string describe(const SC::AddAlwaysCategories& c) { return "always close the " + categories(c.categories); }
std::string describe(const SC::RemoveAlwaysCategories& c) { return "stop always closing the " + categories(c.categories); }
std::string describe(const SC::AddCategories& c) { return "add the " + categories(c.categories) + " to set " + c.set; }
std::string describe(const SC::RemoveCategories& c) { return "remove the " + categories(c.categories) + " from set " + c.set; }
// As with the budget, a total of 0 seconds is a total, and only an absent value reads as "no daily
// total".
std::string describe(const SC::SetDailyTotal& c) { return c.seconds ? "daily total " + dur(*c.seconds) : "no daily total"; }
std::string describe(const SC::SetAdminMinutes& c) { return "admin window " + dur(c.seconds); }
std::string describe(const SC::SetAdminPause& c) { return "admin pause " + dur(c.seconds); }
std::string describe(const SC::SetAdminPerDay& c) { return "admin " + num(c.count) + " per day"; }
std::string describe(const SC::SetAdminHours& c) { return "admin hours " + hoursText(c.hours); }
std::string describe(const SC::SetAdminDays& c) { return "admin days " + daysText(c.days); }
std::string describe(const SC::SetAdminLockout& c) { return "admin lockout " + dur(c.seconds); }
std::string describe(const SC::SetAdminReasonMin& c) { return "admin reason at least " + num(c.count) + " characters"; }
std::string describe(const SC::SetLooseningDelay& c) { return "waiting period " + dur(c.seconds); }
std::string describe(const SC::SetGuardianOnly&) { return "more time only when your Zorivode approves it"; }
std::string describe(const SC::SetHeartbeat& c) { return c.url.empty() ? "heartbeat off" : "heartbeat " + c.url; }
std::string describe(const SC::AddDesktopUsers& c) { return "allow " + joined(c.users, " ") + " at the desktop"; }
std::string describe(const SC::RemoveDesktopUsers& c) { return "stop allowing " + joined(c.users, " ") + " at the desktop"; }
std::string describe(const SC::SetEarnedOn& c) {
    return "set " + c.set + (c.on ? ": opens on earned time" : ": its own count or budget again, not earned time");
}
// `reset` is shown for weekly and monthly periods alone, as a daily one has no day to choose.
std::string describe(const SC::SetEarnedPeriod& c) {
    switch (c.period) {
        // Leaves the switch for the return at the end, which also gives a result for a value that
        // matches no case.
        case EarnedSettings::Period::day: break;
        case EarnedSettings::Period::week:
            // Not clamped: a number that names no weekday shows no day (and a huge one must not
            // wrap into 1..7 on its way to an int).
            return "earned time: resets every week on " +
                   (c.reset >= 1 && c.reset <= 7 ? Weekday::text({static_cast<int>(c.reset)}) : std::string());
        // The number is shown as given, without a range check, so a day the month does not have
        // still appears in the line.
        case EarnedSettings::Period::month: return "earned time: resets every month on day " + num(c.reset);
    }
    return "earned time: resets every day";
}
std::string describe(const SC::SetEarnedCap& c) { return "earned time: up to " + dur(c.seconds) + " a period"; }
std::string describe(const SC::SetEarnedRate& c) { return "earned time: " + dur(c.focus) + " of focus earns " + dur(c.earns); }
std::string describe(const SC::SetEarnedSession& c) {
    return "earned time: a session counts from " + dur(c.min) + ", up to " + dur(c.max);
}
std::string describe(const SC::SetEarnedGap& c) { return "earned time: " + dur(c.seconds) + " between sessions"; }
std::string describe(const SC::SetEarnedPerDay& c) { return "earned time: " + num(c.count) + " sessions a day count"; }
std::string describe(const SC::SetEarnedDays& c) { return "earned time: sessions count " + daysText(c.days); }
std::string describe(const SC::SetEarnedHours& c) { return "earned time: sessions count " + hoursText(c.hours); }
std::string describe(const SC::SetEarnedWeek& c) { return "earned time: sessions count " + c.week.text(); }
std::string describe(const SC::SetBreaks& c) { return c.enabled ? "breaks on" : "breaks off"; }
// The sentence names the fields in the opposite order to the struct: `window` 3000 and `required`
// 300 mean five minutes away in every fifty.
std::string describe(const SC::SetBreakRule& c) { return "breaks: " + dur(c.required) + " away in every " + dur(c.window); }
std::string describe(const SC::SetBreakWarn& c) { return "breaks: " + dur(c.seconds) + " warning"; }
std::string describe(const SC::SetBreakIdle& c) { return "breaks: idle " + dur(c.seconds) + " counts as away"; }
// The order of the steps is part of the meaning, so they are joined with ", then " in the order of
// the change and equal steps are all kept.
std::string describe(const SC::SetBreakGrace& c) {
    if (c.steps.empty()) return "breaks: no grace after a forced lock";
    std::vector<std::string> steps;
    steps.reserve(c.steps.size());
    for (int64_t s : c.steps) steps.push_back(dur(s));
    return "breaks: grace after a forced lock " + text::join(steps, ", then ");
}
std::string describe(const SC::SetDNSProxy& c) { return c.enabled ? "dns proxy on (subdomains blocked too)" : "dns proxy off"; }
std::string describe(const SC::SetSafeSearch& c) { return c.enabled ? "safe search on" : "safe search off"; }
std::string describe(const SC::SetShareFocusApps& c) {
    return c.on ? "focus apps shared with the Zorivode, by name and minutes" : "focus apps no longer shared with the Zorivode";
}
// `atStart` chooses the moment in both sentences, so even clearing the Shortcut says which of the
// two is cleared.
std::string describe(const SC::SetFocusShortcut& c) {
    std::string moment = c.atStart ? "starts" : "ends";
    if (c.name.empty()) return "no Shortcut when a focus session " + moment;
    return "when a focus session " + moment + ", run the Shortcut \"" + c.name + "\"";
}
std::string describe(const SC::SetBlocklist& c) { return c.enabled ? "adult block list on" : "adult block list off"; }
std::string describe(const SC::SetBlocklistURL& c) { return "block list from " + c.url; }
std::string describe(const SC::AddAllowed& c) { return "allow " + joined(c.sites, " ") + " despite the block list"; }
std::string describe(const SC::RemoveAllowed& c) { return "stop allowing " + joined(c.sites, " "); }
std::string describe(const SC::AccountRules& c) { return "your rules from " + c.device + ", which relax some of this Mac's"; }

// ---- Compound changes ----

template <class C>
std::optional<std::string> setNameOf(const C& c) {
    // Decided at compile time: any case with a `set` member answers with it. addSet and removeSet
    // keep the set in `name` and are listed by type, because `name` alone proves nothing: in
    // setFocusShortcut it names a Shortcut.
    if constexpr (requires { c.set; })
        return c.set;
    else if constexpr (std::is_same_v<C, SC::AddSet> || std::is_same_v<C, SC::RemoveSet>)
        return c.name;
    else
        return std::nullopt;
}

// Builds the text behind slot and, for simple changes, fields. setAccess on "Social" gives
// "set:Social:access", setDailyTotal gives "total", and addSites gives none. The set's name goes
// in exactly as the change spells it, so keys match only where the spelling does.
template <class C>
std::optional<std::string> keyOf(const C& c) {
    // Has to be constexpr, as the `if constexpr` branches below need it. They also keep the
    // dereference of setNameOf out of cases whose rule is not `set`.
    constexpr KeyRule rule = Form<C>::keyRule_;
    if constexpr (rule.kind == KeyRule::Kind::set)
        return "set:" + *setNameOf(c) + ":" + std::string(rule.word);
    else if constexpr (rule.kind == KeyRule::Kind::fixed)
        return std::string(rule.word);
    else
        return std::nullopt;
}

/// A week given as the same hours on some days becomes the two simpler changes.
template <class Hours, class Days, class... Scope>
std::optional<std::vector<SettingsChange>> weekParts(const Week& week, const Scope&... set) {
    // A week whose hours differ from day to day has no uniform form and cannot be told as one list
    // of hours plus one list of days. The result is then empty and the change stays whole.
    auto uniform = week.uniform();
    if (!uniform) return std::nullopt;
    const auto& [days, hours] = *uniform;
    // `set...` expands to the set's name for setWeek and to nothing for the admin and earned
    // weeks, giving SetHours{set, hours} or SetAdminHours{hours}. This relies on `set` being the
    // first field of the structs. The days are copied into a new set because a change holds them
    // as 64-bit numbers.
    return std::vector<SettingsChange>{Hours{set..., hours}, Days{set..., SC::Days(days.begin(), days.end())}};
}

// The parts must cover the same rules as fieldsOf gives for the same level. A key listed there
// with no part behind it would make split report a match and then put nothing inside.
std::optional<std::vector<SettingsChange>> partsOf(const SC::SetLevel& c) {
    // Closing a set sets its count alone (see applying a level).
    if (c.level == SetLevel::closed) return std::vector<SettingsChange>{SC::SetPerDay{c.set, 0}};
    // The level is spelled out into its four values here, so a part that is taken out on its own
    // no longer depends on the level.
    return std::vector<SettingsChange>{
        SC::SetAccess{c.set, setLevel::access(c.level)},
        SC::SetPerDay{c.set, setLevel::perDay(c.level)},
        SC::SetCooldown{c.set, setLevel::cooldown(c.level)},
        SC::SetPause{c.set, setLevel::pause(c.level)},
    };
}
std::optional<std::vector<SettingsChange>> partsOf(const SC::SetWeek& c) {
    return weekParts<SC::SetHours, SC::SetDays>(c.week, c.set);
}
std::optional<std::vector<SettingsChange>> partsOf(const SC::SetAdminWeek& c) {
    return weekParts<SC::SetAdminHours, SC::SetAdminDays>(c.week);
}
std::optional<std::vector<SettingsChange>> partsOf(const SC::SetEarnedWeek& c) {
    return weekParts<SC::SetEarnedHours, SC::SetEarnedDays>(c.week);
}
// The fallback for simple changes. An exact overload above wins over this template, so a new
// compound case needs its own partsOf and fieldsOf; without them it compiles and is treated as a
// single piece.
template <class C>
std::optional<std::vector<SettingsChange>> partsOf(const C&) {
    return std::nullopt;
}

// These texts must match what keyOf builds for setAccess, setPerDay, setCooldown and setPause,
// since split looks the parts up by those keys. The level's own slot, "set:Social:level" for
// instance, is not among them: slot names the change, fields the rules it touches.
std::set<std::string> fieldsOf(const SC::SetLevel& c) {
    // Mirrors partsOf, where closing sets the count and leaves the other three rules alone.
    if (c.level == SetLevel::closed) return {"set:" + c.set + ":perDay"};
    return {"set:" + c.set + ":access", "set:" + c.set + ":perDay", "set:" + c.set + ":cooldown", "set:" + c.set + ":pause"};
}
// A week touches two rules although its slot names only the hours, so a check against slot alone
// would miss the days. Both keys are given even when the week is not uniform and has no parts.
std::set<std::string> fieldsOf(const SC::SetWeek& c) { return {"set:" + c.set + ":hours", "set:" + c.set + ":days"}; }
std::set<std::string> fieldsOf(const SC::SetAdminWeek&) { return {"admin:hours", "admin:days"}; }
std::set<std::string> fieldsOf(const SC::SetEarnedWeek&) { return {"earned:hours", "earned:days"}; }
// A simple change touches the one rule its key names; a change without a key touches none.
template <class C>
std::set<std::string> fieldsOf(const C& c) {
    if (auto k = keyOf(c)) return {*k};
    return {};
}

// True when the two sets have at least one key in common, hence false when either is empty.
bool sharesKey(const std::set<std::string>& fields, const std::set<std::string>& keys) {
    for (const auto& f : fields)
        if (keys.count(f)) return true;
    return false;
}

// ---- JSON ----

Json value(const std::string& s, const JsonContext&) { return s; }
// Overloads are chosen by the exact field type. A payload field of type int would convert equally
// well to int64_t and to bool and fail to compile, so numbers in the cases stay int64_t.
Json value(int64_t i, const JsonContext&) { return i; }
Json value(bool b, const JsonContext&) { return b; }
// A set iterates in ascending order, so days given as 5, 1, 5 are written as [1,5].
Json value(const SC::Days& days, const JsonContext&) { return Json(std::vector<int64_t>(days.begin(), days.end())); }
Json value(const Week& w, const JsonContext&) { return toJson(w); }
Json value(const TimeRange& r, const JsonContext&) { return toJson(r); }
Json value(quindle::SetLevel level, const JsonContext&) { return toJson(level); }
Json value(EarnedSettings::Period period, const JsonContext&) { return toJson(period); }
// The document carries dates, so the context with its epoch has to be passed on here; the other
// single values do without it.
Json value(const RulesDoc& doc, const JsonContext& ctx) { return toJson(doc, ctx); }
// Handles lists of strings, time ranges and numbers alike, by calling value again for each
// element.
template <class T>
Json value(const std::vector<T>& list, const JsonContext& ctx) {
    // Starts as an array so that an empty list is still written as a list.
    Json array = Json::array();
    for (size_t i = 0; i < list.size(); ++i) array.push_back(value(list[i], ctx.index(i)));
    return array;
}

// Lets writing and reading tell at compile time which members may be absent.
template <class T>
constexpr bool isOptional = false;
template <class T>
constexpr bool isOptional<std::optional<T>> = true;

// Walks the members of the form and writes each under its key. A setBudget on "Social" with no
// seconds becomes {"set":"Social","weekly":false}: the absent optional leaves no member behind,
// not even a null.
template <class C>
Json payloadOf(const C& c, const JsonContext& ctx) {
    // An object from the start, so that a case without members is written as {}.
    Json payload = Json::object();
    std::apply(
        [&](const auto&... m) {
            // Marked as possibly unused because the fold below expands to nothing when a form has
            // no members.
            [[maybe_unused]] auto put = [&](const auto& one) {
                const auto& field = c.*(one.field);
                std::string key(one.key);
                if constexpr (isOptional<std::remove_cvref_t<decltype(field)>>) {
                    if (field) payload[key] = value(*field, ctx.key(key));
                } else {
                    payload[key] = value(field, ctx.key(key));
                }
            };
            (put(m), ...);
        },
        Form<C>::members);
    return payload;
}

// The counterpart of payloadOf, driven by the same member list. One instance exists per case, all
// with the same signature, so that their addresses fit the table below.
template <class C>
SettingsChange readCase(const Json& payload, const JsonContext& ctx) {
    JsonReader reader(payload, ctx);  // refuses anything but an object, null included
    // Begins with the defaults from the struct, then fills the fields one by one.
    C c{};
    std::apply(
        [&](const auto&... m) {
            [[maybe_unused]] auto take = [&](const auto& one) {
                auto& field = c.*(one.field);
                using T = std::remove_cvref_t<decltype(field)>;
                // Mirrors the writer: only an optional field may be missing from the payload, and
                // any other is required.
                if constexpr (isOptional<T>)
                    reader.getOptional(one.key, field);
                else
                    field = reader.template require<T>(one.key);
            };
            (take(m), ...);  // in writing order, so the first bad member is the one reported
        },
        Form<C>::members);
    return c;
}

using CaseReader = SettingsChange (*)(const Json&, const JsonContext&);
// Pairs a JSON case name with the function that reads its payload, which is how a name known only
// at run time reaches code chosen by type.
struct CaseEntry {
    std::string_view name;
    CaseReader read;
};

// Expands the indices 0, 1, 2 and so on over the alternatives of the variant, so an alternative
// added to Case gets its entry without a second list to keep up.
template <size_t... I>
constexpr auto caseTable(std::index_sequence<I...>) {
    return std::array<CaseEntry, sizeof...(I)>{
        CaseEntry{Form<std::variant_alternative_t<I, SC::Case>>::name, &readCase<std::variant_alternative_t<I, SC::Case>>}...};
}
// Built at compile time, in the order of the variant.
constexpr auto cases = caseTable(std::make_index_sequence<std::variant_size_v<SC::Case>>());

// An exact, case-sensitive match; the first entry wins, so case names must be unique. The pointer
// refers to the constant table and stays valid, and null means that the name is no case.
const CaseEntry* findCase(std::string_view name) {
    for (const auto& entry : cases)
        if (entry.name == name) return &entry;
    return nullptr;
}

}  // namespace

std::string SettingsChange::description() const {
    return std::visit([](const auto& c) { return describe(c); }, value);
}

std::optional<std::string> SettingsChange::setName() const {
    return std::visit([](const auto& c) { return setNameOf(c); }, value);
}

// For a compound change this is the key of the change as a whole; use fields to learn which rules
// it touches.
std::optional<std::string> SettingsChange::slot() const {
    return std::visit([](const auto& c) { return keyOf(c); }, value);
}

std::set<std::string> SettingsChange::fields() const {
    return std::visit([](const auto& c) { return fieldsOf(c); }, value);
}

std::optional<std::vector<SettingsChange>> SettingsChange::parts() const {
    return std::visit([](const auto& c) { return partsOf(c); }, value);
}

// Puts what touches the keys inside and the rest outside. With "set:Social:cooldown" as the only
// key, a level other than closed on "Social" gives its setCooldown part inside and the access,
// count and pause parts outside.
SettingsChange::Split SettingsChange::split(const std::set<std::string>& keys) const {
    auto own = fields();
    // Also takes care of changes without keys, whose field set is empty. It has to come before the
    // loop below, which would find an empty set fully covered and put the change inside.
    if (!sharesKey(own, keys)) return {{}, {*this}};
    bool all = true;
    for (const auto& f : own) all = all && keys.count(f);
    // A change covered completely stays in one piece, so a level remains a level and is not broken
    // up into four changes.
    if (all) return {{*this}, {}};
    auto pieces = parts();
    // Touched in part but not divisible, such as a week with different hours on different days
    // when only its hours key is given: the whole change counts as inside.
    if (!pieces) return {{*this}, {}};
    Split result;
    // Each part is judged by its own fields and goes to exactly one side, keeping the order of the
    // parts.
    for (auto& piece : *pieces) (sharesKey(piece.fields(), keys) ? result.inside : result.outside).push_back(std::move(piece));
    return result;
}

// Wraps the payload in an object with the case name as its one member, the shape decode looks for.
// The context is extended by that name, as it is when reading.
Json toJson(const SettingsChange& change, const JsonContext& ctx) {
    return std::visit(
        [&](const auto& c) {
            using C = std::remove_cvref_t<decltype(c)>;
            std::string name(Form<C>::name);
            Json object = Json::object();
            object[name] = payloadOf(c, ctx.key(name));
            return object;
        },
        change.value);
}

void decode(const Json& j, SettingsChange& out, const JsonContext& ctx) {
    // Nothing is read through it afterwards; its constructor refuses anything but an object before
    // the loop below asks for member names.
    JsonReader reader(j, ctx);
    const CaseEntry* found = nullptr;
    std::string name;
    int count = 0;
    // Goes through the whole object without stopping at the first hit, so that a second case is
    // noticed. Members that name no case are skipped: setAccess beside an unknown "note" still
    // counts as one.
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (const CaseEntry* entry = findCase(it.key())) {
            found = entry;
            name = it.key();
            ++count;
        }
    }
    // Past this point exactly one case was found, so `found` is not null and `name` is its member.
    if (count != 1) throw JsonError("Invalid number of keys found, expected one.");
    // The assignment comes after the read has succeeded, so a payload that is refused leaves `out`
    // as it was.
    out = found->read(j.at(name), ctx.key(name));
}

}  // namespace quindle
