/*
 * Combines and converts the part of the settings that can be shared as a document.
 * Settings::rulesDoc cuts a RulesDoc out and Settings::applying puts one back, while toJson and
 * decode carry it as JSON. stricter merges two documents towards the tighter side, matching sets
 * by name; landing is a three-way merge that brings an incoming document into the current one
 * without undoing changes made since their base. Both return a new document and leave their inputs
 * alone. A new field needs a line in the cut, the put-back and both JSON functions, and a decision
 * in each merge.
 */
#include "rules/RulesDoc.h"

#include <algorithm>

#include "rules/Settings.h"

namespace quindle {

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The first list unchanged, then each item of the second that the first does not hold. Items
// repeated within the second list are kept as they come: only the first list is looked at.
std::vector<std::string> united(const std::vector<std::string>& mine, const std::vector<std::string>& theirs) {
    std::vector<std::string> out = mine;
    for (const auto& item : theirs)
        if (!contains(mine, item)) out.push_back(item);
    return out;
}

// The first set with the name, or null. The pointer leads into the caller's vector, so it holds
// only while that vector is not changed.
const SiteSet* named(const std::vector<SiteSet>& sets, const std::string& name) {
    for (const auto& set : sets)
        if (set.name == name) return &set;
    return nullptr;
}

// How the merged set opens: its count, budget, weekly flag and earned flag travel together.
void mergeOpening(SiteSet& merged, const SiteSet& mine, const std::optional<EarnedSettings>& myPool,
                  const SiteSet& theirs, const std::optional<EarnedSettings>& theirPool) {
    if (!mine.earned && !theirs.earned) {
        if (!mine.budget && !theirs.budget) {
            // Without a budget on either side the number of openings is the only limit to compare.
            merged.perDay = std::min(mine.perDay, theirs.perDay);
            merged.budget.reset();
            return;
        }
        // Two budgets can be compared directly only when both are daily or both weekly: 1800
        // against 1200 gives 1200. A mixed pair, or a budget on one side only, goes on to the
        // weekly comparison below.
        if (mine.budget && theirs.budget && mine.budgetWeekly == theirs.budgetWeekly) {
            merged.perDay = std::min(mine.perDay, theirs.perDay);
            merged.budget = std::min(*mine.budget, *theirs.budget);
            merged.budgetWeekly = mine.budgetWeekly;
            return;
        }
    }
    // Unlike kinds of opening are compared by what they allow in a week. An earned set on a pool
    // of 7200 a day counts as 50400, so a set with a weekly allowance of 36000 wins against it. On
    // a tie mine stays.
    const SiteSet& winner =
        RulesDoc::allowance(theirs, theirPool) < RulesDoc::allowance(mine, myPool) ? theirs : mine;
    merged.perDay = winner.perDay;
    merged.budget = winner.budget;
    merged.budgetWeekly = winner.budgetWeekly;
    merged.earned = winner.earned;
}

SiteSet mergeSets(const SiteSet& mine, const std::optional<EarnedSettings>& myPool, const SiteSet& theirs,
                  const std::optional<EarnedSettings>& theirPool) {
    // Starting from a copy of mine means that a field not merged below keeps mine's value.
    SiteSet merged = mine;
    merged.sites = united(mine.sites, theirs.sites);
    merged.apps = united(mine.apps, theirs.apps);
    merged.categories = united(mine.categories, theirs.categories);
    merged.access = std::min(mine.access, theirs.access);
    // Waits and the least reason length take the larger value, the opposite direction to the
    // limits.
    merged.cooldown = std::max(mine.cooldown, theirs.cooldown);
    merged.pause = std::max(mine.pause, theirs.pause);
    merged.reasonMin = std::max(mine.reasonMin, theirs.reasonMin);
    // Only times that both schedules hold remain, so two sets without common hours end with an
    // empty week.
    merged.week = mine.schedule().intersection(theirs.schedule());
    mergeOpening(merged, mine, myPool, theirs, theirPool);
    return merged;
}

// The three-way rule: the current value when it changed since the base, else the incoming one.
template <class T>
T pick(const T& current, const T& base, const T& incoming) {
    // With a base of 3600 and an incoming 1800, a current 3600 becomes 1800, while a current 5400
    // was changed here and stays.
    return current == base ? incoming : current;
}

}  // namespace

int64_t RulesDoc::allowance(const SiteSet& set, const std::optional<EarnedSettings>& pool) {
    // The closed test comes first, so a closed set counts as 0 even when it is earned or has a
    // budget.
    if (set.isClosed()) return 0;
    if (!set.earned) return set.weeklyAllowance();
    // A document without a pool is measured by the default one, 7200 a day or 50400 a week.
    return pool ? pool->weeklyCap() : EarnedSettings().weeklyCap();
}

RulesDoc RulesDoc::stricter(const RulesDoc& other) const {
    // admin, breaks, blocklistURL and shareFocusApps are not merged below, so they stay as this
    // document has them.
    RulesDoc out = *this;

    out.sets.clear();
    for (const auto& mine : sets) {
        const SiteSet* theirs = named(other.sets, mine.name);
        // Each set is weighed against its own document's pool, not the merged one, which is chosen
        // further down.
        out.sets.push_back(theirs ? mergeSets(mine, earned, *theirs, other.earned) : mine);
    }
    for (const auto& theirs : other.sets)
        if (!named(sets, theirs.name)) out.sets.push_back(theirs);

    out.alwaysBlocked = united(alwaysBlocked, other.alwaysBlocked);
    out.alwaysApps = united(alwaysApps, other.alwaysApps);
    // An absent list counts as empty here, and the result holds a list even when both were absent.
    out.alwaysCategories = united(alwaysCategories.value_or(std::vector<std::string>{}),
                                  other.alwaysCategories.value_or(std::vector<std::string>{}));

    // An absent total means no limit, so a total on one side alone is the stricter answer and is
    // kept.
    if (dailyTotal && other.dailyTotal)
        out.dailyTotal = std::min(*dailyTotal, *other.dailyTotal);
    else
        out.dailyTotal = dailyTotal ? dailyTotal : other.dailyTotal;

    out.looseningDelay = std::max(looseningDelay, other.looseningDelay);
    out.safeSearch = safeSearch || other.safeSearch;
    out.blocklist = blocklist || other.blocklist;

    // Allowed sites are exceptions, so they are intersected where the blocking lists are united: a
    // site stays only when both documents allow it.
    out.allowed.clear();
    for (const auto& site : allowed)
        if (contains(other.allowed, site)) out.allowed.push_back(site);

    // The pool is taken whole from one side, never mixed field by field. Comparing weekly caps
    // puts 7200 a day (50400) above 36000 a week; equal caps keep this document's pool.
    if (earned && other.earned)
        out.earned = other.earned->weeklyCap() < earned->weeklyCap() ? other.earned : earned;
    else
        out.earned = earned ? earned : other.earned;

    // When neither side states a value the field stays absent, so an unstated choice does not turn
    // into an explicit false.
    if (dnsProxy || other.dnsProxy) out.dnsProxy = dnsProxy.value_or(false) || other.dnsProxy.value_or(false);

    // The result is either true or absent, the same form that Settings::rulesDoc produces.
    if (guardianOnly.value_or(false) || other.guardianOnly.value_or(false))
        out.guardianOnly = true;
    else
        out.guardianOnly.reset();
    return out;
}

RulesDoc RulesDoc::landing(const RulesDoc& current, const RulesDoc& base) const {
    const RulesDoc& incoming = *this;
    RulesDoc out = current;

    out.sets.clear();
    for (const auto& mine : current.sets) {
        const SiteSet* before = named(base.sets, mine.name);
        // A set that is new or edited here since the base stays as it is, even if the incoming
        // document changed or dropped it. An untouched set takes the incoming version, and goes
        // when the incoming document has none of that name.
        if (!before || !(*before == mine)) {
            out.sets.push_back(mine);
        } else if (const SiteSet* theirs = named(incoming.sets, mine.name)) {
            out.sets.push_back(*theirs);
        }
    }
    // Both lookups are needed: a name found in the base but not in current was removed here, and
    // adding it again would undo that.
    for (const auto& theirs : incoming.sets)
        if (!named(current.sets, theirs.name) && !named(base.sets, theirs.name)) out.sets.push_back(theirs);

    out.alwaysBlocked = pick(current.alwaysBlocked, base.alwaysBlocked, incoming.alwaysBlocked);
    out.alwaysApps = pick(current.alwaysApps, base.alwaysApps, incoming.alwaysApps);
    out.allowed = pick(current.allowed, base.allowed, incoming.allowed);

    const std::vector<std::string> none;
    // Absent and empty lists are made equal before the comparison, so the difference between them
    // does not count as a change.
    out.alwaysCategories = pick(current.alwaysCategories.value_or(none), base.alwaysCategories.value_or(none),
                                incoming.alwaysCategories.value_or(none));

    // An absent total is a value like any other here: if current is unchanged, an incoming
    // document without a total lifts the limit.
    out.dailyTotal = pick(current.dailyTotal, base.dailyTotal, incoming.dailyTotal);
    out.admin = pick(current.admin, base.admin, incoming.admin);
    out.breaks = pick(current.breaks, base.breaks, incoming.breaks);
    out.looseningDelay = pick(current.looseningDelay, base.looseningDelay, incoming.looseningDelay);
    out.safeSearch = pick(current.safeSearch, base.safeSearch, incoming.safeSearch);
    out.blocklist = pick(current.blocklist, base.blocklist, incoming.blocklist);

    // An incoming document that names no address leaves the current one in place.
    out.blocklistURL = current.blocklistURL == base.blocklistURL && !incoming.blocklistURL.empty()
                           ? incoming.blocklistURL
                           : current.blocklistURL;
    // For these two, in contrast to dailyTotal, an absent incoming value means nothing was said,
    // and the current one is kept.
    out.earned = current.earned == base.earned && incoming.earned ? incoming.earned : current.earned;
    out.dnsProxy = current.dnsProxy == base.dnsProxy && incoming.dnsProxy ? incoming.dnsProxy : current.dnsProxy;

    out.shareFocusApps = pick(current.shareFocusApps.value_or(false), base.shareFocusApps.value_or(false),
                              incoming.shareFocusApps.value_or(false));
    bool approval = pick(current.guardianOnly.value_or(false), base.guardianOnly.value_or(false),
                         incoming.guardianOnly.value_or(false));
    out.guardianOnly = approval ? std::optional<bool>(true) : std::nullopt;
    return out;
}

std::string RulesDoc::json(DateEpoch epoch) const {
    return json::write(toJson(*this, {{}, epoch}), json::Style::pretty);
}

// The epoch has to be the one the text was written with, since dates are read relative to it.
RulesDoc RulesDoc::parse(std::string_view bytes, DateEpoch epoch) {
    RulesDoc doc;
    decode(json::parse(bytes), doc, {{}, epoch});
    return doc;
}

Json toJson(const RulesDoc& d, const JsonContext& ctx) {
    Json sets = Json::array();
    for (size_t i = 0; i < d.sets.size(); ++i) sets.push_back(toJson(d.sets[i], ctx.key("sets").index(i)));
    Json j{
        {"sets", std::move(sets)},
        {"alwaysBlocked", d.alwaysBlocked},
        {"alwaysApps", d.alwaysApps},
        {"admin", toJson(d.admin)},
        {"looseningDelay", d.looseningDelay},
        {"breaks", toJson(d.breaks)},
        {"safeSearch", d.safeSearch},
        {"blocklist", d.blocklist},
        {"blocklistURL", d.blocklistURL},
        {"allowed", d.allowed},
    };
    // Optional fields get a key only when they hold a value, so that absent can be told from
    // false, zero or an empty list after reading back.
    if (d.alwaysCategories) j["alwaysCategories"] = *d.alwaysCategories;
    if (d.dailyTotal) j["dailyTotal"] = *d.dailyTotal;
    if (d.earned) j["earned"] = toJson(*d.earned);
    if (d.shareFocusApps) j["shareFocusApps"] = *d.shareFocusApps;
    if (d.dnsProxy) j["dnsProxy"] = *d.dnsProxy;
    if (d.guardianOnly) j["guardianOnly"] = *d.guardianOnly;
    return j;
}

void decode(const Json& j, RulesDoc& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    RulesDoc d;
    // The keys toJson writes every time are read with require and the conditional ones with
    // getOptional; moving a field from one group to the other has to be done in both functions.
    d.sets = r.require<std::vector<SiteSet>>("sets");
    d.alwaysBlocked = r.require<std::vector<std::string>>("alwaysBlocked");
    d.alwaysApps = r.require<std::vector<std::string>>("alwaysApps");
    r.getOptional("alwaysCategories", d.alwaysCategories);
    r.getOptional("dailyTotal", d.dailyTotal);
    d.admin = r.require<AdminSettings>("admin");
    d.looseningDelay = r.require<int64_t>("looseningDelay");
    d.breaks = r.require<BreakSettings>("breaks");
    d.safeSearch = r.require<bool>("safeSearch");
    d.blocklist = r.require<bool>("blocklist");
    d.blocklistURL = r.require<std::string>("blocklistURL");
    d.allowed = r.require<std::vector<std::string>>("allowed");
    r.getOptional("earned", d.earned);
    r.getOptional("shareFocusApps", d.shareFocusApps);
    r.getOptional("dnsProxy", d.dnsProxy);
    r.getOptional("guardianOnly", d.guardianOnly);
    out = std::move(d);
}

// ---- Cutting the document out of the settings and putting it back ----

RulesDoc Settings::rulesDoc() const {
    RulesDoc d;
    d.sets = sets;
    d.alwaysBlocked = alwaysBlocked;
    d.alwaysApps = alwaysApps;
    d.alwaysCategories = alwaysCategories;
    d.dailyTotal = dailyTotal;
    d.admin = admin;
    d.looseningDelay = looseningDelay;
    d.breaks = breaks;
    d.safeSearch = safeSearch;
    d.blocklist = blocklist;
    d.blocklistURL = blocklistURL;
    d.allowed = allowed;
    d.earned = earned;
    d.shareFocusApps = shareFocusApps;
    d.dnsProxy = dnsProxy;
    // The shared document never carries an explicit false for approval.
    if (guardianOnly) d.guardianOnly = true;
    return d;
}

Settings Settings::applying(const RulesDoc& d) const {
    // The copy keeps all settings that the document does not carry.
    Settings s = *this;
    s.sets = d.sets;
    s.alwaysBlocked = d.alwaysBlocked;
    s.alwaysApps = d.alwaysApps;
    // A missing list, pool, shareFocusApps or guardianOnly resets the setting to its plain default
    // rather than keeping the old value.
    s.alwaysCategories = d.alwaysCategories.value_or(std::vector<std::string>{});
    s.dailyTotal = d.dailyTotal;
    s.admin = d.admin;
    s.looseningDelay = d.looseningDelay;
    s.guardianOnly = d.guardianOnly.value_or(false);
    s.breaks = d.breaks;
    s.safeSearch = d.safeSearch;
    s.blocklist = d.blocklist;
    // An empty address and an absent dnsProxy are the exceptions: they leave this Mac's own value
    // in force.
    if (!d.blocklistURL.empty()) s.blocklistURL = d.blocklistURL;
    s.allowed = d.allowed;
    s.earned = d.earned.value_or(EarnedSettings());
    s.shareFocusApps = d.shareFocusApps.value_or(false);
    if (d.dnsProxy) s.dnsProxy = *d.dnsProxy;
    return s;
}

}  // namespace quindle
