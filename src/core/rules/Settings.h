#pragma once
// The rules document: every rule of the Mac, written as settings.json.
//
// settings.json is one pretty-printed object with sorted keys, dates as seconds since
// 2001-01-01 UTC. Reading starts from `Settings()`: a missing or null key keeps its initial
// value, a key of the wrong type fails the whole document, unknown keys are ignored.
//
//   {
//     "admin" : { ... },
//     "allowed" : [],
//     "alwaysBlocked" : [ "grok.com", ... ],
//     ...
//     "version" : 1
//   }

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "rules/AdminSettings.h"
#include "rules/BreakSettings.h"
#include "rules/EarnedSettings.h"
#include "rules/GuardianLink.h"
#include "rules/SiteSet.h"

namespace quindle {

struct RulesDoc;

struct Settings {
    /// The least wait before protection stops while the Zorivode approves loosening: 7 days.
    static constexpr int64_t guardianOnlyExit = 604800;
    /// Host names of the social network X closed by the starting document's one set.
    static inline const std::vector<std::string> xSites = {
        "x.com", "www.x.com", "mobile.x.com", "api.x.com", "upload.x.com", "pro.x.com",
        "twitter.com", "www.twitter.com", "mobile.twitter.com", "api.twitter.com", "upload.twitter.com",
        "tweetdeck.twitter.com", "t.co",
        "pbs.twimg.com", "abs.twimg.com", "video.twimg.com", "ton.twimg.com", "abs-0.twimg.com",
    };
    /// Where the adult-site list of a new document is fetched.
    static constexpr std::string_view defaultBlocklistURL = "https://blocklistproject.github.io/Lists/alt-version/porn-nl.txt";
    /// Matches the network-service processes of the common Chromium-based browsers.
    static constexpr std::string_view defaultCutPattern =
        "(Google Chrome|Brave Browser|Microsoft Edge|Arc|Vivaldi|Chromium) Helper.*network\\.mojom\\.NetworkService";
    /// settings.json counts its dates from 2001.
    static constexpr DateEpoch dateEpoch = DateEpoch::since2001;

    int64_t version = 1;
    std::string me;                        ///< account of the protected user
    std::string guardian = "guardian";     ///< the Zorivode's administrator account on this Mac
    std::string tempAdmin = "quindle-admin";
    bool trial = false;                    ///< rehearsal: short timings, the user stays an administrator
    std::vector<std::string> desktopUsers;
    std::vector<SiteSet> sets;
    std::vector<std::string> alwaysBlocked = {"grok.com", "www.grok.com"};  ///< the Grok chat service
    std::vector<std::string> alwaysApps;
    std::vector<std::string> alwaysCategories;
    EarnedSettings earned;
    bool shareFocusApps = false;
    std::string focusStartShortcut;
    std::string focusEndShortcut;
    std::optional<int64_t> dailyTotal;     ///< seconds all sets together may be open in a day
    AdminSettings admin;
    int64_t looseningDelay = 21600;        ///< seconds a loosening change waits
    bool guardianOnly = false;             ///< loosening waits for the Zorivode's approval
    std::string heartbeatURL;
    BreakSettings breaks;
    bool dnsProxy = true;
    bool safeSearch = true;
    bool blocklist = true;
    std::string blocklistURL = std::string(defaultBlocklistURL);
    std::vector<std::string> allowed;      ///< sites let through the block list
    GuardianLink guardianService;
    std::string cutPattern = std::string(defaultCutPattern);
    int64_t rulesRevision = 0;             ///< revision of the account's shared rules held here
    bool stopped = false;                  ///< protection has stopped: a signed-out document
    std::string stoppedGuardian;           ///< the Zorivode's account when protection stopped
    std::optional<GuardianLink> quietLink; ///< a Zorivode link held aside

    /// The starting document for a protected user.
    static Settings defaults(std::string me);
    /// The document kept after protection stops.
    static Settings signedOut(const Settings& old);

    /// A copy of the first set of that name, compared after full Unicode lower-casing.
    std::optional<SiteSet> set(std::string_view named) const;
    /// The position of that same set in `sets`.
    std::optional<size_t> index(std::string_view of) const;
    /// Every site of the sets, then of `alwaysBlocked`, each once, first occurrence first.
    std::vector<std::string> allSites() const;
    /// Loosening needs the Zorivode's approval.
    bool guardianApproves() const;
    /// Seconds a request to stop protection waits.
    int64_t exitDelay() const;

    /// The faults of the whole document as sentences for people, in a fixed order; empty when
    /// the document is valid. Never fails.
    std::vector<std::string> problems() const;
    /// Each throws ApplyError::invalid when the item already stands in another set (the set named
    /// `setName`, any case, is never reported) or on an always-blocked list. Items are compared
    /// exactly as passed.
    void checkNotElsewhere(std::string_view site, std::string_view setName) const;
    void checkAppNotElsewhere(std::string_view app, std::string_view setName) const;
    void checkCategoryNotElsewhere(std::string_view category, std::string_view setName) const;

    /// The part of these rules that the account's Macs share.
    RulesDoc rulesDoc() const;
    /// A copy of these settings with the document's fields put in; never validates.
    Settings applying(const RulesDoc& doc) const;

    /// The exact bytes of settings.json. Throws JsonError only for values JSON cannot hold.
    std::string json() const;
    /// Reads settings.json. Throws JsonError naming the fault; nothing partial is returned.
    static Settings parse(std::string_view bytes);

    bool operator==(const Settings&) const = default;
};

/// The document as a JSON object, dates in ctx's epoch.
Json toJson(const Settings& s, const JsonContext& ctx);
void decode(const Json& j, Settings& out, const JsonContext& ctx);

}  // namespace quindle
