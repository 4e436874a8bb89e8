#include <cstdlib>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "UserDefaults.h"

namespace quindle::platform {
namespace {

TEST(UserDefaults, RemembersABooleanAcrossOpenings) {
    test::Sandbox box;
    auto file = box / "Library/Preferences/studio.ostrel.quindle.json";
    auto first = UserDefaults::inFile(file);
    EXPECT_FALSE(first.boolean("guideShown"));
    first.setBoolean("guideShown", true);
    first.setBoolean("other", false);
    EXPECT_TRUE(UserDefaults::inFile(file).boolean("guideShown"));
    EXPECT_FALSE(UserDefaults::inFile(file).boolean("other"));
}

TEST(UserDefaults, ADamagedStoreReadsAsEmptyAndIsReplacedOnWrite) {
    test::Sandbox box;
    auto file = box.write("prefs.json", "{not json");
    auto defaults = UserDefaults::inFile(file);
    EXPECT_FALSE(defaults.boolean("guideShown"));
    box.write("prefs.json", R"({"guideShown":"yes"})");
    EXPECT_FALSE(defaults.boolean("guideShown"));  // a text is no Boolean
    defaults.setBoolean("guideShown", true);
    EXPECT_TRUE(defaults.boolean("guideShown"));
}

TEST(UserDefaults, TheSuiteLivesInTheHomeFolder) {
    test::Sandbox box;
    const char* old = std::getenv("HOME");
    std::string saved = old ? old : "";
    ::setenv("HOME", box.path().c_str(), 1);
    auto suite = UserDefaults::suite("studio.ostrel.quindle");
    ASSERT_TRUE(suite);
    EXPECT_EQ(suite->file(), box / "Library/Preferences/studio.ostrel.quindle.json");
    EXPECT_FALSE(UserDefaults::suite("../escape"));
    ::unsetenv("HOME");
    EXPECT_FALSE(UserDefaults::suite("studio.ostrel.quindle"));
    if (old) ::setenv("HOME", saved.c_str(), 1);
}

}  // namespace
}  // namespace quindle::platform

namespace quindle::platform {
namespace {

TEST(UserDefaults, AValueReadsAsABooleanAbsentOrOfAnotherKind) {
    test::Sandbox box;
    box.write("dock.json", R"({"on":true,"off":false,"text":"YES","one":1,"list":[true],"nothing":null})");
    auto dock = UserDefaults::inFile(box / "dock.json");
    using V = UserDefaults::BooleanValue;
    const std::pair<const char*, V> cases[] = {
        {"on", V::yes}, {"off", V::no}, {"text", V::other}, {"one", V::other},
        {"list", V::other}, {"nothing", V::absent}, {"missing", V::absent},
    };
    for (const auto& [key, expected] : cases) EXPECT_EQ(dock.booleanValue(key), expected) << key;
}

TEST(UserDefaults, RemovalTakesOnlyThatKeyWhateverItsKind) {
    test::Sandbox box;
    box.write("dock.json", R"({"showhidden":"yes","autohide":true})");
    auto dock = UserDefaults::inFile(box / "dock.json");
    dock.remove("showhidden");
    dock.remove("never-there");
    EXPECT_EQ(dock.booleanValue("showhidden"), UserDefaults::BooleanValue::absent);
    EXPECT_TRUE(dock.boolean("autohide"));

    // A store that does not read is left as it is: removing from it changes nothing on disk.
    box.write("broken.json", "{not json");
    UserDefaults::inFile(box / "broken.json").remove("showhidden");
    EXPECT_EQ(box.read("broken.json"), "{not json");
}

TEST(UserDefaults, ADateSurvivesReopeningAndOnlyADateReadsAsOne) {
    test::Sandbox box;
    UserDefaults::inFile(box / "bar.json").setDate("hiddenUntil", 1'700'060'400.5);
    EXPECT_EQ(UserDefaults::inFile(box / "bar.json").date("hiddenUntil"), 1'700'060'400.5);

    box.write("other.json", R"({"number":1700000000,"flag":true,"text":"2023-11-14","bad":{"date":"x"},"empty":{}})");
    auto other = UserDefaults::inFile(box / "other.json");
    for (const char* key : {"number", "flag", "text", "bad", "empty", "missing"})
        EXPECT_EQ(other.date(key), std::nullopt) << key;
}

}  // namespace
}  // namespace quindle::platform

namespace quindle::platform {
namespace {

TEST(UserDefaults, NumbersAndTextsReadOnlyAsThemselves) {
    test::Sandbox box;
    auto defaults = UserDefaults::inFile(box / "app.json");
    defaults.setNumber("updateCheckedAt", 1800000000.25);
    defaults.setText("chromeProfilePromptedFor", "0.9.60");
    defaults.setDate("when", 12);
    defaults.setBoolean("flag", true);
    EXPECT_EQ(UserDefaults::inFile(box / "app.json").number("updateCheckedAt"), 1800000000.25);
    EXPECT_EQ(defaults.text("chromeProfilePromptedFor"), "0.9.60");
    for (const char* other : {"when", "flag", "chromeProfilePromptedFor", "missing"}) EXPECT_FALSE(defaults.number(other)) << other;
    for (const char* other : {"when", "flag", "updateCheckedAt", "missing"}) EXPECT_FALSE(defaults.text(other)) << other;
    EXPECT_FALSE(defaults.date("updateCheckedAt")) << "a plain number is no date";
    defaults.setText("odd", std::string("\xff", 1));  // stored, replaced, never a lost store
    EXPECT_EQ(defaults.number("updateCheckedAt"), 1800000000.25);
}

}  // namespace
}  // namespace quindle::platform
