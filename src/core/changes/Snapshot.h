#pragma once
// The status document: everything a front end shows about the Mac's protection at one moment.
// The daemon builds it afresh for every `snapshot` request and for the Zorivode's page; the
// menu-bar application reads it on every poll.
//
// Wire form: one compact JSON object, keys sorted at every depth, dates as seconds since 1970,
// absent fields left out (never null):
//
//   {"admin":{"account":"quindle-admin",...,"password":"",...},"allowed":[],...,"version":"0.9.59"}
//
// Reading is tolerant in one direction only. Unknown keys are ignored, and a missing (or null)
// key that is not required takes its default; but a required key that is missing or null, or
// any present key of the wrong kind, fails the whole document with an error naming the key
// (the first failing one in field order). Nested records follow the same rules.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "base/Time.h"
#include "base/Version.h"

namespace quindle {

struct Snapshot {
    /// Seven lists of "HH:MM-HH:MM" ranges, Monday first.
    using WeekRows = std::vector<std::vector<std::string>>;

    /// One set as the front ends show it.
    struct SetInfo {
        std::string name;
        std::vector<std::string> sites;
        std::vector<std::string> apps;
        std::vector<std::string> categories;
        int64_t used = 0;      ///< accesses used today
        int64_t perDay = 0;    ///< 0 keeps the set closed
        int64_t access = 0;    ///< seconds
        int64_t cooldown = 0;  ///< seconds
        int64_t pause = 0;     ///< seconds
        std::string hours;
        std::string days;      ///< empty when the open days differ in their hours
        bool openable = false;
        std::string reason;    ///< why it can't open now; empty when openable
        std::optional<Date> nextOpen;
        int64_t reasonMin = 0;
        std::string level = "custom";  ///< "gentle", "patient", "closed" or "custom"
        WeekRows week;
        std::optional<int64_t> budget;  ///< seconds
        bool budgetWeekly = false;
        std::optional<int64_t> budgetLeft;  ///< seconds
        bool earned = false;

        bool operator==(const SetInfo&) const = default;
    };

    /// The administrator window's state with its rules.
    struct Admin {
        std::string state;  ///< "on", "off", "pending", "locked", "trial", "notReady"
        std::optional<Date> end;
        std::optional<Date> opensAt;
        std::optional<Date> lockedUntil;  ///< also when it has passed
        std::vector<std::string> lockReasons;
        std::string account;
        std::string password;  ///< always written empty by the builder
        std::string reason;
        int64_t used = 0;
        int64_t perDay = 0;
        int64_t minutes = 0;  ///< seconds, despite the name
        int64_t pause = 0;    ///< seconds
        std::string hours;
        std::string days;
        int64_t reasonMin = 0;
        bool openable = false;
        std::optional<WeekRows> week;
        std::string refusal;  ///< empty when openable

        bool operator==(const Admin&) const = default;
    };

    /// Earned-time rules and the pool of the current period; every key required.
    struct EarnedInfo {
        std::string period;  ///< "day", "week" or "month"
        int64_t resetDay = 0;
        int64_t cap = 0;
        int64_t focusFor = 0;
        int64_t earns = 0;
        int64_t sessionMin = 0;
        int64_t sessionMax = 0;
        int64_t gap = 0;
        int64_t perDay = 0;
        std::string days;
        std::string hours;
        WeekRows week;
        int64_t earned = 0;
        int64_t spent = 0;
        int64_t left = 0;
        int64_t sessionsToday = 0;
        std::vector<std::string> sets;

        bool operator==(const EarnedInfo&) const = default;
    };

    /// Break rules and the break situation of the moment.
    struct Breaks {
        bool enabled = false;
        int64_t credit = 0;
        int64_t required = 0;
        int64_t window = 0;
        int64_t warn = 0;
        int64_t idle = 0;
        std::optional<Date> due;
        int64_t needed = 0;
        bool enforcing = false;
        int64_t remaining = 0;
        std::vector<int64_t> grace;
        std::optional<Date> graceUntil;
        int64_t graceLeft = 0;
        std::optional<int64_t> presenceAge;
        std::optional<int64_t> humanIdle;

        bool operator==(const Breaks&) const = default;
    };

    /// Counts over the events of the last `days` days.
    struct Stats {
        struct SetStat {
            std::string name;
            int64_t accesses = 0;
            int64_t minutes = 0;
            int64_t refusals = 0;

            bool operator==(const SetStat&) const = default;
        };
        struct NameCount {
            std::string name;
            int64_t count = 0;

            bool operator==(const NameCount&) const = default;
        };

        std::optional<Date> protectedSince;
        int64_t dnsBlocked = 0;
        int64_t days = 0;
        int64_t accesses = 0;
        int64_t accessMinutes = 0;
        int64_t refusals = 0;
        int64_t adminWindows = 0;
        int64_t adminMinutes = 0;
        int64_t breaksForced = 0;
        int64_t breakMinutes = 0;
        int64_t tightened = 0;
        int64_t loosened = 0;
        int64_t freezes = 0;
        int64_t focuses = 0;
        std::vector<SetStat> sets;
        std::vector<NameCount> appsQuit;
        int64_t focusMinutes = 0;
        std::vector<NameCount> focusApps;
        bool focusAppsShared = false;

        bool operator==(const Stats&) const = default;
    };

    /// One rule change waiting for its time or for the Zorivode.
    struct Pending {
        int64_t id = 0;
        std::string text;
        Date appliesAt;
        std::optional<std::string> set;  ///< "always" for the always-blocked lists
        std::vector<std::string> removingSites;
        std::vector<std::string> removingApps;
        std::vector<std::string> removingCategories;
        bool waitsForGuardian = false;
        std::optional<std::string> slot;

        bool operator==(const Pending&) const = default;
    };

    Date now;
    std::string me;
    bool trial = false;
    bool guardianReady = false;
    std::string headline;
    std::optional<std::string> openSet;
    std::optional<Date> openStart;
    std::optional<Date> openEnd;
    std::optional<std::string> pendingSet;
    std::optional<Date> opensAt;
    std::optional<Date> cooldownUntil;
    std::optional<Date> frozenUntil;
    std::optional<Date> focusUntil;
    std::optional<int64_t> dailyTotal;
    int64_t totalUsed = 0;
    std::vector<SetInfo> sets;
    Admin admin;
    Breaks breaks;
    std::vector<Pending> pending;
    Stats stats;
    int64_t looseningDelay = 0;
    bool dns = false;
    bool safeSearch = false;
    bool blocklist = false;
    std::vector<std::string> alwaysBlocked;
    std::vector<std::string> alwaysApps;
    std::vector<std::string> alwaysCategories;
    std::optional<EarnedInfo> earned;
    std::vector<Stats::NameCount> focusApps;  ///< highest count first, then by name
    std::optional<std::string> lastFocus;
    bool shareFocusApps = false;
    std::string focusStartShortcut;
    std::string focusEndShortcut;
    bool chromeProfile = false;
    bool management = false;
    std::vector<std::string> closedApps;  ///< ascending
    std::vector<std::string> frozenApps;  ///< ascending
    std::map<std::string, int64_t> categoryCounts;
    std::vector<std::string> allowed;
    std::string guardianEmail;
    std::string guardianStatus;
    std::string memberEmail;
    std::optional<Date> leaveAt;
    std::vector<std::string> waiting;
    bool heartbeat = false;
    std::string rules;
    std::string version = std::string(Version::current);
    bool autoUpdates = false;
    std::optional<std::string> openReason;
    bool stopping = false;
    bool guardianOnly = false;
    bool guardianOnlyAvailable = false;
    std::vector<SetInfo> askedSets;  ///< the sets as the waiting changes would leave them

    /// The keys a reader cannot do without, in field order.
    static constexpr std::string_view requiredKeys[] = {
        "now",          "me",        "trial",     "guardianReady", "headline",  "totalUsed",      "sets",
        "admin",        "breaks",    "pending",   "stats",         "looseningDelay", "dns",       "safeSearch",
        "blocklist",    "alwaysBlocked", "allowed", "guardianEmail", "guardianStatus", "memberEmail", "waiting",
        "heartbeat",    "rules",
    };

    /// Not yet handed to a Zorivode: no Zorivode or member address and no Zorivode account.
    bool signedOut() const;
    /// The end of a front end's sentence about loosening a rule: "takes effect in 6 hours", or
    /// "takes effect when your Zorivode approves it" under Zorivode-only approval.
    std::string moreTimeTakesEffect() const;

    /// Orders focus applications by count, highest first, equal counts by name; stable.
    static void sortFocusApps(std::vector<Stats::NameCount>& apps);

    /// The document's clock ("now") as it is written in it.
    static Json clock(Date now);
    /// The document in one line, keys sorted. Throws JsonError when a value cannot be written
    /// (a date that is not a finite number).
    std::string json() const;
    /// Reads a document. Throws JsonError naming the first failing key; nothing partial.
    static Snapshot parse(std::string_view bytes);

    bool operator==(const Snapshot&) const = default;
};

// JSON of the records; dates always count from 1970 whatever ctx says.
Json toJson(const Snapshot::SetInfo& r);
Json toJson(const Snapshot::Admin& r);
Json toJson(const Snapshot::EarnedInfo& r);
Json toJson(const Snapshot::Breaks& r);
Json toJson(const Snapshot::Stats::SetStat& r);
Json toJson(const Snapshot::Stats::NameCount& r);
Json toJson(const Snapshot::Stats& r);
Json toJson(const Snapshot::Pending& r);
Json toJson(const Snapshot& r);

void decode(const Json& j, Snapshot::SetInfo& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::Admin& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::EarnedInfo& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::Breaks& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::Stats::SetStat& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::Stats::NameCount& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::Stats& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot::Pending& out, const JsonContext& ctx);
void decode(const Json& j, Snapshot& out, const JsonContext& ctx);

}  // namespace quindle
