#pragma once
// The daemon's runtime state: everything it must remember between requests and across restarts
// that is not a rule. The engine holds the one live copy; the daemon writes it to state.json
// after every command and tick (only when the bytes changed) and reads it back at start.
//
// state.json is one pretty, key-sorted JSON object whose keys are the stored field names below,
// dates as seconds since 1970, "/" written "\/", absent fields left out (never null):
//
//   {
//     "adminOpen" : false,
//     ...
//     "frozenApps" : [
//       4242,
//       "com.example.game"
//     ],
//     ...
//   }
//
// `frozenApps` is written as an array alternating process id and bundle identifier, not as an
// object. A new state writes exactly the 21 keys that are always present (`requiredKeys`).
//
// Reading (`parse`) is tolerant in two ways. A missing required key takes its new-state value
// (files written before the key existed). And one unreadable entry of the queue, the account
// outbox or the hand-overs is left out, with a note for the log, rather than failing the whole
// file: start-up would otherwise move the file aside and lose every queued change, counter and
// hand-over with it (and a hand-over may hold the only copy of a password). Anything else that
// is present but of the wrong kind still fails the whole file.
//
// Waits that protect (a queued loosening, leaving, a freeze, a lockout) end by the wall clock and,
// once the Mac's time is counted (`waitClock`), by that count too: each keeps, beside its time,
// the count at which it has really passed. Files without the counts still read.
//
// The administrator password and the hand-over values are secrets: they are written only into
// state.json itself, and neither the notes of `parse` nor its errors ever quote them.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Json.h"
#include "base/Time.h"
#include "link/AccountOpenings.h"
#include "link/AccountReport.h"
#include "state/Baseline.h"
#include "state/BreakLedger.h"
#include "state/HandOver.h"
#include "state/QueuedChange.h"
#include "state/WaitClock.h"

namespace quindle {

struct State {
    /// The earned-time pool of the current period.
    struct EarnedPool {
        std::string periodKey;  ///< the day, week or month key this pool counts
        int64_t earned = 0;     ///< seconds earned in the period
        int64_t spent = 0;      ///< seconds spent in the period
        std::string sessionsDay;  ///< the day key of sessionsToday
        int64_t sessionsToday = 0;
        std::optional<Date> lastSessionEnd;
        std::optional<Date> focusStart;  ///< start of the running focus session
        std::optional<int64_t> unsentEarn;   ///< seconds not yet reported to the account
        std::optional<int64_t> unsentSpend;  ///< seconds not yet reported to the account

        bool operator==(const EarnedPool&) const = default;
    };

    /// A downloaded list as the daemon fetched it: when, and the SHA-256 (lower-case hex) of the
    /// bytes it stored. The stored file's own times are root's to set, so they never stand for
    /// this.
    struct ListFetch {
        Date at;
        std::string sha256;

        bool operator==(const ListFetch&) const = default;
    };
    /// The key of the block list's fetch in `listsFetched`, and the start of a category's.
    static constexpr std::string_view blocklistFetchKey = "blocklist";
    static constexpr std::string_view categoryFetchPrefix = "category:";
    static std::string categoryFetchKey(std::string_view id) { return std::string(categoryFetchPrefix) + std::string(id); }

    // The day's counters.
    std::string day;                      ///< day key of used, totalUsed, adminUsed and daily budgets
    std::map<std::string, int64_t> used;  ///< openings per set that day
    int64_t totalUsed = 0;                ///< seconds of access that day, all sets
    std::optional<std::map<std::string, int64_t>> budgetUsedStored;  ///< see budgetUsed()
    std::optional<std::string> budgetWeek;  ///< week key of the weekly budgets' entries
    /// The wait clock's count at which the day of `day` is over, as its roll-over measured it:
    /// the counters start afresh only once the count has reached it.
    std::optional<double> dayEndCount;

    // The open and the pending set.
    std::optional<std::string> openSet;
    std::optional<Date> openEnd;
    std::optional<Date> openStart;
    /// The open set was opened while an administrator window was open, by a wall clock the
    /// window's user may have moved; absent otherwise.
    std::optional<bool> openedInWindow;
    bool warned = false;  ///< the closing notice was given
    std::optional<std::string> pendingSet;
    std::optional<Date> pendingAt;  ///< when the pending opening was granted
    std::optional<std::string> openReason;
    std::optional<Date> cooldownUntil;
    std::optional<std::string> hostsOpenSet;  ///< reserved: carried over, nothing else uses it

    // The administrator window.
    int64_t adminUsed = 0;
    bool adminOpen = false;
    std::optional<Date> adminEnd;
    std::optional<Date> adminPendingAt;
    bool adminWarned = false;
    uint32_t adminUID = 0;  ///< the temporary administrator's account id; 0 when none was made
    std::map<int32_t, std::string> frozenApps;  ///< process id to bundle identifier
    std::string adminPassword;  ///< secret: the temporary administrator's password
    std::string adminReason;
    std::optional<Date> adminStart;
    std::optional<Baseline> baseline;
    std::optional<Date> lockedUntil;
    std::optional<double> lockedUntilCount;  ///< the wait clock's count at which the lock is over
    std::vector<std::string> lockReasons;
    /// Present while an ended window's temporary administrator is still on the Mac: the window
    /// stays open on record (its checks go on) and its end is tried again at every step until
    /// the account is gone. Holds what was already locked and told for it.
    std::optional<std::vector<std::string>> adminEnding;
    /// Accounts that were there before a window but made administrators during it and could not
    /// be taken out of the admin group yet. Kept after the window closes, and worked on at every
    /// step until they are gone; absent when none.
    std::optional<std::vector<std::string>> unremovedAdmins;
    /// While accounts an ended window made are still on the Mac: the accounts it started with, in
    /// place of the made ones' names (which the user chooses, as many and as long as the Mac
    /// takes), and those others made after it. Any other account but the temporary
    /// administrator is one the window made, and goes at a later step. Absent when none is left.
    std::optional<std::vector<std::string>> ownAccounts;
    /// The made accounts' own names, as an earlier version kept them; read, taken into
    /// `ownAccounts` at the first step, and never written again.
    std::optional<std::vector<std::string>> undeletedAccounts;

    // Bookkeeping of the tick.
    std::optional<Date> lastBeat;
    std::optional<Date> lastClock;
    std::optional<Date> lastTick;
    std::optional<Date> lastIdleCheck;
    /// Time that really passed on this Mac, kept on its monotonic clock; made at the first step
    /// that can read that clock.
    std::optional<WaitClock> waitClock;

    // Waiting rule changes.
    std::vector<QueuedChange> queue;
    int64_t nextChangeID = 1;

    std::optional<Date> protectedSince;
    std::optional<int64_t> dnsBlocked;

    // Leaving.
    std::optional<Date> leaveRequestedAt;
    std::optional<Date> leaveAt;
    std::optional<bool> leaveUninstall;
    std::optional<double> leaveAtCount;  ///< the wait clock's count at which leaving is due

    std::optional<Date> adminStrippedAt;
    /// When the Zorivode's account was found gone while the Mac was protected, leaving the user an
    /// administrator; the Mac still counts as protected. Cleared once the account is back.
    std::optional<Date> guardianLostAt;
    /// The Zorivode account's identity, taken when the set-up made it (or, on a Mac set up before
    /// it was kept, when the account was first seen outside a window): an account of that name
    /// with another identity is not the Zorivode's. Both absent until taken.
    std::optional<int64_t> guardianUID;
    std::optional<std::string> guardianGeneratedUID;
    std::optional<bool> guardianMade;  ///< absent counts as true
    std::optional<std::vector<HandOver>> handOversStored;  ///< see handOvers()

    // Breaks.
    std::vector<Interval> breakIntervals;
    bool breakWarned = false;
    std::optional<Date> breakGraceAt;
    bool breakEnforcing = false;
    bool breaksWereOn = false;
    std::optional<Date> breakForcedAt;
    std::optional<Date> breakLockedAt;
    std::optional<int64_t> breakReturns;
    std::optional<Date> breakGraceUntil;
    std::optional<Date> idleSince;  ///< reserved: carried over, nothing else uses it

    // Presence reports of the menu-bar application.
    std::optional<int64_t> humanIdle;
    std::optional<Date> humanIdleAt;
    bool screenLocked = false;

    // Freeze, focus and earned time.
    std::optional<Date> freezeUntil;
    std::optional<double> freezeUntilCount;  ///< the wait clock's count at which the freeze is over
    std::optional<Date> focusUntil;
    std::optional<EarnedPool> earnedPool;
    std::optional<std::string> frontmost;  ///< lower-cased bundle identifier
    std::optional<Date> frontmostAt;
    std::optional<std::map<std::string, int64_t>> focusApps;  ///< seconds in front per application
    std::optional<Date> focusTickAt;
    std::optional<std::string> lastFocus;
    std::optional<std::map<std::string, Date>> browserWarnedAt;

    // The member account.
    std::optional<AccountOpenings> account;  ///< present exactly in account mode
    std::optional<std::vector<AccountReport>> accountOutbox;
    std::optional<bool> openFromAccount;
    std::optional<bool> adminFromAccount;
    /// Ids of the Zorivode's and the member's commands run here, oldest first and bounded, so a
    /// command the service sends again does not run again.
    std::optional<std::vector<std::string>> commandsRun;

    std::optional<Date> lastReport;

    // The DNS filter.
    std::map<std::string, std::vector<std::string>> dnsSaved;  ///< network service to its former servers
    std::vector<std::string> dnsUpstreams;

    /// The stored lists' fetches: the block list's under `blocklistFetchKey`, each category's
    /// under `categoryFetchKey(id)` while the catalogue has the category (so at most one a
    /// category). Absent until the first list is stored.
    std::optional<std::map<std::string, ListFetch>> listsFetched;

    /// The keys a new state writes, and that the reader fills in when missing.
    static constexpr std::string_view requiredKeys[] = {
        "adminOpen",   "adminPassword", "adminReason", "adminUID",     "adminUsed",    "adminWarned",  "breakEnforcing",
        "breakIntervals", "breakWarned", "breaksWereOn", "day",        "dnsSaved",     "dnsUpstreams", "frozenApps",
        "lockReasons", "nextChangeID",  "queue",       "screenLocked", "totalUsed",    "used",         "warned",
    };

    // Budget seconds used per set: the day's, or the week's for weekly budgets. Never stored as
    // an empty map, so that it never appears empty in state.json.
    std::map<std::string, int64_t> budgetUsed() const;
    void setBudgetUsed(std::map<std::string, int64_t> used);
    /// Changes the map in place through `change(map&)`, then stores it as setBudgetUsed does.
    template <class F>
    void changeBudgetUsed(F&& change) {
        auto map = budgetUsed();
        std::forward<F>(change)(map);
        setBudgetUsed(std::move(map));
    }

    // Secrets on their way to the Zorivode, in order; never stored as an empty list.
    std::vector<HandOver> handOvers() const;
    void setHandOvers(std::vector<HandOver> list);
    template <class F>
    void changeHandOvers(F&& change) {
        auto list = handOvers();
        std::forward<F>(change)(list);
        setHandOvers(std::move(list));
    }

    /// The bytes of state.json for this state. Throws JsonError when a value cannot be written
    /// (a time that is not a finite number).
    std::string json() const;

    /// The state held by state.json's bytes. Missing required keys take their new-state values;
    /// an unreadable queued change, outbox report or hand-over is left out and described in
    /// `dropped` (one log line each, never quoting a secret). Throws JsonError: the JSON
    /// reader's error for bytes that are not a JSON object or array, the state reader's error
    /// for an array, a wrong top-level type or any other unreadable part.
    static State parse(std::string_view bytes, std::vector<std::string>* dropped = nullptr);

    /// `object` with every key of `defaults` it lacks added, objects under the same key merged
    /// the same way; every other value of `object` stays as it is.
    static Json filled(const Json& object, const Json& defaults);

    bool operator==(const State&) const = default;
};

Json toJson(const State::EarnedPool& pool, const JsonContext& ctx);
void decode(const Json& j, State::EarnedPool& out, const JsonContext& ctx);
/// {"at": date, "sha256": hex}, both required.
Json toJson(const State::ListFetch& fetch, const JsonContext& ctx);
void decode(const Json& j, State::ListFetch& out, const JsonContext& ctx);

/// The state as one JSON object (dates in ctx's epoch).
Json toJson(const State& state, const JsonContext& ctx);
/// Strict: every required key must be present; optional keys may be missing or null. Entries
/// of the queue, the outbox and the hand-overs that cannot be read are left out and described
/// in `dropped` when given.
void decode(const Json& j, State& out, const JsonContext& ctx, std::vector<std::string>* dropped);
void decode(const Json& j, State& out, const JsonContext& ctx);

}  // namespace quindle
