/*
 * Checks the built-in site categories and the lists of essential hosts and apps. The catalogue is
 * walked in order against a table of ids and seed counts, since the first two entries are special
 * and are also reached through the everySite and everyApp constants. Seeds and app ids are run
 * through the helpers in names, which ties these lists to the forms those helpers accept.
 */
#include <gtest/gtest.h>

#include <set>

#include "rules/Names.h"
#include "rules/SiteCategories.h"

using namespace quindle;

TEST(SiteCategories, CatalogueOrderCountsAndSpecialEntries) {
    // id, seeds; every ordinary category has exactly one HTTPS source.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"web", 0},    {"allapps", 0}, {"social", 18}, {"streaming", 16}, {"news", 20},  {"shopping", 18},
        {"dating", 14}, {"games", 16},  {"gambling", 18}, {"sports", 16},  {"forums", 9},
    };
    const auto& all = SiteCategories::all();
    ASSERT_EQ(all.size(), expected.size());
    // Leaves out the first two entries, because they share one colour; the others must all differ.
    std::set<uint32_t> ordinaryColours;
    for (size_t i = 0; i < all.size(); ++i) {
        const auto& c = all[i];
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.id, expected[i].first);
        EXPECT_EQ(c.seeds.size(), expected[i].second);
        // A set drops repeats, so the sizes match only when no seed is listed twice.
        EXPECT_EQ(std::set<std::string>(c.seeds.begin(), c.seeds.end()).size(), c.seeds.size()) << "repeated seed";
        // The top eight bits must be zero, so a colour is a plain 24-bit value such as 0x0E1A31.
        EXPECT_EQ(c.color >> 24, 0u);
        if (i < 2) {
            EXPECT_TRUE(c.sources.empty());
            EXPECT_EQ(c.color, 0x0E1A31u);
        } else {
            ASSERT_EQ(c.sources.size(), 1u);
            EXPECT_EQ(c.sources[0].rfind("https://", 0), 0u);
            EXPECT_TRUE(ordinaryColours.insert(c.color).second) << "shared colour";
        }
        for (const auto& seed : c.seeds) {
            // A seed has to be a bare host that is already in its cleaned form, so cleaning it
            // again changes nothing.
            EXPECT_TRUE(names::validSite(seed)) << seed;
            EXPECT_FALSE(names::isPath(seed)) << seed;
            EXPECT_EQ(names::cleanSite(seed), seed);
        }
        EXPECT_TRUE(SiteCategories::ids().count(c.id));
    }
    EXPECT_EQ(SiteCategories::ids().size(), 11u);
    EXPECT_EQ(SiteCategories::everySite, all[0].id);
    EXPECT_EQ(SiteCategories::everyApp, all[1].id);
}

TEST(SiteCategories, NamedIsExact) {
    ASSERT_TRUE(SiteCategories::named("social"));
    EXPECT_EQ(SiteCategories::named("social")->name, "Social");
    EXPECT_EQ(SiteCategories::named("web")->name, "Every site");
    // The lookup neither trims nor folds case, and part of an id or a longer word doesn't match.
    for (const char* miss : {"Social", " social", "social ", "", "webs"})
        EXPECT_FALSE(SiteCategories::named(miss)) << miss;
}

TEST(SiteCategories, EssentialsKeepTheMacAndQuindleRunning) {
    const auto& hosts = SiteCategories::essentialHosts();
    // Asserted, because the checks below index up to hosts[11] and would read past the end of a
    // shorter list.
    ASSERT_EQ(hosts.size(), 12u);
    EXPECT_EQ(hosts[0], "apple.com");
    EXPECT_EQ(hosts[9], "quindle.ostrel.studio");
    EXPECT_EQ(hosts[10], "localhost");
    EXPECT_EQ(hosts[11], "local");
    // A listed host also covers the names under it: quindle.ostrel.studio covers
    // api.quindle.ostrel.studio.
    EXPECT_TRUE(names::covers(hosts, "api.quindle.ostrel.studio"));
    EXPECT_TRUE(names::covers(hosts, "p42-contacts.icloud.com"));
    EXPECT_FALSE(names::covers(hosts, "example.com"));

    const auto& apps = SiteCategories::essentialApps();
    EXPECT_EQ(apps.size(), 12u);
    for (const char* id : {"studio.ostrel.quindle.bar", "com.apple.finder", "com.apple.loginwindow"})
        EXPECT_TRUE(apps.count(id)) << id;
    for (const auto& id : apps) EXPECT_TRUE(names::validApp(id)) << id;
}
