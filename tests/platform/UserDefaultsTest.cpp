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
