// Calendar keys, hour windows and budgets. Every counter of the state (and every counter the
// account's Macs share) is held under a key in the form of a day key: the day itself, the Monday
// of its week, or the first day of its earned-time period. All of it is computed in the engine's
// calendar, whose zone follows the Mac's.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Engine.h"

namespace quindle {

namespace {

std::string dayKeyOf(const DateParts& p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
    return buf;
}

}  // namespace

Engine::Moment Engine::moment(Date date) const {
    // Asked at every step and command for the same minute: the calendar is asked again only when
    // the date leaves the wall minute last asked about. A zone's offset changes only between
    // whole minutes, so every instant of that minute has the same fields. A calendar that
    // follows the system zone may change under it, and is always asked.
    const std::optional<std::string>& zone = calendar.pinnedZone();
    if (zone && momentSeen && momentSeen->zone == *zone && momentSeen->from <= date &&
        date - momentSeen->from < 60)
        return momentSeen->moment;
    DateParts p = calendar.parts(date);
    Moment m;
    m.day = dayKeyOf(p);
    m.weekday = p.weekday;
    m.minute = p.hour * 60 + p.minute;
    m.midnight = calendar.startOfDay(date);
    if (zone) {
        const double seconds = date.secondsSince1970;
        const Date from = date - (p.second + (seconds - std::floor(seconds)));
        momentSeen = MomentSeen{*zone, from, m};
    } else {
        momentSeen.reset();
    }
    return m;
}

std::string Engine::weekKey(Date date) const {
    Moment m = moment(date);
    // By calendar days, not 86,400-second steps: a week that holds a daylight-saving change
    // still starts on its Monday.
    return dayKeyOf(calendar.parts(calendar.addingDays(m.midnight, -(m.weekday - 1))));
}

std::string Engine::earnedPeriodKey(Date date) const {
    const EarnedSettings& earned = settings.earned;
    switch (earned.period) {
    case EarnedSettings::Period::day:
        return moment(date).day;
    case EarnedSettings::Period::week: {
        Moment m = moment(date);
        // The latest reset weekday on or before the date; any reset number counts modulo 7.
        int64_t back = ((m.weekday - earned.resetDay) % 7 + 7) % 7;
        return dayKeyOf(calendar.parts(calendar.addingDays(m.midnight, -static_cast<int>(back))));
    }
    case EarnedSettings::Period::month: {
        // Days 29 to 31 are missing from some months, so the reset day stops at 28.
        int reset = static_cast<int>(std::clamp<int64_t>(earned.resetDay, 1, 28));
        DateParts p = calendar.parts(date);
        int month = p.day < reset ? p.month - 1 : p.month;  // month 0 carries to last December
        return dayKeyOf(calendar.parts(calendar.date(p.year, month, reset)));
    }
    }
    return moment(date).day;
}

Date Engine::clockTime(Date midnight, int64_t minute) const {
    // A range ending at 24:00 ends at the next midnight, which is not always 86,400 s away.
    if (minute >= 1440) return calendar.addingDays(midnight, 1);
    DateParts p = calendar.parts(midnight);
    return calendar.date(p.year, p.month, p.day, static_cast<int>(minute / 60), static_cast<int>(minute % 60), 0,
                         WallTime::nextValid);
}

std::optional<Date> Engine::windowEnd(const Week& week, Date requestTime) const {
    Moment m = moment(requestTime);
    // A week read from a document may hold fewer than seven days; a missing day has no hours.
    for (const TimeRange& r : week[m.weekday])
        if (r.start <= m.minute && m.minute < r.end) return clockTime(m.midnight, r.end);
    return std::nullopt;
}

std::optional<Date> Engine::nextOpening(const Week& week, Date requestTime) const {
    if (week.isEmpty() || windowEnd(week, requestTime)) return std::nullopt;
    for (int k = 0; k <= 7; ++k) {
        Moment m = moment(calendar.addingDays(requestTime, k));
        std::vector<int64_t> starts;
        for (const TimeRange& r : week[m.weekday]) starts.push_back(r.start);
        std::sort(starts.begin(), starts.end());
        for (int64_t start : starts)
            if (k > 0 || m.minute < start) return clockTime(m.midnight, start);
    }
    return std::nullopt;
}

std::optional<int64_t> Engine::budgetLeft(const SiteSet& set) const {
    if (!set.budget) return std::nullopt;
    auto usedMap = state.budgetUsed();
    auto it = usedMap.find(set.name);
    int64_t used = it == usedMap.end() ? 0 : it->second;
    return std::max<int64_t>(0, *set.budget - used);
}

int64_t Engine::earnedLeft() const {
    if (!state.earnedPool) return 0;
    return std::max<int64_t>(0, state.earnedPool->earned - state.earnedPool->spent);
}

// No full stop: callers end the sentence ("... yet. " + hint + ".").
std::string Engine::earnedHint() const {
    const EarnedSettings& e = settings.earned;
    return "Focus sessions of " + durationText(e.sessionMin) + " or more earn " + durationText(e.earns) +
           " for every " + durationText(e.focusFor) + ", up to " + durationText(e.cap) + " a " +
           std::string(EarnedSettings::rawValue(e.period));
}

}  // namespace quindle
