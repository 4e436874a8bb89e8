/*
 * Turns a status snapshot into one JSON document and back. Snapshot::json builds a tree through
 * the toJson overloads, with nested records written by their own overload, and Snapshot::parse
 * goes the other way through decode. The two directions share nothing but key names, the rule on
 * which keys may be missing, and the epoch dates are counted from, so a field added on one side
 * needs its matching line on the other. An optional field without a value gets no key at all. A
 * few helpers at the end derive answers from a filled snapshot or order a list for it.
 */
#include "changes/Snapshot.h"

#include <algorithm>

#include "rules/Week.h"

namespace quindle {

namespace {

// Used by date() for writing and by reader() and Snapshot::parse for reading. If one side took
// another epoch, each date would come back shifted by the distance between the two.
constexpr DateEpoch kEpoch = DateEpoch::since1970;

Json date(Date d) { return json::date(d, kEpoch); }

// The test is on the optional, not on what it holds: a budget of 0 is still written as 0, and only
// a missing budget leaves the key out. The decode functions read such keys with getOptional.
template <class T>
void putOptional(Json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

// Dates need their own helper because they have to pass through date() to be counted from kEpoch;
// putOptional would assign the Date as it is.
void putOptionalDate(Json& j, const char* key, const std::optional<Date>& value) {
    if (value) j[key] = date(*value);
}

// Writes a vector of records, in order. The toJson overload is found through the record's type
// when the template is instantiated, so overloads defined further down this file can be used here.
template <class T>
Json list(const std::vector<T>& records) {
    // Starting from an array rather than a default Json makes a vector with no records come out as
    // an empty array.
    Json a = Json::array();
    for (const auto& r : records) a.push_back(toJson(r));
    return a;
}

// Every record of the snapshot counts its dates from 1970, wherever it is read from.
JsonReader reader(const Json& j, const JsonContext& ctx) {
    // The context is copied because the caller's is const and may serve other readers; only the
    // epoch is replaced, and the rest of it is passed on.
    JsonContext c = ctx;
    c.epoch = kEpoch;
    return JsonReader(j, std::move(c));
}

// The level a set object without one is read with: the same matching as the preset levels.
std::string levelOf(int64_t access, int64_t perDay, int64_t cooldown, int64_t pause) {
    // This test comes first because a count of 0 closes the set whatever the other numbers are:
    // 900, 0, 3600, 300 is "closed", not "custom". The presets below need all four numbers to
    // match, so 900, 2, 3600, 300 is "patient" while 900, 3, 3600, 300 is "custom".
    if (perDay == 0) return "closed";
    if (access == 900 && perDay == 2 && cooldown == 3600 && pause == 300) return "patient";
    if (access == 1800 && perDay == 6 && cooldown == 900 && pause == 60) return "gentle";
    return "custom";
}

}  // namespace

// ---- Set and administrator records.

Json toJson(const Snapshot::SetInfo& r) {
    // The fields that may have no value (nextOpen, budget and budgetLeft) are kept out of this
    // list and added below, since an entry here always creates its key.
    Json j{
        {"name", r.name},         {"sites", r.sites},       {"apps", r.apps},
        {"categories", r.categories}, {"used", r.used},     {"perDay", r.perDay},
        {"access", r.access},     {"cooldown", r.cooldown}, {"pause", r.pause},
        {"hours", r.hours},       {"days", r.days},         {"openable", r.openable},
        {"reason", r.reason},     {"reasonMin", r.reasonMin}, {"level", r.level},
        {"week", r.week},         {"budgetWeekly", r.budgetWeekly}, {"earned", r.earned},
    };
    // An empty nested list would otherwise come out as null.
    if (r.week.empty()) j["week"] = Json::array();
    putOptionalDate(j, "nextOpen", r.nextOpen);
    putOptional(j, "budget", r.budget);
    putOptional(j, "budgetLeft", r.budgetLeft);
    return j;
}

// Fields read with require must be in the document; those read with get or getOptional may be
// missing. Moving a field from the second group to the first would make documents without that key
// unreadable.
void decode(const Json& j, Snapshot::SetInfo& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    // Reading into a fresh record means that a key which is not there leaves the member's default,
    // not a value left over in `out`.
    Snapshot::SetInfo s;
    s.name = r.require<std::string>("name");
    s.sites = r.require<std::vector<std::string>>("sites");
    r.get("apps", s.apps);
    r.get("categories", s.categories);
    s.used = r.require<int64_t>("used");
    s.perDay = r.require<int64_t>("perDay");
    s.access = r.require<int64_t>("access");
    s.cooldown = r.require<int64_t>("cooldown");
    s.pause = r.require<int64_t>("pause");
    s.hours = r.require<std::string>("hours");
    s.days = r.require<std::string>("days");
    s.openable = r.require<bool>("openable");
    s.reason = r.require<std::string>("reason");
    r.getOptional("nextOpen", s.nextOpen);
    r.get("reasonMin", s.reasonMin);
    // The level falls back on the four numbers, so this line has to stay below the reads of
    // access, perDay, cooldown and pause. A document without "level" but with access 1800, perDay
    // 6, cooldown 900 and pause 60 is read as "gentle".
    if (!r.get("level", s.level)) s.level = levelOf(s.access, s.perDay, s.cooldown, s.pause);
    r.get("week", s.week);
    r.getOptional("budget", s.budget);
    r.get("budgetWeekly", s.budgetWeekly);
    r.getOptional("budgetLeft", s.budgetLeft);
    r.get("earned", s.earned);
    // `out` is touched only here, after the last read, so an exception on the way leaves the
    // caller's record as it was. The other decode functions follow the same pattern.
    out = std::move(s);
}

Json toJson(const Snapshot::Admin& r) {
    Json j{
        {"state", r.state},     {"lockReasons", r.lockReasons}, {"account", r.account},
        {"password", r.password}, {"reason", r.reason},         {"used", r.used},
        {"perDay", r.perDay},   {"minutes", r.minutes},         {"pause", r.pause},
        {"hours", r.hours},     {"days", r.days},               {"reasonMin", r.reasonMin},
        {"openable", r.openable}, {"refusal", r.refusal},
    };
    // Replaces the entry made in the list above, so that no reasons gives an empty array. The key
    // must be there even then, because decode requires it. Both branches have to be Json for the
    // conditional to have one type.
    j["lockReasons"] = r.lockReasons.empty() ? Json::array() : Json(r.lockReasons);
    putOptionalDate(j, "end", r.end);
    putOptionalDate(j, "opensAt", r.opensAt);
    putOptionalDate(j, "lockedUntil", r.lockedUntil);
    // Three cases stay apart here: no week writes no key, a week without rows writes an empty
    // array, and otherwise the rows are written. Testing only for emptiness would merge the first
    // two.
    if (r.week) j["week"] = r.week->empty() ? Json::array() : Json(*r.week);
    return j;
}

// Only the three dates and the week may be missing. All other keys are required, and toJson writes
// each of them unconditionally.
void decode(const Json& j, Snapshot::Admin& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::Admin a;
    a.state = r.require<std::string>("state");
    r.getOptional("end", a.end);
    r.getOptional("opensAt", a.opensAt);
    r.getOptional("lockedUntil", a.lockedUntil);
    a.lockReasons = r.require<std::vector<std::string>>("lockReasons");
    a.account = r.require<std::string>("account");
    a.password = r.require<std::string>("password");
    a.reason = r.require<std::string>("reason");
    a.used = r.require<int64_t>("used");
    a.perDay = r.require<int64_t>("perDay");
    a.minutes = r.require<int64_t>("minutes");
    a.pause = r.require<int64_t>("pause");
    a.hours = r.require<std::string>("hours");
    a.days = r.require<std::string>("days");
    a.reasonMin = r.require<int64_t>("reasonMin");
    a.openable = r.require<bool>("openable");
    r.getOptional("week", a.week);
    a.refusal = r.require<std::string>("refusal");
    out = std::move(a);
}

// ---- Earned-time, break, statistics and pending records.

Json toJson(const Snapshot::EarnedInfo& r) {
    Json j{
        {"period", r.period},   {"resetDay", r.resetDay},     {"cap", r.cap},
        {"focusFor", r.focusFor}, {"earns", r.earns},         {"sessionMin", r.sessionMin},
        {"sessionMax", r.sessionMax}, {"gap", r.gap},         {"perDay", r.perDay},
        {"days", r.days},       {"hours", r.hours},           {"week", r.week},
        {"earned", r.earned},   {"spent", r.spent},           {"left", r.left},
        {"sessionsToday", r.sessionsToday}, {"sets", r.sets},
    };
    // decode requires both "week" and "sets", so when empty they are still written, as arrays.
    if (r.week.empty()) j["week"] = Json::array();
    if (r.sets.empty()) j["sets"] = Json::array();
    return j;
}

// This record has no optional part: each key is required. Whether there is earned time at all is
// told one level up, by the presence of the snapshot's "earned" key.
void decode(const Json& j, Snapshot::EarnedInfo& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::EarnedInfo e;
    e.period = r.require<std::string>("period");
    e.resetDay = r.require<int64_t>("resetDay");
    e.cap = r.require<int64_t>("cap");
    e.focusFor = r.require<int64_t>("focusFor");
    e.earns = r.require<int64_t>("earns");
    e.sessionMin = r.require<int64_t>("sessionMin");
    e.sessionMax = r.require<int64_t>("sessionMax");
    e.gap = r.require<int64_t>("gap");
    e.perDay = r.require<int64_t>("perDay");
    e.days = r.require<std::string>("days");
    e.hours = r.require<std::string>("hours");
    e.week = r.require<Snapshot::WeekRows>("week");
    e.earned = r.require<int64_t>("earned");
    e.spent = r.require<int64_t>("spent");
    e.left = r.require<int64_t>("left");
    e.sessionsToday = r.require<int64_t>("sessionsToday");
    e.sets = r.require<std::vector<std::string>>("sets");
    out = std::move(e);
}

Json toJson(const Snapshot::Breaks& r) {
    Json j{
        {"enabled", r.enabled},   {"credit", r.credit},       {"required", r.required},
        {"window", r.window},     {"warn", r.warn},           {"idle", r.idle},
        {"needed", r.needed},     {"enforcing", r.enforcing}, {"remaining", r.remaining},
        {"grace", r.grace},       {"graceLeft", r.graceLeft},
    };
    // "grace" is a required list of numbers, so an empty one still has to be written as an array.
    if (r.grace.empty()) j["grace"] = Json::array();
    putOptionalDate(j, "due", r.due);
    putOptionalDate(j, "graceUntil", r.graceUntil);
    // An age or idle time of 0 is written as 0, which a reader can tell from a missing key,
    // meaning that there is no value.
    putOptional(j, "presenceAge", r.presenceAge);
    putOptional(j, "humanIdle", r.humanIdle);
    return j;
}

// The dates "due" and "graceUntil" and the values "presenceAge" and "humanIdle" may be missing,
// matching the four that toJson writes only when set; everything else is required.
void decode(const Json& j, Snapshot::Breaks& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::Breaks b;
    b.enabled = r.require<bool>("enabled");
    b.credit = r.require<int64_t>("credit");
    b.required = r.require<int64_t>("required");
    b.window = r.require<int64_t>("window");
    b.warn = r.require<int64_t>("warn");
    b.idle = r.require<int64_t>("idle");
    r.getOptional("due", b.due);
    b.needed = r.require<int64_t>("needed");
    b.enforcing = r.require<bool>("enforcing");
    b.remaining = r.require<int64_t>("remaining");
    b.grace = r.require<std::vector<int64_t>>("grace");
    r.getOptional("graceUntil", b.graceUntil);
    b.graceLeft = r.require<int64_t>("graceLeft");
    r.getOptional("presenceAge", b.presenceAge);
    r.getOptional("humanIdle", b.humanIdle);
    out = std::move(b);
}

Json toJson(const Snapshot::Stats::SetStat& r) {
    return Json{{"name", r.name}, {"accesses", r.accesses}, {"minutes", r.minutes}, {"refusals", r.refusals}};
}

void decode(const Json& j, Snapshot::Stats::SetStat& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::Stats::SetStat s;
    s.name = r.require<std::string>("name");
    s.accesses = r.require<int64_t>("accesses");
    s.minutes = r.require<int64_t>("minutes");
    s.refusals = r.require<int64_t>("refusals");
    out = std::move(s);
}

Json toJson(const Snapshot::Stats::NameCount& r) { return Json{{"name", r.name}, {"count", r.count}}; }

void decode(const Json& j, Snapshot::Stats::NameCount& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::Stats::NameCount n;
    n.name = r.require<std::string>("name");
    n.count = r.require<int64_t>("count");
    out = std::move(n);
}

Json toJson(const Snapshot::Stats& r) {
    // The lists of records go through list(), which calls toJson for each element.
    // "protectedSince" is added afterwards because it may have no value.
    Json j{
        {"dnsBlocked", r.dnsBlocked},     {"days", r.days},
        {"accesses", r.accesses},         {"accessMinutes", r.accessMinutes},
        {"refusals", r.refusals},         {"adminWindows", r.adminWindows},
        {"adminMinutes", r.adminMinutes}, {"breaksForced", r.breaksForced},
        {"breakMinutes", r.breakMinutes}, {"tightened", r.tightened},
        {"loosened", r.loosened},         {"freezes", r.freezes},
        {"focuses", r.focuses},           {"sets", list(r.sets)},
        {"appsQuit", list(r.appsQuit)},   {"focusMinutes", r.focusMinutes},
        {"focusApps", list(r.focusApps)}, {"focusAppsShared", r.focusAppsShared},
    };
    putOptionalDate(j, "protectedSince", r.protectedSince);
    return j;
}

void decode(const Json& j, Snapshot::Stats& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::Stats s;
    r.getOptional("protectedSince", s.protectedSince);
    s.dnsBlocked = r.require<int64_t>("dnsBlocked");
    s.days = r.require<int64_t>("days");
    s.accesses = r.require<int64_t>("accesses");
    s.accessMinutes = r.require<int64_t>("accessMinutes");
    s.refusals = r.require<int64_t>("refusals");
    s.adminWindows = r.require<int64_t>("adminWindows");
    s.adminMinutes = r.require<int64_t>("adminMinutes");
    s.breaksForced = r.require<int64_t>("breaksForced");
    s.breakMinutes = r.require<int64_t>("breakMinutes");
    s.tightened = r.require<int64_t>("tightened");
    s.loosened = r.require<int64_t>("loosened");
    s.freezes = r.require<int64_t>("freezes");
    s.focuses = r.require<int64_t>("focuses");
    // From here on a missing key is accepted and the member keeps its default, unlike the counts
    // above. toJson nevertheless writes all five.
    r.get("sets", s.sets);
    r.get("appsQuit", s.appsQuit);
    r.get("focusMinutes", s.focusMinutes);
    r.get("focusApps", s.focusApps);
    r.get("focusAppsShared", s.focusAppsShared);
    out = std::move(s);
}

Json toJson(const Snapshot::Pending& r) {
    // "appliesAt" has a value in each pending change, so it goes straight through date() and is
    // required when read. The three removal lists are always written, as empty arrays when nothing
    // is removed, although decode accepts their absence.
    Json j{
        {"id", r.id},
        {"text", r.text},
        {"appliesAt", date(r.appliesAt)},
        {"removingSites", r.removingSites.empty() ? Json::array() : Json(r.removingSites)},
        {"removingApps", r.removingApps.empty() ? Json::array() : Json(r.removingApps)},
        {"removingCategories", r.removingCategories.empty() ? Json::array() : Json(r.removingCategories)},
        {"waitsForGuardian", r.waitsForGuardian},
    };
    // A change that has no set or no slot leaves out that key, and decode then leaves the optional
    // empty.
    putOptional(j, "set", r.set);
    putOptional(j, "slot", r.slot);
    return j;
}

void decode(const Json& j, Snapshot::Pending& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot::Pending p;
    p.id = r.require<int64_t>("id");
    p.text = r.require<std::string>("text");
    p.appliesAt = r.require<Date>("appliesAt");
    r.getOptional("set", p.set);
    r.get("removingSites", p.removingSites);
    r.get("removingApps", p.removingApps);
    r.get("removingCategories", p.removingCategories);
    r.get("waitsForGuardian", p.waitsForGuardian);
    r.getOptional("slot", p.slot);
    out = std::move(p);
}


// ---- The document.

namespace {

// The counterpart of list() for plain strings, which need no toJson of their own. Inside it the
// parameter hides the function template of the same name.
Json texts(const std::vector<std::string>& list) { return list.empty() ? Json::array() : Json(list); }

}  // namespace

// date() is local to this file, so this gives other code a time in exactly the form the document's
// "now" has.
Json Snapshot::clock(Date now) { return date(now); }

// Plain lists of strings go through texts() and lists of records through list(); both give an
// empty array for an empty vector. Fields that may have no value use the putOptional helpers, and
// their keys must be read with getOptional in decode.
Json toJson(const Snapshot& s) {
    Json j = Json::object();
    j["now"] = Snapshot::clock(s.now);
    j["me"] = s.me;
    j["trial"] = s.trial;
    j["guardianReady"] = s.guardianReady;
    j["headline"] = s.headline;
    putOptional(j, "openSet", s.openSet);
    putOptionalDate(j, "openStart", s.openStart);
    putOptionalDate(j, "openEnd", s.openEnd);
    putOptional(j, "pendingSet", s.pendingSet);
    putOptionalDate(j, "opensAt", s.opensAt);
    putOptionalDate(j, "cooldownUntil", s.cooldownUntil);
    putOptionalDate(j, "frozenUntil", s.frozenUntil);
    putOptionalDate(j, "focusUntil", s.focusUntil);
    putOptional(j, "dailyTotal", s.dailyTotal);
    j["totalUsed"] = s.totalUsed;
    j["sets"] = list(s.sets);
    j["admin"] = toJson(s.admin);
    j["breaks"] = toJson(s.breaks);
    j["pending"] = list(s.pending);
    j["stats"] = toJson(s.stats);
    j["looseningDelay"] = s.looseningDelay;
    j["dns"] = s.dns;
    j["safeSearch"] = s.safeSearch;
    j["blocklist"] = s.blocklist;
    j["alwaysBlocked"] = texts(s.alwaysBlocked);
    j["alwaysApps"] = texts(s.alwaysApps);
    j["alwaysCategories"] = texts(s.alwaysCategories);
    // With no earned-time rules the key is left out altogether rather than written as an empty
    // record, which decode would reject for its missing required keys.
    if (s.earned) j["earned"] = toJson(*s.earned);
    j["focusApps"] = list(s.focusApps);
    putOptional(j, "lastFocus", s.lastFocus);
    j["shareFocusApps"] = s.shareFocusApps;
    j["focusStartShortcut"] = s.focusStartShortcut;
    j["focusEndShortcut"] = s.focusEndShortcut;
    j["chromeProfile"] = s.chromeProfile;
    j["management"] = s.management;
    j["closedApps"] = texts(s.closedApps);
    j["frozenApps"] = texts(s.frozenApps);
    // The counts are keyed by name, so the empty case has to be an object and not an array as for
    // the lists around it.
    j["categoryCounts"] = s.categoryCounts.empty() ? Json::object() : Json(s.categoryCounts);
    j["allowed"] = texts(s.allowed);
    j["guardianEmail"] = s.guardianEmail;
    j["guardianStatus"] = s.guardianStatus;
    j["memberEmail"] = s.memberEmail;
    putOptionalDate(j, "leaveAt", s.leaveAt);
    j["waiting"] = texts(s.waiting);
    j["heartbeat"] = s.heartbeat;
    j["rules"] = s.rules;
    j["version"] = s.version;
    j["autoUpdates"] = s.autoUpdates;
    putOptional(j, "openReason", s.openReason);
    j["stopping"] = s.stopping;
    j["guardianOnly"] = s.guardianOnly;
    j["guardianOnlyAvailable"] = s.guardianOnlyAvailable;
    j["askedSets"] = list(s.askedSets);
    return j;
}

// Mirrors toJson key by key. Nested records have their own decode, and each of those sets the
// epoch again through reader(), so dates at any depth are counted alike.
void decode(const Json& j, Snapshot& out, const JsonContext& ctx) {
    auto r = reader(j, ctx);
    Snapshot s;
    s.now = r.require<Date>("now");
    s.me = r.require<std::string>("me");
    s.trial = r.require<bool>("trial");
    s.guardianReady = r.require<bool>("guardianReady");
    s.headline = r.require<std::string>("headline");
    r.getOptional("openSet", s.openSet);
    r.getOptional("openStart", s.openStart);
    r.getOptional("openEnd", s.openEnd);
    r.getOptional("pendingSet", s.pendingSet);
    r.getOptional("opensAt", s.opensAt);
    r.getOptional("cooldownUntil", s.cooldownUntil);
    r.getOptional("frozenUntil", s.frozenUntil);
    r.getOptional("focusUntil", s.focusUntil);
    r.getOptional("dailyTotal", s.dailyTotal);
    s.totalUsed = r.require<int64_t>("totalUsed");
    s.sets = r.require<std::vector<Snapshot::SetInfo>>("sets");
    s.admin = r.require<Snapshot::Admin>("admin");
    s.breaks = r.require<Snapshot::Breaks>("breaks");
    s.pending = r.require<std::vector<Snapshot::Pending>>("pending");
    s.stats = r.require<Snapshot::Stats>("stats");
    s.looseningDelay = r.require<int64_t>("looseningDelay");
    s.dns = r.require<bool>("dns");
    s.safeSearch = r.require<bool>("safeSearch");
    s.blocklist = r.require<bool>("blocklist");
    s.alwaysBlocked = r.require<std::vector<std::string>>("alwaysBlocked");
    // Unlike "alwaysBlocked" just above, the lists of apps and categories may be missing and then
    // keep their defaults.
    r.get("alwaysApps", s.alwaysApps);
    r.get("alwaysCategories", s.alwaysCategories);
    r.getOptional("earned", s.earned);
    r.get("focusApps", s.focusApps);
    r.getOptional("lastFocus", s.lastFocus);
    r.get("shareFocusApps", s.shareFocusApps);
    r.get("focusStartShortcut", s.focusStartShortcut);
    r.get("focusEndShortcut", s.focusEndShortcut);
    r.get("chromeProfile", s.chromeProfile);
    r.get("management", s.management);
    r.get("closedApps", s.closedApps);
    r.get("frozenApps", s.frozenApps);
    r.get("categoryCounts", s.categoryCounts);
    s.allowed = r.require<std::vector<std::string>>("allowed");
    s.guardianEmail = r.require<std::string>("guardianEmail");
    s.guardianStatus = r.require<std::string>("guardianStatus");
    s.memberEmail = r.require<std::string>("memberEmail");
    r.getOptional("leaveAt", s.leaveAt);
    s.waiting = r.require<std::vector<std::string>>("waiting");
    s.heartbeat = r.require<bool>("heartbeat");
    s.rules = r.require<std::string>("rules");
    r.get("version", s.version);
    r.get("autoUpdates", s.autoUpdates);
    r.getOptional("openReason", s.openReason);
    r.get("stopping", s.stopping);
    r.get("guardianOnly", s.guardianOnly);
    r.get("guardianOnlyAvailable", s.guardianOnlyAvailable);
    r.get("askedSets", s.askedSets);
    out = std::move(s);
}

// All three signs must be absent. A snapshot with both addresses empty but guardianReady set does
// not count as signed out.
bool Snapshot::signedOut() const { return guardianEmail.empty() && memberEmail.empty() && !guardianReady; }

// The approval text needs both flags, the same test by which WaitingDraft::showsDelay hides the
// delay. With guardianOnly set but guardianOnlyAvailable not, and a looseningDelay of 3600, the
// text is "takes effect in " followed by durationText(3600).
std::string Snapshot::moreTimeTakesEffect() const {
    if (guardianOnly && guardianOnlyAvailable) return "takes effect when your Zorivode approves it";
    return "takes effect in " + durationText(looseningDelay);
}

// Sorts in place, highest count first and equal counts by name: b with 3, a with 3 and c with 5
// become c, a, b. Entries equal in both keep their order, because the sort is stable.
void Snapshot::sortFocusApps(std::vector<Stats::NameCount>& apps) {
    // Names compare by code point, which is byte order for UTF-8.
    std::stable_sort(apps.begin(), apps.end(), [](const Stats::NameCount& a, const Stats::NameCount& b) {
        // Both comparisons are strict, so two equal entries give false either way round.
        // std::stable_sort requires this; using >= here would break its precondition.
        if (a.count != b.count) return a.count > b.count;
        return a.name < b.name;
    });
}

// The member function json does not hide the namespace json here, because a name before :: is
// looked up only among namespaces, types and templates.
std::string Snapshot::json() const { return json::write(toJson(*this), json::Style::compact); }

// Nothing is caught here, so an exception from json::parse or from decode reaches the caller, who
// never gets a half-filled snapshot.
Snapshot Snapshot::parse(std::string_view bytes) {
    Json j = json::parse(bytes);
    Snapshot s;
    decode(j, s, JsonContext{"", kEpoch});
    return s;
}

}  // namespace quindle
