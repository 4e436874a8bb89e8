/*
 * Turns the daemon's runtime state into the text of state.json and back, and gives the budget and
 * hand-over fields accessors that treat empty as absent. On the way out, json() calls toJson,
 * which writes a fixed set of keys unconditionally and adds optional ones only when they hold a
 * value. On the way in, parse fills missing keys from a new state's own output and passes the
 * result to decode, which assigns its target only after every read has succeeded. A stored field
 * has to appear in toJson and decode under the same key, or it doesn't survive a restart.
 */
#include "state/State.h"

#include <limits>

namespace quindle {

// ---- Derived fields ------------------------------------------------------------------------

std::map<std::string, int64_t> State::budgetUsed() const { return budgetUsedStored.value_or(std::map<std::string, int64_t>{}); }

// Having one form for "nothing used" matters because State's operator== compares the optional
// itself: an absent map and a stored empty one would make two states differ although budgetUsed()
// returns the same for both.
void State::setBudgetUsed(std::map<std::string, int64_t> map) {
    if (map.empty()) {
        budgetUsedStored.reset();
    } else {
        budgetUsedStored = std::move(map);
    }
}

// Hands back a copy, so editing the result leaves the state alone. changeHandOvers depends on
// this: it edits the copy and passes it to setHandOvers, and if the edit throws, the stored list
// is unchanged.
std::vector<HandOver> State::handOvers() const { return handOversStored.value_or(std::vector<HandOver>{}); }

void State::setHandOvers(std::vector<HandOver> list) {
    if (list.empty()) {
        handOversStored.reset();
    } else {
        handOversStored = std::move(list);
    }
}

// ---- Writing -------------------------------------------------------------------------------

namespace {

// An empty optional leaves its key out, and decode then leaves the matching field empty. Dates
// must not come through here, because they need the context's epoch; putDate handles those.
template <class T>
void putOptional(Json& j, const char* key, const std::optional<T>& value) {
    if (value) j[key] = *value;
}

// The number written depends on ctx.epoch, so whoever reads it back must use a context with the
// same epoch, or every time shifts by the difference.
void putDate(Json& j, const char* key, const std::optional<Date>& value, const JsonContext& ctx) {
    if (value) j[key] = json::date(*value, ctx.epoch);
}

template <class T, class Write>
Json array(const std::vector<T>& list, Write write) {
    // Starting from an explicit array makes an empty list come out as [] instead of null. The
    // queue needs this, since its reader insists on an array even when there are no entries.
    Json a = Json::array();
    for (const T& element : list) a.push_back(write(element));
    return a;
}

}  // namespace

Json toJson(const State::EarnedPool& p, const JsonContext& ctx) {
    // These five keys are the ones decode requires of a pool. The defaults parse fills in come
    // from a new state, which has no pool, so they can't supply a key missing inside one. A field
    // added to the pool later has to be optional, or files holding an older pool fail as a whole.
    Json j{
        {"periodKey", p.periodKey},
        {"earned", p.earned},
        {"spent", p.spent},
        {"sessionsDay", p.sessionsDay},
        {"sessionsToday", p.sessionsToday},
    };
    putDate(j, "lastSessionEnd", p.lastSessionEnd, ctx);
    putDate(j, "focusStart", p.focusStart, ctx);
    putOptional(j, "unsentEarn", p.unsentEarn);
    putOptional(j, "unsentSpend", p.unsentSpend);
    return j;
}

Json toJson(const State::ListFetch& f, const JsonContext& ctx) {
    return Json{{"at", json::date(f.at, ctx.epoch)}, {"sha256", f.sha256}};
}

Json toJson(const State& s, const JsonContext& ctx) {
    // JSON object keys are strings, so a flat array lets process ids stay numbers: 4242 with
    // com.example.game and 5000 with com.example.mail become [4242, "com.example.game", 5000,
    // "com.example.mail"]. Each id must be followed directly by its bundle identifier, because
    // processMap pairs elements by position.
    Json frozen = Json::array();
    for (const auto& [pid, bundleID] : s.frozenApps) {
        frozen.push_back(pid);
        frozen.push_back(bundleID);
    }

    // These keys are written even at their initial values, and parse takes its defaults from this
    // output, not from the requiredKeys list. A new field that decode requires must therefore be
    // added here too, or files written before it existed can no longer be read.
    Json j{
        {"day", s.day},
        {"used", s.used},
        {"totalUsed", s.totalUsed},
        {"warned", s.warned},
        {"adminUsed", s.adminUsed},
        {"adminOpen", s.adminOpen},
        {"adminWarned", s.adminWarned},
        {"adminUID", s.adminUID},
        {"frozenApps", std::move(frozen)},
        {"adminPassword", s.adminPassword},
        {"adminReason", s.adminReason},
        {"lockReasons", s.lockReasons},
        {"queue", array(s.queue, [&](const QueuedChange& q) { return toJson(q, ctx); })},
        {"nextChangeID", s.nextChangeID},
        {"breakIntervals", array(s.breakIntervals, [&](const Interval& i) { return toJson(i, ctx); })},
        {"breakWarned", s.breakWarned},
        {"breakEnforcing", s.breakEnforcing},
        {"breaksWereOn", s.breaksWereOn},
        {"screenLocked", s.screenLocked},
        {"dnsSaved", s.dnsSaved},
        {"dnsUpstreams", s.dnsUpstreams},
    };

    // From here on a new State adds nothing, because its optionals are empty. That keeps parse
    // from inventing values, such as an openEnd, for a file that has none.
    putOptional(j, "budgetUsedStored", s.budgetUsedStored);
    putOptional(j, "budgetWeek", s.budgetWeek);
    putOptional(j, "dayEndCount", s.dayEndCount);
    putOptional(j, "openSet", s.openSet);
    putDate(j, "openEnd", s.openEnd, ctx);
    putDate(j, "openStart", s.openStart, ctx);
    putOptional(j, "pendingSet", s.pendingSet);
    putDate(j, "pendingAt", s.pendingAt, ctx);
    putOptional(j, "openReason", s.openReason);
    putDate(j, "cooldownUntil", s.cooldownUntil, ctx);
    putOptional(j, "hostsOpenSet", s.hostsOpenSet);
    putDate(j, "adminEnd", s.adminEnd, ctx);
    putDate(j, "adminPendingAt", s.adminPendingAt, ctx);
    putDate(j, "adminStart", s.adminStart, ctx);
    if (s.baseline) j["baseline"] = toJson(*s.baseline);
    putDate(j, "lockedUntil", s.lockedUntil, ctx);
    putOptional(j, "lockedUntilCount", s.lockedUntilCount);
    putDate(j, "lastBeat", s.lastBeat, ctx);
    putDate(j, "lastClock", s.lastClock, ctx);
    putDate(j, "lastTick", s.lastTick, ctx);
    putDate(j, "lastIdleCheck", s.lastIdleCheck, ctx);
    // The wait clock is written without the context: its members are plain numbers of seconds, not
    // Date values, so the epoch has no effect on them.
    if (s.waitClock) j["waitClock"] = toJson(*s.waitClock);
    putDate(j, "protectedSince", s.protectedSince, ctx);
    putOptional(j, "dnsBlocked", s.dnsBlocked);
    putDate(j, "leaveRequestedAt", s.leaveRequestedAt, ctx);
    putDate(j, "leaveAt", s.leaveAt, ctx);
    putOptional(j, "leaveUninstall", s.leaveUninstall);
    putOptional(j, "leaveAtCount", s.leaveAtCount);
    putDate(j, "adminStrippedAt", s.adminStrippedAt, ctx);
    putDate(j, "guardianLostAt", s.guardianLostAt, ctx);
    putOptional(j, "guardianMade", s.guardianMade);
    putOptional(j, "adminEnding", s.adminEnding);
    putOptional(j, "undeletedAccounts", s.undeletedAccounts);
    putOptional(j, "unremovedAdmins", s.unremovedAdmins);
    putOptional(j, "ownAccounts", s.ownAccounts);
    if (s.handOversStored) {
        j["handOversStored"] = array(*s.handOversStored, [&](const HandOver& h) { return toJson(h, ctx); });
    }
    putDate(j, "breakGraceAt", s.breakGraceAt, ctx);
    putDate(j, "breakForcedAt", s.breakForcedAt, ctx);
    putDate(j, "breakLockedAt", s.breakLockedAt, ctx);
    putOptional(j, "breakReturns", s.breakReturns);
    putDate(j, "breakGraceUntil", s.breakGraceUntil, ctx);
    putDate(j, "idleSince", s.idleSince, ctx);
    putOptional(j, "humanIdle", s.humanIdle);
    putDate(j, "humanIdleAt", s.humanIdleAt, ctx);
    putDate(j, "freezeUntil", s.freezeUntil, ctx);
    putOptional(j, "freezeUntilCount", s.freezeUntilCount);
    putDate(j, "focusUntil", s.focusUntil, ctx);
    if (s.earnedPool) j["earnedPool"] = toJson(*s.earnedPool, ctx);
    putOptional(j, "frontmost", s.frontmost);
    putDate(j, "frontmostAt", s.frontmostAt, ctx);
    putOptional(j, "focusApps", s.focusApps);
    putDate(j, "focusTickAt", s.focusTickAt, ctx);
    putOptional(j, "lastFocus", s.lastFocus);
    if (s.browserWarnedAt) {
        // Each date in the map needs the epoch, so the map is built by hand. Beginning with an
        // object keeps a present but empty map as {}; a null would read back as absent.
        Json warned = Json::object();
        for (const auto& [browser, at] : *s.browserWarnedAt) warned[browser] = json::date(at, ctx.epoch);
        j["browserWarnedAt"] = std::move(warned);
    }
    if (s.account) j["account"] = toJson(*s.account, ctx);
    if (s.accountOutbox) {
        j["accountOutbox"] = array(*s.accountOutbox, [&](const AccountReport& r) { return toJson(r, ctx); });
    }
    putOptional(j, "openFromAccount", s.openFromAccount);
    putOptional(j, "openedInWindow", s.openedInWindow);
    putOptional(j, "guardianUID", s.guardianUID);
    putOptional(j, "guardianGeneratedUID", s.guardianGeneratedUID);
    putOptional(j, "adminFromAccount", s.adminFromAccount);
    putOptional(j, "commandsRun", s.commandsRun);
    putDate(j, "lastReport", s.lastReport, ctx);
    if (s.listsFetched) {
        Json fetched = Json::object();
        for (const auto& [list, fetch] : *s.listsFetched) fetched[list] = toJson(fetch, ctx);
        j["listsFetched"] = std::move(fetched);
    }
    return j;
}

// Uses a default context, as parse does, so dates are read with the same epoch they were written
// in.
std::string State::json() const { return json::write(toJson(*this, JsonContext{}), json::Style::pretty); }

// ---- Reading -------------------------------------------------------------------------------

void decode(const Json& j, State::EarnedPool& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Reads into a local pool first, so a missing or wrong field throws before the caller's out
    // has changed.
    State::EarnedPool p;
    p.periodKey = r.require<std::string>("periodKey");
    p.earned = r.require<int64_t>("earned");
    p.spent = r.require<int64_t>("spent");
    p.sessionsDay = r.require<std::string>("sessionsDay");
    p.sessionsToday = r.require<int64_t>("sessionsToday");
    r.getOptional("lastSessionEnd", p.lastSessionEnd);
    r.getOptional("focusStart", p.focusStart);
    r.getOptional("unsentEarn", p.unsentEarn);
    r.getOptional("unsentSpend", p.unsentSpend);
    out = std::move(p);
}

void decode(const Json& j, State::ListFetch& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    State::ListFetch f;
    f.at = r.require<Date>("at");
    f.sha256 = r.require<std::string>("sha256");
    out = std::move(f);
}

namespace {

uint32_t accountID(const JsonReader& r, std::string_view key) {
    const auto id = r.require<uint64_t>(key);
    // The number is read at 64 bits so that one too large is caught here instead of being cut down
    // by the cast. 4294967295 still passes, while 4294967296 would become 0, the value that means
    // no temporary administrator was made.
    if (id > std::numeric_limits<uint32_t>::max()) {
        throw JsonError("The number at " + r.context().key(key).where() + " doesn't fit an unsigned 32-bit integer.");
    }
    return static_cast<uint32_t>(id);
}

// Rebuilds the map from the flat pairs toJson writes. One bad element fails the whole state,
// unlike a bad queue entry, because decode doesn't catch what is thrown here.
std::map<int32_t, std::string> processMap(const JsonReader& r, std::string_view key) {
    const JsonContext ctx = r.context().key(key);
    const Json* v = r.value(key);
    if (!v) r.throwMissing(key);
    if (!v->is_array()) throwWrongType(*v, ctx, "an array");
    // The length has to be even before the loop starts, since the loop reads element i + 1 without
    // a check of its own. With three elements, i = 2 would reach for element 3, past the end.
    if (v->size() % 2 != 0) {
        throw JsonError("The array at " + ctx.where() +
                        " must alternate process ids and bundle identifiers, but has an odd number of elements.");
    }
    std::map<int32_t, std::string> map;
    for (size_t i = 0; i < v->size(); i += 2) {
        int32_t pid = 0;
        std::string bundleID;
        // Each half of a pair gets the context of its own index, so an error points to the exact
        // element and not just to the pair.
        decode((*v)[i], pid, ctx.index(i));
        decode((*v)[i + 1], bundleID, ctx.index(i + 1));
        map[pid] = std::move(bundleID);  // a repeated process id: the later entry holds
    }
    return map;
}

/// Reads a list whose unreadable entries are left out, each described in `dropped`. The list
/// itself must be an array.
template <class T>
std::vector<T> listKeepingGoodEntries(const Json& array, const JsonContext& ctx, std::string_view what,
                                      std::vector<std::string>* dropped) {
    if (!array.is_array()) throwWrongType(array, ctx, "an array");
    std::vector<T> list;
    list.reserve(array.size());
    for (size_t i = 0; i < array.size(); ++i) {
        // A new entry for each element means that a decode failing partway can't pass half-read
        // fields on to the next one.
        T entry{};
        try {
            decode(array[i], entry, ctx.index(i));
        } catch (const JsonError& e) {
            // Only JsonError counts as an unreadable entry; any other exception, such as running
            // out of memory, still ends the read. With dropped null, the entry is left out without
            // a note. The entries that remain keep their order.
            if (dropped) dropped->push_back("state.json: left out an unreadable " + std::string(what) + " (" + e.what() + ")");
            continue;
        }
        list.push_back(std::move(entry));
    }
    return list;
}

// Tells an absent list from a damaged one: a missing key gives nullopt and no note, a value that
// isn't an array throws, and bad entries inside an array are only left out.
template <class T>
std::optional<std::vector<T>> optionalListKeepingGoodEntries(const JsonReader& r, std::string_view key,
                                                             std::string_view what, std::vector<std::string>* dropped) {
    const Json* v = r.value(key);
    if (!v) return std::nullopt;
    return listKeepingGoodEntries<T>(*v, r.context().key(key), what, dropped);
}

}  // namespace

// The order of the reads doesn't affect the result, only which error is thrown first and the order
// of the notes in dropped. Required keys throw when missing, so a caller that wants defaults for
// older files must run filled first, as parse does.
void decode(const Json& j, State& out, const JsonContext& ctx, std::vector<std::string>* dropped) {
    JsonReader r(j, ctx);
    State s;
    s.day = r.require<std::string>("day");
    s.used = r.require<std::map<std::string, int64_t>>("used");
    s.totalUsed = r.require<int64_t>("totalUsed");
    r.getOptional("budgetUsedStored", s.budgetUsedStored);
    r.getOptional("budgetWeek", s.budgetWeek);
    r.getOptional("dayEndCount", s.dayEndCount);
    r.getOptional("openSet", s.openSet);
    r.getOptional("openEnd", s.openEnd);
    r.getOptional("openStart", s.openStart);
    s.warned = r.require<bool>("warned");
    r.getOptional("pendingSet", s.pendingSet);
    r.getOptional("pendingAt", s.pendingAt);
    r.getOptional("openReason", s.openReason);
    r.getOptional("cooldownUntil", s.cooldownUntil);
    r.getOptional("hostsOpenSet", s.hostsOpenSet);
    s.adminUsed = r.require<int64_t>("adminUsed");
    s.adminOpen = r.require<bool>("adminOpen");
    r.getOptional("adminEnd", s.adminEnd);
    r.getOptional("adminPendingAt", s.adminPendingAt);
    s.adminWarned = r.require<bool>("adminWarned");
    s.adminUID = accountID(r, "adminUID");
    s.frozenApps = processMap(r, "frozenApps");
    s.adminPassword = r.require<std::string>("adminPassword");
    s.adminReason = r.require<std::string>("adminReason");
    r.getOptional("adminStart", s.adminStart);
    r.getOptional("baseline", s.baseline);
    r.getOptional("lockedUntil", s.lockedUntil);
    r.getOptional("lockedUntilCount", s.lockedUntilCount);
    s.lockReasons = r.require<std::vector<std::string>>("lockReasons");
    r.getOptional("lastBeat", s.lastBeat);
    r.getOptional("lastClock", s.lastClock);
    r.getOptional("lastTick", s.lastTick);
    r.getOptional("lastIdleCheck", s.lastIdleCheck);
    r.getOptional("waitClock", s.waitClock);
    {
        // Tolerance applies to the queue's entries, not to the queue itself: a missing key or a
        // value that isn't an array still fails the state.
        const Json* queue = r.value("queue");
        if (!queue) r.throwMissing("queue");
        s.queue = listKeepingGoodEntries<QueuedChange>(*queue, ctx.key("queue"), "queued change", dropped);
    }
    s.nextChangeID = r.require<int64_t>("nextChangeID");
    r.getOptional("protectedSince", s.protectedSince);
    r.getOptional("dnsBlocked", s.dnsBlocked);
    r.getOptional("leaveRequestedAt", s.leaveRequestedAt);
    r.getOptional("leaveAt", s.leaveAt);
    r.getOptional("leaveUninstall", s.leaveUninstall);
    r.getOptional("leaveAtCount", s.leaveAtCount);
    r.getOptional("adminStrippedAt", s.adminStrippedAt);
    r.getOptional("guardianLostAt", s.guardianLostAt);
    r.getOptional("guardianMade", s.guardianMade);
    r.getOptional("adminEnding", s.adminEnding);
    r.getOptional("undeletedAccounts", s.undeletedAccounts);
    r.getOptional("unremovedAdmins", s.unremovedAdmins);
    r.getOptional("ownAccounts", s.ownAccounts);
    s.handOversStored = optionalListKeepingGoodEntries<HandOver>(r, "handOversStored", "hand-over", dropped);
    // Read strictly, so a single bad interval fails the whole state instead of being left out as a
    // bad queue entry is.
    s.breakIntervals = r.require<std::vector<Interval>>("breakIntervals");
    s.breakWarned = r.require<bool>("breakWarned");
    r.getOptional("breakGraceAt", s.breakGraceAt);
    s.breakEnforcing = r.require<bool>("breakEnforcing");
    s.breaksWereOn = r.require<bool>("breaksWereOn");
    r.getOptional("breakForcedAt", s.breakForcedAt);
    r.getOptional("breakLockedAt", s.breakLockedAt);
    r.getOptional("breakReturns", s.breakReturns);
    r.getOptional("breakGraceUntil", s.breakGraceUntil);
    r.getOptional("idleSince", s.idleSince);
    r.getOptional("humanIdle", s.humanIdle);
    r.getOptional("humanIdleAt", s.humanIdleAt);
    s.screenLocked = r.require<bool>("screenLocked");
    r.getOptional("freezeUntil", s.freezeUntil);
    r.getOptional("freezeUntilCount", s.freezeUntilCount);
    r.getOptional("focusUntil", s.focusUntil);
    r.getOptional("earnedPool", s.earnedPool);
    r.getOptional("frontmost", s.frontmost);
    r.getOptional("frontmostAt", s.frontmostAt);
    r.getOptional("focusApps", s.focusApps);
    r.getOptional("focusTickAt", s.focusTickAt);
    r.getOptional("lastFocus", s.lastFocus);
    r.getOptional("browserWarnedAt", s.browserWarnedAt);
    r.getOptional("account", s.account);
    s.accountOutbox = optionalListKeepingGoodEntries<AccountReport>(r, "accountOutbox", "account report", dropped);
    r.getOptional("openFromAccount", s.openFromAccount);
    r.getOptional("openedInWindow", s.openedInWindow);
    r.getOptional("guardianUID", s.guardianUID);
    r.getOptional("guardianGeneratedUID", s.guardianGeneratedUID);
    r.getOptional("adminFromAccount", s.adminFromAccount);
    r.getOptional("commandsRun", s.commandsRun);
    r.getOptional("lastReport", s.lastReport);
    r.getOptional("listsFetched", s.listsFetched);
    s.dnsSaved = r.require<std::map<std::string, std::vector<std::string>>>("dnsSaved");
    s.dnsUpstreams = r.require<std::vector<std::string>>("dnsUpstreams");
    // The caller's state is replaced only here, after every read has succeeded, so a throw above
    // leaves it untouched.
    out = std::move(s);
}

// Leaves out unreadable entries just as the longer form does, but nobody is told about them.
void decode(const Json& j, State& out, const JsonContext& ctx) { decode(j, out, ctx, nullptr); }

// Merges recursively, and object's values win. For example, {"used": {"a": 1}} with defaults
// {"used": {}, "warned": false} gives {"used": {"a": 1}, "warned": false}. If either side isn't an
// object, object comes back as it is.
Json State::filled(const Json& object, const Json& defaults) {
    Json result = object;
    if (!result.is_object() || !defaults.is_object()) return result;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        auto mine = result.find(it.key());
        // Only a missing key is filled. A key that is present with null or the wrong kind stays,
        // so decode still rejects it where a value is required. Arrays are never merged either.
        if (mine == result.end()) {
            result[it.key()] = it.value();
        } else if (mine->is_object() && it.value().is_object()) {
            *mine = filled(*mine, it.value());
        }
    }
    return result;
}

State State::parse(std::string_view bytes, std::vector<std::string>* dropped) {
    const Json document = json::parse(bytes);
    const JsonContext ctx;  // dates since 1970
    if (document.is_object()) {
        // A file from a version that lacked some required keys reads with their new-state values.
        const Json merged = filled(document, toJson(State{}, ctx));
        State state;
        // Every key a new state writes is now present, so what can still fail is a value of the
        // wrong kind, or a key missing inside a nested part such as earnedPool.
        decode(merged, state, ctx, dropped);
        return state;
    }
    if (!document.is_array()) {
        // A bare string, number, true, false or null is no document to the file's reader.
        throw JsonError("The data isn't valid JSON: the top level is " + json::typeName(document) +
                        ", not an object or an array.");
    }
    State state;
    decode(document, state, ctx, dropped);  // fails: a state is an object
    return state;
}

}  // namespace quindle
