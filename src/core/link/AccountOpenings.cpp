/*
 * Converts the account's record between the `AccountOpenings` struct and two JSON forms.
 * `fromService` reads a reply leniently: small helpers turn a missing or wrongly typed value into
 * a default, so one bad field does not cost the rest. The `toJson` and `decode` overloads write
 * and read the stored form, where only "open" and the three dates may be missing. `withinReach` is
 * a separate step that `fromService` does not apply, so a record with a far-off date still comes
 * out of it and has to be tested afterwards.
 */
#include "link/AccountOpenings.h"

#include <cmath>
#include <limits>

namespace quindle {

namespace {

// The service's numbers are taken as whole numbers: a fraction is cut toward zero, and a value
// beyond the 64-bit range holds at its edge rather than overflowing.
std::optional<int64_t> wholeValue(const Json* v) {
    // Null stands for a missing key, so the result of `member` can be passed straight in. A number
    // written as a string is not a number here.
    if (!v || !v->is_number()) return std::nullopt;
    // Tested before the signed case because `is_number_integer` is true for unsigned values too,
    // and reading one above the signed maximum as int64_t would wrap to a negative number.
    if (v->is_number_unsigned()) {
        const uint64_t u = v->get<uint64_t>();
        return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) ? std::numeric_limits<int64_t>::max()
                                                                                : static_cast<int64_t>(u);
    }
    if (v->is_number_integer()) return v->get<int64_t>();
    const double d = std::trunc(v->get<double>());
    if (std::isnan(d)) return std::nullopt;
    // 2^63 is exact as a double, while the int64_t maximum is not, hence `>=` here and `<` for the
    // lower edge, which does fit. Infinities end at the edges as well; casting an out-of-range
    // double would be undefined.
    if (d >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    if (d < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
}

// The pointer leads into `object`, so it is good only while that object lives unchanged.
const Json* member(const Json& object, std::string_view key) {
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

int64_t serviceNumber(const Json& object, std::string_view key) { return wholeValue(member(object, key)).value_or(0); }

std::string serviceText(const Json& object, std::string_view key) {
    const Json* v = member(object, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

/// Whole seconds since 1970 above 0; anything else is no date.
std::optional<Date> serviceDate(const Json& object, std::string_view key) {
    // The fraction is cut before the test: 0.9 becomes 0 and so counts as no date.
    auto seconds = wholeValue(member(object, key));
    if (!seconds || *seconds <= 0) return std::nullopt;
    return Date::since1970(static_cast<double>(*seconds));
}

}  // namespace

std::optional<AccountOpenings> AccountOpenings::fromService(const Json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    const Json& o = *value;
    AccountOpenings a;
    a.rev = serviceNumber(o, "rev");
    a.total = serviceNumber(o, "total");
    a.admin = serviceNumber(o, "admin");
    a.day = serviceText(o, "day");
    a.focusDevice = serviceText(o, "focusDevice");

    if (const Json* used = member(o, "used"); used && used->is_object()) {
        // A set whose count is unusable stays in the map with 0, unlike a budget entry without a
        // key below, which is dropped.
        for (auto it = used->begin(); it != used->end(); ++it) a.used[it.key()] = wholeValue(&it.value()).value_or(0);
    }
    if (const Json* budget = member(o, "budget"); budget && budget->is_object()) {
        for (auto it = budget->begin(); it != budget->end(); ++it) {
            const Json& entry = it.value();
            if (!entry.is_object()) continue;
            const Json* key = member(entry, "key");
            // Seconds used mean nothing without the period they belong to, so an entry lacking a
            // text key is skipped; an unusable "used" beside a good key is merely 0.
            if (!key || !key->is_string()) continue;
            a.budget[it.key()] = Budget{key->get<std::string>(), serviceNumber(entry, "used")};
        }
    }

    a.cooldownUntil = serviceDate(o, "cooldownUntil");
    a.freezeUntil = serviceDate(o, "freezeUntil");
    a.focusUntil = serviceDate(o, "focusUntil");

    if (const Json* open = member(o, "open"); open && open->is_object()) {
        const Json* set = member(*open, "set");
        auto startsAt = serviceDate(*open, "startsAt");
        auto endsAt = serviceDate(*open, "endsAt");
        // The open set is taken whole or not at all: without its name and both dates `a.open`
        // stays absent, while a missing device, install id or reason is just empty text.
        if (set && set->is_string() && startsAt && endsAt) {
            a.open = Open{set->get<std::string>(), *startsAt, *endsAt, serviceText(*open, "device"),
                          serviceText(*open, "installId"), serviceText(*open, "reason")};
        }
    }
    return a;
}

bool AccountOpenings::withinReach(Date now) const {
    const Date latest = now + furthestAhead;
    // An absent date passes, and so does a past one or one exactly at the limit. With now at
    // 1767229200, the last date accepted is 1767229200 + 315360000 = 2082589200.
    auto near = [&](const std::optional<Date>& date) { return !date || !(*date > latest); };
    if (!near(cooldownUntil) || !near(freezeUntil) || !near(focusUntil)) return false;
    return !open || (near(open->startsAt) && near(open->endsAt));
}

Json toJson(const AccountOpenings::Open& open, const JsonContext& ctx) {
    return Json{
        {"set", open.set},
        {"startsAt", json::date(open.startsAt, ctx.epoch)},
        {"endsAt", json::date(open.endsAt, ctx.epoch)},
        {"device", open.device},
        {"installId", open.installId},
        {"reason", open.reason},
    };
}

Json toJson(const AccountOpenings::Budget& budget) { return Json{{"key", budget.key}, {"used", budget.used}}; }

Json toJson(const AccountOpenings& a, const JsonContext& ctx) {
    // Started as an object so that a record without budgets writes {}; a default-constructed Json
    // would be null.
    Json budget = Json::object();
    for (const auto& [set, b] : a.budget) budget[set] = toJson(b);
    Json j{
        {"rev", a.rev},
        {"day", a.day},
        {"used", a.used},
        {"total", a.total},
        {"admin", a.admin},
        {"budget", std::move(budget)},
        {"focusDevice", a.focusDevice},
    };
    if (a.open) j["open"] = toJson(*a.open, ctx);
    if (a.cooldownUntil) j["cooldownUntil"] = json::date(*a.cooldownUntil, ctx.epoch);
    if (a.freezeUntil) j["freezeUntil"] = json::date(*a.freezeUntil, ctx.epoch);
    if (a.focusUntil) j["focusUntil"] = json::date(*a.focusUntil, ctx.epoch);
    return j;
}

void decode(const Json& j, AccountOpenings::Open& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Filled in a local and moved out last, so `out` keeps its earlier value should a read throw
    // part way. The other two `decode` overloads do the same.
    AccountOpenings::Open o;
    o.set = r.require<std::string>("set");
    o.startsAt = r.require<Date>("startsAt");
    o.endsAt = r.require<Date>("endsAt");
    o.device = r.require<std::string>("device");
    o.installId = r.require<std::string>("installId");
    o.reason = r.require<std::string>("reason");
    out = std::move(o);
}

void decode(const Json& j, AccountOpenings::Budget& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    AccountOpenings::Budget b;
    b.key = r.require<std::string>("key");
    b.used = r.require<int64_t>("used");
    out = std::move(b);
}

// The keys must match those `toJson` writes. A field added here with `require` would refuse state
// stored before the field existed; `getOptional` is the way to accept both.
void decode(const Json& j, AccountOpenings& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    AccountOpenings a;
    a.rev = r.require<int64_t>("rev");
    r.getOptional("open", a.open);
    a.day = r.require<std::string>("day");
    a.used = r.require<std::map<std::string, int64_t>>("used");
    a.total = r.require<int64_t>("total");
    a.admin = r.require<int64_t>("admin");
    a.budget = r.require<std::map<std::string, AccountOpenings::Budget>>("budget");
    r.getOptional("cooldownUntil", a.cooldownUntil);
    r.getOptional("freezeUntil", a.freezeUntil);
    r.getOptional("focusUntil", a.focusUntil);
    a.focusDevice = r.require<std::string>("focusDevice");
    out = std::move(a);
}

}  // namespace quindle
