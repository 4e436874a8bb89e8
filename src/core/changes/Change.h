#pragma once
// One change to the rules, as a value.
//
// Every edit of the rules document, whoever asks for it, becomes one `SettingsChange` first: the
// command words are read into it, it waits in the runtime state while it may not apply yet, and
// it is applied to a copy of the rules in force. Here live the cases with their payloads, the
// line people read about a change, the keys that name the rules it touches (the engine drops
// waiting changes on a rule when a newer change on that rule is taken), and the taking apart of
// the compound changes.
//
// JSON form: one object whose one member is named after the case; its value holds the payload
// under the field names. Only the optional `seconds` of setBudget and setDailyTotal and `base` of
// accountRules are ever left out.
//
//   {"setAccess":{"set":"Social","seconds":900}}
//   {"setGuardianOnly":{}}
//
// Dates inside (only the sets' creation times in accountRules) count from the epoch of the
// document that holds the change, given by the JsonContext.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/Json.h"
#include "rules/ApplyError.h"
#include "rules/EarnedSettings.h"
#include "rules/RulesDoc.h"
#include "rules/SetLevel.h"
#include "rules/Week.h"

namespace quindle {

struct Settings;

namespace detail {
template <class T, class V>
inline constexpr bool isAlternative = false;
template <class T, class... Ts>
inline constexpr bool isAlternative<T, std::variant<Ts...>> = (std::is_same_v<T, Ts> || ...);
}  // namespace detail

struct SettingsChange {
    using ApplyError = quindle::ApplyError;
    using Strings = std::vector<std::string>;
    /// Day numbers as the change gives them, 1 Monday to 7 Sunday; read whole, whatever their
    /// size, so that validation (not the reader) refuses a day that names none.
    using Days = std::set<int64_t>;

    // One struct per case, in the order of the JSON form's case table. `set` (and `name` of
    // addSet and removeSet) names a set as the user wrote it; durations are whole seconds.

    struct AddSet { std::string name; Strings sites; bool operator==(const AddSet&) const = default; };
    struct RemoveSet { std::string name; bool operator==(const RemoveSet&) const = default; };
    struct AddSites { std::string set; Strings sites; bool operator==(const AddSites&) const = default; };
    struct RemoveSites { std::string set; Strings sites; bool operator==(const RemoveSites&) const = default; };
    struct SetAccess { std::string set; int64_t seconds = 0; bool operator==(const SetAccess&) const = default; };
    struct SetPerDay { std::string set; int64_t count = 0; bool operator==(const SetPerDay&) const = default; };
    struct SetCooldown { std::string set; int64_t seconds = 0; bool operator==(const SetCooldown&) const = default; };
    struct SetPause { std::string set; int64_t seconds = 0; bool operator==(const SetPause&) const = default; };
    struct SetHours { std::string set; std::vector<TimeRange> hours; bool operator==(const SetHours&) const = default; };
    struct SetDays { std::string set; Days days; bool operator==(const SetDays&) const = default; };
    /// `count`: the least characters of a reason; 0 needs none.
    struct SetReasonMin { std::string set; int64_t count = 0; bool operator==(const SetReasonMin&) const = default; };
    struct SetLevel { std::string set; quindle::SetLevel level = quindle::SetLevel::gentle; bool operator==(const SetLevel&) const = default; };
    struct SetWeek { std::string set; Week week; bool operator==(const SetWeek&) const = default; };
    struct SetAdminWeek { Week week; bool operator==(const SetAdminWeek&) const = default; };
    /// No `seconds`: the count per day rules again.
    struct SetBudget { std::string set; std::optional<int64_t> seconds; bool weekly = false; bool operator==(const SetBudget&) const = default; };
    struct AddAlways { Strings sites; bool operator==(const AddAlways&) const = default; };
    struct RemoveAlways { Strings sites; bool operator==(const RemoveAlways&) const = default; };
    struct AddApps { std::string set; Strings apps; bool operator==(const AddApps&) const = default; };
    struct RemoveApps { std::string set; Strings apps; bool operator==(const RemoveApps&) const = default; };
    struct AddAlwaysApps { Strings apps; bool operator==(const AddAlwaysApps&) const = default; };
    struct RemoveAlwaysApps { Strings apps; bool operator==(const RemoveAlwaysApps&) const = default; };
    struct AddAlwaysCategories { Strings categories; bool operator==(const AddAlwaysCategories&) const = default; };
    struct RemoveAlwaysCategories { Strings categories; bool operator==(const RemoveAlwaysCategories&) const = default; };
    struct AddCategories { std::string set; Strings categories; bool operator==(const AddCategories&) const = default; };
    struct RemoveCategories { std::string set; Strings categories; bool operator==(const RemoveCategories&) const = default; };
    /// No `seconds`: no daily total.
    struct SetDailyTotal { std::optional<int64_t> seconds; bool operator==(const SetDailyTotal&) const = default; };
    /// `seconds`: the length of one administrator window.
    struct SetAdminMinutes { int64_t seconds = 0; bool operator==(const SetAdminMinutes&) const = default; };
    struct SetAdminPause { int64_t seconds = 0; bool operator==(const SetAdminPause&) const = default; };
    struct SetAdminPerDay { int64_t count = 0; bool operator==(const SetAdminPerDay&) const = default; };
    struct SetAdminHours { std::vector<TimeRange> hours; bool operator==(const SetAdminHours&) const = default; };
    struct SetAdminDays { Days days; bool operator==(const SetAdminDays&) const = default; };
    struct SetAdminLockout { int64_t seconds = 0; bool operator==(const SetAdminLockout&) const = default; };
    struct SetAdminReasonMin { int64_t count = 0; bool operator==(const SetAdminReasonMin&) const = default; };
    struct SetLooseningDelay { int64_t seconds = 0; bool operator==(const SetLooseningDelay&) const = default; };
    struct SetGuardianOnly { bool operator==(const SetGuardianOnly&) const = default; };
    /// An empty `url` turns the heartbeat off.
    struct SetHeartbeat { std::string url; bool operator==(const SetHeartbeat&) const = default; };
    struct AddDesktopUsers { Strings users; bool operator==(const AddDesktopUsers&) const = default; };
    struct RemoveDesktopUsers { Strings users; bool operator==(const RemoveDesktopUsers&) const = default; };
    struct SetEarnedOn { std::string set; bool on = false; bool operator==(const SetEarnedOn&) const = default; };
    /// `reset`: a weekday number for weekly periods, a day of the month for monthly ones.
    struct SetEarnedPeriod { EarnedSettings::Period period = EarnedSettings::Period::day; int64_t reset = 1; bool operator==(const SetEarnedPeriod&) const = default; };
    struct SetEarnedCap { int64_t seconds = 0; bool operator==(const SetEarnedCap&) const = default; };
    /// `focus` seconds of focus earn `earns` seconds of time.
    struct SetEarnedRate { int64_t focus = 0; int64_t earns = 0; bool operator==(const SetEarnedRate&) const = default; };
    /// The shortest and the longest focus session that count.
    struct SetEarnedSession { int64_t min = 0; int64_t max = 0; bool operator==(const SetEarnedSession&) const = default; };
    struct SetEarnedGap { int64_t seconds = 0; bool operator==(const SetEarnedGap&) const = default; };
    struct SetEarnedPerDay { int64_t count = 0; bool operator==(const SetEarnedPerDay&) const = default; };
    struct SetEarnedDays { Days days; bool operator==(const SetEarnedDays&) const = default; };
    struct SetEarnedHours { std::vector<TimeRange> hours; bool operator==(const SetEarnedHours&) const = default; };
    struct SetEarnedWeek { Week week; bool operator==(const SetEarnedWeek&) const = default; };
    struct SetBreaks { bool enabled = false; bool operator==(const SetBreaks&) const = default; };
    /// A break of `required` seconds in every `window` seconds of work.
    struct SetBreakRule { int64_t window = 0; int64_t required = 0; bool operator==(const SetBreakRule&) const = default; };
    struct SetBreakWarn { int64_t seconds = 0; bool operator==(const SetBreakWarn&) const = default; };
    struct SetBreakIdle { int64_t seconds = 0; bool operator==(const SetBreakIdle&) const = default; };
    /// The finishing-up times after a forced lock, in order.
    struct SetBreakGrace { std::vector<int64_t> steps; bool operator==(const SetBreakGrace&) const = default; };
    struct SetDNSProxy { bool enabled = false; bool operator==(const SetDNSProxy&) const = default; };
    struct SetSafeSearch { bool enabled = false; bool operator==(const SetSafeSearch&) const = default; };
    struct SetShareFocusApps { bool on = false; bool operator==(const SetShareFocusApps&) const = default; };
    /// The Shortcut run when a focus session starts (`atStart`) or ends; an empty `name` is none.
    struct SetFocusShortcut { bool atStart = false; std::string name; bool operator==(const SetFocusShortcut&) const = default; };
    struct SetBlocklist { bool enabled = false; bool operator==(const SetBlocklist&) const = default; };
    struct SetBlocklistURL { std::string url; bool operator==(const SetBlocklistURL&) const = default; };
    struct AddAllowed { Strings sites; bool operator==(const AddAllowed&) const = default; };
    struct RemoveAllowed { Strings sites; bool operator==(const RemoveAllowed&) const = default; };
    /// The account's rules `doc` from the Mac `device` at `revision`; `base` is the document that
    /// Mac's edit started from.
    struct AccountRules {
        RulesDoc doc;
        int64_t revision = 0;
        std::string device;
        std::optional<RulesDoc> base;
        bool operator==(const AccountRules&) const = default;
    };

    using Case = std::variant<
        AddSet, RemoveSet, AddSites, RemoveSites, SetAccess, SetPerDay, SetCooldown, SetPause, SetHours, SetDays,
        SetReasonMin, SetLevel, SetWeek, SetAdminWeek, SetBudget, AddAlways, RemoveAlways, AddApps, RemoveApps,
        AddAlwaysApps, RemoveAlwaysApps, AddAlwaysCategories, RemoveAlwaysCategories, AddCategories,
        RemoveCategories, SetDailyTotal, SetAdminMinutes, SetAdminPause, SetAdminPerDay, SetAdminHours,
        SetAdminDays, SetAdminLockout, SetAdminReasonMin, SetLooseningDelay, SetGuardianOnly, SetHeartbeat,
        AddDesktopUsers, RemoveDesktopUsers, SetEarnedOn, SetEarnedPeriod, SetEarnedCap, SetEarnedRate,
        SetEarnedSession, SetEarnedGap, SetEarnedPerDay, SetEarnedDays, SetEarnedHours, SetEarnedWeek, SetBreaks,
        SetBreakRule, SetBreakWarn, SetBreakIdle, SetBreakGrace, SetDNSProxy, SetSafeSearch, SetShareFocusApps,
        SetFocusShortcut, SetBlocklist, SetBlocklistURL, AddAllowed, RemoveAllowed, AccountRules>;

    /// True for the case structs above.
    template <class C>
    static constexpr bool isCase = detail::isAlternative<C, Case>;

    Case value;

    /// An empty addSet; there so that readers can fill a change in place.
    SettingsChange() = default;
    template <class C>
    requires isCase<std::remove_cvref_t<C>>
    SettingsChange(C&& c) : value(std::forward<C>(c)) {}

    /// The one line people read about the change.
    std::string description() const;
    /// The set a set-scoped change names, as written in the change.
    std::optional<std::string> setName() const;
    /// The change's key, e.g. "set:Social:access", "admin:hours", "delay"; none for the changes
    /// that only add or remove items.
    std::optional<std::string> slot() const;
    /// The keys of every rule the change touches.
    std::set<std::string> fields() const;
    /// The simpler changes a compound change (a level, a week) is made of.
    std::optional<std::vector<SettingsChange>> parts() const;

    struct Split {
        std::vector<SettingsChange> inside;   ///< touches the keys
        std::vector<SettingsChange> outside;  ///< does not
        bool operator==(const Split&) const = default;
    };
    /// Takes the change apart by the given keys, parts where a compound change allows it.
    Split split(const std::set<std::string>& keys) const;

    /// The rules `to` with this change made, validated as a whole. Throws ApplyError (or passes on
    /// the error of a check that keeps an item from standing in two places); `to` is never
    /// changed and nothing of a refused change survives. A change that would put any block-list
    /// address but an https one in place is refused with `blocklistURLUsage`.
    Settings applied(const Settings& to) const;

    /// The one form a change may give the block list's address in.
    static constexpr std::string_view blocklistURLUsage = "blocklist url <https://...>";

    bool operator==(const SettingsChange&) const = default;
};

/// The change object; dates in ctx's epoch.
Json toJson(const SettingsChange& change, const JsonContext& ctx);
/// Reads a whole change or throws JsonError: "Invalid number of keys found, expected one." when
/// the object holds no case member or more than one, the reader's own error otherwise.
void decode(const Json& j, SettingsChange& out, const JsonContext& ctx);

}  // namespace quindle
