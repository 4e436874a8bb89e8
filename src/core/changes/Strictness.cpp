#include "changes/Strictness.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quindle::Strictness {

namespace {

using Strings = std::vector<std::string>;

// Every text of `other` is in `list`; order and repetitions do not matter. The lists run to
// thousands of sites, and most changes leave one as it was or add to its end: the start the two
// have in common is not looked up.
bool holdsAll(const Strings& list, const Strings& other) {
    size_t same = 0;
    while (same < list.size() && same < other.size() && list[same] == other[same]) ++same;
    if (same == other.size()) return true;
    std::unordered_set<std::string_view> have;
    have.reserve(list.size());
    have.insert(list.begin(), list.end());
    for (size_t i = same; i < other.size(); ++i)
        if (!have.count(other[i])) return false;
    return true;
}

bool setIsTighter(const SiteSet& n, const SiteSet& s, const EarnedSettings& newEarned) {
    if (!holdsAll(n.sites, s.sites) || !holdsAll(n.apps, s.apps) || !holdsAll(n.categories, s.categories)) return false;
    if (!n.schedule().isSubset(s.schedule())) return false;
    if (n.access > s.access) return false;
    if (n.cooldown < s.cooldown) return false;
    if (n.pause < s.pause) return false;
    if (!n.budget && !s.budget) {
        if (n.perDay > s.perDay) return false;
    } else if (n.weeklyAllowance() > s.weeklyAllowance()) {
        return false;
    }
    if (n.reasonMin < s.reasonMin) return false;
    if (s.earned) return n.earned;
    // Earned time may replace a count or budget only when it gives no more than they did, and
    // never opens a set that was kept closed.
    if (n.earned && (s.isClosed() || newEarned.weeklyCap() > s.weeklyAllowance())) return false;
    return true;
}

bool earnedIsTighter(const EarnedSettings& n, const EarnedSettings& o) {
    using Period = EarnedSettings::Period;
    if (n.period == o.period && n.period != Period::day && n.resetDay != o.resetDay) return false;
    if (n.weeklyCap() > o.weeklyCap()) return false;
    if (n.rate() > o.rate()) return false;
    if (n.sessionMax > o.sessionMax || n.sessionMin < o.sessionMin || n.gap < o.gap || n.perDay > o.perDay) return false;
    return n.schedule().isSubset(o.schedule());
}

bool adminIsTighter(const AdminSettings& n, const AdminSettings& o) {
    if (n.minutes > o.minutes) return false;
    if (n.perDay > o.perDay || n.pause < o.pause || n.lockout < o.lockout || n.reasonMin < o.reasonMin) return false;
    return n.schedule().isSubset(o.schedule());
}

bool breaksAreTighter(const BreakSettings& n, const BreakSettings& o) {
    if (!o.enabled) return true;
    if (n.required < o.required || n.window > o.window || n.idleThreshold < o.idleThreshold || n.warn > o.warn)
        return false;
    if (!n.enabled) return false;
    for (size_t i = 0; i < n.grace.size(); ++i) {
        const int64_t limit = i < o.grace.size() ? o.grace[i] : 0;
        if (n.grace[i] > limit) return false;
    }
    return true;
}

}  // namespace

bool isTighter(const Settings& proposed, const Settings& than) {
    const Settings& n = proposed;
    const Settings& o = than;

    for (const auto& s : o.sets) {
        auto i = n.index(s.name);
        if (!i || !setIsTighter(n.sets[*i], s, n.earned)) return false;
    }

    if (!earnedIsTighter(n.earned, o.earned)) return false;

    if (!holdsAll(n.alwaysBlocked, o.alwaysBlocked) || !holdsAll(n.alwaysApps, o.alwaysApps) ||
        !holdsAll(n.alwaysCategories, o.alwaysCategories))
        return false;

    // A total where there was none is tighter; dropping one is not.
    if (o.dailyTotal && (!n.dailyTotal || *n.dailyTotal > *o.dailyTotal)) return false;

    if (!adminIsTighter(n.admin, o.admin)) return false;

    // Zorivode-only approval changes who decides, so either direction waits.
    if (n.guardianOnly != o.guardianOnly) return false;
    if (n.looseningDelay < o.looseningDelay) return false;

    if (n.heartbeatURL != o.heartbeatURL && !o.heartbeatURL.empty()) return false;

    if (o.guardianService.isAccepted() && !n.guardianService.isAccepted()) return false;
    if (n.me != o.me || n.guardian != o.guardian || n.tempAdmin != o.tempAdmin) return false;
    if (n.trial && !o.trial) return false;
    if (!holdsAll(o.desktopUsers, n.desktopUsers)) return false;

    if (!breaksAreTighter(n.breaks, o.breaks)) return false;

    if ((o.dnsProxy && !n.dnsProxy) || (o.safeSearch && !n.safeSearch) || (o.shareFocusApps && !n.shareFocusApps) ||
        (o.blocklist && !n.blocklist))
        return false;
    if (n.blocklistURL != o.blocklistURL) return false;
    return holdsAll(o.allowed, n.allowed);
}

}  // namespace quindle::Strictness
