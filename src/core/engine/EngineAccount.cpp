// The engine's side of the member account: the outbox of reports, the ask to open a set, the
// account's answer to it, and merging the account's shared record of the day into the counters
// here. Following the record's opening is EngineAccountFollow.cpp.

#include <openssl/rand.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

/// Reports kept waiting for the account; older ones are dropped.
constexpr size_t outboxLimit = 50;
/// Words of the account's refusal kept as the note of its event.
constexpr size_t refusalNoteWords = 3;

// Reads a missing key as 0 without inserting it, which is why takeAccount can drop zero entries
// from its maps without changing any result.
int64_t countOf(const std::map<std::string, int64_t>& counts, const std::string& key) {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

// An absent date counts as no limit, so the other one wins; the result is empty only when both
// are.
std::optional<Date> later(const std::optional<Date>& a, const std::optional<Date>& b) {
    if (!a) return b;
    if (!b) return a;
    return std::max(*a, *b);
}

}  // namespace

// Outside account mode nothing is queued.
void Engine::tellAccount(const AccountReport& report) {
    if (!accountMode()) return;
    std::vector<AccountReport> outbox = accountOutbox();
    outbox.push_back(report);
    // Trims from the front, where the oldest reports are: with 50 waiting, a 51st pushes out
    // exactly one.
    if (outbox.size() > outboxLimit) outbox.erase(outbox.begin(), outbox.end() - outboxLimit);
    state.accountOutbox = std::move(outbox);
}

// The day, week and earned keys are worked out from `at` and stored with the report, so one
// delivered after midnight still names the period it happened in.
AccountReport Engine::accountReport(std::string kind, Date at) const {
    AccountReport report;
    report.kind = std::move(kind);
    report.id = reportID();
    report.at = at;
    report.dayKey = moment(at).day;
    report.weekKey = weekKey(at);
    report.earnedKey = earnedPeriodKey(at);
    return report;
}

std::string Engine::reportID() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Ids only tell reports apart; a weaker source is still good enough for that.
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text, 12);
}

// Takes out the reports the account has confirmed; ids not in the outbox are ignored, and reports
// queued in the meantime stay. Until the outbox is empty, takeAccount merges instead of letting
// the account's record lower the counters here.
void Engine::accountReported(const std::vector<std::string>& ids) {
    if (ids.empty() || !state.accountOutbox) return;
    std::vector<AccountReport> outbox = *state.accountOutbox;
    std::erase_if(outbox, [&](const AccountReport& r) { return std::find(ids.begin(), ids.end(), r.id) != ids.end(); });
    if (outbox.empty()) {
        state.accountOutbox.reset();
    } else {
        state.accountOutbox = std::move(outbox);
    }
}

// Counters, cooldown, freeze and an open set stay as they are. With the mark gone, a set that
// followed the account counts as a local opening, which followAccountOpening doesn't close for a
// record that shows nothing. With no record held, the next one is merged as a first record.
void Engine::leaveAccount() {
    state.account.reset();
    state.accountOutbox.reset();
    state.openFromAccount.reset();
    state.adminFromAccount.reset();
}

std::string Engine::dayKey(Date date) const { return moment(date).day; }

// An unknown name gives an empty object. "budget" is left out for a set without one, so its
// absence means no budget rather than a budget of zero.
Json Engine::setNumbers(const std::string& name) const {
    Json numbers = Json::object();
    std::optional<SiteSet> set = settings.set(name);
    if (!set) return numbers;
    numbers["access"] = set->access;
    numbers["perDay"] = set->perDay;
    numbers["cooldown"] = set->cooldown;
    numbers["pause"] = set->pause;
    numbers["budgetWeekly"] = set->budgetWeekly;
    numbers["earned"] = set->earned;
    if (set->budget) numbers["budget"] = *set->budget;
    return numbers;
}

std::optional<Json> Engine::openAsk(Date requestTime, int64_t utcOffset) const {
    // A pending set that follows the account came from its record, so asking for it would send the
    // account's own opening back to it.
    if (!state.pendingSet || state.openFromAccount.value_or(false)) return std::nullopt;
    std::optional<SiteSet> set = settings.set(*state.pendingSet);
    if (!set) return std::nullopt;

    Json body = setNumbers(set->name);
    body["set"] = set->name;
    body["reason"] = state.openReason.value_or("");
    body["length"] = set->access;
    body["dayKey"] = dayKey(requestTime);
    body["weekKey"] = weekKey(requestTime);
    body["earnedKey"] = earnedPeriodKey(requestTime);
    body["utcOffset"] = utcOffset;

    const Week week = set->schedule();
    // Looks first at the moment the access would begin, after the pause. If that gives no end, the
    // moment of asking is used: with hours until 22:00, a request at 21:58 and a pause of 300
    // seconds, 22:03 is past the window and 21:58 still finds 22:00.
    std::optional<Date> end = windowEnd(week, requestTime + static_cast<double>(set->pause));
    if (!end) end = windowEnd(week, requestTime);
    if (end) {
        const double seconds = std::trunc(end->secondsSince1970);
        // Converting a double outside the int64_t range is undefined, so such an end is left out
        // of the body.
        if (seconds > -9.0e18 && seconds < 9.0e18) body["windowEnd"] = static_cast<int64_t>(seconds);
    }
    return body;
}

Reply Engine::grantedByAccount(const AccountOpenings& openings, Date requestTime) {
    // Must come first: the reply's tail reads the budget left, the earned time or the day's count,
    // and these should already include what the record brings.
    takeAccount(openings, requestTime);
    if (!openings.open) return Reply{true, "Asked."};
    const AccountOpenings::Open& open = *openings.open;
    std::optional<SiteSet> set = settings.set(open.set);
    if (!set) return Reply{true, "Asked."};

    const double span = std::trunc(open.endsAt - open.startsAt);
    // The bounds keep the conversion defined; a span out of range, or not a number, fails them and
    // becomes 0.
    const int64_t length = span > -9.0e18 && span < 9.0e18 ? static_cast<int64_t>(span) : 0;
    std::string tail;
    if (set->budget) {
        tail = "You have " + durationText(budgetLeft(*set).value_or(0)) + " left " +
               (set->budgetWeekly ? "this week" : "today") + ".";
    } else if (set->earned) {
        tail = "You have " + durationText(earnedLeft()) + " of earned time left.";
    } else {
        tail = "That's " + std::to_string(countOf(state.used, set->name)) + " of " + std::to_string(set->perDay) +
               " today.";
    }
    log(set->name + " granted by the account: " + hhmm(open.startsAt) + " to " + hhmm(open.endsAt));
    return Reply{true, set->name + " opens at " + hhmm(open.startsAt) + ", for up to " + durationText(length) + ". " +
                           tail};
}

Reply Engine::refusedByAccount(const std::optional<AccountOpenings>& openings, const std::string& why, Date requestTime) {
    // Only a request made here is dropped. A pending set that follows the account is not what was
    // refused, so it stays.
    if (state.pendingSet && !state.openFromAccount.value_or(false)) {
        const std::string name = *state.pendingSet;
        state.pendingSet.reset();
        state.pendingAt.reset();
        state.openReason.reset();
        log(name + " refused by the account: " + text::loggedCut(why, text::reasonLogLimit));
        std::vector<std::string> first;
        // Empty pieces from doubled spaces don't count as words: "Too  late for this" gives "Too
        // late for".
        for (auto& piece : text::split(why, ' '))
            if (!piece.empty() && first.size() < refusalNoteWords) first.push_back(std::move(piece));
        system.record(Event{now, Event::Kind::accessRefused, name, std::nullopt, text::join(first, " ")});
    }
    // Comes after the refused request is cleared. The record may set a pending opening of its own
    // and mark it as the account's, and the check above would then take that for the request and
    // skip the refusal.
    if (openings) takeAccount(*openings, requestTime);
    return Reply{false, "Not now. " + why};
}

void Engine::takeAccount(const AccountOpenings& record, Date requestTime) {
    now = requestTime;
    rollDay(requestTime);

    // A Mac with use of its own still on the way to the account, or taking its first record,
    // never lowers a counter of its own; otherwise the account's counters are the truth.
    const bool merging = !accountOutbox().empty() || !state.account;
    // Stored only after `merging` is worked out, because a missing record is how the first one is
    // recognised.
    state.account = record;

    const std::string today = moment(requestTime).day;
    if (record.day == today) {
        std::map<std::string, int64_t> used = merging ? state.used : std::map<std::string, int64_t>{};
        // Without merging, `used` starts empty and the account's count stands. With merging the
        // larger wins: 2 here against 1 in the record stays 2.
        for (const auto& [name, count] : record.used) used[name] = std::max(count, countOf(used, name));
        std::erase_if(used, [](const auto& entry) { return entry.second <= 0; });
        state.used = std::move(used);
        state.totalUsed = merging ? std::max(record.total, state.totalUsed) : record.total;
        state.adminUsed = merging ? std::max(record.admin, state.adminUsed) : record.admin;
    } else if (record.day < today && !merging) {
        // A record from an earlier day knows of no use today, so the counters go to zero. A record
        // from a later day leaves them alone.
        state.used.clear();
        state.totalUsed = 0;
        state.adminUsed = 0;
    }

    const std::string week = weekKey(requestTime);
    bool anyBudget = false;
    for (const SiteSet& set : settings.sets) anyBudget = anyBudget || set.budget.has_value();
    if (anyBudget) {
        state.changeBudgetUsed([&](std::map<std::string, int64_t>& budgetUsed) {
            for (const SiteSet& set : settings.sets) {
                if (!set.budget) continue;
                const std::string& period = set.budgetWeekly ? week : today;
                // Stays 0 when the record has no entry or only one from an earlier period, so
                // without merging the local figure is cleared too. Keys are compared by their
                // order, which therefore has to follow time.
                int64_t account = 0;
                auto entry = record.budget.find(set.name);
                // A count of an earlier period belongs to a day or week that is over.
                if (entry != record.budget.end() && !(entry->second.key < period)) account = entry->second.used;
                budgetUsed[set.name] = merging ? std::max(account, countOf(budgetUsed, set.name)) : account;
            }
        });
    }

    // A record can lengthen the cooldown but never shorten it. This has to run before
    // followAccountOpening, since closeForAccount reads `state.cooldownUntil` whenever the record
    // carries a cooldown.
    state.cooldownUntil = later(state.cooldownUntil, record.cooldownUntil);

    // Only a freeze that is still ahead and ends later than the one held is taken, so the same
    // record arriving again neither logs nor notifies twice.
    if (record.freezeUntil && *record.freezeUntil > requestTime &&
        (!state.freezeUntil || *record.freezeUntil > *state.freezeUntil)) {
        state.freezeUntil = record.freezeUntil;
        // The count of an earlier freeze would let a clock set forward end this one early.
        state.freezeUntilCount = countAfter(*record.freezeUntil - requestTime);
        // A local pending set or open access ends with the freeze here; one that follows the
        // account is left to followAccountOpening below, which settles it from the same record.
        const bool following = state.openFromAccount.value_or(false);
        if (state.pendingSet && !following) {
            state.pendingSet.reset();
            state.pendingAt.reset();
            state.openReason.reset();
        }
        if (state.openSet && !following) endAccess(requestTime, true);
        log("frozen until " + when(*record.freezeUntil) + " from another device");
        system.notify("Every set is frozen until " + when(*record.freezeUntil) + ".");
    }

    followAccountOpening(record, requestTime);
    // Needed even after followAccountOpening, which on some paths, such as dropping a pending set,
    // changes the state without applying the hosts block itself.
    applyHosts();
}

}  // namespace quindle
