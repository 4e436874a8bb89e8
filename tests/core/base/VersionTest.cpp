/*
 * Checks how versions are compared and the refusals built on that: an older copy is not installed
 * over a newer one, and stopping is refused while a given account is among the admins. A refusal
 * is an optional text, where nullopt means go ahead. The expected texts are compared word for
 * word, so a change of wording must be made here too. The bundle tests write small app folders
 * into a sandbox and read the version back from their Info.plist.
 */
#include <gtest/gtest.h>

#include "Sandbox.h"
#include "base/Version.h"
#include "services/ReleaseCheck.h"
#include "services/StopCheck.h"

namespace quindle {
namespace {

// This literal has to change together with Version::current at each new version.
TEST(Version, CurrentIsTheSystemsVersion) { EXPECT_EQ(Version::current, "0.9.59"); }

TEST(Version, ComparesPieceByPieceAsNumbers) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    };
    // Missing pieces count as 0, so 1.0 and 1 are equal and neither is newer. Empty pieces are
    // dropped rather than read as 0: 1..2 equals 1.2, whereas reading it as 1.0.2 would make 1.2
    // newer. A sign is part of the number, so -1 is below 0.
    const Case cases[] = {
        {"0.9.59", "0.9.9", true},   {"0.9.9", "0.9.59", false}, {"0.9.59", "0.9", true},
        {"0.9", "0.9.59", false},    {"1.0", "1", false},        {"1", "1.0", false},
        {"1.0.a", "1.0", false},     {"1.0", "1.0.a", false},    {"1..2", "1.2", false},
        {"1.2", "1..2", false},      {"1.0.1", "1.0.a", true},   {"2", "1.99.99", true},
        {"+3", "2", true},           {"-1", "0", false},         {"0", "-1", true},
        {"x.y", "", false},          {"", "0.0.1", false},       {"0.9.60", "0.9.59", true},
        // A piece too large to be a number counts as 0, like any other non-number.
        {"99999999999999999999", "1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Version::isNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    }
}

TEST(ReleaseCheck, RefusesAnOlderCopyOverANewerOne) {
    EXPECT_EQ(ReleaseCheck::refusal("0.9.59", std::string("0.9.60")),
              "Quindle 0.9.60 is on this Mac, which is newer than 0.9.59. An older version isn't installed over it.");
    // The copy's own missing version is refused first, whatever is installed, even nothing.
    EXPECT_EQ(ReleaseCheck::refusal("", std::string("0.9.60")),
              "This copy of Quindle doesn't say its version, so it isn't installed.");
    EXPECT_EQ(ReleaseCheck::refusal("", std::nullopt),
              "This copy of Quindle doesn't say its version, so it isn't installed.");
    // Allowed: nothing installed, an installed copy without a version, the same one, a newer one.
    EXPECT_EQ(ReleaseCheck::refusal("0.9.59", std::nullopt), std::nullopt);
    EXPECT_EQ(ReleaseCheck::refusal("0.9.59", std::string()), std::nullopt);
    EXPECT_EQ(ReleaseCheck::refusal("0.9.59", std::string("0.9.59")), std::nullopt);
    EXPECT_EQ(ReleaseCheck::refusal("0.9.60", std::string("0.9.59")), std::nullopt);
    EXPECT_EQ(ReleaseCheck::refusal("1.0", std::string("1")), std::nullopt);
}

// The entry goes into the dictionary as raw XML, so a caller can give the version another type or,
// with an empty string, leave it out.
std::string infoPlist(const std::string& versionEntry) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleIdentifier</key>\n  <string>studio.ostrel.quindle.bar</string>\n" +
           versionEntry + "</dict>\n</plist>\n";
}

TEST(ReleaseCheck, ReadsTheBundleVersionOnlyWhenItIsText) {
    test::Sandbox box;
    box.write("good.app/Contents/Info.plist",
              infoPlist("  <key>CFBundleShortVersionString</key>\n  <string>0.9.59</string>\n"));
    box.write("number.app/Contents/Info.plist",
              infoPlist("  <key>CFBundleShortVersionString</key>\n  <real>0.9</real>\n"));
    box.write("none.app/Contents/Info.plist", infoPlist(""));
    // The XML stops inside open elements, so it can't be parsed; the next one parses, but its root
    // is an array and has no keys.
    box.write("broken.app/Contents/Info.plist", "<plist><dict><key>CFBundleShortVersionString</key>");
    box.write("array.app/Contents/Info.plist", "<plist><array><string>0.9.59</string></array></plist>");

    EXPECT_EQ(ReleaseCheck::version(box / "good.app"), "0.9.59");
    EXPECT_EQ(ReleaseCheck::version(box / "number.app"), std::nullopt);
    EXPECT_EQ(ReleaseCheck::version(box / "none.app"), std::nullopt);
    EXPECT_EQ(ReleaseCheck::version(box / "broken.app"), std::nullopt);
    EXPECT_EQ(ReleaseCheck::version(box / "array.app"), std::nullopt);
    EXPECT_EQ(ReleaseCheck::version(box / "missing.app"), std::nullopt);
}

TEST(StopCheck, RefusesOnlyWhileTheTemporaryAdministratorIsAnAdmin) {
    EXPECT_EQ(StopCheck::refusal("qadmin", {"root", "qadmin"}),
              "Admin is on. Turn admin off first, then try again.");
    EXPECT_EQ(StopCheck::refusal("qadmin", {"root", "guardian"}), std::nullopt);
    // An empty list does not hold the account, so nothing is refused.
    EXPECT_EQ(StopCheck::refusal("qadmin", {}), std::nullopt);
}

}  // namespace
}  // namespace quindle
