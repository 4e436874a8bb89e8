/*
 * Creates, queries, writes and reads the Mac's settings document. A new document and a signed-out
 * one both start from the struct's initial values and then change selected fields, and reading
 * does the same, which is how missing keys get their values. The text forms go through the JSON
 * functions at the end, with the same date epoch in both directions. Whether approval is binding
 * is worked out in one place, and the wait before protection stops builds on it.
 */
#include "rules/Settings.h"

#include <algorithm>
#include <unordered_set>

#include "base/Text.h"
#include "rules/ServiceBase.h"

namespace quindle {

Settings Settings::defaults(std::string me) {
    Settings s;
    s.me = std::move(me);
    // The numbers come from the patient level (900 s, twice a day, 3600 s cooldown, 300 s pause),
    // so the first set still reads as patient if that level is retuned.
    s.sets.push_back(SiteSet("x", xSites, setLevel::access(SetLevel::patient), setLevel::perDay(SetLevel::patient),
                             setLevel::cooldown(SetLevel::patient), setLevel::pause(SetLevel::patient), 0));
    return s;
}

// Starts from a fresh document rather than a copy, so whatever is not carried over from `old`
// returns to its initial value; a custom loosening delay, for instance, goes back to 21600.
Settings Settings::signedOut(const Settings& old) {
    Settings s;
    s.me = old.me;
    s.sets.clear();
    // The initial value already lists two hosts, so a fresh document would still block them
    // without this. The switches below are turned off for the same reason: their initial value is
    // true.
    s.alwaysBlocked.clear();
    s.dnsProxy = false;
    s.safeSearch = false;
    s.blocklist = false;
    s.breaks.enabled = false;
    s.guardianService = GuardianLink();
    // Of the old link only the address survives, so a later link starts at the same service.
    s.guardianService.baseURL = old.guardianService.baseURL;
    s.rulesRevision = 0;
    s.stopped = true;
    // `guardian` itself is back at its initial value here, so this field is where the old account
    // name is kept.
    s.stoppedGuardian = old.guardian;
    return s;
}

std::optional<size_t> Settings::index(std::string_view of) const {
    const std::string wanted = text::lowercased(of);
    for (size_t i = 0; i < sets.size(); ++i)
        if (text::lowercased(sets[i].name) == wanted) return i;
    return std::nullopt;
}

std::optional<SiteSet> Settings::set(std::string_view named) const {
    if (auto i = index(named)) return sets[*i];
    return std::nullopt;
}

std::vector<std::string> Settings::allSites() const {
    std::vector<std::string> all;
    std::unordered_set<std::string> seen;
    auto take = [&](const std::vector<std::string>& sites) {
        // The set only records what was seen, while the vector keeps the order. Sites are compared
        // as exact text, so two spellings that differ in case both stay.
        for (const auto& site : sites)
            if (seen.insert(site).second) all.push_back(site);
    };
    for (const auto& set : sets) take(set.sites);
    take(alwaysBlocked);
    return all;
}

bool Settings::guardianApproves() const {
    // A link held aside means the Zorivode is being changed; nobody's approval is binding then.
    return guardianOnly && guardianService.isAccepted() && !guardianService.isEscrow() && !quietLink;
}

// The seven days are a floor, not a replacement: with binding approval a delay of 21600 becomes
// 604800, while one of 864000 stays. Without it the loosening delay applies unchanged.
int64_t Settings::exitDelay() const {
    return guardianApproves() ? std::max(looseningDelay, guardianOnlyExit) : looseningDelay;
}

std::string Settings::json() const { return json::write(toJson(*this, {{}, dateEpoch}), json::Style::pretty); }

Settings Settings::parse(std::string_view bytes) {
    Settings s;
    decode(json::parse(bytes), s, {{}, dateEpoch});
    return s;
}

Json toJson(const Settings& s, const JsonContext& ctx) {
    Json sets = Json::array();
    for (size_t i = 0; i < s.sets.size(); ++i) sets.push_back(toJson(s.sets[i], ctx.key("sets").index(i)));
    Json j{
        {"version", s.version},
        {"me", s.me},
        {"guardian", s.guardian},
        {"tempAdmin", s.tempAdmin},
        {"trial", s.trial},
        {"desktopUsers", s.desktopUsers},
        {"sets", std::move(sets)},
        {"alwaysBlocked", s.alwaysBlocked},
        {"alwaysApps", s.alwaysApps},
        {"alwaysCategories", s.alwaysCategories},
        {"earned", toJson(s.earned)},
        {"shareFocusApps", s.shareFocusApps},
        {"focusStartShortcut", s.focusStartShortcut},
        {"focusEndShortcut", s.focusEndShortcut},
        {"admin", toJson(s.admin)},
        {"looseningDelay", s.looseningDelay},
        {"guardianOnly", s.guardianOnly},
        {"heartbeatURL", s.heartbeatURL},
        {"breaks", toJson(s.breaks)},
        {"dnsProxy", s.dnsProxy},
        {"safeSearch", s.safeSearch},
        {"blocklist", s.blocklist},
        {"blocklistURL", s.blocklistURL},
        {"allowed", s.allowed},
        {"guardianService", toJson(s.guardianService, ctx.key("guardianService"))},
        {"cutPattern", s.cutPattern},
        {"rulesRevision", s.rulesRevision},
        {"stopped", s.stopped},
        {"stoppedGuardian", s.stoppedGuardian},
    };
    // The two optional fields are written only when they hold a value, so an absent one leaves no
    // key instead of a null.
    if (s.dailyTotal) j["dailyTotal"] = *s.dailyTotal;
    if (s.quietLink) j["quietLink"] = toJson(*s.quietLink, ctx.key("quietLink"));
    return j;
}

void decode(const Json& j, Settings& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Reading fills a local document, so an exception from any key leaves `out` untouched.
    Settings s;
    r.get("version", s.version);
    r.get("me", s.me);
    r.get("guardian", s.guardian);
    r.get("tempAdmin", s.tempAdmin);
    r.get("trial", s.trial);
    r.get("desktopUsers", s.desktopUsers);
    r.get("sets", s.sets);
    r.get("alwaysBlocked", s.alwaysBlocked);
    r.get("alwaysApps", s.alwaysApps);
    r.get("alwaysCategories", s.alwaysCategories);
    r.get("earned", s.earned);
    r.get("shareFocusApps", s.shareFocusApps);
    r.get("focusStartShortcut", s.focusStartShortcut);
    r.get("focusEndShortcut", s.focusEndShortcut);
    r.getOptional("dailyTotal", s.dailyTotal);
    r.get("admin", s.admin);
    r.get("looseningDelay", s.looseningDelay);
    r.get("guardianOnly", s.guardianOnly);
    r.get("heartbeatURL", s.heartbeatURL);
    r.get("cutPattern", s.cutPattern);
    r.get("breaks", s.breaks);
    r.get("dnsProxy", s.dnsProxy);
    r.get("safeSearch", s.safeSearch);
    r.get("blocklist", s.blocklist);
    r.get("blocklistURL", s.blocklistURL);
    r.get("allowed", s.allowed);
    // Rules that name no service link to the default one (none on a simulated Mac).
    if (!r.get("guardianService", s.guardianService)) s.guardianService.baseURL = defaultServiceBase();
    r.get("rulesRevision", s.rulesRevision);
    // Documents from before the flag existed: a link never registered, no sets and the DNS
    // proxy off is what signing out leaves behind.
    if (!r.get("stopped", s.stopped))
        s.stopped = !s.guardianService.isSet() && s.sets.empty() && !s.dnsProxy;
    // Has to follow `stopped`, whose value may itself have just been derived from the link, the
    // sets and the DNS proxy read above. A stopped document without this key takes the name in
    // `guardian`; a running one gets an empty name.
    if (!r.get("stoppedGuardian", s.stoppedGuardian)) s.stoppedGuardian = s.stopped ? s.guardian : std::string();
    r.getOptional("quietLink", s.quietLink);
    out = std::move(s);
}

}  // namespace quindle
