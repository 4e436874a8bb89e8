// Making a rule change: the one place where a change becomes a new rules document.
//
// Every case works on a copy of the rules in force; a step that throws drops the copy, so a
// refused change leaves nothing behind, not even the items of it that had passed. The copy is
// validated as a whole at the end, which means a change can be refused for a fault that lies
// elsewhere in the rules.

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "changes/Change.h"
#include "rules/RulesDoc.h"
#include "rules/Settings.h"
#include "rules/SiteCategories.h"

namespace quindle {

namespace {

using Strings = std::vector<std::string>;

bool holds(const Strings& list, const std::string& item) { return std::find(list.begin(), list.end(), item) != list.end(); }

// Appends the items the list does not hold yet, in the order given.
void addMissing(Strings& list, const Strings& items) {
    for (const auto& item : items)
        if (!holds(list, item)) list.push_back(item);
}

// Removes every element equal to one of the items; the rest keep their order.
void removeAll(Strings& list, const Strings& items) {
    std::erase_if(list, [&](const std::string& element) { return holds(items, element); });
}

void requireCategory(const std::string& id) {
    if (SiteCategories::ids().count(id)) return;
    Strings all;
    for (const auto& category : SiteCategories::all()) all.push_back(category.id);
    throw ApplyError::invalid("there is no " + text::echoed(id) + " category. Categories: " + text::join(all, ", ") + ".");
}

// A set, the administrator rules and the earned-time rules each keep their hours either as days
// with one shared list of ranges, or as a week when the days differ.
void setWeek(std::optional<Week>& week, std::set<int>& days, std::vector<TimeRange>& hours, const Week& given) {
    if (auto shared = given.uniform()) {
        days = shared->first;
        hours = shared->second;
        week.reset();
    } else {
        week = given;
    }
}

void setHours(std::optional<Week>& week, std::set<int>& days, std::vector<TimeRange>& hours,
              const std::vector<TimeRange>& given) {
    if (week) {
        days = week->openDays();
        week.reset();
    }
    hours = given;
}

void setDays(std::optional<Week>& week, std::set<int>& days, std::vector<TimeRange>& hours,
             const SettingsChange::Days& given) {
    if (week) {
        if (auto shared = week->uniform())
            hours = shared->second;
        else
            hours = (*week)[*week->openDays().begin()];  // not uniform, so at least one day is open
        week.reset();
    }
    // A number beyond the field's range is held at its edge: still no day, so validation
    // refuses it rather than a day it wrapped round to.
    constexpr int64_t low = std::numeric_limits<int>::min();
    constexpr int64_t high = std::numeric_limits<int>::max();
    days.clear();
    for (int64_t day : given) days.insert(static_cast<int>(std::clamp(day, low, high)));
}

int64_t clamped(int64_t value, int64_t low, int64_t high) { return std::clamp(value, low, high); }

// Carries out one case on the copy `s`.
struct Apply {
    Settings& s;

    using C = SettingsChange;

    // The set a change names, found without regard to letter case; the error names it as written.
    SiteSet& set(const std::string& name) {
        auto i = s.index(name);
        if (!i) throw ApplyError::noSuchSet(name);
        return s.sets[*i];
    }

    void operator()(const C::AddSet& c) {
        if (s.index(c.name)) throw ApplyError::setExists(c.name);
        for (const auto& site : c.sites) s.checkNotElsewhere(site, c.name);
        SiteSet added;
        added.name = c.name;
        added.sites = c.sites;
        s.sets.push_back(std::move(added));
    }
    void operator()(const C::RemoveSet& c) {
        auto i = s.index(c.name);
        if (!i) throw ApplyError::noSuchSet(c.name);
        s.sets.erase(s.sets.begin() + static_cast<std::ptrdiff_t>(*i));
    }
    void operator()(const C::AddSites& c) {
        SiteSet& x = set(c.set);
        for (const auto& site : c.sites) {
            s.checkNotElsewhere(site, x.name);
            if (holds(x.sites, site)) throw ApplyError::invalid(site + " is already in set " + x.name + ".");
            x.sites.push_back(site);
        }
    }
    void operator()(const C::RemoveSites& c) { removeAll(set(c.set).sites, c.sites); }
    void operator()(const C::SetAccess& c) { set(c.set).access = c.seconds; }
    void operator()(const C::SetPerDay& c) { set(c.set).perDay = c.count; }
    void operator()(const C::SetCooldown& c) { set(c.set).cooldown = c.seconds; }
    void operator()(const C::SetPause& c) { set(c.set).pause = c.seconds; }
    void operator()(const C::SetHours& c) {
        SiteSet& x = set(c.set);
        setHours(x.week, x.days, x.hours, c.hours);
    }
    void operator()(const C::SetDays& c) {
        SiteSet& x = set(c.set);
        setDays(x.week, x.days, x.hours, c.days);
    }
    void operator()(const C::SetReasonMin& c) { set(c.set).reasonMin = c.count; }
    void operator()(const C::SetLevel& c) {
        SiteSet& x = set(c.set);
        // Closed is the count of 0 alone. Writing closed's other numbers too would raise a
        // shorter access to 15 min, which makes the closing look looser than the rules in force
        // and leaves the set open through the delay; a set that may not open needs none of them.
        if (c.level == SetLevel::closed) {
            x.perDay = 0;
            return;
        }
        x.access = setLevel::access(c.level);
        x.perDay = setLevel::perDay(c.level);
        x.cooldown = setLevel::cooldown(c.level);
        x.pause = setLevel::pause(c.level);
    }
    void operator()(const C::SetWeek& c) {
        SiteSet& x = set(c.set);
        setWeek(x.week, x.days, x.hours, c.week);
    }
    void operator()(const C::SetAdminWeek& c) { setWeek(s.admin.week, s.admin.days, s.admin.hours, c.week); }
    void operator()(const C::SetBudget& c) {
        SiteSet& x = set(c.set);
        x.budget = c.seconds;
        x.budgetWeekly = c.seconds.has_value() && c.weekly;
    }
    void operator()(const C::AddAlways& c) { addMissing(s.alwaysBlocked, c.sites); }
    void operator()(const C::RemoveAlways& c) { removeAll(s.alwaysBlocked, c.sites); }
    void operator()(const C::AddApps& c) {
        SiteSet& x = set(c.set);
        for (const auto& app : c.apps) {
            s.checkAppNotElsewhere(app, x.name);
            if (holds(x.apps, app)) throw ApplyError::invalid(app + " is already in set " + x.name + ".");
            x.apps.push_back(app);
        }
    }
    void operator()(const C::RemoveApps& c) { removeAll(set(c.set).apps, c.apps); }
    void operator()(const C::AddAlwaysApps& c) { addMissing(s.alwaysApps, c.apps); }
    void operator()(const C::RemoveAlwaysApps& c) { removeAll(s.alwaysApps, c.apps); }
    void operator()(const C::AddAlwaysCategories& c) {
        for (const auto& id : c.categories) {
            requireCategory(id);
            if (id == SiteCategories::everyApp)
                throw ApplyError::invalid("every app can't be always blocked; put it in a set with hours.");
            for (const auto& x : s.sets)
                if (holds(x.categories, id))
                    throw ApplyError::invalid("the " + id + " category is in set " + x.name + "; remove it there first.");
            if (!holds(s.alwaysCategories, id)) s.alwaysCategories.push_back(id);
        }
    }
    void operator()(const C::RemoveAlwaysCategories& c) { removeAll(s.alwaysCategories, c.categories); }
    void operator()(const C::AddCategories& c) {
        SiteSet& x = set(c.set);
        for (const auto& id : c.categories) {
            requireCategory(id);
            s.checkCategoryNotElsewhere(id, x.name);
            if (holds(x.categories, id))
                throw ApplyError::invalid("the " + id + " category is already in set " + x.name + ".");
            x.categories.push_back(id);
        }
    }
    void operator()(const C::RemoveCategories& c) { removeAll(set(c.set).categories, c.categories); }
    void operator()(const C::SetDailyTotal& c) { s.dailyTotal = c.seconds; }
    void operator()(const C::SetAdminMinutes& c) { s.admin.minutes = c.seconds; }
    void operator()(const C::SetAdminPause& c) { s.admin.pause = c.seconds; }
    void operator()(const C::SetAdminPerDay& c) { s.admin.perDay = c.count; }
    void operator()(const C::SetAdminHours& c) { setHours(s.admin.week, s.admin.days, s.admin.hours, c.hours); }
    void operator()(const C::SetAdminDays& c) { setDays(s.admin.week, s.admin.days, s.admin.hours, c.days); }
    void operator()(const C::SetAdminLockout& c) { s.admin.lockout = c.seconds; }
    void operator()(const C::SetAdminReasonMin& c) { s.admin.reasonMin = c.count; }
    void operator()(const C::SetLooseningDelay& c) {
        s.looseningDelay = c.seconds;
        s.guardianOnly = false;
    }
    void operator()(const C::SetGuardianOnly&) { s.guardianOnly = true; }
    void operator()(const C::SetHeartbeat& c) { s.heartbeatURL = c.url; }
    void operator()(const C::AddDesktopUsers& c) { addMissing(s.desktopUsers, c.users); }
    void operator()(const C::RemoveDesktopUsers& c) { removeAll(s.desktopUsers, c.users); }
    void operator()(const C::SetEarnedOn& c) { set(c.set).earned = c.on; }
    void operator()(const C::SetEarnedPeriod& c) {
        s.earned.period = c.period;
        switch (c.period) {
            case EarnedSettings::Period::day: s.earned.resetDay = 1; break;
            case EarnedSettings::Period::week: s.earned.resetDay = clamped(c.reset, 1, 7); break;
            case EarnedSettings::Period::month: s.earned.resetDay = clamped(c.reset, 1, 28); break;
        }
    }
    void operator()(const C::SetEarnedCap& c) { s.earned.cap = c.seconds; }
    void operator()(const C::SetEarnedRate& c) {
        s.earned.focusFor = c.focus;
        s.earned.earns = c.earns;
    }
    void operator()(const C::SetEarnedSession& c) {
        if (c.max < c.min) throw ApplyError::invalid("a session's shortest length can't be more than its longest.");
        s.earned.sessionMin = c.min;
        s.earned.sessionMax = c.max;
    }
    void operator()(const C::SetEarnedGap& c) { s.earned.gap = c.seconds; }
    void operator()(const C::SetEarnedPerDay& c) { s.earned.perDay = c.count; }
    void operator()(const C::SetEarnedDays& c) { setDays(s.earned.week, s.earned.days, s.earned.hours, c.days); }
    void operator()(const C::SetEarnedHours& c) { setHours(s.earned.week, s.earned.days, s.earned.hours, c.hours); }
    void operator()(const C::SetEarnedWeek& c) { setWeek(s.earned.week, s.earned.days, s.earned.hours, c.week); }
    void operator()(const C::SetBreaks& c) { s.breaks.enabled = c.enabled; }
    void operator()(const C::SetBreakRule& c) {
        s.breaks.window = c.window;
        s.breaks.required = c.required;
    }
    void operator()(const C::SetBreakWarn& c) { s.breaks.warn = c.seconds; }
    void operator()(const C::SetBreakIdle& c) { s.breaks.idleThreshold = c.seconds; }
    void operator()(const C::SetBreakGrace& c) { s.breaks.grace = c.steps; }
    void operator()(const C::SetDNSProxy& c) { s.dnsProxy = c.enabled; }
    void operator()(const C::SetSafeSearch& c) { s.safeSearch = c.enabled; }
    void operator()(const C::SetShareFocusApps& c) { s.shareFocusApps = c.on; }
    void operator()(const C::SetFocusShortcut& c) { (c.atStart ? s.focusStartShortcut : s.focusEndShortcut) = c.name; }
    void operator()(const C::SetBlocklist& c) { s.blocklist = c.enabled; }
    void operator()(const C::SetBlocklistURL& c) { s.blocklistURL = c.url; }
    void operator()(const C::AddAllowed& c) { addMissing(s.allowed, c.sites); }
    void operator()(const C::RemoveAllowed& c) { removeAll(s.allowed, c.sites); }
    void operator()(const C::AccountRules& c) {
        // With a base, the other Mac's edit lands on this Mac's rules; what this Mac changed
        // since the base stays.
        const RulesDoc rules = c.base ? c.doc.landing(s.rulesDoc(), *c.base) : c.doc;
        s = s.applying(rules);
        s.rulesRevision = c.revision;
    }
};

}  // namespace

Settings SettingsChange::applied(const Settings& to) const {
    Settings copy = to;
    std::visit(Apply{copy}, value);
    // The daemon reads a file:// list as root, so a change (from the user's words, a waiting
    // change in the state, or another Mac's rules) may only name a web address. A local list
    // comes only from root's own edit of settings.json, and keeping the one in force is fine.
    if (copy.blocklistURL != to.blocklistURL && !text::startsWith(copy.blocklistURL, "https://"))
        throw ApplyError::invalid(std::string(blocklistURLUsage));
    if (auto problems = copy.problems(); !problems.empty()) throw ApplyError::invalid(text::join(problems, "; "));
    return copy;
}

}  // namespace quindle
