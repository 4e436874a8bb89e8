/*
 * Builds a set, works out its hours and weekly allowance, and carries it to and from JSON.
 * `weeklyAllowance` counts the open days of what `schedule` returns, so a `week` overrides `days`
 * and `hours` there too. `toJson` and `decode` share their key names, which must change together.
 */
#include "rules/SiteSet.h"

#include <limits>

namespace quindle {

// Arguments are taken by value and moved in. Fields without a parameter, such as `apps`, `week`
// and `budget`, keep their defaults.
SiteSet::SiteSet(std::string name, std::vector<std::string> sites, int64_t access, int64_t perDay, int64_t cooldown,
                 int64_t pause, int64_t reasonMin, std::set<int> days, std::vector<TimeRange> hours)
    : name(std::move(name)),
      sites(std::move(sites)),
      days(std::move(days)),
      hours(std::move(hours)),
      access(access),
      perDay(perDay),
      cooldown(cooldown),
      pause(pause),
      reasonMin(reasonMin) {}

Week SiteSet::schedule() const { return week ? *week : Week::fromDaysHours(days, hours); }

namespace {

// Only numbers beyond the bounds that validation enforces can overflow; they saturate.
int64_t times(int64_t a, int64_t b) {
    int64_t r = 0;
    if (!__builtin_mul_overflow(a, b, &r)) return r;
    // An overflow means neither factor is 0, so the signs alone tell which end was passed.
    return (a < 0) != (b < 0) ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

int64_t SiteSet::weeklyAllowance() const {
    int64_t n = static_cast<int64_t>(schedule().openDays().size());
    // A schedule with no open day counts as one day. With the default fields there are five,
    // giving 900 * 2 * 5 = 9000 seconds.
    if (n == 0) n = 1;
    if (budget) return budgetWeekly ? *budget : times(*budget, n);
    return times(times(access, perDay), n);
}

Json toJson(const SiteSet& s, const JsonContext& ctx) {
    Json hours = Json::array();
    for (const auto& r : s.hours) hours.push_back(toJson(r));
    Json j{
        {"name", s.name},
        {"sites", s.sites},
        {"apps", s.apps},
        {"categories", s.categories},
        {"days", s.days},
        {"hours", std::move(hours)},
        {"access", s.access},
        {"perDay", s.perDay},
        {"cooldown", s.cooldown},
        {"pause", s.pause},
        {"reasonMin", s.reasonMin},
        {"earned", s.earned},
        {"budgetWeekly", s.budgetWeekly},
    };
    if (s.createdAt) j["createdAt"] = json::date(*s.createdAt, ctx.epoch);
    if (s.week) j["week"] = toJson(*s.week);
    if (s.budget) j["budget"] = *s.budget;
    return j;
}

void decode(const Json& j, SiteSet& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Reading starts from the defaults and assigns `out` last, so a throw on the way leaves the
    // caller's set as it was.
    SiteSet s;
    s.name = r.require<std::string>("name");
    s.sites = r.require<std::vector<std::string>>("sites");
    r.get("apps", s.apps);
    r.get("categories", s.categories);
    r.get("days", s.days);
    r.get("hours", s.hours);
    r.get("access", s.access);
    r.get("perDay", s.perDay);
    r.get("cooldown", s.cooldown);
    r.get("pause", s.pause);
    r.getOptional("createdAt", s.createdAt);
    r.get("reasonMin", s.reasonMin);
    r.get("earned", s.earned);
    r.getOptional("week", s.week);
    r.getOptional("budget", s.budget);
    r.get("budgetWeekly", s.budgetWeekly);
    out = std::move(s);
}

}  // namespace quindle
