/*
 * Holds the catalogue of services and turns a flat list of host names back into them. `all` owns
 * the data, `named` searches it by name, and `group` walks it in catalogue order, gathering the
 * hosts of each recognised preset and leaving the rest as single sites. Preset names are also keys
 * for the starter sets, which pass over a name they cannot find, so renaming a preset here
 * silently drops its hosts from the starter that lists it.
 */
#include "rules/SitePresets.h"

#include <string_view>
#include <unordered_set>

#include "base/Text.h"
#include "rules/Settings.h"

namespace quindle::SitePresets {

std::string Preset::monogram() const { return text::prefixCharacters(name, 1); }

const std::vector<Preset>& all() {
    static const std::vector<Preset> presets = {
        // The same names the starting document closes, so both always agree on what X is.
        {"X (Twitter)", Settings::xSites, 0x0F1419},
        {"Grok", {"grok.com", "www.grok.com", "grok.x.com"}, 0x1A1A1A},
        {"Reddit",
         {"reddit.com", "www.reddit.com", "old.reddit.com", "new.reddit.com", "redd.it", "i.redd.it", "v.redd.it",
          "redditstatic.com", "redditmedia.com"},
         0xFF4500},
        {"Instagram", {"instagram.com", "www.instagram.com", "cdninstagram.com", "scontent.cdninstagram.com"}, 0xE1306C},
        {"Facebook",
         {"facebook.com", "www.facebook.com", "m.facebook.com", "web.facebook.com", "fbcdn.net", "static.xx.fbcdn.net",
          "messenger.com", "www.messenger.com"},
         0x1877F2},
        {"Threads", {"threads.net", "www.threads.net", "threads.com", "www.threads.com"}, 0x101010},
        {"TikTok", {"tiktok.com", "www.tiktok.com", "m.tiktok.com", "tiktokcdn.com", "tiktokv.com"}, 0x010101},
        {"YouTube",
         {"youtube.com", "www.youtube.com", "m.youtube.com", "youtu.be", "youtube-nocookie.com",
          "www.youtube-nocookie.com"},
         0xFF0000},
        {"Netflix", {"netflix.com", "www.netflix.com", "nflxvideo.net"}, 0xE50914},
        {"Twitch", {"twitch.tv", "www.twitch.tv", "m.twitch.tv", "ttvnw.net"}, 0x9146FF},
        {"LinkedIn", {"linkedin.com", "www.linkedin.com", "licdn.com"}, 0x0A66C2},
        {"Snapchat", {"snapchat.com", "www.snapchat.com", "web.snapchat.com"}, 0xE8C300},
        {"Pinterest", {"pinterest.com", "www.pinterest.com", "pinimg.com"}, 0xE60023},
        {"Discord", {"discord.com", "www.discord.com", "discord.gg", "discordapp.com"}, 0x5865F2},
        {"Amazon",
         {"amazon.com", "www.amazon.com", "amazon.co.uk", "www.amazon.co.uk", "amazon.ie", "www.amazon.ie"},
         0xFF9900},
        {"eBay", {"ebay.com", "www.ebay.com", "ebay.co.uk", "www.ebay.co.uk", "ebay.ie", "www.ebay.ie"}, 0xE53238},
        {"BBC News", {"bbc.co.uk", "www.bbc.co.uk", "bbc.com", "www.bbc.com"}, 0xBB1919},
        {"Zorivode", {"theguardian.com", "www.theguardian.com"}, 0x052962},
        {"Hacker News", {"news.ycombinator.com"}, 0xFF6600},
    };
    return presets;
}

std::optional<Preset> named(std::string_view name) {
    for (const auto& p : all())
        if (p.name == name) return p;
    return std::nullopt;
}

Grouped group(const std::vector<std::string>& sites) {
    Grouped result;
    // A list may hold thousands of sites: each is looked up once among the presets' few names,
    // and only the ones found there are remembered.
    static const std::unordered_set<std::string_view> known = [] {
        // The views point into strings owned by `all`, which stay unchanged for as long as this
        // set is used, so no text is copied.
        std::unordered_set<std::string_view> names;
        for (const auto& preset : all()) names.insert(preset.sites.begin(), preset.sites.end());
        return names;
    }();
    // These views point into the caller's `sites`, which outlives the call. Repeats in the list
    // fall together here.
    std::unordered_set<std::string_view> listed;
    for (const auto& site : sites)
        if (known.count(site)) listed.insert(site);
    std::unordered_set<std::string_view> claimed;
    for (const auto& preset : all()) {
        std::vector<std::string> found;
        for (const auto& site : preset.sites)
            if (listed.count(site) && !claimed.count(site)) found.push_back(site);
        // A preset of nine names needs five: 2 * 4 = 8 is below 9, 2 * 5 = 10 is not. The separate
        // test for empty matters for a preset without names, where 0 < 0 would let it through.
        if (found.empty() || 2 * found.size() < preset.sites.size()) continue;
        // Claims the view of the caller's text, not of `found`: those strings are moved into the
        // result next, and a moved short string would leave its view dangling.
        for (const auto& site : found) claimed.insert(*listed.find(site));
        result.services.push_back({preset, std::move(found)});
    }
    // With no service recognised, the whole list goes back as it came, order and repeats kept.
    if (claimed.empty()) {
        result.others = sites;
        return result;
    }
    result.others.reserve(sites.size());
    for (const auto& site : sites)
        if (!claimed.count(site)) result.others.push_back(site);
    return result;
}

}  // namespace quindle::SitePresets
