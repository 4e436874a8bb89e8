// The stand-in for Safari's extension settings: what it records, where a simulated run sees it,
// and what its completion is told.

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "AuthorizationFixture.h"
#include "SafariExtensions.h"
#include "Workspace.h"

namespace quindle::platform {
namespace {

class SafariExtensionsTest : public test::AuthorizationFixture {};

TEST_F(SafariExtensionsTest, RecordsTheIdentifierBesideTheWorkspacesAddresses) {
    const size_t before = SafariExtensions::shownIdentifiers().size();
    std::optional<std::optional<std::string>> told;
    SafariExtensions::showSettings("studio.ostrel.quindle.bar.safari",
                                   [&](const std::optional<std::string>& error) { told = error; });
    ASSERT_TRUE(told.has_value());
    EXPECT_EQ(*told, std::nullopt);
    EXPECT_TRUE(Workspace::openURL("https://example.com/a"));
    SafariExtensions::showSettings("studio.ostrel.quindle.bar.safari");  // no completion: nothing to tell

    // Nothing to show, or a second line: refused, and said so.
    for (const std::string odd : {"", "studio.ostrel.quindle.bar.safari\nforged"}) {
        told.reset();
        SafariExtensions::showSettings(odd, [&](const std::optional<std::string>& error) { told = error; });
        ASSERT_TRUE(told.has_value());
        EXPECT_TRUE(told->has_value()) << odd;
    }
    const auto shown = SafariExtensions::shownIdentifiers();
    ASSERT_EQ(shown.size(), before + 2);
    EXPECT_EQ(shown.back(), "studio.ostrel.quindle.bar.safari");
    EXPECT_EQ(root.read("sim/opened"),
              "studio.ostrel.quindle.bar.safari\nhttps://example.com/a\nstudio.ostrel.quindle.bar.safari\n");

    // Outside a simulated run it is only recorded.
    unsetEnv("QUINDLE_SIM_ROOT");
    SafariExtensions::showSettings("studio.ostrel.quindle.bar.safari");
    EXPECT_EQ(SafariExtensions::shownIdentifiers().size(), before + 3);
    EXPECT_EQ(root.read("sim/opened"),
              "studio.ostrel.quindle.bar.safari\nhttps://example.com/a\nstudio.ostrel.quindle.bar.safari\n");
}

}  // namespace
}  // namespace quindle::platform
