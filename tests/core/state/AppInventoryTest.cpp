/*
 * Checks that category identifiers turn into display names and that a list of apps survives the
 * trip to compact JSON and back. The same bytes go through two readers: decode answers an empty
 * list for input it can't use, while read answers nullopt, so only read tells an empty inventory
 * from a damaged one.
 */
#include <gtest/gtest.h>

#include "state/AppInventory.h"

using namespace quindle;

TEST(AppInventory, CategoryNames) {
    // An identifier missing from the table is split at its hyphens, and each word gets a capital
    // first letter and small letters after it, beyond ASCII too: "hOME-aUTOMATION" gives "Home
    // Automation".
    const std::pair<const char*, const char*> cases[] = {
        {"public.app-category.kids-games", "Games"},
        {"public.app-category.healthcare-fitness", "Health & Fitness"},
        {"public.app-category.graphics-design", "Graphics & Design"},
        {"public.app-category.developer-tools", "Developer Tools"},
        {"public.app-category.", ""},
        {"", ""},
        {"games", "Games"},                                   // no prefix: looked up as it stands
        {"public.app-category.home-automation", "Home Automation"},
        {"public.app-category.hOME-aUTOMATION", "Home Automation"},
        {"public.app-category.Games", "Games"},               // not in the table (case counts), capitalised
        {"public.app-category.GAMES", "Games"},
        {"public.app-category.word-games", "Games"},
        {"xpublic.app-category.news", "Xnews"},               // removed anywhere, then not found
        {"public.app-category.éCOLE-über", "École Über"},
    };
    for (const auto& [id, name] : cases) EXPECT_EQ(AppInfo::categoryName(id), name) << id;
}

TEST(AppInventory, EncodesCompactSortedAndReadsBack) {
    EXPECT_EQ(AppInventory::encode({}), "[]");
    std::vector<AppInfo> apps = {
        {"com.example.notes", "Notes", "Productivity", "iVBO/w=="},
        {"org.example.game", "Gäme \"2\"", "", ""},
    };
    std::string bytes = AppInventory::encode(apps);
    // The text up to the first closing brace holds the list's opening bracket and one whole app,
    // which pins the key order and the escaped slash. The second app is covered by the decode
    // below.
    EXPECT_EQ(bytes.substr(0, bytes.find('}') + 1),
              R"([{"category":"Productivity","icon":"iVBO\/w==","id":"com.example.notes","name":"Notes"})");
    EXPECT_EQ(AppInventory::decode(bytes), apps);
    EXPECT_EQ(AppInventory::limit, 2000u);
    EXPECT_EQ(AppInventory::read("[]"), std::vector<AppInfo>{});
    EXPECT_EQ(AppInventory::read(bytes), apps);
    EXPECT_EQ(AppInventory::read(bytes.substr(0, bytes.size() - 1)), std::nullopt);
}

TEST(AppInventory, DecodesWholeListOrNothing) {
    const char* bad[] = {
        R"([{"id":"a","name":"A","category":"","icon":""},{"id":"b","name":"B","category":""}])",  // one lacks icon
        R"({"id":"a","name":"A","category":"","icon":""})",  // an object, not a list
        R"([{"id":"a","name":"A","category":"","icon":5}])",
        R"([{"id":"a","name":"A","category":null,"icon":""}])",
        R"([1])",
        "not json",
        "",
        R"([{"id":"a","name":"A","category":"","icon":""})",  // cut short
    };
    // One unusable entry empties the whole result, even where another entry of the list is
    // complete.
    for (const char* b : bad) EXPECT_TRUE(AppInventory::decode(b).empty()) << b;
    auto extra = AppInventory::decode(R"([{"id":"a","name":"A","category":"","icon":"","size":3}])");
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].id, "a");
}
