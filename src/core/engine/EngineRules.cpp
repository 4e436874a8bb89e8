// The rules in force as a plain two-column table: a label of fixed width, then its value.

#include "base/Text.h"
#include "engine/Engine.h"

namespace quindle {

// The cached text is compared on three things, because the category counts and the block list line
// sit outside the settings and so can move while the rules generation stands still. The caller
// gets its own copy, so a later rebuild doesn't touch it.
std::string Engine::rulesText() const {
    // Every snapshot holds it, and with thousands of sites it is long to make: it is made again
    // only when something it shows moved.
    if (!rulesTextSeen || rulesTextSeen->rules != rulesGeneration() || rulesTextSeen->counts != categoryCounts ||
        rulesTextSeen->blocklist != blocklistInfo)
        rulesTextSeen = RulesTextSeen{rulesGeneration(), categoryCounts, blocklistInfo, makeRulesText()};
    return rulesTextSeen->text;
}

// Rows are collected in display order and joined at the end. Only the settings, categoryCounts and
// blocklistInfo are read here, the same things rulesText() compares: a row taken from any other
// source would go stale until one of those moved, so its source must join that comparison.
std::string Engine::makeRulesText() const {
    const Settings& s = settings;
    const GuardianLink& link = s.guardianService;
    std::vector<std::string> rows;
    auto joined = [](const std::vector<std::string>& list) { return text::join(list, " "); };
    // Under a minute a rule is written in seconds: a 10-second pause read as "1 min" would tell a
    // rule other than the one in force.
    auto words = [](int64_t seconds) { return durationTextWithSeconds(seconds); };

    // Nothing pads the labels: the spaces are part of each literal. This one fills 16 characters,
    // an indented one such as "  sites" fills 12, so a new row has to be spaced by hand to line
    // up.
    rows.push_back("protects        " + s.me);
    for (const SiteSet& set : s.sets) {
        rows.push_back("set " + set.name);
        rows.push_back("  sites     " + joined(set.sites));
        if (!set.apps.empty()) rows.push_back("  apps      " + joined(set.apps));
        if (!set.categories.empty()) {
            std::vector<std::string> categories;
            // An id without a known count is shown bare; with a count of 1200 it reads as the id
            // followed by "(1200 names)".
            for (const std::string& id : set.categories) {
                auto count = categoryCounts.find(id);
                categories.push_back(count == categoryCounts.end() ? id
                                                                   : id + " (" + std::to_string(count->second) + " names)");
            }
            rows.push_back("  categories " + joined(categories));
        }
        rows.push_back("  open      " + set.schedule().text());
        std::string access = "  access    " + words(set.access) + "    ";
        // A budget takes the place of the number of openings: with one set, perDay is not shown at
        // all.
        if (set.budget)
            access += "budget " + words(*set.budget) + " a " + (set.budgetWeekly ? "week" : "day");
        else
            access += "per day " + std::to_string(set.perDay);
        rows.push_back(access);
        // A set that asks why it is opened says so, as the administrator rules do.
        std::string cooldown = "  cooldown  " + words(set.cooldown) + "    pause " + words(set.pause);
        if (set.reasonMin > 0) cooldown += "    reason at least " + std::to_string(set.reasonMin) + " characters";
        rows.push_back(cooldown);
    }
    rows.push_back("always blocked  " + joined(s.alwaysBlocked));
    if (!s.alwaysApps.empty()) rows.push_back("always closed apps " + joined(s.alwaysApps));
    if (!s.alwaysCategories.empty()) rows.push_back("always closed categories " + joined(s.alwaysCategories));
    rows.push_back("daily total     " + (s.dailyTotal ? words(*s.dailyTotal) : std::string("none")));

    rows.push_back("admin");
    rows.push_back("  open      " + s.admin.schedule().text());
    rows.push_back("  window    " + words(s.admin.minutes) + "    pause " + words(s.admin.pause) +
                   "    per day " + std::to_string(s.admin.perDay));
    rows.push_back("  lockout   " + words(s.admin.lockout) + "    reason at least " +
                   std::to_string(s.admin.reasonMin) + " characters");

    const BreakSettings& b = s.breaks;
    if (!b.enabled) {
        rows.push_back("breaks          off");
    } else {
        // The grace steps keep their order in the settings; an empty list reads "none" so that the
        // row never ends on a bare label.
        std::vector<std::string> grace;
        for (int64_t step : b.grace) grace.push_back(words(step));
        rows.push_back("breaks          " + words(b.required) + " away in every " + words(b.window) + "; " +
                       words(b.warn) + " warning; idle " + words(b.idleThreshold) + " counts; grace " +
                       (grace.empty() ? std::string("none") : text::join(grace, ", ")));
    }
    rows.push_back(std::string("dns proxy       ") + (s.dnsProxy ? "on (subdomains blocked too)" : "off"));
    // Safe search and the block list read "on" only together with the DNS proxy: safeSearch set
    // with dnsProxy off gives "off".
    rows.push_back(std::string("safe search     ") +
                   (s.safeSearch && s.dnsProxy ? "on (Google, Bing, YouTube, DuckDuckGo)" : "off"));
    rows.push_back("block list      " + (s.blocklist && s.dnsProxy
                                             ? (blocklistInfo.empty() ? std::string("on") : "on, " + blocklistInfo)
                                             : std::string("off")));
    if (!s.allowed.empty()) rows.push_back("allowed         " + joined(s.allowed));
    // With guardianOnly set, the delay is left out, since time alone is then not what lets a
    // change through.
    rows.push_back(s.guardianOnly ? "waiting period  only when your Zorivode approves"
                                  : "waiting period  " + words(s.looseningDelay));

    if (!link.memberEmail.empty()) {
        // A member status of "verified" counts only on a link that is set; otherwise the address
        // is still marked as not yet confirmed.
        const bool memberVerified = link.isSet() && link.memberStatus == "verified";
        rows.push_back("member          " + link.memberEmail + (memberVerified ? "" : " (not yet confirmed)"));
    }
    // The tests below go from the strongest state down. An "invited" status on a link that is not
    // set falls through to "none", while "declined" is taken from the status alone.
    const bool invited = link.isSet() && link.status == "invited";
    if (link.isAccepted())
        rows.push_back("guardian        " + link.guardianEmail + " (accepted)");
    else if (invited)
        rows.push_back("guardian        " + link.guardianEmail + " (invited, not yet accepted)");
    else if (link.status == "declined")
        rows.push_back("guardian        " + link.guardianEmail + " declined");
    else
        rows.push_back("guardian        none");
    // An own heartbeat address comes first: with both an address and an accepted link, the row
    // says "on", not the service.
    rows.push_back(std::string("heartbeat       ") +
                   (!s.heartbeatURL.empty() ? "on" : link.isAccepted() ? "through the Zorivode service" : "off"));
    if (!s.desktopUsers.empty()) rows.push_back("desktop users    " + joined(s.desktopUsers));
    if (s.trial) rows.push_back("TRIAL MODE: your own account stays an administrator.");
    // The join puts newlines between rows only, so the text ends without one.
    return text::join(rows, "\n");
}

}  // namespace quindle
