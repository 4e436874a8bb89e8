/*
 * Checks the catalogue of site presets and how a flat list of sites is grouped back into services.
 * group() looks for enough of a preset's hosts in the list, gathers those under the service and
 * leaves the rest in others. The tests take hosts from the catalogue by position and compare
 * through describe(), which turns a result into lines of text.
 */
#include <gtest/gtest.h>

#include <map>

#include "rules/Names.h"
#include "rules/SitePresets.h"

using namespace quindle;
using SitePresets::Grouped;

namespace {

// The name must be in the catalogue exactly as written, because the result of named() is
// dereferenced without a check.
std::vector<std::string> sitesOf(const char* name) { return SitePresets::named(name)->sites; }

/// Services as "name: host host" lines, then "others: ..." for readable failures.
std::vector<std::string> describe(const Grouped& g) {
    // The "others:" line is always added, even with nothing after it, so each expected list must
    // end with one.
    std::vector<std::string> lines;
    for (const auto& s : g.services) {
        std::string line = s.preset.name + ":";
        for (const auto& h : s.hosts) line += " " + h;
        lines.push_back(line);
    }
    std::string others = "others:";
    for (const auto& o : g.others) others += " " + o;
    lines.push_back(others);
    return lines;
}

}  // namespace

TEST(SitePresets, CatalogueOrderCountsMonogramsAndNoSharedHost) {
    const std::vector<std::tuple<std::string, size_t, std::string>> expected = {
        {"X (Twitter)", 18, "X"}, {"Grok", 3, "G"},      {"Reddit", 9, "R"},  {"Instagram", 4, "I"},
        {"Facebook", 8, "F"},     {"Threads", 4, "T"},   {"TikTok", 5, "T"},  {"YouTube", 6, "Y"},
        {"Netflix", 3, "N"},      {"Twitch", 4, "T"},    {"LinkedIn", 3, "L"}, {"Snapchat", 3, "S"},
        {"Pinterest", 3, "P"},    {"Discord", 4, "D"},   {"Amazon", 6, "A"},  {"eBay", 6, "e"},
        {"BBC News", 4, "B"},     {"Zorivode", 2, "Z"},  {"Hacker News", 1, "H"},
    };
    const auto& all = SitePresets::all();
    ASSERT_EQ(all.size(), expected.size());
    // Maps each host to the first preset that has it. emplace doesn't overwrite, so on a clash the
    // message can name both presets. A host in two presets would make grouping ambiguous.
    std::map<std::string, std::string> owner;
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& [name, count, monogram] = expected[i];
        EXPECT_EQ(all[i].name, name);
        EXPECT_EQ(all[i].sites.size(), count) << name;
        EXPECT_EQ(all[i].color >> 24, 0u) << name;
        EXPECT_EQ(all[i].monogram(), monogram);
        for (const auto& site : all[i].sites) {
            EXPECT_TRUE(names::validSite(site) && !names::isPath(site)) << site;
            auto [it, fresh] = owner.emplace(site, name);
            EXPECT_TRUE(fresh) << site << " in " << it->second << " and " << name;
        }
    }
}

TEST(SitePresets, MonogramTakesOneWholeCharacter) {
    EXPECT_EQ(SitePresets::named("eBay")->monogram(), "e");
    EXPECT_EQ(SitePresets::named("X (Twitter)")->monogram(), "X");
    // The monogram is the first character as a reader sees it, not the first byte or code point.
    // The e with its combining accent takes three bytes and the flag eight, made of two code
    // points; cutting earlier would show a bare e or half a flag. An empty name gives an empty
    // monogram.
    auto monogram = [](const char* name) { return SitePresets::Preset{name, {}, 0}.monogram(); };
    EXPECT_EQ(monogram(""), "");
    EXPECT_EQ(monogram("e\xCC\x81tude"), "e\xCC\x81");  // e + combining acute
    EXPECT_EQ(monogram("\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7 TV"), "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7");  // a flag
}

TEST(SitePresets, NamedIsExact) {
    EXPECT_TRUE(SitePresets::named("YouTube"));
    EXPECT_FALSE(SitePresets::named("youtube"));
    EXPECT_FALSE(SitePresets::named("YouTube "));
}

TEST(SitePresets, GroupRecognisesAtHalfRoundedUp) {
    // A service is recognised when at least half of its names are present, rounded up: 3 of 6, 5
    // of 9, 2 of 4, 2 of 3 and 1 of 2. Below that its names stay in others, so 4 of 9 is not
    // enough.
    auto yt = sitesOf("YouTube");         // 6 names
    auto reddit = sitesOf("Reddit");      // 9 names
    auto twitch = sitesOf("Twitch");      // 4 names
    auto netflix = sitesOf("Netflix");    // 3 names
    auto guardian = sitesOf("Zorivode");  // 2 names
    // The expected lines also fix the order. Services follow the catalogue, so Reddit comes before
    // Netflix even when Netflix is given first, and hosts within a service follow the preset.
    // Others keep the given order and their repeats, so a.example appears twice. A repeated host
    // of a recognised service is listed once under it and its second copy doesn't fall into
    // others.
    struct Case {
        const char* what;
        std::vector<std::string> sites;
        std::vector<std::string> expected;
    } cases[] = {
        {"empty", {}, {"others:"}},
        {"all of Amazon", sitesOf("Amazon"), {"Amazon: amazon.com www.amazon.com amazon.co.uk www.amazon.co.uk "
                                              "amazon.ie www.amazon.ie", "others:"}},
        {"3 of 6, given backwards", {yt[5], yt[3], yt[0]}, {"YouTube: " + yt[0] + " " + yt[3] + " " + yt[5], "others:"}},
        {"2 of 6 stay in given order", {yt[4], yt[1]}, {"others: " + yt[4] + " " + yt[1]}},
        {"2 of 3", {netflix[2], netflix[0]}, {"Netflix: " + netflix[0] + " " + netflix[2], "others:"}},
        {"1 of 3", {netflix[1]}, {"others: " + netflix[1]}},
        {"2 of 4", {twitch[3], twitch[1]}, {"Twitch: " + twitch[1] + " " + twitch[3], "others:"}},
        {"5 of 9", {reddit[0], reddit[2], reddit[4], reddit[6], reddit[8]},
         {"Reddit: " + reddit[0] + " " + reddit[2] + " " + reddit[4] + " " + reddit[6] + " " + reddit[8], "others:"}},
        {"4 of 9", {reddit[0], reddit[2], reddit[4], reddit[6]},
         {"others: " + reddit[0] + " " + reddit[2] + " " + reddit[4] + " " + reddit[6]}},
        {"1 of 1", {"news.ycombinator.com"}, {"Hacker News: news.ycombinator.com", "others:"}},
        {"1 of 2", {guardian[1]}, {"Zorivode: " + guardian[1], "others:"}},
        {"catalogue order wins", {netflix[0], netflix[1], reddit[0], reddit[1], reddit[2], reddit[3], reddit[4]},
         {"Reddit: " + reddit[0] + " " + reddit[1] + " " + reddit[2] + " " + reddit[3] + " " + reddit[4],
          "Netflix: " + netflix[0] + " " + netflix[1], "others:"}},
        {"repeats leave others entirely", {yt[0], "a.example", yt[0], yt[1], yt[2], "a.example"},
         {"YouTube: " + yt[0] + " " + yt[1] + " " + yt[2], "others: a.example a.example"}},
        {"exact match only: case and subdomains stay others",
         {"YouTube.com", "music.youtube.com", "news.ycombinator.com."},
         {"others: YouTube.com music.youtube.com news.ycombinator.com."}},
    };
    // Comparing lists of lines makes a failure print the services and hosts in readable form.
    for (const auto& c : cases) EXPECT_EQ(describe(SitePresets::group(c.sites)), c.expected) << c.what;
}

TEST(SitePresets, GroupedEqualityIgnoresPresetColourAndSites) {
    Grouped a = SitePresets::group({"news.ycombinator.com", "a.example"});
    Grouped b = a;
    // Changes only the copy inside b. Colour and sites of the preset don't count in the
    // comparison, while the hosts found and the others do.
    b.services[0].preset.color = 1;
    b.services[0].preset.sites.clear();
    EXPECT_EQ(a, b);
    b.services[0].hosts.push_back("x.example");
    EXPECT_NE(a, b);
    // Starts again from a, so that others is the only difference left.
    b = a;
    b.others = {"b.example"};
    EXPECT_NE(a, b);
}
