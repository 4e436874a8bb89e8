#pragma once
// The account's rules document: the part of the rules that the Macs of one account share and that
// the web service stores. Everything that belongs to one Mac (identities, the temporary
// administrator, shortcuts, the heartbeat, the service link, the revision, the stopped marks) stays
// out.
//
// JSON: one object with sorted keys, written by the settings writer. Ten keys are required
// ("sets", "alwaysBlocked", "alwaysApps", "admin", "looseningDelay", "breaks", "safeSearch",
// "blocklist", "blocklistURL", "allowed"); six may be missing or null and the field is then
// absent, with no default filled in ("alwaysCategories", "dailyTotal", "earned",
// "shareFocusApps", "dnsProxy", "guardianOnly"). Dates (only the sets' "createdAt") count from 2001
// when the document stands alone, and from the epoch of the enclosing document when it is nested
// (1970 inside a change kept in state.json).
//
//   {
//     "admin" : { ... },
//     "allowed" : [],
//     "alwaysApps" : [],
//     "alwaysBlocked" : [ "grok.com" ],
//     "blocklist" : true,
//     "blocklistURL" : "https:\/\/lists.example\/adult.txt",
//     "breaks" : { ... },
//     "looseningDelay" : 21600,
//     "safeSearch" : true,
//     "sets" : [ ... ]
//   }
//
// Set names are matched here by exact text (case counts). The merges never validate: the caller
// checks the settings that result.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "rules/AdminSettings.h"
#include "rules/BreakSettings.h"
#include "rules/EarnedSettings.h"
#include "rules/SiteSet.h"

namespace quindle {

struct RulesDoc {
    /// A standalone document counts its dates from 2001, like settings.json.
    static constexpr DateEpoch dateEpoch = DateEpoch::since2001;

    std::vector<SiteSet> sets;
    std::vector<std::string> alwaysBlocked;
    std::vector<std::string> alwaysApps;
    std::optional<std::vector<std::string>> alwaysCategories;
    std::optional<int64_t> dailyTotal;  ///< seconds all sets together may be open in a day
    AdminSettings admin;
    int64_t looseningDelay = 0;
    BreakSettings breaks;
    bool safeSearch = false;
    bool blocklist = false;
    std::string blocklistURL;           ///< empty: no address given
    std::vector<std::string> allowed;
    std::optional<EarnedSettings> earned;
    std::optional<bool> shareFocusApps;
    std::optional<bool> dnsProxy;
    std::optional<bool> guardianOnly;

    /// The merge that is at least as strict as either document; the receiver wins ties.
    RulesDoc stricter(const RulesDoc& other) const;
    /// This (incoming) document landed on `current` relative to `base`: the current document's
    /// own changes since the base win, the incoming changes land everywhere else.
    RulesDoc landing(const RulesDoc& current, const RulesDoc& base) const;
    /// Seconds the set may be open in one week; pool is the earned-time rules for sets on earned
    /// time (initial rules when absent). Saturates rather than overflowing.
    static int64_t allowance(const SiteSet& set, const std::optional<EarnedSettings>& pool);

    /// Pretty JSON with sorted keys. Throws JsonError only for values JSON cannot hold.
    std::string json(DateEpoch epoch = dateEpoch) const;
    /// Reads a document. Throws JsonError naming the fault; nothing partial is returned.
    static RulesDoc parse(std::string_view bytes, DateEpoch epoch = dateEpoch);

    bool operator==(const RulesDoc&) const = default;
};

/// The document as a JSON object, dates in ctx's epoch (for nesting in other documents).
Json toJson(const RulesDoc& doc, const JsonContext& ctx);
void decode(const Json& j, RulesDoc& out, const JsonContext& ctx);

}  // namespace quindle
