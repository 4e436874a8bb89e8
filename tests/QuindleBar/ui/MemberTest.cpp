// Set members: ids, equality and the order of a set's members.

#include <gtest/gtest.h>

#include "ui/Member.h"

namespace quindle::ui {
namespace {

// Checks Member::list by flattening its result to id strings, whose prefix (cat:, app:, svc: or
// site:) tells the kind, so that one comparison covers content, order and duplicates. The lists go
// in as sites, apps, categories, but come out with categories first and sites last. What counts as
// a service, and where it stands, rests on the SitePresets catalogue, so a change there can change
// what is expected here.
std::vector<std::string> ids(const std::vector<Member>& members) {
    std::vector<std::string> out;
    for (const Member& m : members) out.push_back(m.id());
    return out;
}

TEST(Member, EmptyListsGiveNoMembers) { EXPECT_TRUE(Member::list({}, {}, {}).empty()); }

TEST(Member, CategoriesComeFirstUnknownIdsAreLeftOutThenApps) {
    const auto members = Member::list({}, {"com.example.notes"}, {"news", "no-such-category", "games"});
    EXPECT_EQ(ids(members), (std::vector<std::string>{"cat:news", "cat:games", "app:com.example.notes"}));
    ASSERT_NE(members[0].asCategory(), nullptr);
    EXPECT_EQ(members[0].asCategory()->category.name, "News");
    EXPECT_EQ(members[2].kind(), Member::Kind::app);
}

TEST(Member, TwoOfAServicesThreeHostsMakeOneServiceMember) {
    const auto members = Member::list({"example.org", "www.netflix.com", "netflix.com"}, {}, {});
    EXPECT_EQ(ids(members), (std::vector<std::string>{"svc:Netflix", "site:example.org"}));
    ASSERT_NE(members[0].asService(), nullptr);
    // The hosts were given the other way round: the member doesn't keep the order of the input.
    EXPECT_EQ(members[0].asService()->hosts, (std::vector<std::string>{"netflix.com", "www.netflix.com"}));
}

TEST(Member, OneOfAServicesThreeHostsStaysASite) {
    const auto members = Member::list({"netflix.com"}, {}, {});
    EXPECT_EQ(ids(members), (std::vector<std::string>{"site:netflix.com"}));
    EXPECT_EQ(members[0].kind(), Member::Kind::site);
}

TEST(Member, TheOrderIsCategoriesAppsServicesInCatalogueOrderThenSites) {
    // Netflix comes before Twitch in the catalogue, whatever the order of the sites.
    const auto members = Member::list({"b.example", "twitch.tv", "www.twitch.tv", "a.example", "netflix.com",
                                       "www.netflix.com"},
                                      {"z.app", "a.app"}, {"social"});
    // Only services are reordered: z.app stays before a.app and b.example before a.example, as
    // given.
    EXPECT_EQ(ids(members), (std::vector<std::string>{"cat:social", "app:z.app", "app:a.app", "svc:Netflix",
                                                      "svc:Twitch", "site:b.example", "site:a.example"}));
}

TEST(Member, EqualityIsById) {
    EXPECT_FALSE(Member::app("x.com") == Member::site("x.com"));
    EXPECT_EQ(Member::app("x.com").id(), "app:x.com");
    EXPECT_EQ(Member::site("x.com").id(), "site:x.com");
    auto preset = *SitePresets::named("Netflix");
    // The hosts differ and the members are still equal, so a change of a service's hosts can't be
    // found by comparing members.
    EXPECT_TRUE(Member::service(preset, {"netflix.com"}) == Member::service(preset, {"www.netflix.com"}));
}

TEST(Member, DuplicatesAndEmptyTextsAreKeptAsGiven) {
    const auto members = Member::list({"", "a.example", "a.example"}, {"", ""}, {"", "news", "news"});
    // The empty category goes as an unknown id does, while empty apps and sites stay as a bare
    // prefix.
    EXPECT_EQ(ids(members), (std::vector<std::string>{"cat:news", "cat:news", "app:", "app:", "site:",
                                                      "site:a.example", "site:a.example"}));
}

}  // namespace
}  // namespace quindle::ui
