/*
 * Serves the fixed catalogue of site categories, together with the hosts and apps that the two
 * catch-all categories leave open. `makeAll` writes out the rows and `all` keeps the one copy in a
 * function-local static; `ids` and `named` both read that copy, so a row added in `makeAll`
 * reaches them with no second edit. C++ initialises such a static once even when threads race, so
 * the first call needs no lock and no set-up step. The essential lists stand apart from the rows
 * and are not applied here: that falls to the caller.
 */
#include "rules/SiteCategories.h"

namespace quindle::SiteCategories {

namespace {

// The university's web-filtering collection, one plain domain list per category.
std::vector<std::string> source(std::string_view collectionCategory) {
    // The result is a list of one because `Category::sources` can hold several addresses. The
    // argument is the collection's own directory name, which can differ from the category id:
    // "streaming" reads "audio-video" and "news" reads "press". The conversion to `std::string` is
    // needed because a literal and a `string_view` cannot be joined with `+`.
    return {"https://raw.githubusercontent.com/olbat/ut1-blacklists/master/blacklists/" +
            std::string(collectionCategory) + "/domains"};
}

std::vector<Category> makeAll() {
    // Rows are filled by position, in the order of the struct's fields, so a field put in the
    // middle of `Category` would shift the values after it. The first two rows have no sources and
    // no seeds: code that matches sites by those lists finds nothing there and must go by the id.
    // A colour such as 0xE1306C reads as red 225, green 48, blue 108.
    return {
        {"web", "Every site", "The whole web, except what your Mac needs to run. Add Every app too, and the set covers "
                              "your whole Mac: good for bedtime or deep work.",
         0x0E1A31, "globe", {}, {}},
        {"allapps", "Every app", "Every app on your Mac, except the parts of macOS it needs and Quindle.", 0x0E1A31,
         "square.grid.3x3.fill", {}, {}},
        {"social", "Social", "Feeds and networks: X, Instagram, Facebook, TikTok, Reddit and the rest.", 0xE1306C,
         "person.2.fill", source("social_networks"),
         {"facebook.com", "www.facebook.com", "instagram.com", "www.instagram.com", "tiktok.com", "www.tiktok.com",
          "reddit.com", "www.reddit.com", "threads.com", "www.threads.com", "linkedin.com", "www.linkedin.com",
          "twitter.com", "x.com", "snapchat.com", "pinterest.com", "bsky.app", "mastodon.social"}},
        {"streaming", "Streaming",
         "Video and audio on demand: YouTube, Netflix, Twitch, Disney+, Prime Video, Spotify.", 0xE50914,
         "play.rectangle.fill", source("audio-video"),
         {"youtube.com", "www.youtube.com", "m.youtube.com", "netflix.com", "www.netflix.com", "twitch.tv",
          "www.twitch.tv", "disneyplus.com", "www.disneyplus.com", "primevideo.com", "www.primevideo.com", "hulu.com",
          "spotify.com", "open.spotify.com", "vimeo.com", "dailymotion.com"}},
        {"news", "News", "Papers, broadcasters and news aggregators.", 0x1D5BD8, "newspaper.fill", source("press"),
         {"bbc.co.uk", "www.bbc.co.uk", "bbc.com", "www.bbc.com", "cnn.com", "www.cnn.com", "nytimes.com",
          "www.nytimes.com", "theguardian.com", "www.theguardian.com", "dailymail.co.uk", "www.dailymail.co.uk",
          "reuters.com", "www.reuters.com", "independent.co.uk", "www.independent.co.uk", "foxnews.com",
          "news.google.com", "apnews.com", "news.sky.com"}},
        {"shopping", "Shopping", "Marketplaces and shops: Amazon, eBay, Etsy, AliExpress, Temu.", 0xFF9900,
         "cart.fill", source("shopping"),
         {"amazon.com", "www.amazon.com", "amazon.co.uk", "www.amazon.co.uk", "amazon.de", "www.amazon.de",
          "ebay.com", "www.ebay.com", "ebay.co.uk", "www.ebay.co.uk", "etsy.com", "www.etsy.com", "aliexpress.com",
          "www.aliexpress.com", "temu.com", "www.temu.com", "shein.com", "www.shein.com"}},
        {"dating", "Dating", "Dating apps and sites.", 0xFE3C72, "heart.fill", source("dating"),
         {"tinder.com", "www.tinder.com", "bumble.com", "www.bumble.com", "hinge.co", "www.hinge.co", "match.com",
          "www.match.com", "okcupid.com", "www.okcupid.com", "grindr.com", "www.grindr.com", "badoo.com",
          "www.badoo.com"}},
        {"games", "Games", "Game stores, launchers and browser games.", 0x6B46C1, "gamecontroller.fill",
         source("games"),
         {"store.steampowered.com", "steamcommunity.com", "epicgames.com", "www.epicgames.com", "roblox.com",
          "www.roblox.com", "chess.com", "www.chess.com", "lichess.org", "miniclip.com", "www.miniclip.com",
          "poki.com", "www.poki.com", "gog.com", "www.gog.com", "itch.io"}},
        {"gambling", "Gambling", "Betting, casinos, poker and lotteries.", 0x0A7D3E, "dice.fill", source("gambling"),
         {"bet365.com", "www.bet365.com", "paddypower.com", "www.paddypower.com", "betfair.com", "www.betfair.com",
          "draftkings.com", "www.draftkings.com", "fanduel.com", "www.fanduel.com", "pokerstars.com",
          "www.pokerstars.com", "williamhill.com", "www.williamhill.com", "skybet.com", "m.skybet.com",
          "ladbrokes.com", "www.ladbrokes.com"}},
        {"sports", "Sports", "Scores, fixtures and sports news.", 0x0EB17C, "sportscourt.fill", source("sports"),
         {"espn.com", "www.espn.com", "skysports.com", "www.skysports.com", "livescore.com", "www.livescore.com",
          "flashscore.com", "www.flashscore.com", "premierleague.com", "www.premierleague.com", "nba.com",
          "www.nba.com", "nfl.com", "www.nfl.com", "uefa.com", "www.uefa.com"}},
        {"forums", "Forums", "Discussion boards and Q&A sites.", 0x5B6475, "bubble.left.and.bubble.right.fill",
         source("forums"),
         {"news.ycombinator.com", "stackoverflow.com", "quora.com", "www.quora.com", "4chan.org", "boards.4chan.org",
          "discourse.org", "boards.ie", "www.boards.ie"}},
    };
}

}  // namespace

const std::vector<Category>& all() {
    static const std::vector<Category> categories = makeAll();
    return categories;
}

const std::unordered_set<std::string>& ids() {
    // The first call runs `all` inside this initialiser, so the catalogue is complete before its
    // ids are copied, whichever of the two functions is called first.
    static const std::unordered_set<std::string> set = [] {
        std::unordered_set<std::string> s;
        for (const auto& c : all()) s.insert(c.id);
        return s;
    }();
    return set;
}

std::optional<Category> named(std::string_view id) {
    // A plain scan is enough for so few rows. The match is returned as a copy, lists included, so
    // a caller may change it without touching the catalogue; an unknown or empty id gives nothing.
    for (const auto& c : all())
        if (c.id == id) return c;
    return std::nullopt;
}

const std::vector<std::string>& essentialHosts() {
    // A name taken off this list comes under the "web" category. "localhost" is the machine's own
    // loopback name, and "local" is the domain multicast DNS uses for devices on the local
    // network.
    static const std::vector<std::string> hosts = {
        // Apple's services: main, iCloud and iCloud content, content delivery and images, the DNS
        // names its services resolve through, and push notifications.
        "apple.com", "icloud.com", "icloud-content.com", "cdn-apple.com", "mzstatic.com", "aaplimg.com",
        "apple-dns.net", "apple.com.akadns.net", "push.apple.com",
        // The web service (its API lives one name below).
        "quindle.ostrel.studio",
        "localhost", "local",
    };
    return hosts;
}

const std::unordered_set<std::string>& essentialApps() {
    // A hash set keeps the frequent lookups cheap. They compare exact text and the entries are all
    // lower case, so an identifier in mixed case is found only if the caller lowers it first.
    static const std::unordered_set<std::string> apps = {
        "com.apple.finder",
        "com.apple.systempreferences",
        "com.apple.dock",
        "com.apple.loginwindow",
        "com.apple.controlcenter",
        "com.apple.notificationcenterui",
        "com.apple.spotlight",
        "com.apple.systemuiserver",
        "com.apple.wifi.wifiagent",
        "studio.ostrel.quindle.bar",
        "com.apple.screensaver.engine",
        "com.apple.universalaccessauthwarn",
    };
    return apps;
}

}  // namespace quindle::SiteCategories
