// Validation of the whole rules document, and the checks that keep one item from standing in two
// places at once. Every rules document passes `problems()` before it is taken, whatever its source.

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "rules/ApplyError.h"
#include "rules/Names.h"
#include "rules/Settings.h"

namespace quindle {

namespace {

/// The bound of every count (accesses or windows a day).
constexpr int64_t maxCount = 1000000;
/// A set's reason may ask for up to this many characters.
constexpr int64_t maxReason = 500;
/// A set's budget runs from a minute to a week.
constexpr int64_t minBudget = 60;
constexpr int64_t maxBudget = 604800;
/// The shortest access a set may give.
constexpr int64_t minAccess = 60;
/// The shortest break and the shortest window of work that breaks may use.
constexpr int64_t minBreak = 30;
constexpr int64_t minBreakWindow = 120;

bool isWeekday(int64_t day) { return day >= 1 && day <= 7; }

bool contains(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

void setProblems(const SiteSet& set, std::unordered_set<std::string>& seen, std::vector<std::string>& out) {
    // Names that are not allowed are quoted as well: cut short and escaped, whatever their length.
    const std::string named = "set '" + text::echoed(set.name) + "'";
    if (!names::validName(set.name)) out.push_back("set name '" + text::echoed(set.name) + "' is not allowed");
    if (!seen.insert(text::lowercased(set.name)).second) out.push_back(named + " appears twice");
    for (const auto& site : set.sites)
        if (!names::validSite(site)) out.push_back("'" + text::echoed(site) + "' is not a valid site name");
    if (set.days.empty() || set.hours.empty()) out.push_back(named + " can never open");
    if (set.access < minAccess || set.perDay < 0)
        out.push_back(named + " has an access length or daily count under the minimum");
    if (set.reasonMin < 0 || set.reasonMin > maxReason) out.push_back(named + " asks for a reason of an impossible length");
    if (set.budget && (*set.budget < minBudget || *set.budget > maxBudget))
        out.push_back(named + " has a budget outside a minute to a week");
    if (set.access > maxDuration || set.cooldown > maxDuration || set.pause > maxDuration || set.perDay > maxCount)
        out.push_back(named + " has a number too large");
    // A day number the week has no name for would otherwise reach every day-name lookup.
    if (!std::all_of(set.days.begin(), set.days.end(), [](int d) { return isWeekday(d); }))
        out.push_back(named + " has a day outside 1 to 7");
}

bool anyTooLarge(const Settings& s) {
    if (s.looseningDelay > maxDuration || s.admin.pause > maxDuration || s.admin.minutes > maxDuration ||
        s.admin.lockout > maxDuration)
        return true;
    if (s.admin.perDay > maxCount) return true;
    if (s.dailyTotal && *s.dailyTotal > maxDuration) return true;
    if (s.breaks.window > maxDuration || s.earned.cap > maxDuration) return true;
    return std::any_of(s.breaks.grace.begin(), s.breaks.grace.end(), [](int64_t g) { return g > maxDuration; });
}

bool isOtherSet(const SiteSet& set, const std::string& addingTo) { return text::lowercased(set.name) != addingTo; }

// The first set other than the one being added to whose list (chosen by `list`) holds the item.
template <class List>
const SiteSet* holder(const std::vector<SiteSet>& sets, std::string_view item, std::string_view setName, List list) {
    const std::string addingTo = text::lowercased(setName);
    for (const auto& set : sets)
        if (isOtherSet(set, addingTo) && contains(list(set), item)) return &set;
    return nullptr;
}

[[noreturn]] void inSet(std::string_view item, const SiteSet& other) {
    throw ApplyError::invalid(std::string(item) + " is already in set " + other.name + "; remove it there first.");
}

}  // namespace

std::vector<std::string> Settings::problems() const {
    std::vector<std::string> out;
    if (!names::validUser(me)) out.push_back("me is not a valid user name");
    if (!names::validUser(guardian)) out.push_back("guardian is not a valid user name");
    if (!names::validUser(tempAdmin) || tempAdmin == "root" || text::startsWith(tempAdmin, "_") || tempAdmin == me ||
        tempAdmin == guardian)
        out.push_back("tempAdmin must be a new name, not root, a service account, you or the Zorivode");

    std::unordered_set<std::string> seen;
    for (const auto& set : sets) setProblems(set, seen, out);

    for (const auto& site : alwaysBlocked)
        if (!names::validSite(site)) out.push_back("'" + text::echoed(site) + "' is not a valid site name");
    for (const auto& user : desktopUsers)
        if (!names::validUser(user)) out.push_back("desktop user '" + text::echoed(user) + "' is not a valid user name");
    for (const auto& site : allowed)
        if (!names::validSite(site)) out.push_back("'" + text::echoed(site) + "' is not a valid site name");

    if (!text::startsWith(blocklistURL, "https://") && !text::startsWith(blocklistURL, "file://"))
        out.push_back("blocklistURL must be https:// or file://");
    if (!heartbeatURL.empty() && !text::startsWith(heartbeatURL, "https://"))
        out.push_back("heartbeatURL must start with https://");

    if (breaks.window < breaks.required) out.push_back("breaks: the required break is longer than the window");
    if (breaks.required < minBreak || breaks.window < minBreakWindow)
        out.push_back("breaks: window under 2 minutes or break under 30 seconds");

    if (anyTooLarge(*this)) out.push_back("a number is too large");

    // A weekly period starts on a weekday; any other number names no day.
    if (earned.period == EarnedSettings::Period::week && !isWeekday(earned.resetDay))
        out.push_back("earned: the reset day of a weekly period is outside 1 to 7");
    return out;
}

void Settings::checkNotElsewhere(std::string_view site, std::string_view setName) const {
    if (const SiteSet* other = holder(sets, site, setName, [](const SiteSet& s) -> const auto& { return s.sites; }))
        inSet(site, *other);
    if (contains(alwaysBlocked, site)) throw ApplyError::invalid(std::string(site) + " is on the always blocked list.");
}

void Settings::checkAppNotElsewhere(std::string_view app, std::string_view setName) const {
    if (const SiteSet* other = holder(sets, app, setName, [](const SiteSet& s) -> const auto& { return s.apps; }))
        inSet(app, *other);
    if (contains(alwaysApps, app)) throw ApplyError::invalid(std::string(app) + " is on the always blocked list.");
}

void Settings::checkCategoryNotElsewhere(std::string_view category, std::string_view setName) const {
    const std::string item(category);
    if (contains(alwaysCategories, category))
        throw ApplyError::invalid("the " + item + " category is on the always blocked list.");
    if (const SiteSet* other =
            holder(sets, category, setName, [](const SiteSet& s) -> const auto& { return s.categories; }))
        throw ApplyError::invalid("the " + item + " category is already in set " + other->name +
                                  "; remove it there first.");
}

}  // namespace quindle
